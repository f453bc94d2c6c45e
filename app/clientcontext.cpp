/*
 * Keeps the client's single shared state: configuration, session data, current user, current class
 * and the objects that go with it. initialize publishes the instance and loads app.ini, and
 * uninitialize removes it. Changes of user or class end in publishCurrentUserAndClass, which
 * refreshes the quality reporter's snapshot before the matching signal is emitted. A user cannot
 * be replaced while a class is set, so the class has to be cleared first.
 */
#include "app/clientcontext.h"

#include "app/classentry.h"
#include "app/classruntimeinfo.h"
#include "business/defaultbusinessservice.h"
#include "classboard/user.h"
#include "classboard/usermanager.h"
#include "classroom/plugincontext.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/systemhelpers.h"
#include "report/avqualityreporter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

namespace {

// Owned here: created by initialize and deleted by uninitialize. It is null outside that span,
// which is why callers test instance().
ClientContext *s_context = nullptr;

} // namespace

ClientContext::ClientContext()
    : m_version(QStringLiteral("1.6.4"))
    , m_runtimeInfo(std::make_unique<ClassRuntimeInfo>())
    , m_businessService(std::make_unique<DefaultBusinessService>())
{}

// Defined here, where the types held by the unique_ptr members are complete; the header need only
// declare them.
ClientContext::~ClientContext() = default;

bool ClientContext::initialize()
{
    if (s_context) {
        return true;
    }
    qDebug() << "ClientContext::initialize";
    // The instance is published first so that everything below can reach it.
    s_context = new ClientContext();
    if (!s_context->loadAppIni()) {
        return false;
    }
    s_context->m_appId = s_context->configParam(QStringLiteral("appId"));
    s_context->m_classMode = 1;
    s_context->m_version = getFileVersion(QCoreApplication::applicationFilePath());
    return true;
}

// The pointer is cleared before the reporter refreshes, so its snapshot cannot reach the deleted
// context through instance().
void ClientContext::uninitialize()
{
    delete s_context;
    s_context = nullptr;
    AVQualityReporter::instance()->refreshClientSnapshot();
    qDebug() << "client context uninitialized";
}

ClientContext *ClientContext::instance()
{
    return s_context;
}

// Despite its name the file holds JSON. False means it is missing or cannot be opened; its content
// is not checked.
bool ClientContext::loadAppIni()
{
    const QString path = utility::applicationDirPath() + QStringLiteral("/app.ini");
    qDebug().noquote().nospace() << "ini: " << path;
    QFile file(path);
    if (!file.exists()) {
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    qDebug().noquote() << text;
    loadConfigText(text);
    return true;
}

// Replaces the whole configuration. A "configServerUrl" entry overrides "businessServerUrl", even
// when the file gives both.
void ClientContext::loadConfigText(const QString &jsonText)
{
    m_configParams = JsonReader(jsonText).toStringHash();
    const auto configServer = m_configParams.constFind(QStringLiteral("configServerUrl"));
    if (configServer != m_configParams.constEnd()) {
        m_configParams.insert(QStringLiteral("businessServerUrl"), configServer.value());
    }
}

QString ClientContext::configParam(const QString &key) const
{
    return m_configParams.value(key);
}

void ClientContext::setConfigParam(const QString &key, const QString &value)
{
    m_configParams.insert(key, value);
}

QString ClientContext::localData(const QString &key) const
{
    return m_localData.value(key);
}

void ClientContext::setLocalData(const QString &key, const QString &value)
{
    m_localData.insert(key, value);
}

// A language chosen in this session goes before the configured one, and "ch" is used when neither
// is set.
QString ClientContext::language() const
{
    const QString local = localData(QStringLiteral("language"));
    if (!local.isEmpty()) {
        return local;
    }
    const QString configured = configParam(QStringLiteral("language"));
    return configured.isEmpty() ? QStringLiteral("ch") : configured;
}

// Accepts "en" and "ch" in any case and stores them lower-cased; "fr" returns false and changes
// nothing. The comparison is with the session value only, so choosing "en" for the first time
// emits the signal even if the configuration already says "en".
bool ClientContext::setLanguage(const QString &language)
{
    const QString lower = language.toLower();
    if (lower != QLatin1String("en") && lower != QLatin1String("ch")) {
        return false;
    }
    if (localData(QStringLiteral("language")) != lower) {
        setLocalData(QStringLiteral("language"), lower);
        emit signal_languageChanged(lower);
    }
    return true;
}

bool ClientContext::isNewScribble() const
{
    return configParam(QStringLiteral("newScribble")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

User *ClientContext::currentUser() const
{
    return m_currentUser.data();
}

// Ignored while a class is set. Empty JSON signs the user out: the user manager is cleared and the
// snapshot refreshed, but signal_currentUserSet is not emitted.
void ClientContext::setCurrentUser(const QString &userJson)
{
    qDebug().noquote() << "ClientContext::setCurrentUser:" << userJson;
    if (m_currentClass) {
        qDebug() << "-- current classroom not exit";
        return;
    }
    if (m_currentUser) {
        m_currentUser = nullptr;
        m_localData.remove(QStringLiteral("user"));
        qDebug() << "-- remove old current user";
    }
    if (userJson.isEmpty()) {
        UserManager::instance()->clear();
        m_localData.remove(QStringLiteral("user"));
        publishCurrentUserAndClass();
        return;
    }
    m_currentUser = UserManager::instance()->setCurrentUser(userJson);
    setLocalData(QStringLiteral("user"), userJson);
    publishCurrentUserAndClass();
    emit signal_currentUserSet();
}

void ClientContext::setCurrentClass(const QString &classJson)
{
    // Destroys the old entry before the new one is built; assignment alone would build the new one
    // first, with the old still connected to the service and returned by currentClass.
    m_currentClass.reset();
    m_currentClass = std::make_unique<ClassEntry>(classJson);
    setClassMode(m_currentClass->category());
    m_institutionId = m_currentClass->institutionId();
    m_runtimeInfo->setCurrentClassId(m_currentClass->lessonId());
    // A category "1" class opened without a user takes a student from the class record itself.
    // ClassEntry's constructor has already run by then, so it did not see this user.
    if (!m_currentUser && m_currentClass->category() == QLatin1String("1")) {
        JsonReader reader(classJson);
        const QString userId = reader.getString(QStringLiteral("userID"));
        const QString userName = reader.getString(QStringLiteral("userName"));
        if (!userId.isEmpty()) {
            m_currentUser = UserManager::instance()->setLocalUser(
                userId, userName, QStringLiteral("student"), QString(), QString(), QString(), QString(), QString());
        }
    }
    qDebug() << "ClientContext::setCurrentClass:create PluginContext";
    m_pluginContext = std::make_unique<PluginContext>();
    publishCurrentUserAndClass();
    emit signal_currentClassSet();
}

void ClientContext::setPluginContext(std::unique_ptr<PluginContext> context)
{
    m_pluginContext = std::move(context);
}

// Drops only the class; the user and plugin context stay. Afterwards setCurrentUser accepts a new
// user again.
void ClientContext::clearCurrentClass()
{
    qDebug() << "ClientContext::clearCurrentClass";
    m_currentClass.reset();
    publishCurrentUserAndClass();
}

void ClientContext::publishCurrentUserAndClass()
{
    AVQualityReporter::instance()->refreshClientSnapshot();
}

// Accepts a category by name or number: "smallClass" and "7" both give 4. These modes are not the
// codes of ClassEntry::classType, which gives 7 there. Anything unlisted, including an empty
// category, gives 1.
void ClientContext::setClassMode(const QString &category)
{
    if (category == QLatin1String("1vsN") || category == QLatin1String("3")) {
        m_classMode = 2;
    } else if (category == QLatin1String("smallClass") || category == QLatin1String("7")) {
        m_classMode = 4;
    } else if (category == QLatin1String("largeClass") || category == QLatin1String("1") ||
               category == QLatin1String("2")) {
        m_classMode = 3;
    } else if (category == QLatin1String("IBL")) {
        m_classMode = 1000;
    } else {
        m_classMode = 1;
    }
}

// Without store, a signature already in the local data stays there unchanged.
void ClientContext::setUsign(const QString &usign, bool store)
{
    m_usign = usign;
    if (store) {
        setLocalData(QStringLiteral("usign"), usign);
    }
}
