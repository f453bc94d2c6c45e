/*
 * Drives the web page that shows the class chat, from loading it to logging it into the room. A
 * load admits the page's origin, starts a timer and waits; each new document first marks the old
 * one as gone and then gets the bridge objects, and a finished load leads to a delayed login
 * through the channel. pageReady, resetDone, pageUrl and loadStartTime tie the steps together: the
 * timer, the network replies and the delayed calls read them to decide whether their work still
 * applies. Experience lessons skip the load check and instead poll the page until the stored chat
 * can be put back.
 */
#include "im/chatwebview.h"

#include "foundation/clock.h"
#include "foundation/textutils.h"
#include "im/chatwebchannel.h"
#include "im/keptpictures.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "store/serializationcenter.h"
#include "widgets/bridgeorigin.h"
#include "widgets/confirmdialog.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/memberstrings.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/webdebug.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

namespace {

// The value of the last expression, getHtml(), is what evaluateJavaScript hands back. It is the
// outer HTML of the elements of class right_total, joined in document order, or an empty string
// when there are none.
const QString ChatHistoryScript = QStringLiteral(
    "function getHtml(){var htm='';var obj = document.getElementsByClassName('right_total');if(obj!=null){for(var "
    "i=0; i<obj.length;i++){htm+=obj[i].outerHTML}} return htm;};getHtml();");

// A page that has not started this long after its load is loaded again.
constexpr qint64 PageStartTimeoutMs = 30000;
// Counts timeouts, not reloads: the first and second timeout load the page again, the third ends
// the round. One address thus gets three loads of about 30 seconds each.
constexpr int MaxReloads = 3;

QString js(const QString &text)
{
    return utility::escapeJsString(text);
}

// Without a current class the answer is false, so the page is treated as that of an ordinary
// lesson.
bool isExperienceLesson()
{
    const ClassEntry *entry = currentContextClass();
    return entry && entry->isExperienceLesson();
}

} // namespace

ChatWebView::ChatWebView(QWidget *parent)
    : QWebView(parent)
{
    // The chat shows the pictures members send, by address only: what its
    // page's script makes of a member's line is never a picture the engine
    // decodes itself.
    GuardedWebPage::guard(this)->limitPictureSources();
    // The picture viewer shows a chat picture from the bytes the chat got.
    keptPictures = std::make_shared<KeptPictures>();
    if (auto *manager = qobject_cast<PictureBoundNetworkManager *>(page()->networkAccessManager())) {
        // The lambda holds its own share of the store, not the view, so a picture that arrives
        // late still has somewhere to go. The key is the address as text, the form keptPicture()
        // looks it up by.
        manager->setPictureKeeper([kept = keptPictures](const QUrl &address, const QByteArray &picture) {
            kept->keep(address.toString(), picture);
        });
    }
    QWebSettings *webSettings = settings();
    webSettings->setAttribute(QWebSettings::JavascriptEnabled, true);
    webSettings->setAttribute(QWebSettings::PluginsEnabled, true);
    setAcceptDrops(false);
    const bool webDebug = webdebug::enabled();
    if (webDebug) {
        qInfo("chat:set develop mode");
    }
    webdebug::apply(this, webDebug);

    QWebFrame *frame = page()->mainFrame();
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &ChatWebView::injectJavaScriptWindowObject);
    connect(frame, &QWebFrame::loadFinished, this, &ChatWebView::pageLoadFinished);
    QNetworkAccessManager *network = page()->networkAccessManager();
    connect(network, &QNetworkAccessManager::finished, this, &ChatWebView::slotNetworkFinished);
    connect(network, &QNetworkAccessManager::sslErrors, this, &ChatWebView::handleSslErrors);

    channel = std::make_shared<ChatwebChannel>();
    channel->setView(this);
    // Decided once, at construction: the user who is current now determines whether the channel
    // hears of accepted stream authorizations.
    const User *user = currentContextUser();
    if (user && user->isTeacher()) {
        connect(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept,
                channel.get(), &ChatwebChannel::onAuthorizeAudioNotify);
    }
}

ChatWebView::~ChatWebView()
{
    // The page goes with the base class and aborts its loads on the way; their
    // ends would reach this part of the object after it is gone.
    QWebPage *webPage = page();
    disconnect(webPage->networkAccessManager(), nullptr, this, nullptr);
    disconnect(webPage->mainFrame(), nullptr, this, nullptr);
    disconnect(webPage, nullptr, this, nullptr);
}

QByteArray ChatWebView::keptPicture(const QString &url) const
{
    return keptPictures->picture(url);
}

QString ChatWebView::pictureFailure(const QString &url) const
{
    return PictureFailures::key(pictureFailures.reasonFor(QUrl(url)));
}

std::shared_ptr<ChatwebChannel> ChatWebView::chatChannel() const
{
    return channel;
}

void ChatWebView::setWaits(int checkInterval, int loginDelay, int recoveryInterval)
{
    // A load check that is already running keeps its old interval; the new one counts from the
    // next startLoadCheck().
    checkIntervalMs = checkInterval;
    loginDelayMs = loginDelay;
    recoveryIntervalMs = recoveryInterval;
}

void ChatWebView::runScript(const QString &script)
{
    page()->mainFrame()->evaluateJavaScript(script);
}

// An exception in the script is caught inside the page and logged through its own ENTRY object.
// Both texts are pasted in as they are, so errorText must hold no single quote or line break, and
// script must be complete statements.
void ChatWebView::runGuarded(const QString &script, const QString &errorText)
{
    runScript(QStringLiteral("try{") + script + QStringLiteral("}catch(e){w.ENTRY.recordLogToFile('e','") + errorText +
              QStringLiteral("');}"));
}

// ------------------------------------------------------------------ loading --

void ChatWebView::loadChatPage(const QString &url)
{
    const bool experience = isExperienceLesson();
    if (!experience && url.isEmpty()) {
        qInfo("url is invalid.");
        popTipDialog(QStringLiteral("chat init failed,address is null"), true, this);
        return;
    }
    // Cleared before anything is scheduled, because the timer tick, the delayed login and the end
    // of the load each give up while it is set.
    resetDone = false;
    if (!experience) {
        startLoadCheck();
    }
    // A reset logs out but leaves the document loaded, so a started page needs only a new login.
    // The load check started just above ends by itself at its first tick, since pageReady is set.
    if (pageReady && !experience) {
        qInfo("chat:chat init direct login");
        delayedLogIn();
        return;
    }
    pageUrl = url;
    qInfo().noquote() << QStringLiteral("chat:chat load page:") + pageUrl;
    // Both belong to one address: a 502 or a timeout counted for the previous address must not
    // influence this load.
    badGateway = false;
    reloadCount = 0;
    loadOwnPage(QUrl::fromUserInput(pageUrl));
    loadStartTime = Clock::current().currentDateTimeUtc();
}

// The view is the timer's context object, so the call is dropped if the view is destroyed during
// the wait. The address is read when the timer fires, not when it is set.
void ChatWebView::delayedLogIn()
{
    if (!channel) {
        qCritical("chat:channel is null");
        return;
    }
    // A reset within the wait means the class was left: logging in then would enter the room again.
    QTimer::singleShot(loginDelayMs, this, [this] {
        if (channel && !resetDone) {
            channel->startLogIn(pageUrl);
        }
    });
}

void ChatWebView::setPageReady()
{
    pageReady = true;
    stopLoadCheck();
}

void ChatWebView::reset()
{
    if (resetDone) {
        return;
    }
    qInfo("chat:reset logout");
    resetSteps();
}

// The part of reset() without the once-only guard, also used when moving to another address. It
// clears pageUrl, so callers that still need the address copy it first. pageReady stays as it is,
// because the document is still there; only a started page is logged out.
void ChatWebView::resetSteps()
{
    stopLoadCheck();
    resetDone = true;
    reloadCount = 0;
    pageUrl.clear();
    loadStartTime = QDateTime();
    if (pageReady && channel) {
        channel->logOut();
    }
}

// --------------------------------------------------------------- load check --

void ChatWebView::startLoadCheck()
{
    if (checkTimerId == 0) {
        checkTimerId = startTimer(checkIntervalMs, Qt::CoarseTimer);
    }
}

// Clearing the start time along with the timer keeps a later check from measuring against an old
// load. Whoever starts the check again has to set loadStartTime afterwards.
void ChatWebView::stopLoadCheck()
{
    if (checkTimerId != 0) {
        killTimer(checkTimerId);
        checkTimerId = 0;
    }
    loadStartTime = QDateTime();
}

void ChatWebView::timerEvent(QTimerEvent *event)
{
    // Other timer ids belong to the base class and must reach it.
    if (event->timerId() != checkTimerId || checkTimerId == 0) {
        QWebView::timerEvent(event);
        return;
    }
    if (resetDone) {
        qInfo("chat:timerEvent already reset");
        stopLoadCheck();
        return;
    }
    if (pageReady) {
        stopLoadCheck();
        return;
    }
    // An invalid start time means no load is being timed. With a tick of 2000 ms the timeout is
    // noticed up to about two seconds after the 30 seconds have passed.
    if (loadStartTime.isValid() && loadStartTime.msecsTo(Clock::current().currentDateTimeUtc()) > PageStartTimeoutMs) {
        timeOutCheckPageLoadResult();
    }
}

void ChatWebView::timeOutCheckPageLoadResult()
{
    // Also a public slot, so it checks the state again itself instead of relying on timerEvent().
    if (pageReady || pageUrl.isEmpty()) {
        stopLoadCheck();
        return;
    }
    ++reloadCount;
    if (reloadCount < MaxReloads) {
        // The pending load is stopped first, and the start time is set anew so that the reload
        // gets its full 30 seconds.
        stop();
        loadOwnPage(QUrl::fromUserInput(pageUrl));
        const QString text = QStringLiteral("chat:reload chat page,time:%1").arg(reloadCount);
        qInfo().noquote() << text;
        loadStartTime = Clock::current().currentDateTimeUtc();
        reportKeyTip(QStringLiteral("common"), QStringLiteral("7"), text);
        return;
    }
    reloadCount = 0;
    stopLoadCheck();
    // Taken here because switchToHttps() goes through resetSteps(), which clears pageUrl.
    const QString encodedUrl = utility::percentEncode(pageUrl);
    // httpsTried outlives resetSteps() and loadChatPage(), which is how the second round knows it
    // is the last: three timeouts lead to https, three more to the final report. The counter then
    // returns to 0, so a later load starts with both rounds again.
    if (httpsTried == 0) {
        reportKeyTip(QStringLiteral("common"), QStringLiteral("6"),
                     QStringLiteral("chat-page-load-failed,now try https:") + encodedUrl);
        switchToHttps();
        ++httpsTried;
        return;
    }
    httpsTried = 0;
    reportErrorTip(QStringLiteral("common"), QStringLiteral("6"),
                   QStringLiteral("chat-page-load-failed-final:") + encodedUrl, QString());
}

void ChatWebView::switchToHttps()
{
    reportKeyTip(QStringLiteral("common"), QStringLiteral("16"), QStringLiteral("chat use https page"));
    // The copy survives resetSteps(). An address that already contains "https" is left alone, as
    // replacing "http" in it would give "httpss"; it simply gets another round of loads.
    QString url = pageUrl;
    if (!url.contains(QLatin1String("https"))) {
        url.replace(QStringLiteral("http"), QStringLiteral("https"));
    }
    resetSteps();
    loadChatPage(url);
}

// ------------------------------------------------------------- page replies --

void ChatWebView::slotNetworkFinished(QNetworkReply *reply)
{
    if (!reply) {
        qCritical("ChatWebView::slotNetworkFinished-replay-is-null");
        return;
    }
    pictureFailures.note(*reply);
    bool converted = false;
    // A reply that ended without an HTTP answer has no status attribute, so the conversion fails
    // and it is not taken for a 502. The flag is only recorded here; pageLoadFinished() acts on
    // it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&converted);
    if (converted && status == 502) {
        badGateway = true;
    }
}

// The errors are logged and the reply is aborted, so a page or picture with a certificate problem
// is not shown. The aborted reply still finishes and passes through slotNetworkFinished().
void ChatWebView::handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qInfo("chat:handleSslErrors: ");
    for (const QSslError &error : errors) {
        qInfo().noquote() << QStringLiteral("ssl error: ") + error.errorString();
    }
    if (reply) {
        reply->abort();
    }
}

QString ChatWebView::backupLineUrl(const QString &url) const
{
    const QString key = QStringLiteral("imPageUrl");
    const HostUrlCenter *lines = HostUrlCenter::instance();
    if (!lines->hasBackupLine(key)) {
        return QString();
    }
    const QUrl mainLine(lines->mainLineUrl(key));
    const QUrl backupLine(lines->lineUrl(key, true));
    // QUrl gives port -1 when the address names none, so a host without a port and the same host
    // with an explicit port count as two servers.
    const auto sameServer = [](const QUrl &a, const QUrl &b) {
        return a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
    };
    // Only host and port change; scheme, path and query stay. With a main line on host m, port
    // 8080, and a backup on host b without a port, a page on m:8080 moves to b with no port, while
    // a page on m:9090 gives an empty result.
    QUrl page(url);
    if (mainLine.host().isEmpty() || backupLine.host().isEmpty() || sameServer(mainLine, backupLine) ||
        page.host().compare(mainLine.host(), Qt::CaseInsensitive) != 0 ||
        (mainLine.port() != -1 && page.port() != mainLine.port())) {
        return QString();
    }
    page.setHost(backupLine.host());
    page.setPort(backupLine.port());
    return page.toString();
}

void ChatWebView::pageLoadFinished(bool ok)
{
    // Comes before the reset test, so the recovery is started after every finished load of an
    // experience lesson. The timer polls until the document is complete and is then deleted by the
    // slot.
    if (isExperienceLesson()) {
        auto *recovery = new QTimer(this);
        recovery->setInterval(recoveryIntervalMs);
        connect(recovery, &QTimer::timeout, this, &ChatWebView::recoverExperienceLessonChatLog);
        recovery->start();
    }
    if (resetDone) {
        return;
    }
    if (badGateway) {
        const QString newUrl = backupLineUrl(pageUrl);
        if (!newUrl.isEmpty()) {
            const QString oldUrl = pageUrl;
            // The move waits until this signal handler has returned, so that the new load does not
            // start inside the end of the old one. loadChatPage() clears badGateway again.
            QTimer::singleShot(1, this, [this, newUrl] {
                resetSteps();
                loadChatPage(newUrl);
            });
            reportInlinePageChange(oldUrl, newUrl);
            qInfo().noquote() << QStringLiteral("ChatWebView::pageLoadFinished: Bad Gateway Error") +
                                     QStringLiteral(", pageUrlStr = ") + oldUrl + QStringLiteral(", pageUrlNew = ") +
                                     newUrl;
            return;
        }
    }
    if (ok) {
        qInfo("chat:pageLoadFinished ok");
        delayedLogIn();
        if (channel) {
            channel->onSendUnreadMessage(0, isVisible());
        }
        return;
    }
    // Nothing is reloaded here. Outside an experience lesson the load check is still running while
    // pageReady is false, and it does the retrying.
    reportKeyTip(QStringLiteral("common"), QStringLiteral("6"),
                 QStringLiteral("chat-page-load-failed,webview ret not ok"));
}

void ChatWebView::pageReplaced()
{
    // The room the last document joined went with it (a reload from the
    // context menu, the page's own script, a navigation): the new one starts
    // logged out, and is logged in again once it loads, as a first load is.
    if (channel) {
        channel->pageGone();
    }
    // During a first load pageReady is still false and loadChatPage() has already started the
    // check, so there is nothing to restart.
    if (!pageReady) {
        return;
    }
    pageReady = false;
    if (!resetDone && !pageUrl.isEmpty() && !isExperienceLesson()) {
        qInfo("chat:the page was replaced, logging in again once it starts");
        // The new document gets the full number of reloads, whatever the previous one used up.
        reloadCount = 0;
        startLoadCheck();
        loadStartTime = Clock::current().currentDateTimeUtc();
    }
}

void ChatWebView::loadOwnPage(const QUrl &url)
{
    // The origin must be admitted before the load, because injectJavaScriptWindowObject() asks for
    // it as soon as the new document's window object is cleared.
    bridgeorigin::admit(page(), url);
    load(url);
}

void ChatWebView::injectJavaScriptWindowObject()
{
    // The channel must let go of the old document before objects go into the new one; the other
    // way round, the fresh page would be treated as gone.
    pageReplaced();
    // A chat page that navigated elsewhere talks to no one in the class.
    if (channel && bridgeorigin::admits(page()->mainFrame())) {
        channel->injectJavaScriptObjects();
    }
}

// ------------------------------------------------------- experience lesson --

void ChatWebView::appendText(const QString &msg)
{
    const User *user = currentContextUser();
    if (!user) {
        return;
    }
    // Name and avatar are bounded and then escaped, in that order, so the escaping covers the
    // final text. msg goes in unchanged, as escaping it twice would show the backslashes.
    const QString script = QStringLiteral("CHAT.username=\"") + js(memberstrings::withBoundedPictures(user->name())) +
                           QStringLiteral("\";CHAT.avatar=\"") +
                           js(memberstrings::withBoundedPictures(user->avatar())) +
                           QStringLiteral("\";CHATDIS.addSendMsgDisplayItemWhenSend(\"") + msg + QStringLiteral("\");");
    runGuarded(script, QStringLiteral("appendText failed"));
    // The script has run by the time runGuarded() returns, so the log is read from the page
    // afterwards. For a student this call does nothing.
    saveExperienceLessonChatLog();
}

void ChatWebView::saveExperienceLessonChatLog()
{
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    if (!user || !entry || !user->isTeacher()) {
        return;
    }
    // The whole history is read and stored each time, not just the newest message.
    const QString html = page()->mainFrame()->evaluateJavaScript(ChatHistoryScript).toString();
    serializationCenter::instance()->saveExperienceLessonChatLog(entry->id(), user->id(), entry->category(), html);
}

// The page receives milliseconds as text: a start at second 1700000000 becomes 1700000000+'000',
// which JavaScript joins to "1700000000000". A class that is neither ongoing nor finished gives an
// empty string, and callers run nothing for it.
QString ChatWebView::classStatusHint(const ClassEntry &classEntry)
{
    if (classEntry.status() == ClassEntry::StatusOngoing) {
        return QStringLiteral("CHATDIS.initDisplay();CHATDIS.disClassStatusHint('start', %1+'000');")
            .arg(classEntry.startTime().toSecsSinceEpoch());
    }
    if (classEntry.status() == ClassEntry::StatusFinished) {
        return QStringLiteral("CHATDIS.initDisplay();CHATDIS.disClassStatusHint('end', %1+'000');")
            .arg(classEntry.endTime().toSecsSinceEpoch());
    }
    return QString();
}

void ChatWebView::experienceLessonStatusChanged(const ClassEntry *classEntry)
{
    if (!classEntry) {
        return;
    }
    const QString script = classStatusHint(*classEntry);
    if (!script.isEmpty()) {
        runScript(script);
    }
}

void ChatWebView::recoverExperienceLessonChatLog()
{
    // Until the document is complete the timer is left running and the next tick asks again.
    if (page()->mainFrame()->evaluateJavaScript(QStringLiteral("document.readyState")).toString() !=
        QLatin1String("complete")) {
        return;
    }
    // sender() is null when the slot is called directly, and then there is no timer to stop.
    // deleteLater() is needed because the timer is still emitting the signal that led here.
    if (auto *timer = qobject_cast<QTimer *>(sender())) {
        timer->stop();
        timer->deleteLater();
    }
    const ClientContext *context = ClientContext::instance();
    const QString prefix =
        QStringLiteral("CHAT.language=%1;")
            .arg(context && context->language() == QLatin1String("ch") ? QStringLiteral("0") : QStringLiteral("1"));
    const QString selfJoin = QStringLiteral("CHATDIS.displaySelfJoin(Math.round(new Date().getTime())+'')");
    const User *user = currentContextUser();
    if (user && user->isTeacher()) {
        const ClassEntry *entry = currentContextClass();
        if (!entry) {
            return;
        }
        // The store hands the text back escaped for a script string.
        const QString html =
            serializationCenter::instance()->getExperienceLessonChatLog(entry->id(), user->id(), entry->category());
        // Assigning innerHTML replaces everything in the element, so the stored chat goes in
        // before the status hint and the join line are added.
        if (!html.isEmpty()) {
            runGuarded(QStringLiteral("document.getElementById('content').innerHTML = '%1';CHATDIS.scrollToBottom();")
                           .arg(html),
                       QStringLiteral("recoverExperienceLessonChatLog failed"));
        }
        if (entry->status() == ClassEntry::StatusOngoing) {
            runScript(classStatusHint(*entry));
        }
        runScript(prefix + QStringLiteral("CHATDIS.initDisplay();") + selfJoin);
        return;
    }
    // For anyone but a teacher no log is stored, so only the language and the join line are set.
    runScript(prefix + selfJoin);
}
