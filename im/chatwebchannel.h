#pragma once

#include "im/communicatorbase.h"
#include "im/keptchatlines.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class SnapImageViewer;

// The bridge between the classroom's chat page and the client. Published in
// the page as "chatobj": the page reports its state through the slots below
// (most return at once and do their work 1 ms later), and the client drives
// the page by calling its ENTRY, CHAT and CHATDIS objects. Every text pasted
// into those calls is escaped for a JavaScript string literal, except the
// ones that arrive escaped already (a sent message, a notice, which travels
// percent-encoded). It counts the unread chat messages for the chat tabs.
//
// One bridge per chat view, which owns it and attaches itself as its view.
// GUI thread only.
class ChatwebChannel : public CommunicatorBase
{
    Q_OBJECT

public:
    ChatwebChannel();
    ~ChatwebChannel() override;

    // Logs the page into the current class's chat room; nothing when logged
    // in already. The https server is used when the page address is https.
    void startLogIn(const QString &url);
    void logIn(bool useHttps);
    void logOut();
    // The page's document went (a reload, a navigation): whatever it was
    // logged into went with it, and the chat's input hears so (chatDisconnect)
    // until the next document logs in.
    void pageGone();
    // msg is percent-encoded by the notice board.
    void sendNoticeMsg(const QString &msg);
    int getUnreadMsgNum() const;
    // Forgets the count without telling anyone.
    void clearUnreadMsgNum();
    void requestUnspeakList();
    void unspeakOperate(const QString &targetId, const QString &unspeak);
    // The page shows that nothing can be sent now; only while a started page
    // can hear it.
    void displayDisconnectHint();
    bool isGiveMic(const QString &userId) const;
    // Only a teacher (or nobody) grants microphones.
    void setGiveMic(const QString &userId, bool on);
    // Switches the page's network access back on when it dropped.
    void ensureNetworkAccessible();

    // Scripts waiting for the page's next start or the login; for the view's tests.
    QStringList pendingPageScripts() const { return pendingScripts; }

signals:
    void chatLogInSuccess();
    void chatDisconnect();
    void recivedNotice(const QString &message);
    void sigImUnreadMsgNumChanged(int totalNum);
    void signal_PublishNoticeResult(const QString &msg, bool result);

public slots:
    void injectJavaScriptObjects() override;
    void reset() override;
    void onPageReady(bool login) override;

    // ---- called by the chat page ----
    void onStartConnect();
    void chatloginResponse(int connect);
    void loginFailed();
    void onRecvUnreadMsg(int num);
    void onReciveNotice(const QString &message);
    void onPublishNoticeResult(const QString &msg, const QString &ok);
    void onDoubleClickPic(const QString &url, const QString &filename, int width, int heigh);
    // Why the picture the page asked for at url failed: "too-large",
    // "not-a-picture", "not-fetched", or empty where the client knows of no
    // failure (the engine could not read what arrived).
    QString pictureFailure(const QString &url);
    // Whose picture the page is about to show at url (the chat server's
    // sender of its line), before it shows it: each member's pictures then
    // share the room and the picture program as a source of their own.
    // Takes effect at once, for the request that follows.
    void onPictureFrom(const QString &member, const QString &url);
    void onReSendPic(const QString &filename, int width, int heigh);
    void onRecordJsLog(const QString &level, const QString &msg);
    void onScanQRCodeUpload(const QString &json);
    // A line the page showed, as the page writes it down, and whose it is
    // (the chat server's sender; empty for the page's own notices); handed
    // back by keptLines to the page's next document, oldest first, so that a
    // reloaded page shows the chat as before (KeptChatLines bounds them, each
    // sender's lines by a fair share).
    void keepLine(const QString &from, const QString &line);
    QStringList keptLines() const;

    // ---- called by the client ----
    // message is escaped for a script string already (the chat edit did it).
    void onSendMessage(const QString &message, bool stateok);
    void uploadpicStart(const QString &sendertag, const QString &filename, int width, int height,
                        const QByteArray &base64);
    void uploadpicProcess(const QString &sendertag, const QString &filename, int percent);
    void uploadpicFinished(const QString &sendertag, const QString &filename, const QString &url, int width,
                           int height);
    void onAuthorizeAudioNotify(const QString &userId, int streamType);
    // Shown now while logged in, else kept for the page's next start.
    void displayClassOperate(const QString &type, const QString &unixtime);
    void onSendUnreadMessage(int number, bool bVisible);

private:
    void runScript(const QString &script);
    // Runs the scripts held while logged out, once each, in order.
    void runPendingScripts();
    void dealLoginFailed();
    void broadcastGiveMic(const QString &userId, int streamType);
    void recordJsLog(const QString &level, const QString &msg);
    void showPicture(const QString &url, const QString &filename, int width, int heigh);

    int unreadNum = 0;
    std::shared_ptr<SnapImageViewer> imageViewer;
    QString pageUrl;
    int loginRetryCount = 0;
    QStringList pendingScripts;
    QMap<QString, bool> giveMicUsers;
    // Outlives the page's documents: the view's, as the bridge is.
    KeptChatLines keptChatLines;
    bool longLineLogged = false;
};
