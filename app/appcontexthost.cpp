/*
 * Backs the client context with the application's own objects, most of them reached as singletons
 * or forwarded to the business service. State builds up in stages: startRun() sets up the
 * performance center and the sessions, userBecameCurrent() picks the controller for the role, and
 * classBecameCurrent() then gives that controller its class and makes the reward and plugin
 * context. The controller and plugin context are replaced whole, not updated, so raw pointers
 * taken from the getters end with the next change of user or class. The two free functions at the
 * end put this host into the ClientContext and take the context down again.
 */
#include "app/appcontexthost.h"

#include "business/defaultbusinessservice.h"
#include "classboard/assistantclasscontroller.h"
#include "classboard/studentclasscontroller.h"
#include "classboard/teacherclasscontroller.h"
#include "classroom/cobaltplugincontext.h"
#include "classroom/iblplugincontext.h"
#include "stream/largeclasslinemanager.h"
#include "model/plugincontext.h"
#include "foundation/jsonreader.h"
#include "im/chatwebview.h"
#include "im/defaultimsession.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "im/joinstatehandler.h"
#include "im/onlinedocsession.h"
#include "im/respondersession.h"
#include "im/timersession.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "report/avqualityreporter.h"
#include "report/performancecenter.h"
#include "report/reportcatalogue.h"
#include "report/reportvocabulary.h"
#include "report/streamstateregistry.h"
#include "store/profile.h"
#include "store/serializationcenter.h"
#include "stream/streamcontext.h"
#include "preview/classreward.h"

#include <QDebug>

// The service is made here and dropped only in the destructor, so the methods that forward to it
// need no null check.
AppContextHost::AppContextHost()
    : m_businessService(std::make_unique<DefaultBusinessService>())
{
    // Only the current class's plugin hears the measured speaking time.
    m_speakingTime = QObject::connect(NotificationCenter::instance(), &NotificationCenter::signal_speakingTimeMeasured,
                                      [this](int seconds) {
                                          // Null until the first class becomes current, and again
                                          // while one plugin context is swapped for the next; a
                                          // time measured then is dropped, not kept for later.
                                          if (m_pluginContext) {
                                              m_pluginContext->setSpeakingTime(seconds);
                                          }
                                      });
}

AppContextHost::~AppContextHost()
{
    // The connection has no receiver object that could end it, and its lambda holds this, so it
    // must be cut by hand before the members go.
    QObject::disconnect(m_speakingTime);
    // Reward and service are released by hand; the plugin context and then the controller follow
    // as members, in reverse order of declaration.
    m_classReward.reset();
    m_businessService.reset();
}

void AppContextHost::startRun()
{
    // Runs before any class is loaded; classConfigLoaded() later has this same instance load its
    // settings.
    PerformanceCenter::instance()->initialize(std::make_unique<DefaultNetworkQualityPolicy>());
    // The sessions live for the whole run: a later context (tests) reuses them.
    ImSession::create();
    OnlineDocSession::create();
    ResponderSession::create();
    TimerSession::create();
    UserManager::instance()->attachImSession(DefaultImSession::instance());
    LargeClassLineManager::create();
    // Listens from the start for the store's end of a document recovery.
    JoinStateHandler::instance();
}

void AppContextHost::publishCurrentUserAndClass()
{
    AVQualityReporter::instance()->refreshClientSnapshot();
}

BusinessService *AppContextHost::businessService() const
{
    return m_businessService.get();
}

bool AppContextHost::updateToken(QString &token, bool *silence)
{
    // Both arguments go through untouched, so whatever the service writes to the token or the flag
    // reaches the caller directly.
    return m_businessService->updateToken(token, silence);
}

QStringList AppContextHost::requestInnerInstId(const QString &token, int timeoutSeconds)
{
    return m_businessService->requestInnerInstId(token, timeoutSeconds);
}

QHash<QString, QString> AppContextHost::fetchUserConfigParams(const QString &appId, const QString &userId,
                                                              const QString &userType, const QString &language,
                                                              const QString &token)
{
    return m_businessService->fetchUserConfigParams(appId, userId, userType, language, token);
}

QHash<QString, QString> AppContextHost::fetchClassConfigParams(bool largeClass, const QString &appId,
                                                               const QString &classId, const QString &userId,
                                                               const QString &userType, const QString &language,
                                                               const QString &token, const QString &roomType,
                                                               const QString &teacherId)
{
    // An ordinary class gets its parameters straight from the service, and the line manager is
    // left as it was.
    if (!largeClass) {
        return m_businessService->getClassConfigParams(appId, classId, userId, userType, language, token, roomType,
                                                       teacherId);
    }
    // For a large class the service answers with one JSON text that is read twice: as a flat table
    // of strings for the caller, and by the line manager for its backup lines.
    const QString lines =
        m_businessService->getLargeClassLines(appId, classId, userId, userType, language, token, roomType, teacherId);
    QHash<QString, QString> params = JsonReader(lines).toStringHash();
    LargeClassLineManager::create()->parseBackupLines(lines);
    return params;
}

void AppContextHost::classConfigLoaded()
{
    PerformanceCenter::instance()->loadSettings();
}

void AppContextHost::userBecameCurrent(const User &user)
{
    // The old controller is destroyed before the new one is built; a plain assignment would have
    // both alive for a moment. A user with none of the three roles leaves the pointer null, which
    // classBecameCurrent() allows for.
    m_classController.reset();
    if (user.isTeacher()) {
        m_classController = std::make_unique<TeacherClassController>();
    } else if (user.isStudent()) {
        m_classController = std::make_unique<StudentClassController>();
    } else if (user.isAssistant()) {
        m_classController = std::make_unique<AssistantClassController>();
    }
    // Set on every change of user, so a student or assistant who follows a teacher switches it off
    // again.
    serializationCenter::instance()->setEnabled(user.isTeacher());
    StreamContext::setLocalUserId(user.id());
}

void AppContextHost::useStudentClassController()
{
    // Swaps only the controller: the serialization switch and the stream's local user id stay as
    // userBecameCurrent() set them.
    m_classController.reset();
    m_classController = std::make_unique<StudentClassController>();
}

ClassController *AppContextHost::classController() const
{
    return m_classController.get();
}

void AppContextHost::setLocalStreamUserId(const QString &userId)
{
    // Replaces the id that userBecameCurrent() stored, until the next call of either.
    StreamContext::setLocalUserId(userId);
}

void AppContextHost::setMaxStudentCount(int count)
{
    StreamContext::setMaxStudentCount(count);
}

void AppContextHost::classBecameCurrent(ClassEntry *entry, int classMode)
{
    // A new reward for each class. Holders of the previous shared pointer keep the old object
    // alive, so they must ask again to see the new one.
    m_classReward = QSharedPointer<ClassReward>::create(classMode);
    // Only a controller that exists by now gets the entry; one made later by userBecameCurrent()
    // or useStudentClassController() is not given it there. The user therefore has to be set
    // before the class.
    if (m_classController) {
        m_classController->setCurrentClass(entry);
    }
    // The old context ends before its successor is constructed, so pluginContext() returns null in
    // between.
    m_pluginContext.reset();
    // The class mode is tested before the profile: mode 1000 gives an IBLPluginContext even when
    // plugin.key is "cobalt". In any other mode "cobalt" gives a CobaltPluginContext, and any
    // other value the plain PluginContext.
    if (classMode == 1000) {
        qDebug() << "ClientContext::setCurrentClass:create IBLPluginContext";
        m_pluginContext = std::make_unique<IBLPluginContext>();
    } else if (Profile::instance()->stringValue(QStringLiteral("plugin.key")) == QLatin1String("cobalt")) {
        qDebug() << "ClientContext::setCurrentClass:create CobaltPluginContext";
        m_pluginContext = std::make_unique<CobaltPluginContext>();
    } else {
        qDebug() << "ClientContext::setCurrentClass:create PluginContext";
        m_pluginContext = std::make_unique<PluginContext>();
    }
}

QSharedPointer<ClassReward> AppContextHost::classReward() const
{
    return m_classReward;
}

PluginContext *AppContextHost::pluginContext() const
{
    // Still owned by the host: the pointer is good only until the next classBecameCurrent() or
    // setPluginContext().
    return m_pluginContext.get();
}

void AppContextHost::setPluginContext(std::unique_ptr<PluginContext> &&context)
{
    // Takes ownership and destroys the context held before. Here the new one already exists while
    // the old one ends, unlike in classBecameCurrent(). An empty pointer leaves the host without a
    // context, and speaking times are then dropped.
    m_pluginContext = std::move(context);
}

ChatWebView *AppContextHost::chatWebView() const
{
    // The view is watched, not owned: once it is deleted elsewhere, this returns null instead of a
    // dangling pointer.
    return m_chatWebView.data();
}

void AppContextHost::setChatWebView(ChatWebView *view)
{
    m_chatWebView = view;
}

void AppContextHost::reportServerLineChange(const QString &text)
{
    reportKeyTip(ReportModule::Common, QStringLiteral("42"), text);
}

QString AppContextHost::streamService() const
{
    return StreamStateRegistry::instance()->streamService();
}

void AppContextHost::setStreamService(const QString &name)
{
    StreamStateRegistry::instance()->setStreamService(name);
}

bool initializeClientContext()
{
    // The context takes over the host, so nothing here keeps a pointer to it.
    return ClientContext::initialize(std::make_unique<AppContextHost>());
}

void uninitializeClientContext()
{
    ClientContext::uninitialize();
    // Has to follow the call above: a snapshot taken earlier would still copy the user and class
    // that are about to go.
    AVQualityReporter::instance()->refreshClientSnapshot();
}
