#pragma once

#include "classroom/clientwebadapterplugin.h"
#include "foundation/jsonwriter.h"
#include "model/notificationcenter.h"
#include "widgets/webadapter.h"

#include <QObject>
#include <QPointer>
#include <QString>

class ClassEntry;

// The bridge of the start page (and of the bridge page of a class started
// from the web): the page logs the user in and out, asks to join a class,
// forwards the server's start and end answers and reads the courseware cache
// and the stored experience lessons; the client tells the page about class
// start and end, entering and leaving the classroom, help requests and device
// information. The main window owns it. GUI thread only.
class ClientWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    ClientWebAdapter(QWebView *view, const QString &name);
    ~ClientWebAdapter() override;

    // Values of a notification body: a room or user id that is a canonical
    // decimal number safe in a script stays a bare number, any other value is
    // a JSON string.
    static QString idForScript(const QString &id);
    // "room_id" and "userid" first, as every class notice's body begins.
    static OrderedJsonWriter roomBody(const QString &classId, const QString &userId);
    // A text that already is one valid JSON value goes in as it is, anything
    // else as a JSON string; either way safe inside a script.
    static QString jsonValueForScript(const QString &text);
    // A JSON string literal that a script can hold (line and paragraph
    // separators escaped as well).
    static QString jsonStringForScript(const QString &text);

signals:
    void signal_joinClassRoom(const ClassEntry *classEntry);
    void signal_logout();
    void signal_exitApp();

public slots:
    // The page's calls.
    void loginResponse(const QString &result);
    void logOutResponse();
    void joinClassRoom(const QString &classInfo);
    void joinClassRoomWithCallback(const QString &classInfo, const QString &callback);
    void forgetPassword(const QString &userName);
    void exitApp(int exitCode);
    void slotLoadFinished(bool bOK) override;
    void commonNotifyCallback(const QString &id, const QString &params);
    void getPPTCacheStatus(const QString &pptInfo, const QString &callback);
    QString getExperienceLesson(const QString &user_id);
    void endExperienceLesson(const QString &cls_id, const QString &user_id, const QString &class_type,
                             const QString &scenario, const QString &callBack = QString());
    QString getLastExperienceLessonScenario(const QString &user_id);

private slots:
    // The client's notifications into the page.
    void requestStartClass(const ClassEntry *entry);
    void requestEndClass(const ClassEntry *entry);
    void requestCallhelp(int code, const QString &message);
    void requestEnterClassRoom(const QString &clsID, const QString &uID);
    void requestLeaveClassRoom(const QString &clsID, const QString &uID);
    void requestRefreshClassRoom(const QString &clsID, const QString &uID, eLeaveFrom reason);
    void callbackInfo(const QString &type, const QString &content);

private:
    void joinStep(const QString &classInfo, const QString &callback);
    void attachNotifications();
    // The page's global callback while the class is served for the web,
    // else the callback of the last join.
    QString pageCallback() const;
    // The script that hands {"notify": notify, "body": body} to the callback.
    static QString notifyScript(const QString &callback, const QString &notify, const QString &body,
                                const QString &errorPrefix);
    // Runs a script the client sends to the page.
    void runScript(const QString &script);
    // Start and end before the page gave its global callback (see pageCallback).
    bool cacheForGlobalCallback(const QString &notify, const QString &body, const QString &errorPrefix,
                                const QString &logPrefix);

    QString m_joinCallback;
    ClientWebAdapterPlugin *m_plugin = nullptr;
    bool m_loggedIn = false;
    bool m_institutionJoin = false;
    bool m_loginFailed = false;
};
