#pragma once

#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class BusinessService;
class ChatWebView;
class ClassController;
class ClassEntry;
class ClassReward;
class PluginContext;
class User;

// What the client context needs of the layers above the class model: the
// business service and the requests it answers, the role's class controller,
// the class's reward and plugin context, the run's sessions, the stream
// figures and the reports that copy the current user and class. The
// application implements it and hands it to ClientContext::initialize(); the
// context owns it. GUI thread only.
class ClientContextHost
{
public:
    virtual ~ClientContextHost() = default;

    // Makes what lives for the whole run (the performance figures, the
    // sessions, the large class's lines); called once the context exists and
    // has read its configuration and local data.
    virtual void startRun() = 0;
    // The current user or class changed: the parts that keep their own copy
    // for other threads refresh it.
    virtual void publishCurrentUserAndClass() = 0;

    // Never null while the host exists; owned by the host.
    virtual BusinessService *businessService() const = 0;
    // The business requests of the context; see BusinessService.
    virtual bool updateToken(QString &token, bool *silence) = 0;
    virtual QStringList requestInnerInstId(const QString &token, int timeoutSeconds) = 0;
    virtual QHash<QString, QString> fetchUserConfigParams(const QString &appId, const QString &userId,
                                                          const QString &userType, const QString &language,
                                                          const QString &token) = 0;
    // The class's configuration; a large class's comes with its lines, whose
    // backups the host keeps.
    virtual QHash<QString, QString> fetchClassConfigParams(bool largeClass, const QString &appId,
                                                           const QString &classId, const QString &userId,
                                                           const QString &userType, const QString &language,
                                                           const QString &token, const QString &roomType,
                                                           const QString &teacherId) = 0;
    // The class's configuration was merged in.
    virtual void classConfigLoaded() = 0;

    // The user became current: the host makes the controller of the user's
    // role (none for another role), and the user's id becomes the local
    // stream user.
    virtual void userBecameCurrent(const User &user) = 0;
    // A lite-weight class is run by a student's controller.
    virtual void useStudentClassController() = 0;
    // Null without one.
    virtual ClassController *classController() const = 0;
    virtual void setLocalStreamUserId(const QString &userId) = 0;
    virtual void setMaxStudentCount(int count) = 0;

    // The class became current: a new reward of the class mode, the
    // controller's class, a new plugin context.
    virtual void classBecameCurrent(ClassEntry *entry, int classMode) = 0;
    virtual QSharedPointer<ClassReward> classReward() const = 0;
    // Null before the first class.
    virtual PluginContext *pluginContext() const = 0;
    virtual void setPluginContext(std::unique_ptr<PluginContext> &&context) = 0;

    // The classroom's chat page; not owned, null until registered.
    virtual ChatWebView *chatWebView() const = 0;
    virtual void setChatWebView(ChatWebView *view) = 0;

    // A server key changed its line (HostUrlCenter); the text names the key
    // and the new line.
    virtual void reportServerLineChange(const QString &text) = 0;

    // The stream service in use, as the report records keep it.
    virtual QString streamService() const = 0;
    virtual void setStreamService(const QString &name) = 0;
};
