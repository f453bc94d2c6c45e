#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class BusinessService;
class ClientContextHost;
class ChatWebView;
class ClassController;
class ClassEntry;
class ClassReward;
class ClassRuntimeInfo;
class PluginContext;
class User;

// The one process-wide context of the classroom client: configuration values
// by key, local data, the UI language, the current user and class and what
// hangs off them, and the business service. Created by initialize() at
// start-up, destroyed by uninitialize() after the event loop.
// GUI thread only; it has no lock.
class ClientContext : public QObject
{
    Q_OBJECT

public:
    // Creates the context once with the host that serves it: reads
    // "app.ini", restores the user of "local.dat", reads "vdnames.txt" and
    // lets the host make the run's sessions. False when "app.ini" is missing
    // (the context then stays as the instance); true when the context exists
    // already (the host is then dropped).
    static bool initialize(std::unique_ptr<ClientContextHost> host);
    // Saves the local data and destroys the context and its host.
    static void uninitialize();
    // Null before initialize() and after uninitialize().
    static ClientContext *instance();

    // Configuration: "app.ini" merged with the server's parameters; a missing
    // key reads as an empty text.
    QString configParam(const QString &key) const;
    void setConfigParam(const QString &key, const QString &value);
    // Replaces every parameter with the members of a JSON object text; a
    // "configServerUrl" also becomes "businessServerUrl".
    void loadConfigText(const QString &jsonText);

    // Values that survive a restart; they reach "local.dat" only through
    // saveLocalData().
    QString localData(const QString &key) const;
    void setLocalData(const QString &key, const QString &value);
    // Writes "local.dat" (atomically) or deletes it when nothing is left. An
    // assistant's client never writes it. False when the file could not be
    // written or removed; the old file then stays as it was.
    bool saveLocalData();
    // Reads "local.dat" and restores the user it holds, refreshing the token.
    bool loadLocalData();

    QString appId() const { return m_appId; }
    void setAppId(const QString &appId) { m_appId = appId; }
    // "1.6.4" until initialize() replaces it by the program file's version.
    QString version() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }

    QString usign() const { return m_usign; }
    // With store, also kept as local data "usign".
    void setUsign(const QString &usign, bool store);

    // Local data "language", else configuration "language", else "ch".
    QString language() const;
    // "en" or "ch" in any case; false for anything else.
    bool setLanguage(const QString &language);
    // Local data "clienttype", else configuration "clienttype".
    QString clientType() const;

    // The start page with the current user's token, id and mobile appended
    // (percent-encoded) when all three are known.
    QString startPageUrl() const;

    QStringList streamSdkOptions() const { return m_streamSdkOptions; }
    // The stream services the current class may switch between, in order:
    // the class's stream SDK options.
    QStringList streamServiceList() const { return m_streamSdkOptions; }
    QStringList virtualDeviceNames() const { return m_virtualDeviceNames; }
    int virtualDeviceVersion() const { return m_virtualDeviceVersion; }
    QString supportedStreamServices() const;

    // Configuration "newScribble" equals "true" in any letter case.
    bool isNewScribble() const;
    // The scribble server of the new or old kind and the bucket name; returns isNewScribble().
    bool scribbleServerConfig(QString &serverUrl, QString &bucketName) const;

    // The institution of the current class, else the user's own institution
    // (asked of the server once and kept as configuration "innerInstId").
    QString innerInstId();

    // Fetch the user's and the class's configuration and merge it in; false
    // when the server gave nothing usable.
    bool fetchCurrentUserConfigParams();
    bool fetchCurrentClassConfigParams();

    // Never null while the context exists; owned by the context.
    BusinessService *businessService() const;

    // 0 idle, 1 a join started from the start page, 2 joined.
    int joinState() const { return m_joinState; }
    void setJoinState(int state) { m_joinState = state; }
    bool hasJoinedClass() const { return m_hasJoinedClass; }
    void setHasJoinedClass(bool joined) { m_hasJoinedClass = joined; }
    // The classroom's chat page; not owned, null until registered.
    ChatWebView *chatWebView() const;
    void setChatWebView(ChatWebView *view);

    // Null before a user has logged in. The user registry (UserManager) owns it.
    User *currentUser() const;
    // Makes the user of the JSON current when its configuration can be
    // fetched (refused while a class is set); an empty text logs the current
    // user out. Emits signal_currentUserSet.
    void setCurrentUser(const QString &userJson);
    // Stores the current user's fields as local data "user" and saves.
    void updateUserInfo();
    // The controller of the current user's role; null without one.
    ClassController *classController() const;

    ClassEntry *currentClass() const { return m_currentClass.get(); }
    // Makes the class of the JSON current once its configuration is fetched,
    // with a new reward and plugin context, and emits signal_currentClassSet;
    // a class whose configuration cannot be fetched is dropped. A one-to-one
    // class without a current user makes its "userID" and "userName" the
    // local student.
    void setCurrentClass(const QString &classJson);
    void clearCurrentClass();
    // Fetches the current class's configuration again; drops the class when
    // that fails.
    bool reJoinCurrentClassRoom();
    // An app id, a valid current user and a valid current class.
    bool isReadyForClass() const;

    // 1 one-to-one, 2 one-to-many, 3 large class, 4 small class, 1000 interactive lesson.
    int classMode() const { return m_classMode; }
    void setClassMode(const QString &category);
    // Configuration "smallClassMaxStudent", else 32 for "super" small classes, else 16.
    int smallClassMaxStudent() const;
    // "super", "partial" or "all" in a small class, else empty.
    QString smallClassMode() const { return m_smallClassMode; }
    int institutionId() const { return m_institutionId; }

    QSharedPointer<ClassReward> classReward() const;
    // The plugin context of the current class; null before the first class.
    PluginContext *pluginContext() const;
    // Replaces the plugin context made for the current class.
    void setPluginContext(std::unique_ptr<PluginContext> &&context);

    // The stream service in use; the stream state registry keeps the one
    // name, so the report records and the client always agree.
    QString streamService() const;
    void setStreamService(const QString &name);

    // The teacher came or went (reason "logout", "offline", ...).
    void setTeacherOnline(bool present, const QString &reason);

    // What serves the context from the layers above; never null while the
    // context exists.
    ClientContextHost *host() const { return m_host.get(); }

    // Never null while the context exists.
    ClassRuntimeInfo *runtimeInfo() const { return m_runtimeInfo.get(); }

signals:
    void signal_currentUserSet();
    void signal_currentClassSet();
    void signal_languageChanged(const QString &language);

private:
    explicit ClientContext(std::unique_ptr<ClientContextHost> host);
    ~ClientContext() override;

    bool loadAppIni();
    void loadVirtualDeviceNames();
    void loadLocalTestConfig(const QString &fileName);
    void loadTestStudents(const QString &fileName);
    void setupSmallClassMode();
    void mergeRecordServerUrls();
    // The one-to-one class's own student, when its JSON names one.
    User *userFromClassJson(const QString &classJson);
    QString askInnerInstId();
    // Tells the parts that keep their own copy of the current user and class
    // for other threads.
    void publishCurrentUserAndClass();

    // Made first and destroyed last: what the context hears and makes lives in it.
    std::unique_ptr<ClientContextHost> m_host;
    QHash<QString, QString> m_configParams;
    QHash<QString, QString> m_localData;
    QStringList m_classConfigKeys;
    QStringList m_userConfigKeys;
    QString m_appId;
    int m_classMode = 1;
    QString m_smallClassMode;
    QPointer<User> m_currentUser;
    std::unique_ptr<ClassEntry> m_currentClass;
    QStringList m_streamSdkOptions;
    int m_virtualDeviceVersion = 0;
    QStringList m_virtualDeviceNames;
    QString m_usign;
    int m_joinState = 0;
    std::unique_ptr<ClassRuntimeInfo> m_runtimeInfo;
    QString m_version;
    int m_institutionId = 0;
    bool m_hasJoinedClass = false;
};

// The current user and class of the process-wide context; null when there is
// no context (before initialize, after uninitialize) or none is set.
User *currentContextUser();
ClassEntry *currentContextClass();
