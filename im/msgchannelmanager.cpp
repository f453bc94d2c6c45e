/*
 * Runs a classroom's messaging channel through a web page in a QWebView: C++ drives the page with
 * script calls, and the page calls back into this object, which it sees as controlObj. Entering a
 * room picks a page (local first, then two remote ones), hands it the login data and waits on
 * timers for its answer; failures move on to the next page or to the HTTPS server address.
 * Messages sent before the login is answered wait in a cache, which loginResponse empties once
 * inRoom is set. Incoming messages pass a command policy before they change the class status or go
 * out as signals. The flags loggedOut, pageLoaded, pageUsable, loginPending and inRoom tie these
 * steps together, and much of the callback work is put off to the event loop.
 */
#include "msgchannelmanager.h"

#include "foundation/clock.h"
#include "foundation/jsonwriter.h"
#include "foundation/textutils.h"
#include "im/channelconfig.h"
#include "im/channelpagefiles.h"
#include "im/classcommandpolicy.h"
#include "im/communicatorbase.h"
#include "im/connectstatehandler.h"
#include "im/controlpageloader.h"
#include "im/joinstatehandler.h"
#include "im/onlinelistcommunicator.h"
#include "model/classentry.h"
#include "model/classruntimeinfo.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/performancecenter.h"
#include "report/reportcatalogue.h"
#include "report/reportmanager.h"
#include "report/reportnetquality.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/webdebug.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QTimerEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// The channel's test modes ("imtestmode" 1 and 2) show its page and open it
// to the web inspector.
bool channelTestMode()
{
    const QString mode = currentContextConfig("imtestmode");
    return mode == QLatin1String("1") || mode == QLatin1String("2");
}

bool isExperienceLesson()
{
    // With no current class the answer is false, so messages are then treated as those of an
    // ordinary lesson.
    const ClassEntry *entry = currentContextClass();
    return entry && entry->isExperienceLesson();
}

// The signalling server closes the connection of a client that sends a frame
// above its limit (1 MB by default); the client then reconnects and resends
// the same frame. A message whose arguments, as the page's JSON carries them,
// do not fit with room for the envelope (index, uuid, trace id) is refused.
constexpr int kChannelFrameLimit = 1000000;
constexpr int kEnvelopeBytes = 1024;

// Measures the arguments as compact JSON in UTF-8, so quotes, separators and escapes count as well
// as the text, and a character outside ASCII counts with all its bytes. For example, the arguments
// a and b become ["a","b"], which is 9 bytes, not 2.
int channelBytes(const QStringList &args)
{
    QJsonArray array;
    for (const QString &arg : args) {
        array.append(arg);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact).size();
}

// False, with one log line, for a message the channel cannot carry.
bool fitsChannel(const char *method, const QStringList &args)
{
    const int bytes = channelBytes(args);
    // The largest argument array that passes is 1000000 - 1024 = 998976 bytes; one of 998977 bytes
    // is refused.
    if (bytes + kEnvelopeBytes <= kChannelFrameLimit) {
        return true;
    }
    qWarning("channellog:%s:message too large for the channel, refused:%d bytes", method, bytes);
    return false;
}

QJsonObject parseObject(const QString &text)
{
    // Text that is not valid JSON, or whose top level is not an object, gives an empty object.
    // Callers then read empty strings and zeros from it, so they need no separate error path, but
    // they cannot tell a broken text from one without the key.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Replaces %1..%9 of the template with the arguments in one pass, so that a
// "%2" inside an argument is never replaced again.
QString substitute(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            // digitValue gives -1 for a character that is no digit, so a lone percent sign is
            // copied as it is. So are %0 and a number above the argument count. With the pattern
            // '%1','%2' and the arguments a%2 and b, the result is 'a%2','b': the inserted %2 is
            // never scanned, because the loop walks the pattern and not the output.
            const int n = pattern.at(i + 1).digitValue();
            if (n >= 1 && n <= args.size()) {
                out += args.at(n - 1);
                // Steps over the digit; the loop's own increment then moves past it to the next
                // character of the pattern.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

void CachedChannelMsgList::append(const CachedChannelMsg &msg)
{
    // An experience lesson never joins a room, so nothing would ever send what is held here; it is
    // dropped instead of piling up.
    if (isExperienceLesson()) {
        return;
    }
    messages.append(msg);
    qInfo().noquote() << QStringLiteral("IM:cached message:") + msg.content;
}

MsgChannelManager::MsgChannelManager()
    : cachedMsgs(std::make_shared<CachedChannelMsgList>())
    , pageLoader(std::make_shared<ControlPageLoader>())
{
    policy = new ClassCommandPolicy(this);
}

MsgChannelManager::~MsgChannelManager()
{
    // Must come before the map is emptied: reset makes the page leave the room and resets each
    // communicator through that map. If the channel was already reset, the call returns at once.
    reset();
    communicators.clear();
}

// Runs the function from the event loop about a millisecond later. The page callbacks use it so
// that the page's script call returns before any signal, dialog or further script call starts.
// Functions passed here must capture their values by copy, since the callback's arguments are gone
// by the time they run.
template<typename Function> void MsgChannelManager::defer(Function function)
{
    // Bound to the manager: dropped with it.
    QTimer::singleShot(1, this, function);
}

// All waits are in milliseconds. The first three are read when a timer is started, so a timer that
// is already running keeps the interval it was started with.
void MsgChannelManager::setWaits(int pageResponse, int loginWait, int health, int loadCheckMs)
{
    pageResponseMs = pageResponse;
    loginWaitMs = loginWait;
    healthMs = health;
    pageLoader->setCheckInterval(loadCheckMs);
}

// ---- view and page ----------------------------------------------------------

void MsgChannelManager::attachView(QWebView *newView)
{
    // The first view stays: a second one is ignored while it is held, as the communicators and the
    // page's signals are tied to it.
    if (view || !newView) {
        return;
    }
    view = newView;
    view->setVisible(channelTestMode());
    // The view's page and its settings are made when the page is first
    // loaded (preparePage): nothing before the class needs them, and a web
    // page costs the start-up more than the rest of the main window.

    // The view owns the communicators; the map only names them, and is
    // emptied when the view goes.
    auto *onlineList = new OnlineListCommunicator(view);
    onlineList->setView(view);
    // The deleter does nothing because the view already deletes the object as its owner. With the
    // default deleter, dropping the map entry would delete it a second time.
    communicators.insert(QStringLiteral("OnlineMember"),
                         std::shared_ptr<CommunicatorBase>(onlineList, [](CommunicatorBase *) {}));
    // The page, its socket and its room go with the view: a later view
    // loads and logs in afresh.
    connect(view, &QObject::destroyed, this, [this] {
        communicators.clear();
        pageLoaded = false;
        pageUsable = false;
        inRoom = false;
        pagePrepared = false;
    });
}

// Sets up the page once per view. It has to run before loadPage: the handler that puts controlObj
// into the page must be connected before the page's first script runs, or that script would find
// no object to call.
void MsgChannelManager::preparePage()
{
    if (pagePrepared || !view) {
        return;
    }
    pagePrepared = true;
    QWebSettings *settings = view->page()->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);

    webdebug::apply(view, channelTestMode() || webdebug::enabled());

    pageLoader->attacheView(view);
    connect(pageLoader.get(), &ControlPageLoader::signal_loadFinished, this, &MsgChannelManager::pageLoadFinished);
    // QtWebKit clears the script window object on each new load, and the added objects go with it.
    // Connecting to this signal puts them back for a reload or for the next page.
    connect(view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &MsgChannelManager::injectJavaScriptWindowObject);
    connect(view->page()->networkAccessManager(), &QNetworkAccessManager::sslErrors, this,
            &MsgChannelManager::handleSslErrors);
}

std::shared_ptr<CommunicatorBase> MsgChannelManager::communicator(const QString &name) const
{
    // An unknown name gives a null pointer, and so does each name once the view has been destroyed
    // and the map emptied.
    return communicators.value(name);
}

void MsgChannelManager::injectJavaScriptWindowObject()
{
    if (!view) {
        return;
    }
    // From here on the page's scripts can reach this manager as controlObj, which is how the page
    // callbacks further down get called.
    view->page()->mainFrame()->addToJavaScriptWindowObject(QStringLiteral("controlObj"), this);
    for (const auto &communicator : communicators) {
        communicator->injectJavaScriptObjects();
    }
    qInfo("channellog:inject web adapter object");
}

// Writes the page's files to the local assets folder, checks them and starts the load. A step that
// fails returns before anything is loaded and leaves pageType and pageLoaded as they were. If the
// local page is then neither loaded nor loading, enterRoom goes on to a remote page.
void MsgChannelManager::loadLocalPage()
{
    if (pageLoader->isLoading()) {
        qInfo("channellog:load local page error:is already loading now");
        return;
    }
    const QString dir = localAssetsPath();
    if (dir.isEmpty()) {
        qInfo("channellog:load local page error:create loacal dir failed");
        return;
    }
    if (!ChannelPageFiles::releaseFiles(dir)) {
        reportErrorTip(QStringLiteral("channel"), QStringLiteral("4001"),
                       QStringLiteral("channel release local file failed"), QString());
        qInfo("channellog error:channel release local file failed");
        return;
    }
    if (!ChannelPageFiles::checkFiles(dir)) {
        qInfo("channellog:load local page error:file wrong");
        return;
    }
    const QString url = localControlPageUrl();
    if (url.isEmpty()) {
        qInfo("channellog:load local page error:local url wrong");
        return;
    }
    qInfo("channellog:control load local page");
    preparePage();
    pageLoader->loadPage(url, true, 1);
    // 0 stands for the local page, 1 and 2 for the remote ones. enterRoom, serverAddress and the
    // failure path all decide by this number.
    pageType = 0;
    pageLoaded = false;
}

void MsgChannelManager::pageLoadFinished(bool islocalPage, bool ok)
{
    qInfo().noquote() << QStringLiteral("channellog:pageLoadFinished,local:") + boolText(islocalPage) +
                             QStringLiteral(",success:") + boolText(ok);
    // A load that ends after the channel was reset must not log in or start another load.
    if (loggedOut) {
        return;
    }
    if (islocalPage) {
        // The released files are removed shortly after the local load ends, whether it succeeded
        // or not. The next loadLocalPage writes them again.
        QTimer::singleShot(100, this, &MsgChannelManager::deleteFileLater);
    }
    if (!ok) {
        // The retry starts from a timer, so the loader's finished signal has returned before a new
        // load begins on the same view.
        QTimer::singleShot(10, this, &MsgChannelManager::reLoadPageDelay);
        return;
    }
    pageLoaded = true;
    // Set when enterRoom had to wait for the page or when a page was loaded in order to log in. It
    // is cleared before the login, so that a later load does not log in again unless it was asked
    // to.
    if (loginPending) {
        loginPending = false;
        logIn();
    }
}

void MsgChannelManager::deleteFileLater()
{
    ChannelPageFiles::deleteFiles(localAssetsPath());
}

void MsgChannelManager::reLoadPageDelay()
{
    reportKeyTip(QStringLiteral("channel"), QStringLiteral("3002"), QStringLiteral("page load finished return not ok"));
    dealLoadPageFailed();
}

// Moves one way through the pages: 0 becomes 1, 1 becomes 2, and 2 stays 2. dealLoadPageFailed
// relies on 2 being the last stop.
void MsgChannelManager::selectAnotherPage()
{
    pageType = pageType == 0 ? 1 : 2;
    qInfo().noquote() << QStringLiteral("channellog:select another page:") + QString::number(pageType);
}

void MsgChannelManager::loadSelectedPage()
{
    // Set before the load starts, so that pageLoadFinished logs in by itself when the page is
    // there.
    loginPending = true;
    pageLoaded = false;
    if (!pageLoader) {
        qCritical("channellog:load page,but pageloader is null");
        return;
    }
    reportKeyTip(QStringLiteral("channel"), QStringLiteral("3003"),
                 QStringLiteral("channel use remote page:%1").arg(pageType));
    if (pageType == 1) {
        preparePage();
        pageLoader->loadPage(imPageHttpUrl(), false, 2);
    } else if (pageType == 2) {
        preparePage();
        pageLoader->loadPage(imPageUrl(), false, 2);
    } else {
        // Type 0 ends up here, since the local page is loaded by loadLocalPage and not by this
        // method. Callers have to move on from 0 with selectAnotherPage first.
        qCritical().noquote() << QStringLiteral("channellog:loadSelectedPage,page type is wrong:") +
                                     QString::number(pageType);
    }
}

// Handles both a load that failed and a page that loaded but never answered. The current page is
// reloaded as long as the loader agrees, then the next page type is tried, and after type 2 the
// join is reported as failed. Starting with the local page, the order is 0, 1, 2, each with its
// own reloads.
void MsgChannelManager::dealLoadPageFailed()
{
    qInfo("channellog:dealLoadPageFailed");
    // Without a user there is nobody to log in, so no further page is tried.
    if (!currentContextUser()) {
        return;
    }
    // Both flags are set before the reload: the page now counts as not loaded, and a reload that
    // succeeds goes straight on to logIn.
    loginPending = true;
    pageLoaded = false;
    if (pageLoader && pageLoader->tryReload()) {
        qInfo("channellog:dealLoadPageFailed tryReload");
        return;
    }
    if (pageType == 2) {
        JoinStateHandler::instance()->channelJoinFinished(false);
        reportChannelJoinRet(1, 1, enterDuration(), loginDuration(), QStringLiteral("page-load-all-failed"));
        qInfo("channellog error:already tried to load all pages,but all failed");
        return;
    }
    qInfo("channellog:dealLoadPageFailed load another new page");
    selectAnotherPage();
    loadSelectedPage();
}

void MsgChannelManager::handleSslErrors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    qInfo("MsgChannelManager::handleSslErrors: ");
    for (const QSslError &error : errors) {
        qInfo().noquote() << QStringLiteral("ssl error: ") + error.errorString();
    }
    // The errors are logged and never ignored: a request with a certificate problem is aborted, so
    // the page does not get its answer.
    if (reply) {
        reply->abort();
    }
}

// ---- entering and leaving ---------------------------------------------------

QString MsgChannelManager::serverAddress()
{
    // Once set, the flag decides before the page type is looked at, so later logins use HTTPS as
    // well. Neither reset nor enterRoom clears it.
    if (useHttpsServer) {
        return imServerHttpsUrl();
    }
    // Asking for the address changes state here: with page type 2 the channel switches to HTTPS. A
    // failed connection then has no second address to fall back on, and dealConnectServerFailed
    // ends the join at once.
    if (pageType == 2) {
        useHttpsServer = true;
        return imServerHttpsUrl();
    }
    return imServerUrl();
}

// Starts a join and picks the quickest way to a page that can log in: one that has already
// answered a login, then a loaded local page, then a local page still loading, and last a remote
// page. In the first two cases logIn runs right away; in the others loginPending makes
// pageLoadFinished run it.
void MsgChannelManager::enterRoom()
{
    qInfo("channellog:control enterRoom");
    // Checked before the login state is touched, so without an address the join is not started,
    // timed or reported as begun.
    if (serverAddress().isEmpty()) {
        showToast(1, QStringLiteral("getserverfailed"), 5000);
        reportErrorTip(QStringLiteral("channel"), QStringLiteral("4002"),
                       QStringLiteral("channel get server url failed"), QString());
        return;
    }
    // Has to be cleared before a load or login starts, since timerEvent, pageLoadFinished and
    // onReciveStream discard what reaches them while it is set.
    loggedOut = false;
    loggedInOnce = false;
    policy->reset();
    // Until this login is answered the page is not in the room, whatever an
    // earlier login left: messages wait in the cache here, since the page
    // never sends what it was handed before its first join.
    inRoom = false;
    enterTime = Clock::current().currentDateTime();
    reportChannelJoin(1);
    JoinStateHandler::instance()->channelJoin();

    if (pageUsable) {
        qInfo("channellog:enterRoom:page alreay usable,direct logIn!");
        logIn();
        return;
    }
    if (pageType == 0 && pageLoaded) {
        qInfo("channellog:enterRoom:local page load success,start logIn!");
        logIn();
        return;
    }
    if (pageType == 0 && pageLoader->isLoading()) {
        qInfo("channellog:enterRoom:local is loading,wait");
        reportKeyTip(QStringLiteral("channel"), QStringLiteral("3001"),
                     QStringLiteral("channel local page is still loading"));
        // The load already under way does the rest: pageLoadFinished sees the flag and logs in.
        loginPending = true;
        return;
    }
    // The local page is neither loaded nor on its way, so type 0 is given up and becomes 1. A
    // remote type chosen earlier is kept.
    if (pageType == 0) {
        selectAnotherPage();
    }
    qInfo().noquote() << QStringLiteral("channellog:enterRoom:load remote page:") + QString::number(pageType);
    loadSelectedPage();
}

// Hands the page its configuration and room and starts two waits. The shorter story is told by
// pageResponseTimerId, which asks whether the page reacts at all; loginWaitTimerId asks whether
// the server answers the login. The page ends the first with onStartConnect, and both with
// loginResponse.
void MsgChannelManager::logIn()
{
    if (!view) {
        return;
    }
    loginTime = Clock::current().currentDateTime();
    startTimerOnce(pageResponseTimerId, pageResponseMs);
    // Cleared for each login, so that an answer to an earlier one does not pass for an answer to
    // this one when the timer fires.
    pageResponded = false;
    startTimerOnce(loginWaitTimerId, loginWaitMs);

    const QString address = serverAddress();
    qInfo().noquote() << QStringLiteral("channellog:control connect:") + address;
    QString config = ChannelConfig().getConfigStr(QStringLiteral("1"), address);
    if (config.isEmpty()) {
        return;
    }
    if (config == QLatin1String("NULL")) {
        qInfo("channellog: configinfo is null:already leave");
        return;
    }
    QString room = ChannelConfig().getRoomInfoStr();
    if (!pageLoaded || room.isEmpty()) {
        qInfo().noquote() << QStringLiteral("channellog: logIn stopped:") + config;
        qInfo().noquote() << QStringLiteral("--roominfo:") + room + QStringLiteral(",pageLoaded:") +
                                 boolText(pageLoaded);
        popTipDialog(QStringLiteral("channel init failed:something is empty"), false, view);
        qCritical("channel get roominfo failed");
        return;
    }
    qInfo().noquote() << QStringLiteral("channellog:LogIn: user:") + config + QStringLiteral(", room:") + room;
    loggedInOnce = false;
    // A raw line break may not stand inside a quoted JavaScript string, and both texts are placed
    // between single quotes in the calls below.
    config.remove(QLatin1Char('\n'));
    room.remove(QLatin1Char('\n'));
    // The whole texts are escaped: names, avatars and server addresses
    // reach the page as data, never as script.
    runPageCall(QStringLiteral("ENTRY.setConfigInfo('%1');"), {config});
    runPageCall(QStringLiteral("ENTRY.enterRoom('%1');"), {room});
}

// Only tells the page to leave and marks the channel offline. It does not set loggedOut, so
// reConnect can use it between two logins; ending the channel for good is the work of reset.
void MsgChannelManager::logout()
{
    if (!pageLoaded) {
        return;
    }
    runScript(QStringLiteral("ENTRY.leaveRoom()"));
    qInfo("channellog:logout");
    setChannelOnline(false);
}

void MsgChannelManager::dealConnectServerFailed()
{
    // The first failure costs only a change of address: the flag is set and a new login follows
    // 100 ms later. With HTTPS already in use the join is over, so it is reported and the server
    // line is changed for a later attempt.
    if (!useHttpsServer) {
        useHttpsServer = true;
        QTimer::singleShot(100, this, &MsgChannelManager::reConnect);
        return;
    }
    qInfo("channellog:dealConnectServerFailed connect failed and finished");
    // The first number is 2 when this join had been logged in before and 1 when it had not; the
    // second is 1 for failure and 0 for success, as in loginResponse.
    reportChannelJoinRet(loggedInOnce ? 2 : 1, 1, enterDuration(), loginDuration(),
                         QStringLiteral("server-connect-failed"));
    JoinStateHandler::instance()->channelJoinFinished(false);
    HostUrlCenter::instance()->changeLine(QStringLiteral("imserverUrl"));
    HostUrlCenter::instance()->setPreferredLine(QStringLiteral("imserverUrl"), true);
}

void MsgChannelManager::reConnect()
{
    // The channel may have been reset during the 100 ms before this runs; logging in then would
    // bring back a room the user has left.
    if (loggedOut) {
        return;
    }
    logout();
    qInfo("channellog:reConnect https address");
    reportKeyTip(QStringLiteral("channel"), QStringLiteral("3004"), QStringLiteral("channel use https address"));
    logIn();
}

// Ends the channel: held messages are dropped, timers stopped, and the page told to leave.
// pageLoaded and pageUsable are kept, as the page stays in the view and the next enterRoom can log
// in on it directly. A second call changes nothing, since loggedOut is already set.
void MsgChannelManager::reset()
{
    qInfo("channellog:reset logout");
    if (loggedOut) {
        qInfo("channellog:reset logout:already reset");
        return;
    }
    cachedMsgs->clear();
    stopTimer(pageResponseTimerId);
    stopTimer(healthTimerId);
    stopTimer(loginWaitTimerId);
    loggedOut = true;
    inRoom = false;
    loggedInOnce = false;
    enterTime = QDateTime();
    loginTime = QDateTime();
    logout();
    for (const auto &communicator : communicators) {
        communicator->reset();
    }
    pageLoader->reset();
    pageResponded = false;
    // Without this a load that finishes after the next enterRoom could act on a wish to log in
    // that belonged to the old join.
    loginPending = false;
    unconfirmCount = 0;
    resendCount = 0;
}

// Milliseconds since enterRoom, or 0 when no join is under way.
int MsgChannelManager::enterDuration() const
{
    return enterTime.isValid() ? static_cast<int>(enterTime.msecsTo(Clock::current().currentDateTime())) : 0;
}

// Milliseconds since the latest logIn, or 0 when there was none. A retry restarts this time but
// not the one above: entering at 0 ms, logging in again at 6000 ms and getting the answer at 6500
// ms gives 6500 for the join and 500 for the login.
int MsgChannelManager::loginDuration() const
{
    return loginTime.isValid() ? static_cast<int>(loginTime.msecsTo(Clock::current().currentDateTime())) : 0;
}

void MsgChannelManager::startTimerOnce(int &id, int intervalMs)
{
    // An id of 0 means the timer is not running. A running timer is left alone and not restarted,
    // so code that wants a full new wait has to call stopTimer first.
    if (id == 0) {
        id = startTimer(intervalMs, Qt::CoarseTimer);
    }
}

void MsgChannelManager::stopTimer(int &id)
{
    if (id != 0) {
        killTimer(id);
        // The id is passed by reference and set back to 0 here. If it kept its old value,
        // startTimerOnce would take the timer for a running one and never start it again.
        id = 0;
    }
}

void MsgChannelManager::setChannelOnline(bool online)
{
    if (ClientContext *context = ClientContext::instance()) {
        context->runtimeInfo()->setChannelOnline(online);
    }
}

void MsgChannelManager::timerEvent(QTimerEvent *event)
{
    // Clears up timers that still fire after a reset, so that they neither report nor load a page.
    if (loggedOut) {
        qInfo("channellog:timerEvent already logout");
        stopTimer(healthTimerId);
        stopTimer(pageResponseTimerId);
        stopTimer(loginWaitTimerId);
        return;
    }
    const int id = event->timerId();
    if (id == healthTimerId) {
        // This timer keeps repeating through a disconnect; it just reports nothing until the
        // channel is back in the room.
        if (inRoom) {
            ReportNetQuality::instance()->report();
        }
    } else if (id == pageResponseTimerId) {
        // Qt timers started with startTimer repeat, so a wait meant to fire once has to be stopped
        // by hand.
        stopTimer(pageResponseTimerId);
        if (pageResponded) {
            qInfo("channellog:timerEvent pageResponseTimerId pass");
            return;
        }
        qInfo("channellog:page is no response");
        // The page is about to be replaced, and its login wait goes with it. Left running, it
        // would cut short the wait of the next logIn, because startTimerOnce does not restart it.
        stopTimer(loginWaitTimerId);
        reportKeyTip(QStringLiteral("channel"), QStringLiteral("3002"), QStringLiteral("page no response"));
        dealLoadPageFailed();
    } else if (id == loginWaitTimerId) {
        qInfo("channellog:wait login timeout");
        stopTimer(loginWaitTimerId);
        // The timeout is only reported. The login goes on, and an answer that comes later is still
        // taken by loginResponse.
        reportChannelJoinRet(loggedInOnce ? 2 : 1, 1, enterDuration(), loginDuration(),
                             QStringLiteral("channel login timeout"));
    }
}

// ---- sending ----------------------------------------------------------------

void MsgChannelManager::runScript(const QString &script)
{
    // Without a view the script is dropped silently; callers that must know, such as sendToRoom,
    // check the view themselves.
    if (view) {
        view->page()->mainFrame()->evaluateJavaScript(script);
    }
}

// Escapes each argument and then places it in the template. The order matters: escaping the
// finished script would also escape the quotes that belong to the template. Each placeholder must
// stand inside quotes there, since an argument is escaped as the content of a string.
void MsgChannelManager::runPageCall(const QString &script, const QStringList &args)
{
    QStringList escaped;
    escaped.reserve(args.size());
    for (const QString &arg : args) {
        escaped.append(utility::escapeJsString(arg));
    }
    runScript(substitute(script, escaped));
}

void MsgChannelManager::cacheMessage(const QString &mtype, const QString &content, const QString &targetid,
                                     const QString &save)
{
    cachedMsgs->append(CachedChannelMsg{mtype, content, targetid, save});
}

void MsgChannelManager::sendStreamMessage(const QString &content, const QString &targetid)
{
    if (content.isEmpty()) {
        return;
    }
    // Outside the room the message is held, with the same type, target and save value, until the
    // next login is answered. Its size is not checked on the way into the cache; a held message
    // meets that check when it is sent.
    if (inRoom) {
        sendStream(QStringLiteral("stream"), content, targetid, QStringLiteral("0"));
    } else {
        cacheMessage(QStringLiteral("stream"), content, targetid, QStringLiteral("0"));
    }
}

// Builds the notice that onReciveStream reads on the other clients: cmdtype selects start or end,
// appid and roomId must match the receiver's class, and userId lets the sender ignore its own
// notice. Renaming a key here means renaming it there too.
void MsgChannelManager::sendStartClassMsg(const QString &appid, const QString &roomId, const QString &classType,
                                          const QString &className, const QString &userId)
{
    JsonWriter writer;
    writer.setString(QStringLiteral("appid"), appid);
    writer.setString(QStringLiteral("roomId"), roomId);
    writer.setString(QStringLiteral("userId"), userId);
    writer.setString(QStringLiteral("cmdtype"), QStringLiteral("start"));
    writer.setString(QStringLiteral("classType"), classType);
    writer.setString(QStringLiteral("className"), className);
    const QString json = writer.toJsonString();
    if (inRoom) {
        sendStream(QStringLiteral("class"), json, QString(), QStringLiteral("1"));
    } else {
        cacheMessage(QStringLiteral("class"), json, QString(), QStringLiteral("1"));
    }
}

// The counterpart of sendStartClassMsg, with the same keys except the class type and name. On the
// receiving side it leads to onClassEnd.
void MsgChannelManager::sendEndClassMsg(const QString &appid, const QString &roomId, const QString &userId)
{
    JsonWriter writer;
    writer.setString(QStringLiteral("appid"), appid);
    writer.setString(QStringLiteral("roomId"), roomId);
    writer.setString(QStringLiteral("userId"), userId);
    writer.setString(QStringLiteral("cmdtype"), QStringLiteral("end"));
    const QString json = writer.toJsonString();
    if (inRoom) {
        sendStream(QStringLiteral("class"), json, QString(), QStringLiteral("1"));
    } else {
        cacheMessage(QStringLiteral("class"), json, QString(), QStringLiteral("1"));
    }
}

void MsgChannelManager::sendRewardMsg(const QString &lessonId, const QString &content)
{
    Q_UNUSED(lessonId)
    if (inRoom) {
        // In the room an award goes through the page's own reward call; one that was held goes
        // through sendStream instead, with the same type.
        sendRewardInner(QStringLiteral("award_new"), content, QString(), QStringLiteral("1"));
    } else {
        cacheMessage(QStringLiteral("award_new"), content, QString(), QStringLiteral("1"));
    }
}

// True means the message was handed to the page or needed no sending, not that it was delivered.
// False means there is no view, no room, or too large a message. sendRewardInner answers in the
// same way.
bool MsgChannelManager::sendStream(const QString &mtype, const QString &content, const QString &targetid,
                                   const QString &save)
{
    // Targets and types come from other members too: every argument is data.
    return sendToRoom("sendStream", QStringLiteral("CONTROL.sendStreamMsg('%1','%2','%3','%4');"),
                      {mtype, content, targetid, save});
}

bool MsgChannelManager::sendRewardInner(const QString &mtype, const QString &content, const QString &targetid,
                                        const QString &save)
{
    return sendToRoom("sendRewardInner", QStringLiteral("CONTROL.sendRewardMsg('%1','%2','%3','%4');"),
                      {mtype, content, targetid, save});
}

// An experience lesson has no room: its messages count as sent.
bool MsgChannelManager::sendToRoom(const char *method, const QString &script, const QStringList &args)
{
    if (isExperienceLesson()) {
        return true;
    }
    if (!view) {
        return false;
    }
    if (!inRoom) {
        qInfo("channellog:%s:not in room now", method);
        return false;
    }
    if (!fitsChannel(method, args)) {
        return false;
    }
    // Comes after the checks because the page call returns nothing that is looked at: a refusal
    // has to be found before it.
    runPageCall(script, args);
    return true;
}

// Unlike the stream messages, these are never held: outside the room, or when too large, they are
// dropped, and the caller is not told.
void MsgChannelManager::sendLowQualityMsg(const QString &mtype, const QString &content, const QString &targetid)
{
    if (!view || !inRoom || !fitsChannel("sendLowQualityMsg", {mtype, content, targetid})) {
        return;
    }
    runPageCall(QStringLiteral("CONTROL.sendLowQualityMsg('%1','%2','%3');"), {mtype, content, targetid});
}

// Must run with inRoom already set, because each message passes through sendToRoom, which refuses
// it otherwise.
void MsgChannelManager::sendCachedMsgs()
{
    qInfo("channellog:MsgChannelManager::sendCachedMsgs");
    // Held awards leave as ordered messages too, so that none is lost.
    cachedMsgs->sendAll(
        [this](const CachedChannelMsg &msg) { sendStream(msg.mtype, msg.content, msg.targetid, msg.save); });
}

// ---- page callbacks ---------------------------------------------------------

void MsgChannelManager::onStartConnect()
{
    // The page has reacted, so it will not be replaced for silence. The login wait keeps running,
    // since the server has not answered yet.
    stopTimer(pageResponseTimerId);
    pageResponded = true;
}

// The timers and page flags are settled at once, so that no timeout can fire in between; the rest
// is deferred. It serves both the first login and each reconnect, told apart by loggedInOnce.
void MsgChannelManager::loginResponse()
{
    stopTimer(loginWaitTimerId);
    stopTimer(pageResponseTimerId);
    pageResponded = true;
    // Set even when the channel has been reset meanwhile: the page has shown that it can log in,
    // and the next enterRoom uses it without loading again.
    pageUsable = true;
    if (loggedOut) {
        qInfo("channellog:control loginResponse already logout");
        return;
    }
    qInfo("channellog:control loginResponse");
    defer([this] {
        setChannelOnline(true);
        for (const auto &communicator : communicators) {
            communicator->setLoginState(true);
        }
        // Has to be read before it is set below, or a first login would be reported as a
        // reconnect.
        if (loggedInOnce) {
            reportChannelJoinRet(2, 0, enterDuration(), loginDuration(), QStringLiteral("success"));
            emit NotificationCenter::instance()->signal_networkReconnected();
        } else {
            reportChannelJoinRet(1, 0, enterDuration(), loginDuration(), QStringLiteral("success"));
        }
        // Set before the cache is sent, as sending is refused outside the room. The cache in turn
        // goes out before streamLogInSuccess, so what listeners send in answer to that signal
        // follows the held messages.
        inRoom = true;
        loggedInOnce = true;
        sendCachedMsgs();
        emit streamLogInSuccess();
        startTimerOnce(healthTimerId, healthMs);
        JoinStateHandler::instance()->channelJoinFinished(true);
        ConnectStateHandler::instance()->onChannelReconnect();
    });
}

// Called by the page when its connection is lost; it does not close one. From then on messages are
// held in the cache until the next loginResponse. loggedInOnce stays set, so that login counts as
// a reconnect.
void MsgChannelManager::disconnect()
{
    defer([this] {
        inRoom = false;
        for (const auto &communicator : communicators) {
            communicator->setLoginState(false);
        }
        setChannelOnline(false);
        // A connection lost before the first successful login is no disconnect to report.
        if (loggedInOnce) {
            reportChannelDisconnect();
        }
        ConnectStateHandler::instance()->onChannelDisconnect();
        emit streamDisconnect();
    });
}

void MsgChannelManager::loginFailed()
{
    qInfo("channellog:loginFailed");
    defer([this] {
        // Stopped before the failure is handled, so that a retry over HTTPS gets a full login wait
        // of its own.
        stopTimer(loginWaitTimerId);
        dealConnectServerFailed();
        setChannelOnline(false);
    });
}

void MsgChannelManager::onMemberChanged(int num)
{
    qInfo().noquote() << QStringLiteral("channellog:onMemberChanged:") + QString::number(num);
    defer([num] { emit NotificationCenter::instance()->signal_memberCountChanged(num); });
}

void MsgChannelManager::onRecordJsLog(const QString &level, const QString &msg)
{
    qInfo().noquote() << QStringLiteral("channellog:JsLog:") + level + QStringLiteral(":") + msg;
    // Only an error line has deferred work. The page logs every message it
    // receives: a timer per line would pile up thousands in a flood, and Qt
    // fires every due timer in one turn, each finding its own in a list as
    // long as the pile.
    if (level != QLatin1String("e")) {
        return;
    }
    // Only the first 50 characters go into the error line; the full text is in the log line above.
    defer([msg] { qCritical().noquote() << QStringLiteral("channel-error-happen:") + msg.left(50); });
}

void MsgChannelManager::onPong(const QString &time)
{
    defer([time] {
        bool ok = false;
        // The delay arrives as decimal text. Text such as 12.5 or an empty string fails to convert
        // and is skipped, so it does not enter the statistics as 0.
        const int ms = time.toInt(&ok, 10);
        if (!ok) {
            return;
        }
        ReportNetQuality::instance()->addChannelDelay(ms);
        PerformanceCenter::instance()->updateNetworkDelay(ms);
    });
}

void MsgChannelManager::onSelfHealthReport(const QString &type, const QString &data)
{
    // The resend figures come in two parts. The first is only stored; the second,
    // servercachedcount, completes the report and sets the stored counts back to zero. With
    // {"unconfirmcount":2,"count":5} followed by {"count":1}, reportChannelResend gets 5, 2 and 1.
    // A key that is absent counts as 0.
    if (type == QLatin1String("resendcount")) {
        const QJsonObject object = parseObject(data);
        unconfirmCount = object.value(QStringLiteral("unconfirmcount")).toInt();
        resendCount = object.value(QStringLiteral("count")).toInt();
    } else if (type == QLatin1String("servercachedcount")) {
        const QJsonObject object = parseObject(data);
        reportChannelResend(resendCount, unconfirmCount, object.value(QStringLiteral("count")).toInt());
        unconfirmCount = 0;
        resendCount = 0;
    } else if (type == QLatin1String("report")) {
        reportInfo(data);
        qInfo().noquote() << QStringLiteral("channellog:report self health:") + data;
    }
}

void MsgChannelManager::onRecvUnusualNOtify(const QString &msg)
{
    qInfo().noquote() << QStringLiteral("channellog:onRecvUnusualNOtify:") + msg;
    const QJsonObject object = parseObject(msg);
    if (object.value(QStringLiteral("mtype")).toString() != QLatin1String("user_delete")) {
        return;
    }
    // The message field is itself JSON held in a string, so it is parsed a second time. Going
    // through toVariant accepts the id as a number or as a string: 12 and "12" both give the text
    // 12, while toString on the JSON value would give an empty text for the number.
    const QString userid = parseObject(object.value(QStringLiteral("message")).toString())
                               .value(QStringLiteral("userid"))
                               .toVariant()
                               .toString();
    qInfo().noquote() << QStringLiteral("channellog:user is deleted:") + userid;
    emit NotificationCenter::instance()->signal_userDeleted(userid);
}

// Returns false only when the policy refuses the message. Empty messages and those that arrive
// after a reset are ignored but still give true. Permitted messages are passed on as they are,
// except for class notices, which are handled here and change the class status.
bool MsgChannelManager::onReciveStream(const QString &type, const QString &message, const QString &sender)
{
    if (loggedOut || type.isEmpty() || message.isEmpty()) {
        return true;
    }
    // The check comes before the message is parsed or emitted, so a refused class notice cannot
    // change the status.
    if (!policy->permits(type, message, ChannelSender::fromStamp(sender))) {
        return false;
    }
    if (type != QLatin1String("class")) {
        emit streamComming(message);
        return true;
    }
    const QJsonObject notice = parseObject(message);
    const QString cmdtype = notice.value(QStringLiteral("cmdtype")).toString();
    const QString appid = notice.value(QStringLiteral("appid")).toString();
    const QString roomId = notice.value(QStringLiteral("roomId")).toString();
    const QString userId = notice.value(QStringLiteral("userId")).toString();
    if (cmdtype == QLatin1String("start")) {
        onClassStarted(roomId, appid, userId);
        // Reported for each permitted start notice, even when onClassStarted ignored it as our own
        // or as one for another class.
        reportChannelMsgRecv(QStringLiteral("startclass"), userId, QStringLiteral("user is:") + userId);
    } else if (cmdtype == QLatin1String("end")) {
        onClassEnd(roomId, appid, userId);
        reportChannelMsgRecv(QStringLiteral("endclass"), userId, QStringLiteral("user is:") + userId);
    }
    return true;
}

// Asks the same question as onReciveStream does for a class notice, without parsing the notice or
// changing the class.
bool MsgChannelManager::mayShowClassNotice(const QString &message, const QString &sender)
{
    return policy->permits(QStringLiteral("class"), message, ChannelSender::fromStamp(sender));
}

namespace {

// A class notice counts when it is for the current class and app and comes
// from somebody else.
bool isNoticeForUs(const ClassEntry *entry, const QString &roomId, const QString &appId, const QString &userId)
{
    // The entry must not be null, which both callers check first. The user is checked here, so a
    // true result also guarantees that there is a current user.
    const User *user = currentContextUser();
    return entry->lessonId() == roomId && ClientContext::instance()->appId() == appId && user && user->id() != userId;
}

} // namespace

void MsgChannelManager::onClassStarted(const QString &roomId, const QString &appId, const QString &userId)
{
    qInfo().noquote() << QStringLiteral("MsgChannelManager::onClassStarted:roomId=") + roomId +
                             QStringLiteral(",appId=") + appId + QStringLiteral(",curuserId=") + userId;
    ClassEntry *entry = currentContextClass();
    if (!entry || !isNoticeForUs(entry, roomId, appId, userId)) {
        return;
    }
    qInfo("-- classStartedFromIm pass");
    // The status only moves up: 2 is started and 3 is ended. A repeated start finds 2 and a late
    // one finds 3, so neither signals again or reopens an ended class.
    if (entry->status() < 2) {
        entry->setStatus(2);
        emit NotificationCenter::instance()->signal_classStarted(entry);
    }
}

void MsgChannelManager::onClassEnd(const QString &roomId, const QString &appId, const QString &userId)
{
    qInfo().noquote() << QStringLiteral("MsgChannelManager::onClassEnd:roomId=") + roomId + QStringLiteral(",appId=") +
                             appId + QStringLiteral(",userId=") + userId;
    ClassEntry *entry = currentContextClass();
    if (!entry || !isNoticeForUs(entry, roomId, appId, userId)) {
        return;
    }
    // An end counts even if the start was never seen: status 1 goes straight to 3. A second end
    // finds 3 and does nothing.
    if (entry->status() < 3) {
        entry->setStatus(3);
        // No null check is needed, as isNoticeForUs has already found a user. For a student the
        // local clock at the arrival of the notice becomes the actual end time.
        if (currentContextUser()->isStudent()) {
            const QDateTime end = Clock::current().currentDateTime();
            entry->setActualEndTime(end);
            qInfo().noquote() << QStringLiteral("-- student class acc end time is ") + end.toString(Qt::ISODate);
        }
        emit NotificationCenter::instance()->signal_classEnd(entry);
    }
}

// The page tells whether a start or end notice got through. For a teacher, any answer other than
// "true" sends the notice again, or holds it while outside the room. The class and user are read
// when the deferred function runs, so the notice describes the state at that moment.
void MsgChannelManager::onKeyMessageSent(const QString &msgName, const QString &sent)
{
    defer([this, msgName, sent] {
        const ClassEntry *entry = currentContextClass();
        const User *user = currentContextUser();
        if (!entry || !user || !user->isTeacher()) {
            return;
        }
        const QString appId = ClientContext::instance()->appId();
        // Resent only while the class is still in the state the notice announces. If it has ended
        // in the meantime, status is 3 and the old start notice is not repeated.
        if (msgName == QLatin1String("startClass") && sent != QLatin1String("true") && entry->status() == 2) {
            sendStartClassMsg(appId, entry->lessonId(), QString::number(ClientContext::instance()->classMode()),
                              entry->title(), user->id());
        } else if (msgName == QLatin1String("endClass") && sent != QLatin1String("true") && entry->status() == 3) {
            sendEndClassMsg(appId, entry->lessonId(), user->id());
        }
    });
}

void MsgChannelManager::onDisplayClassOperate(const QString &type, const QString &unixtime)
{
    defer([type, unixtime] { emit NotificationCenter::instance()->signal_displayClassOperate(type, unixtime); });
}

void MsgChannelManager::onScanQRCodeUpload(const QString &json)
{
    qInfo().noquote() << QStringLiteral("MsgChannelManager::onScanQRCodeUpload:") + json;
    const User *user = currentContextUser();
    const ClassEntry *entry = currentContextClass();
    if (!user || !entry) {
        qInfo("MsgChannelManager::onScanQRCodeUpload:user is null or class is null");
        return;
    }
    const QJsonObject object = parseObject(json);
    const QString provider = object.value(QStringLiteral("provider")).toString();
    // The ids may come as numbers or strings; both are turned into text so they can be compared
    // with the ids of the class and user.
    const QString userid = object.value(QStringLiteral("userid")).toVariant().toString();
    const QString url = object.value(QStringLiteral("url")).toString();
    const QString roomid = object.value(QStringLiteral("roomid")).toVariant().toString();
    // An upload meant for another room or user is dropped, so an image cannot land in a class it
    // was not scanned for.
    if (roomid != entry->lessonId() || userid != user->id()) {
        qInfo().noquote() << QStringLiteral("MsgChannelManager::onScanQRCodeUpload:info is not right:curuser:") +
                                 user->id() + QStringLiteral(",curroomid:") + entry->lessonId();
        return;
    }
    if (provider == QLatin1String("tuya")) {
        defer([provider, url] {
            emit NotificationCenter::instance()->signal_scanUploadSuccess(provider);
            emit NotificationCenter::instance()->signal_scribbleInsertRemoteImage(url);
        });
    }
}

void MsgChannelManager::onReciveLowQualityMsg(const QString &type, const QString &message, const QString &sender)
{
    // The policy is asked at once, while the sender's stamp is at hand; only the emission is
    // deferred. Types other than the two named below are then dropped.
    if (!policy->permits(type, message, ChannelSender::fromStamp(sender))) {
        return;
    }
    defer([this, type, message] {
        if (type == QLatin1String("netquality") || type == QLatin1String("streamtalker")) {
            emit streamComming(message);
        }
    });
}

void MsgChannelManager::onServerPushMessage(const QString &type, const QString &message, const QString &sender)
{
    qInfo().noquote() << QStringLiteral("channellog:onServerPushMessage,type:") + type + QStringLiteral(",message:") +
                             message;
    // A refused award returns before lastAwardMsg is touched, so the same text still counts if it
    // comes again and is permitted.
    if (type == QLatin1String("award") && !policy->permits(type, message, ChannelSender::fromStamp(sender))) {
        return;
    }
    defer([this, type, message] {
        if (type == QLatin1String("award")) {
            // Drops an award equal to the one just before it. Only the latest text is kept: A, A
            // is passed on once, but A, B, A is passed on three times.
            if (!message.isEmpty() && message != lastAwardMsg) {
                lastAwardMsg = message;
                emit controlMessageReceived(2, message);
            }
        } else if (type == QLatin1String("force_exit")) {
            // Cleared before the signal, so that anything listeners send while leaving is held and
            // not handed to the page.
            inRoom = false;
            qInfo("channellog:receive re-enter room notify");
            emit NotificationCenter::instance()->signal_leaveRoom(currentContextClass(), LeaveFromForcedExit);
            reportKeyTip(QStringLiteral("common"), QStringLiteral("1"), QStringLiteral("force_exit"));
        } else if (type == QLatin1String("room_expired")) {
            qInfo("channellog:Room Expired");
            emit NotificationCenter::instance()->signal_leaveRoom(currentContextClass(), LeaveFromRoomExpired);
        } else if (type == QLatin1String("kick_off")) {
            qInfo().noquote() << QStringLiteral("channellog: kick other off:") + message;
            const QString uid = parseObject(message).value(QStringLiteral("uid")).toVariant().toString();
            // The id is captured by value and the timer is not bound to the manager, so the signal
            // goes out even if the manager is destroyed first.
            QTimer::singleShot(1, [uid] { emit NotificationCenter::instance()->signal_kickOtherOff(uid); });
        }
    });
}

void MsgChannelManager::onSupervisorState(const QString &msg)
{
    Q_UNUSED(msg)
}
