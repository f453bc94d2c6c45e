#pragma once

#include "foundation/safesingleton.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

#include <memory>

class ClassCommandPolicy;
class CommunicatorBase;
class ControlPageLoader;
class QNetworkReply;
class QWebView;

// A message handed to the channel before the room was entered.
struct CachedChannelMsg
{
    QString mtype;
    QString content;
    QString targetid;
    QString save;
};

// Messages waiting for the login, sent in order once it succeeds.
class CachedChannelMsgList
{
public:
    // Nothing is kept during an experience lesson.
    void append(const CachedChannelMsg &msg);
    // Sends every message through the sender in order, then forgets them all.
    template<typename Sender> void sendAll(Sender send)
    {
        const QList<CachedChannelMsg> pending = messages;
        messages.clear();
        for (const CachedChannelMsg &msg : pending) {
            send(msg);
        }
    }
    void clear() { messages.clear(); }
    int size() const { return messages.size(); }

private:
    QList<CachedChannelMsg> messages;
};

// The class's message channel: a hidden web view runs the control page, which
// holds the socket.io connection to the signalling server. The manager picks
// and loads the page (local copy, then the remote page over http, then as
// configured), logs into the class room through the page's ENTRY object,
// sends messages through its CONTROL object (holding them until the login),
// watches page and login with timers and falls back to the server's https
// address. The page calls back through the slots below, published in it as
// "controlObj". One process-wide instance; GUI thread only.
class MsgChannelManager : public QObject, public ns_utils::SafeSingleton<MsgChannelManager>
{
    Q_OBJECT
    friend class ns_utils::SafeSingleton<MsgChannelManager>;

public:
    using ns_utils::SafeSingleton<MsgChannelManager>::instance;

    // Sets up the hidden view (owned by the main window) once; later calls
    // are ignored.
    void attachView(QWebView *view);
    bool isViewAttached() const { return !view.isNull(); }
    // Writes the page files into the assets folder and loads the local page.
    void loadLocalPage();

    // Starts entering the current class's room on the channel.
    void enterRoom();
    // Leaves the room and forgets its state; the page and server stay chosen.
    void reset();

    void sendStreamMessage(const QString &content, const QString &targetid);
    // Dropped unless the room is joined.
    void sendLowQualityMsg(const QString &mtype, const QString &content, const QString &targetid);
    void sendStartClassMsg(const QString &appid, const QString &roomId, const QString &classType,
                           const QString &className, const QString &userId);
    void sendEndClassMsg(const QString &appid, const QString &roomId, const QString &userId);
    // lessonId is not used: the room is the one entered.
    void sendRewardMsg(const QString &lessonId, const QString &content);

    // Who may give which command in the current class; consulted for every
    // message received from the class room. Owned by the manager.
    ClassCommandPolicy *commandPolicy() const { return policy; }

    // The communicator registered under the name, or null.
    std::shared_ptr<CommunicatorBase> communicator(const QString &name) const;

    bool isInRoom() const { return inRoom; }
    // 0 local copy, 1 remote page over http, 2 remote page as configured.
    int currentPageType() const { return pageType; }
    bool isUsingHttpsServer() const { return useHttpsServer; }

    // The page-response (10000 ms), login-wait (75000 ms) and health
    // (30000 ms) waits, and the page loader's check interval; tests shorten them.
    void setWaits(int pageResponseMs, int loginWaitMs, int healthMs, int loadCheckMs);

signals:
    void streamComming(const QString &message);
    void streamLogInSuccess();
    void streamDisconnect();
    void controlMessageReceived(int type, const QString &message);

public slots:
    // ---- called by the control page ("controlObj") ----
    void onStartConnect();
    void loginResponse();
    void disconnect();
    void loginFailed();
    void onMemberChanged(int num);
    void onRecordJsLog(const QString &level, const QString &msg);
    void onPong(const QString &time);
    void onSelfHealthReport(const QString &type, const QString &data);
    void onRecvUnusualNOtify(const QString &msg);
    // sender is the server's stamp of the sender as JSON text ({"userid",
    // "role"}), empty when the server does not stamp. False when the message
    // was refused (the page then does not log it again).
    bool onReciveStream(const QString &type, const QString &message, const QString &sender = QString());
    // Whether a class notice replayed from the room's history may be shown:
    // one the class's teacher sent, or one without the server's stamp. Any
    // other is refused as a live notice would be.
    bool mayShowClassNotice(const QString &message, const QString &sender);
    void onKeyMessageSent(const QString &msgName, const QString &sent);
    void onDisplayClassOperate(const QString &type, const QString &unixtime);
    void onScanQRCodeUpload(const QString &json);
    void onReciveLowQualityMsg(const QString &type, const QString &message, const QString &sender = QString());
    // The server's own notices. sender is its stamp of the member behind an
    // "award" (as for onReciveStream): an award is taken only from the
    // class's teacher.
    void onServerPushMessage(const QString &type, const QString &message, const QString &sender = QString());
    void onSupervisorState(const QString &msg);

    // ---- called by the view and by the manager's own deferred work ----
    void injectJavaScriptWindowObject();
    void pageLoadFinished(bool islocalPage, bool ok);
    void handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void reLoadPageDelay();
    void reConnect();
    void deleteFileLater();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    MsgChannelManager();
    ~MsgChannelManager() override;

    void selectAnotherPage();
    void loadSelectedPage();
    void dealLoadPageFailed();
    QString serverAddress();
    void logIn();
    void logout();
    void dealConnectServerFailed();
    void sendCachedMsgs();
    bool sendStream(const QString &mtype, const QString &content, const QString &targetid, const QString &save);
    bool sendRewardInner(const QString &mtype, const QString &content, const QString &targetid, const QString &save);
    void cacheMessage(const QString &mtype, const QString &content, const QString &targetid, const QString &save);
    // Runs a page call built from the template with every argument escaped
    // for a JavaScript string literal and substituted in one pass.
    void runPageCall(const QString &script, const QStringList &args);
    bool sendToRoom(const char *method, const QString &script, const QStringList &args);
    void runScript(const QString &script);
    void onClassStarted(const QString &roomId, const QString &appId, const QString &userId);
    void onClassEnd(const QString &roomId, const QString &appId, const QString &userId);
    int enterDuration() const;
    int loginDuration() const;
    // The view's page, its settings and its signals, made on first use.
    void preparePage();
    void startTimerOnce(int &id, int intervalMs);
    void stopTimer(int &id);
    void setChannelOnline(bool online);
    template<typename Function> void defer(Function function);

    ClassCommandPolicy *policy = nullptr;
    QPointer<QWebView> view;
    bool pagePrepared = false;
    bool pageLoaded = false;
    bool pageResponded = false;
    bool pageUsable = false;
    bool loggedOut = false;
    bool inRoom = false;
    bool loggedInOnce = false;
    std::shared_ptr<CachedChannelMsgList> cachedMsgs;
    QMap<QString, std::shared_ptr<CommunicatorBase>> communicators;
    QString lastAwardMsg;
    int unconfirmCount = 0;
    int resendCount = 0;
    QDateTime enterTime;
    QDateTime loginTime;
    std::shared_ptr<ControlPageLoader> pageLoader;
    int pageType = 0;
    bool useHttpsServer = false;
    int pageResponseTimerId = 0;
    int loginWaitTimerId = 0;
    int healthTimerId = 0;
    bool loginPending = false;

    int pageResponseMs = 10000;
    int loginWaitMs = 75000;
    int healthMs = 30000;
};
