/*
 * Passes events from the chat page to the client and turns client calls into scripts run in the
 * page's main frame. Login starts in startLogIn; logIn hands the page its configuration and room,
 * and the page answers later through chatloginResponse or loginFailed, the latter allowing one
 * retry over https. The login flag set by that answer decides whether class notices run at once or
 * wait in pendingScripts, which the page's start or a successful login empties. Work the page
 * triggers is mostly put on a 1 ms timer, so that the page's own call returns before signals go
 * out or new scripts run.
 */
#include "im/chatwebchannel.h"

#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/channelconfig.h"
#include "im/channelpagefiles.h"
#include "im/chatwebview.h"
#include "im/msgchannelmanager.h"
#include "im/snapimageviewer.h"
#include "im/snapshottools.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/largeclassstudentinfo.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "widgets/confirmdialog.h"
#include "widgets/memberstrings.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/webadapter.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// A text placed between quotes in a page script.
QString js(const QString &text)
{
    return utility::escapeJsString(text);
}

// A raw line feed cannot stand inside a quoted script literal. In JSON it can only be layout
// between tokens, so removing it leaves the data unchanged.
QString withoutLineFeeds(QString text)
{
    return text.remove(QLatin1Char('\n'));
}

} // namespace

ChatwebChannel::ChatwebChannel()
    : CommunicatorBase(nullptr)
{
    // With this object as the receiver, the connection ends when the bridge is destroyed.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_displayClassOperate, this,
            &ChatwebChannel::displayClassOperate);
}

ChatwebChannel::~ChatwebChannel() = default;

// Without a view the script is dropped silently, and whatever the script returns is discarded.
// Callers that want a log entry test the view themselves.
void ChatwebChannel::runScript(const QString &script)
{
    if (view) {
        view->page()->mainFrame()->evaluateJavaScript(script);
    }
}

// ------------------------------------------------------------ page objects --

void ChatwebChannel::injectJavaScriptObjects()
{
    // Objects added to a page's window go when a new document replaces it, so this has to run
    // again for each document. The names, "onlinemeber" included, are the ones page scripts use to
    // reach these objects; a change here needs the same change there.
    if (!view) {
        return;
    }
    QWebFrame *frame = view->page()->mainFrame();
    frame->addToJavaScriptWindowObject(QStringLiteral("chatobj"), this);
    if (const auto onlineMember = MsgChannelManager::instance()->communicator(QStringLiteral("OnlineMember"))) {
        frame->addToJavaScriptWindowObject(QStringLiteral("onlinemeber"), onlineMember.get());
    }
}

void ChatwebChannel::reset()
{
    // The unread count and the kept chat lines are not touched here.
    CommunicatorBase::reset();
    pendingScripts.clear();
    giveMicUsers.clear();
}

void ChatwebChannel::onPageReady(bool) {}

// ------------------------------------------------------- called by the page --

void ChatwebChannel::onStartConnect()
{
    if (!view) {
        return;
    }
    // The timer is bound to this object and does not fire once the bridge is gone. The view may
    // vanish in the meantime too: the cast then gives null and runScript does nothing. The view is
    // marked ready before the held scripts run.
    QTimer::singleShot(1, this, [this] {
        if (auto *chatView = qobject_cast<ChatWebView *>(view.data())) {
            chatView->setPageReady();
        }
        runPendingScripts();
    });
}

void ChatwebChannel::runPendingScripts()
{
    // The list is copied and emptied first because a script may call back into the bridge while it
    // runs. Anything appended then stays queued for the next run and does not disturb this loop.
    const QStringList scripts = pendingScripts;
    pendingScripts.clear();
    for (const QString &script : scripts) {
        runScript(script);
    }
}

void ChatwebChannel::chatloginResponse(int connect)
{
    qInfo().noquote() << QStringLiteral("chat:chatloginResponse:") + QString::number(connect);
    // Only 1 means logged in; any other value counts as a disconnect. The login state is set
    // before the signal and the network check, as ensureNetworkAccessible does nothing while
    // logged out.
    QTimer::singleShot(1, this, [this, connect] {
        if (connect == 1) {
            setLoginState(true);
            // A notice held back after the page's start would otherwise wait
            // for a start that a logged-in page never makes again.
            runPendingScripts();
            emit chatLogInSuccess();
            ensureNetworkAccessible();
        } else {
            setLoginState(false);
            emit chatDisconnect();
        }
    });
}

void ChatwebChannel::loginFailed()
{
    QTimer::singleShot(1, this, &ChatwebChannel::dealLoginFailed);
}

void ChatwebChannel::dealLoginFailed()
{
    // startLogIn sets the counter to 0. For a page address without https, the first failure tries
    // again over https and raises it to 1; for an https page, whose first attempt used https
    // already, the failure is only counted. From the second failure on the error is reported, and
    // the counter stays at 1 until the next startLogIn.
    if (loginRetryCount <= 0) {
        if (!pageUrl.contains(QLatin1String("https"))) {
            logIn(true);
            reportKeyTip(QStringLiteral("common"), QStringLiteral("15"), QStringLiteral("chat connect https address"));
        }
        ++loginRetryCount;
        return;
    }
    reportErrorTip(QStringLiteral("common"), QStringLiteral("7"), QStringLiteral("chat join failed"), QString());
}

// num is what came in since the last call, while the signal carries the total: calls with 3 and
// then 2 emit 3 and then 5.
void ChatwebChannel::onRecvUnreadMsg(int num)
{
    QTimer::singleShot(1, this, [this, num] {
        unreadNum += num;
        emit sigImUnreadMsgNumChanged(unreadNum);
    });
}

void ChatwebChannel::onReciveNotice(const QString &message)
{
    qInfo().noquote() << QStringLiteral("chat:receive notice message from js:") + message;
    QTimer::singleShot(1, this, [this, message] { emit recivedNotice(message); });
}

void ChatwebChannel::onPublishNoticeResult(const QString &msg, const QString &ok)
{
    qInfo().noquote() << QStringLiteral("ChatwebChannel::onPublishNoticeResult:") + ok;
    // The page reports the outcome as text; anything but exactly "true" is a failure.
    const bool result = ok == QLatin1String("true");
    QTimer::singleShot(1, this, [this, msg, result] { emit signal_PublishNoticeResult(msg, result); });
}

void ChatwebChannel::onDoubleClickPic(const QString &url, const QString &filename, int width, int heigh)
{
    // showPicture does not return until the viewer closes, so it is started from the timer and not
    // inside the page's call.
    QTimer::singleShot(1, this, [=] { showPicture(url, filename, width, heigh); });
}

// Answers directly, without a timer, because the page needs the return value. A view of another
// type gives the empty text, the same as no known failure.
QString ChatwebChannel::pictureFailure(const QString &url)
{
    const auto *chat = qobject_cast<ChatWebView *>(webView());
    return chat ? chat->pictureFailure(url) : QString();
}

void ChatwebChannel::onPictureFrom(const QString &member, const QString &url)
{
    if (auto *page = view ? qobject_cast<GuardedWebPage *>(view->page()) : nullptr) {
        page->setPictureMember(url, member);
    }
}

void ChatwebChannel::showPicture(const QString &url, const QString &filename, int width, int heigh)
{
    // The viewer runs modally; holding it here keeps it alive for that time
    // only. The chat view, and this bridge with it, may go while it runs.
    imageViewer = std::make_shared<SnapImageViewer>(nullptr, url);
    // This local reference keeps the viewer alive through showImage even if the bridge, and its
    // member with it, is destroyed meanwhile.
    const std::shared_ptr<SnapImageViewer> viewer = imageViewer;
    // The bytes the chat showed, where it still holds them: a server may
    // answer another picture the second time.
    if (auto *chat = qobject_cast<ChatWebView *>(webView())) {
        viewer->setKeptPicture(chat->keptPicture(url));
    }
    const QPointer<ChatwebChannel> self(this);
    viewer->showImage(url, filename, width, heigh);
    // self is tested first, since reading imageViewer would touch a deleted bridge. The comparison
    // covers a second picture opened while this one was showing: the member then holds the newer
    // viewer, which must not be released here.
    if (self && imageViewer == viewer) {
        imageViewer.reset();
    }
}

void ChatwebChannel::onReSendPic(const QString &filename, int width, int heigh)
{
    if (popInquiryDlgWithKey(QStringLiteral("sendpicagin"), QString(), view)) {
        sendSnapshotToChat(filename, width, heigh, QString(), view);
    }
}

void ChatwebChannel::onRecordJsLog(const QString &level, const QString &msg)
{
    qDebug().noquote() << QStringLiteral("chat:JsLog:") + level + QLatin1Char(':') + msg;
    // Only an error line has deferred work: no timer for each of the page's
    // other lines (a busy chat logs every message it receives).
    if (level != QLatin1String("e")) {
        return;
    }
    QTimer::singleShot(1, this, [=] { recordJsLog(level, msg); });
}

void ChatwebChannel::recordJsLog(const QString &level, const QString &msg)
{
    if (level != QLatin1String("e")) {
        return;
    }
    // The error log gets the first 50 characters only; onRecordJsLog has already written the full
    // line at debug level.
    qCritical().noquote() << QStringLiteral("chat-error-happen:") + msg.left(50);
    // A picture that failed to load is taken as a hint that the page's network access may have
    // dropped.
    if (msg.contains(QLatin1String("onpicLoadFailed"))) {
        ensureNetworkAccessible();
    }
}

void ChatwebChannel::onScanQRCodeUpload(const QString &json)
{
    qInfo().noquote() << QStringLiteral("ChatwebChannel::onScanQRCodeUpload:") + json;
    // Parsed before the timer starts, so only the provider text is carried over. A message without
    // a provider is ignored.
    JsonReader reader(json);
    const QString provider = reader.getString(QStringLiteral("provider"));
    if (provider.isEmpty()) {
        return;
    }
    QTimer::singleShot(1, this,
                       [provider] { emit NotificationCenter::instance()->signal_scanUploadSuccess(provider); });
}

void ChatwebChannel::keepLine(const QString &from, const QString &line)
{
    // A refused line is logged once in the bridge's lifetime, and by its length only, so that a
    // run of long lines does not fill the log.
    if (!keptChatLines.keep(from, line) && !longLineLogged) {
        longLineLogged = true;
        qInfo().noquote() << QStringLiteral("ChatwebChannel::keepLine: a line of %1 characters is not kept")
                                 .arg(line.size());
    }
}

QStringList ChatwebChannel::keptLines() const
{
    return keptChatLines.lines();
}

// ----------------------------------------------------- called by the client --

void ChatwebChannel::startLogIn(const QString &url)
{
    if (login) {
        return;
    }
    if (!view) {
        qCritical("chat:StartLogIn-attachView is null");
        return;
    }
    // Kept for dealLoginFailed, which looks at the page address again to decide whether an https
    // retry makes sense.
    pageUrl = url;
    loginRetryCount = 0;
    logIn(pageUrl.contains(QLatin1String("https")));
}

// Both texts are fetched and checked before any script runs, so a missing one leaves the page
// untouched. "NULL" means the user or class has gone, which is normal after leaving and logged as
// information only. The login flag does not change here; it waits for the page's
// chatloginResponse.
void ChatwebChannel::logIn(bool useHttps)
{
    const QString address = useHttps ? imServerHttpsUrl() : imServerUrl();
    qInfo().noquote() << QStringLiteral("chat:StartLogIn,use:") + address;
    const ChannelConfig channelConfig;
    const QString config = channelConfig.getConfigStr(QStringLiteral("2"), address);
    if (config.isEmpty()) {
        qCritical("chatwebview get config failed");
        return;
    }
    if (config == QLatin1String("NULL")) {
        qInfo("chat: configinfo is null:already leave");
        return;
    }
    const QString room = channelConfig.getRoomInfoStr();
    if (room.isEmpty()) {
        qInfo().noquote() << QStringLiteral("chat: logIn stopped:") + config;
        qCritical("chatwebview get roominfo failed");
        return;
    }
    qInfo().noquote() << QStringLiteral("chat:LogIn:") + config + QStringLiteral(", room:") + room;
    // The configuration goes in first, so that the page has its server and user when it is told to
    // enter the room.
    runScript(QStringLiteral("ENTRY.setConfigInfo('%1');").arg(js(withoutLineFeeds(config))));
    runScript(QStringLiteral("ENTRY.enterRoom('%1');").arg(js(withoutLineFeeds(room))));
}

// Takes effect on the client side at once, without waiting for the page. Unlike pageGone it emits
// no chatDisconnect, and the unread count goes to 0 without a signal.
void ChatwebChannel::logOut()
{
    if (!view) {
        qCritical("chat:logOut-attachView is null");
        return;
    }
    runScript(QStringLiteral("ENTRY.leaveRoom()"));
    qInfo("chat:logout");
    unreadNum = 0;
    setLoginState(false);
}

void ChatwebChannel::pageGone()
{
    // The test makes chatDisconnect go out once for each login lost, however often a page is
    // replaced while logged out. The unread count is kept.
    if (!login) {
        return;
    }
    qInfo("chat:the page went, logged out with it");
    setLoginState(false);
    emit chatDisconnect();
}

void ChatwebChannel::sendNoticeMsg(const QString &msg)
{
    if (!view) {
        qCritical("chat:sendNoticeMsg-attachView is null");
        return;
    }
    // Percent-encoded by the notice board: nothing in it needs escaping.
    runScript(QStringLiteral("CHAT.sendNoticeMsg('%1')").arg(msg));
    qInfo().noquote() << QStringLiteral("chat:sendNoticeMsg:") + msg;
}

// Gives 0 while no view is attached, though the count itself is kept.
int ChatwebChannel::getUnreadMsgNum() const
{
    if (!view) {
        qCritical("chat:getUnreadMsgNum-attachView is null");
        return 0;
    }
    return unreadNum;
}

void ChatwebChannel::clearUnreadMsgNum()
{
    unreadNum = 0;
}

void ChatwebChannel::requestUnspeakList()
{
    if (!view) {
        qCritical("chat:requestUnspeakList-attachView is null");
        return;
    }
    runScript(QStringLiteral("CHAT.requestUnspeakListFromClient()"));
    qInfo("ChatwebChannel:requestUnspeakList");
}

void ChatwebChannel::unspeakOperate(const QString &targetId, const QString &unspeak)
{
    if (!view) {
        qCritical("chat:unspeakOperate-attachView is null");
        return;
    }
    runScript(QStringLiteral("CHAT.unspeakOperate('%1','%2')").arg(js(targetId), js(unspeak)));
    qInfo().noquote() << QStringLiteral("chat:unspeakOperate:") + targetId + QLatin1Char(' ') + unspeak;
}

void ChatwebChannel::displayDisconnectHint()
{
    if (!view) {
        return;
    }
    // A page that went offline (its connection dropped, or it was loaded
    // anew and is not yet back in the room) tells the user so too, not only
    // one that is logged in.
    const auto *chatView = qobject_cast<ChatWebView *>(view.data());
    if (!login && !(chatView && chatView->isPageReady())) {
        return;
    }
    runScript(QStringLiteral("CHAT.displayCannotSend()"));
    qInfo("chat:displayDisconnectHint");
}

bool ChatwebChannel::isGiveMic(const QString &userId) const
{
    // An absent user reads as false. setGiveMic removes entries instead of storing false, so the
    // map holds just the users who have the microphone.
    return giveMicUsers.value(userId, false);
}

void ChatwebChannel::setGiveMic(const QString &userId, bool on)
{
    const User *user = currentContextUser();
    // A missing current user passes this test; a current user who is not a teacher does not, and
    // the map stays as it is.
    if ((user && !user->isTeacher()) || userId.isEmpty()) {
        return;
    }
    if (on) {
        giveMicUsers.insert(userId, true);
    } else {
        giveMicUsers.remove(userId);
    }
}

void ChatwebChannel::ensureNetworkAccessible()
{
    if (view && login) {
        WebAdapter::ensureNetworkAccessible(view);
    }
}

void ChatwebChannel::onSendMessage(const QString &message, bool stateok)
{
    if (!view) {
        qCritical("chat:onSendMessage-attachView is null");
        return;
    }
    // The message is pasted as it comes: passing it through js again would escape its backslashes
    // twice. When the state is not ok the message is not sent, and the page is asked to show the
    // hint instead.
    if (stateok) {
        runScript(QStringLiteral("CHAT.sendChatMsg('%1')").arg(message));
    } else {
        displayDisconnectHint();
    }
}

void ChatwebChannel::uploadpicStart(const QString &sendertag, const QString &filename, int width, int height,
                                    const QByteArray &base64)
{
    // Uploads carry the tag of whoever started them; only those tagged "im" belong to the chat.
    if (!login || !view || sendertag != QLatin1String("im")) {
        return;
    }
    // Base64 is only letters, digits, "+", "/" and "="; escaping keeps stray bytes from ending the literal.
    const QString data = base64.isEmpty() ? QString() : QString::fromLocal8Bit(base64);
    // One arg call with all the values fills the markers in a single pass, so a file name
    // containing "%2" is left alone. Chained calls would take it for a marker.
    runScript(QStringLiteral("CHAT.sendpicstart('%1',%2,%3,'%4')")
                  .arg(js(filename), QString::number(width), QString::number(height), js(data)));
}

void ChatwebChannel::uploadpicProcess(const QString &sendertag, const QString &filename, int percent)
{
    if (!login || !view || sendertag != QLatin1String("im")) {
        return;
    }
    runScript(QStringLiteral("CHAT.updateuploadprocess('%1',%2)").arg(js(filename), QString::number(percent)));
}

void ChatwebChannel::uploadpicFinished(const QString &sendertag, const QString &filename, const QString &url, int width,
                                       int height)
{
    // Unlike the start and progress calls, this one also goes through while logged out: the page
    // still hears that the upload ended, but with an empty address.
    if (!view || sendertag != QLatin1String("im")) {
        return;
    }
    const QString shownUrl = login ? url : QString();
    QString script = QStringLiteral("CHAT.sendpicfinished('%1','%2',%3,%4)")
                         .arg(js(filename), js(shownUrl), QString::number(width), QString::number(height));
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    const bool experience = user && entry && entry->isExperienceLesson();
    if (experience) {
        // Placed in front of the call so that both run in one evaluation, the assignment first.
        // The experience flag already implies a non-null user.
        script.prepend(QStringLiteral("window.ENTRY.configInfoObj=\"") +
                       js(memberstrings::withBoundedPictures(user->avatar())) + QStringLiteral("\";"));
    }
    runScript(script);
    // The script has finished running by now, so the log is saved after the page was told of the
    // picture.
    if (experience) {
        if (ChatWebView *chatView = ClientContext::instance()->chatWebView()) {
            chatView->saveExperienceLessonChatLog();
        }
    }
}

void ChatwebChannel::onAuthorizeAudioNotify(const QString &userId, int streamType)
{
    qInfo().noquote() << QStringLiteral("chat:onAuthorizeAudioNotify,userid:") + userId +
                             QStringLiteral(",stremtype:") + QString::number(streamType);
    QTimer::singleShot(1, this, [=] { broadcastGiveMic(userId, streamType); });
}

void ChatwebChannel::broadcastGiveMic(const QString &userId, int streamType)
{
    // A student who is not found leaves the record's name empty, and nothing is broadcast.
    LargeClassStudentRecord student;
    LargeClassStudentInfo::instance()->getStudent(userId, student);
    if (student.uname.isEmpty()) {
        qInfo("chat:onAuthorizeAudioNotify,userid is empty");
        return;
    }
    const QString shownName = js(memberstrings::withBoundedPictures(student.uname));
    // Types 2 and 3 give the microphone and 0 takes it back; other values do nothing. The
    // remembered state holds back repeats: on a teacher's client, the types 2, 3, 0, 0 send one
    // "1" at the first and one "0" at the third.
    if (!isGiveMic(userId) && (streamType == 2 || streamType == 3)) {
        runScript(QStringLiteral("CHAT.sendGiveMicBroadcast('%1',%2)").arg(shownName, QStringLiteral("1")));
        LargeClassStudentInfo::instance()->setTalking(userId, true);
        setGiveMic(userId, true);
    }
    if (isGiveMic(userId) && streamType == 0) {
        runScript(QStringLiteral("CHAT.sendGiveMicBroadcast('%1',%2)").arg(shownName, QStringLiteral("0")));
        LargeClassStudentInfo::instance()->setTalking(userId, false);
        setGiveMic(userId, false);
    }
}

void ChatwebChannel::displayClassOperate(const QString &type, const QString &unixtime)
{
    // Without a view the notice is dropped, not queued.
    if (!view) {
        qCritical("chat:displayClassOperate-attachView is null");
        return;
    }
    const QString script = QStringLiteral("CHAT.displayClassOperateFromClient('%1','%2')").arg(js(type), js(unixtime));
    if (login) {
        runScript(script);
        qInfo().noquote() << QStringLiteral("chat:displayClassOperate:") + type + QLatin1Char(' ') + unixtime;
    } else {
        // Stored with its texts already escaped, so it can later run exactly as it is. Held
        // notices keep their order of arrival.
        pendingScripts.append(script);
        qInfo("chat:displayClassOperate-not-log-in");
    }
}

void ChatwebChannel::onSendUnreadMessage(int number, bool bVisible)
{
    if (!view) {
        qCritical("chat:onSendMessage-attachView is null");
        return;
    }
    // The page takes visibility first and the number second, both as quoted text: number 3 with
    // bVisible true becomes sendChatView('1','3'). The number is the caller's, not this bridge's
    // own unread count.
    runScript(QStringLiteral("CHAT.sendChatView('%1','%2')")
                  .arg(bVisible ? QStringLiteral("1") : QStringLiteral("0"), QString::number(number)));
}
