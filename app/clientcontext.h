#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class BusinessService;
class ClassEntry;
class ClassRuntimeInfo;
class PluginContext;
class User;

// The one process-wide context of the classroom client: configuration values
// by key, local data, the UI language, the current user and class. Created by
// initialize() at start-up, destroyed by uninitialize() after the event loop.
// GUI thread only; it has no lock.
class ClientContext : public QObject
{
    Q_OBJECT

public:
    // Creates the context once and loads "app.ini" beside the program; false
    // when that file is missing (the context then stays as the instance).
    static bool initialize();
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

    QString localData(const QString &key) const;
    void setLocalData(const QString &key, const QString &value);

    QString appId() const { return m_appId; }
    void setAppId(const QString &appId) { m_appId = appId; }
    QString version() const { return m_version; }
    void setVersion(const QString &version) { m_version = version; }

    // Local data "language", else configuration "language", else "ch".
    QString language() const;
    // "en" or "ch" in any case; false for anything else.
    bool setLanguage(const QString &language);

    // Configuration "newScribble" equals "true" in any letter case.
    bool isNewScribble() const;

    // Null before a user has logged in. The user registry (UserManager) owns it.
    User *currentUser() const;
    // Makes the user of the JSON current (refused while a class is set); an
    // empty text logs the current user out. Emits signal_currentUserSet.
    void setCurrentUser(const QString &userJson);

    ClassEntry *currentClass() const { return m_currentClass.get(); }
    // Makes the class of the JSON current with a new plugin context and emits
    // signal_currentClassSet. A one-to-one class without a current user makes
    // its "userID" and "userName" the local student.
    void setCurrentClass(const QString &classJson);
    void clearCurrentClass();

    // 1 one-to-one, 2 one-to-many, 3 large class, 4 small class, 1000 interactive lesson.
    int classMode() const { return m_classMode; }
    void setClassMode(const QString &category);
    int institutionId() const { return m_institutionId; }

    // The plugin context of the current class; null before the first class.
    PluginContext *pluginContext() const { return m_pluginContext.get(); }
    // Replaces the plugin context made for the current class.
    void setPluginContext(std::unique_ptr<PluginContext> context);
    // Never null while the context exists.
    ClassRuntimeInfo *runtimeInfo() const { return m_runtimeInfo.get(); }

    // The stream service the client uses ("agora", "zego", "rtc", "vm").
    QString streamService() const { return m_streamService; }
    void setStreamService(const QString &service) { m_streamService = service; }

    // The one business service; never null while the context exists.
    BusinessService *businessService() const { return m_businessService.get(); }

    // The user signature of the class link; with store also kept in the
    // local data under "usign".
    QString usign() const { return m_usign; }
    void setUsign(const QString &usign, bool store);

signals:
    void signal_currentUserSet();
    void signal_currentClassSet();
    void signal_languageChanged(const QString &language);

private:
    ClientContext();
    ~ClientContext() override;

    bool loadAppIni();
    // Tells the parts that keep their own copy of the current user and class
    // for other threads.
    void publishCurrentUserAndClass();

    QHash<QString, QString> m_configParams;
    QHash<QString, QString> m_localData;
    QString m_appId;
    QString m_version;
    int m_classMode = 1;
    int m_institutionId = 0;
    std::unique_ptr<ClassEntry> m_currentClass;
    QPointer<User> m_currentUser;
    std::unique_ptr<PluginContext> m_pluginContext;
    std::unique_ptr<ClassRuntimeInfo> m_runtimeInfo;
    QString m_streamService;
    std::unique_ptr<BusinessService> m_businessService;
    QString m_usign;
};
