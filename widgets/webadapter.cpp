/*
 * Ties a QWebView to the program: it loads pages under a watchdog timer, judges how each load
 * ended, and gives the page's scripts an object to call. A load clears the flags of the previous
 * one and starts the timer; slotNetworkFinished() then notes what the replies show. Either
 * slotLoadFinished() or timerEvent() reads those notes and reports success, moves to the fallback
 * line or puts up the built-in error page. Calls from the page that read or change the user's data
 * first pass pageMayCall(), which checks the origin of the document now in the frame. The network
 * manager and the view registry are shared between bridges, so a change to either reaches beyond
 * one view.
 */
#include "widgets/webadapter.h"

#include "model/currentcontext.h"
#include "widgets/bridgeorigin.h"

#include "foundation/clock.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/jsonwriter.h"
#include "foundation/machineid.h"
#include "foundation/secretmask.h"
#include "foundation/systemhelpers.h"
#include "foundation/systeminfomanager.h"
#include "foundation/textutils.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "report/reportcatalogue.h"
#include "widgets/confirmdialog.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/mainwindowbase.h"
#include "widgets/memberstrings.h"
#include "widgets/pictures/pictureboundnetworkmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webdebug.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QTimerEvent>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

#include <stdexcept>

namespace {

// The pause retry() imposes after an accepted call, unless load progress unlocks it sooner.
const int retryPauseMs = 5000;
// Upper bound of watchdogPeriodMs(). Without a configured timeout the fourth attempt reaches it:
// 30000 + 4 * 5000 = 50000.
const int watchdogCeilingMs = 50000;
// The shared manager gives up on a transfer that stalls this long, so that a
// server that never answers cannot hold a request of a finished load forever.
const int transferTimeoutMs = 50000;

// The manager's network accessibility is deprecated API; the bridge still
// needs it to switch a view's network back on, so it is kept as an int here.
const int accessible = 1;

struct RegisteredView
{
    // Reads as null once the view is deleted. The entry itself stays in the registry, so a loop
    // must test the pointer before using it.
    QPointer<QWebView> view;
    // A QNetworkAccessManager::NetworkAccessibility value, as last reported to
    // slot_webViewNetworkAccessibleChanged() or set by restoreNetworkAccessible().
    int accessibility;
};

// Created by the first load and kept for the life of the process, as is the
// registry: both are shared by every bridge.
// The network manager of the bridged views. A document whose address carries
// a secret (the start page's token) is never written to the disk cache, and a
// request to another site learns only the origin of the page that made it,
// never that page's address with its secret. A picture beyond the bounds
// never reaches a page.
class BridgedNetworkManager final : public PictureBoundNetworkManager
{
protected:
    // Adjusts a copy, since the request comes in as const, and leaves the sending to the base
    // class, which applies the picture bounds.
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        const QString address = request.url().toString();
        // Masking changes an address only where it finds a secret, so a difference between the two
        // texts is the test for one.
        if (utility::maskSecrets(address) != address) {
            request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        }
        const QUrl referrer(QString::fromUtf8(request.rawHeader("Referer")));
        // Requests within the same origin keep their full referrer. For another origin, user info,
        // path, query and fragment are cut, and the slash added below restores the root path.
        if (!referrer.isEmpty() && bridgeorigin::originOf(referrer) != bridgeorigin::originOf(request.url())) {
            request.setRawHeader("Referer", referrer.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                              QUrl::RemoveQuery | QUrl::RemoveFragment)
                                                    .toEncoded() +
                                                "/");
        }
        return PictureBoundNetworkManager::createRequest(operation, request, outgoingData);
    }
};

// Null until a bridge first runs load(). It has no parent object, so no bridge or view deletes it
// when it goes.
QNetworkAccessManager *sharedNetworkManager = nullptr;
// The constructor adds one entry for each bridge, starting as accessible.
QList<RegisteredView> viewRegistry;

QString uiString(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// The host names under which the service's web client is delivered. Three
// sites (the main one first; its name is a tail of the other two), each on a
// main line (no tag), a second line and a fallback line, whose host names put
// the line tag and a hyphen before the site name. They are deployment values
// of the configuration: "webClientDomain", "webClientSites" (three names
// separated by commas), "webClientSecondLineTag", "webClientFallbackLineTag".
struct WebClientLines
{
    QString domain;
    QStringList sites;
    QString secondTag;
    QString fallbackTag;

    // Blank site names are dropped: "a,,b" gives two sites, which isComplete() then refuses.
    static WebClientLines fromConfig()
    {
        WebClientLines lines;
        lines.domain = currentContextConfig(QStringLiteral("webClientDomain")).trimmed();
        for (const QString &site : currentContextConfig(QStringLiteral("webClientSites")).split(QLatin1Char(','))) {
            if (!site.trimmed().isEmpty()) {
                lines.sites.append(site.trimmed());
            }
        }
        lines.secondTag = currentContextConfig(QStringLiteral("webClientSecondLineTag")).trimmed();
        lines.fallbackTag = currentContextConfig(QStringLiteral("webClientFallbackLineTag")).trimmed();
        return lines;
    }

    // Exactly three sites are required because handleBadGatewayError() reads the list at indexes
    // 0, 1 and 2 without a further check.
    bool isComplete() const
    {
        return !domain.isEmpty() && sites.size() == 3 && !secondTag.isEmpty() && !fallbackTag.isEmpty();
    }

    // With site "s" and domain "d", the tag "t" gives "t-s.d" and an empty tag gives "s.d".
    QString form(const QString &site, const QString &tag) const
    {
        return (tag.isEmpty() ? QString() : tag + QLatin1Char('-')) + site + QLatin1Char('.') + domain;
    }
};

// Masked before it is encoded: once encoded, a token in the address's query
// no longer reads as one to the log's own masking.
QString encodedForLog(const QString &url)
{
    return utility::percentEncode(utility::maskSecrets(url));
}

// A reply the picture bound of the guarded pages refused: its bytes are no
// picture that can be shown, or pass a bound (its error names the bound).
bool refusedPicture(const QNetworkReply &reply)
{
    // The error code is a general one of Qt, so the start of the text tells a refused picture from
    // other failures. It has to match the wording the picture-bound manager sets.
    return reply.error() == QNetworkReply::UnknownContentError &&
           reply.errorString().startsWith(QLatin1String("The picture cannot be shown ("));
}

} // namespace

WebAdapter::WebAdapter(QWebView *view, const QString &name)
    : m_view(view)
    , m_name(name)
{
    // Tested before the view is registered or connected, so a throw leaves no trace in the
    // registry.
    if (!view) {
        throw std::invalid_argument("webView parameter can not be null");
    }
    // The error page lives in a resource of the static library, which the
    // linker would otherwise leave out.
    Q_INIT_RESOURCE(webpages);
    // A bridged view shows a server's pages; its creator guards it before
    // it touches the page, else it is guarded here.
    GuardedWebPage::guard(m_view);

    QWebSettings *settings = m_view->page()->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    webdebug::apply(m_view);

    // Registered before any signal is connected, so slot_webViewNetworkAccessibleChanged() finds
    // an entry to update.
    viewRegistry.append(RegisteredView{QPointer<QWebView>(m_view), accessible});

    // The frame clears its window object for each new document, and the bridge object goes with
    // it. Adding it once here would serve the first page alone.
    connect(m_view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &WebAdapter::injectJavaScriptWindowObject);
    connect(m_view, &QWebView::loadProgress, this, &WebAdapter::slotLoadProgress);
    connect(m_view, &QWebView::loadFinished, this, &WebAdapter::slotLoadFinished);
}

WebAdapter::~WebAdapter()
{
    stopLoadTimer();
}

// Stands in a cached script where the name of the page's callback belongs; setPageGlobalCallback()
// puts the real name in its place.
QString WebAdapter::callbackPlaceholder()
{
    return QStringLiteral("callback_replacer_1f75fc7d-d857-4e61-8ee1-b2f233b4fa41");
}

// Each earlier attempt lengthens the wait. A timeout of 10 s with 2 attempts gives 10000 + 4000 =
// 14000 ms; no timeout (0) with 1 attempt gives 35000 ms. The sum is made in 64 bits so that a
// large timeout is cut to the ceiling and does not overflow first.
int WebAdapter::watchdogPeriodMs(int loadTimeoutSeconds, int loadAttempts)
{
    const qint64 period =
        loadTimeoutSeconds != 0 ? 1000LL * loadTimeoutSeconds + 2000LL * loadAttempts : 30000LL + 5000LL * loadAttempts;
    return int(qMin<qint64>(period, watchdogCeilingMs));
}

// ---------------------------------------------------------------- loading --

void WebAdapter::beginLoad()
{
    // Forgets what the previous load left behind. A stale m_loadFinishedSeen would make
    // timerEvent() take the new load for a finished one, and a stale m_loadFailedEmitted would
    // swallow its signal_loadFailed().
    m_mainPictureRefused = false;
    m_liveReplySeen = false;
    m_loadFailedEmitted = false;
    m_loadFinishedSeen = false;
}

void WebAdapter::admitOrigin(const QUrl &url)
{
    // load(), setUrl() and showErrorPage() call this before they hand over the address, because
    // injectJavaScriptWindowObject() gives the bridge to admitted origins only.
    bridgeorigin::admit(m_view->page(), url);
}

void WebAdapter::load(const QUrl &url)
{
    admitOrigin(url);
    // handleBadGatewayError() later searches this text for the host names of the web client and
    // builds the fallback address from it.
    m_targetUrl = url.toString();
    m_view->stop();
    m_loadedUrls.clear();
    m_badGatewaySeen = false;
    // Set up by whichever bridge loads first; later loads reuse the manager together with its disk
    // cache and its transfer timeout.
    if (!sharedNetworkManager) {
        sharedNetworkManager = new BridgedNetworkManager();
        sharedNetworkManager->setTransferTimeout(transferTimeoutMs);
        auto *cache = new QNetworkDiskCache(sharedNetworkManager);
        cache->setCacheDirectory(QStandardPaths::standardLocations(QStandardPaths::CacheLocation).value(0));
        sharedNetworkManager->setCache(cache);
        connect(sharedNetworkManager, &QNetworkAccessManager::sslErrors, this, &WebAdapter::onSSLError);
    }
    // Disconnecting first keeps a single connection per bridge. Otherwise each further load would
    // add one, and slotNetworkFinished() would run several times for the same reply.
    disconnect(sharedNetworkManager, &QNetworkAccessManager::finished, this, &WebAdapter::slotNetworkFinished);
    connect(sharedNetworkManager, &QNetworkAccessManager::finished, this, &WebAdapter::slotNetworkFinished);
    // Installed before the load starts, so that the page's requests go through createRequest()
    // above.
    m_view->page()->setNetworkAccessManager(sharedNetworkManager);
    // A static setting of WebKit: it holds for the whole process and not just for this view.
    QWebSettings::setMaximumPagesInCache(10);
    m_view->load(url);
    // The callback and the waiting scripts belong to the page being left, and must not run in the
    // new one.
    m_pageGlobalCallback.clear();
    m_cachedScripts.clear();
    // Comes after stop() and load() on the view, so whatever those calls record through the slots
    // while they run is wiped as well.
    beginLoad();
    startLoadTimer();
    // Counted after the timer has started, so this load's period rests on the attempts before it.
    // setUrl() and reload() set the count back to 0.
    ++m_loadAttempts;
    qDebug().noquote() << "WebAdapter::load:" + m_targetUrl;
}

void WebAdapter::loadUrl(const QString &url)
{
    if (url.isEmpty()) {
        qCritical() << "WebAdapter-load-url-is-invalid";
        return;
    }
    m_targetUrl = url;
    load(QUrl(url, QUrl::TolerantMode));
    // load() has already started the timer, but with the count before its increment. This restart
    // uses the raised count: with a timeout of 10 s and a first attempt, the period goes from 10 s
    // to 12 s.
    if (m_loadTimeoutSeconds != 0) {
        startLoadTimer();
    }
}

void WebAdapter::setUrl(const QUrl &url)
{
    qDebug().noquote() << "WebAdapter::setUrl:" + url.toString();
    admitOrigin(url);
    // A fresh start for the watchdog. It has to precede startLoadTimer(), which works out the
    // period from this count.
    m_loadAttempts = 0;
    beginLoad();
    startLoadTimer();
    m_view->stop();
    m_loadedUrls.clear();
    m_view->setUrl(url);
}

void WebAdapter::reload()
{
    qDebug() << "WebAdapter::reload";
    // The reloaded document has to announce its callback again through setPageGlobalCallback().
    m_pageGlobalCallback.clear();
    m_cachedScripts.clear();
    m_loadAttempts = 0;
    beginLoad();
    startLoadTimer();
    m_view->stop();
    m_loadedUrls.clear();
    m_view->reload();
}

void WebAdapter::loadNewPage(const QString &url)
{
    // Used for the move to the fallback line. Unlike setUrl() it keeps the attempt count, so the
    // watchdog allows the new address more time, up to the ceiling.
    loadUrl(url);
}

QString WebAdapter::currentUrl() const
{
    const QUrl url = m_view->url();
    return url.isEmpty() ? QString() : url.toString();
}

QVariant WebAdapter::evaluateJavaScript(const QString &script)
{
    // Switched on first, so that requests the script makes are not turned down by a manager marked
    // as not accessible.
    ensureNetworkAccessible(m_view);
    return m_view->page()->mainFrame()->evaluateJavaScript(script);
}

// --------------------------------------------------------------- watchdog --

void WebAdapter::startLoadTimer()
{
    // One timer at a time: m_loadTimerId holds a single id, and an older timer left running could
    // no longer be stopped through it.
    stopLoadTimer();
    m_loadTimerId = startTimer(watchdogPeriodMs(m_loadTimeoutSeconds, m_loadAttempts), Qt::CoarseTimer);
}

void WebAdapter::stopLoadTimer()
{
    // Zero means that no timer runs, which makes a repeated call harmless.
    if (m_loadTimerId != 0) {
        killTimer(m_loadTimerId);
        m_loadTimerId = 0;
    }
}

void WebAdapter::timerEvent(QTimerEvent *event)
{
    // Timers other than the watchdog are left to the base class.
    if (event->timerId() != m_loadTimerId || m_loadTimerId == 0) {
        QObject::timerEvent(event);
        return;
    }
    // QObject timers repeat until killed; the watchdog is meant to fire once per start.
    stopLoadTimer();
    // With a configured timeout an unfinished load goes straight to the error page, without
    // signal_page_loadtimeout() and without trying the fallback line.
    if (m_loadTimeoutSeconds != 0 && !m_loadFinishedSeen) {
        showErrorPage();
        return;
    }
    // An empty or blank frame has no page to report, so the watchdog ends quietly.
    const QString frameUrl = m_view->page()->mainFrame()->url().toString();
    if (frameUrl.isEmpty() || frameUrl == QLatin1String("about:blank")) {
        return;
    }
    const QString encoded = encodedForLog(frameUrl);
    emit signal_page_loadtimeout();
    qCritical().noquote() << "WebAdapter-load-timeout:" + encoded;
    // The server has answered and the load has ended, so the timeout is reported but the page
    // stays in place.
    if (m_liveReplySeen && m_loadFinishedSeen) {
        return;
    }
    // Tried here even when no 502 was seen: a server that stays silent is treated like a bad
    // gateway. The error page follows when no move is possible.
    if (handleBadGatewayError()) {
        return;
    }
    qCritical().noquote() << "WebAdapter-sever-no-response:" + encoded;
    showErrorPage();
}

// -------------------------------------------------------- replies and end --

void WebAdapter::slotNetworkFinished(QNetworkReply *reply)
{
    // Runs for each finished reply of the shared manager, so replies fetched for other bridged
    // views arrive here too.
    if (!reply) {
        qCritical() << "WebAdapter::slotNetworkFinished-replay-is-null";
        m_mainResourceOk = false;
        return;
    }
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool converted = false;
    // A reply without an HTTP status leaves converted false and status 0. The tests below
    // therefore check converted before they trust the number.
    const int status = statusAttribute.toInt(&converted);
    const auto pathOnly = QUrl::RemoveAuthority | QUrl::RemoveQuery | QUrl::RemoveFragment;
    // Until the new document is committed the frame still shows the old one,
    // so the address it was asked to load counts as well.
    const QWebFrame *frame = m_view->page()->mainFrame();
    // Scheme and path are what remains, so a different host, query or fragment does not stop a
    // reply from counting as the main resource.
    const QUrl replyPath = reply->url().adjusted(pathOnly);
    const bool isMainResource =
        replyPath == frame->url().adjusted(pathOnly) || replyPath == frame->requestedUrl().adjusted(pathOnly);
    if (isMainResource) {
        qDebug().noquote() << " WebAdapter::slotNetworkFinished mainResourceUrl:" + reply->url().toString() +
                                  " http status:" + QString::number(status);
        // A status of 304 passes and 404 does not. A reply with no status passes too, which leaves
        // the verdict to the flag slotLoadFinished() receives.
        m_mainResourceOk =
            (converted && status < 400) || reply->url().scheme() == QLatin1String("file") || statusAttribute.isNull();
        // Noted for the main resource alone: a refused picture inside an ordinary page does not
        // turn the whole load into a failure.
        m_mainPictureRefused = refusedPicture(*reply);
    } else if (converted && status >= 400) {
        qDebug().noquote() << "WebAdapter::slotNetworkFinished resource failed:" + reply->url().toString() +
                                  ",status:" + QString::number(status);
    }
    // A copy from the cache does not show that the server is answering, so it does not count as a
    // live reply.
    const bool fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    if (!fromCache && converted && status < 400) {
        m_liveReplySeen = true;
    }
    // A 502 on any resource counts, not just on the page itself. slotLoadFinished() looks at this
    // flag before it tries the fallback line.
    if (converted && status == 502) {
        m_badGatewaySeen = true;
    }
}

void WebAdapter::slotLoadProgress(int progress)
{
    if (progress == 10 || progress == 100) {
        qInfo().noquote() << " WebAdapter::progress: " + QString::number(progress);
    }
    // Progress shows that a load is moving, so retry() is unlocked without waiting for the pause
    // to end.
    m_canRetry = true;
}

void WebAdapter::slotLoadFinished(bool bOK)
{
    stopLoadTimer();
    m_liveReplySeen = true;
    m_loadFinishedSeen = true;
    qDebug().noquote() << " WebAdapter::slotLoadFinished:" + QString::number(bOK) + ",url:" + currentUrl();
    // Both are needed: an error answer such as 404 can bring a page of its own that loads without
    // trouble, and bOK alone would pass it.
    if (bOK && m_mainResourceOk) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QNetworkAccessManager *manager = m_view->page()->networkAccessManager();
        // One recording connection per manager and bridge.
        disconnect(manager, &QNetworkAccessManager::networkAccessibleChanged, this, nullptr);
        // The bridge is the context object, so the connection ends with it and the lambda never
        // runs on a deleted one.
        connect(manager, &QNetworkAccessManager::networkAccessibleChanged, this,
                [this](QNetworkAccessManager::NetworkAccessibility ability) {
                    slot_webViewNetworkAccessibleChanged(int(ability));
                });
        QT_WARNING_POP
        emit signal_loadFinished();
        return;
    }
    // A failed blank page is not worth an error page or an alarm.
    if (m_targetUrl == QLatin1String("about:blank")) {
        return;
    }
    // Comes before the error page: when the move is scheduled the user sees the fallback address
    // load, and signal_loadFailed() is not sent.
    if (m_badGatewaySeen && handleBadGatewayError()) {
        return;
    }
    if (m_mainPictureRefused) {
        // A member's file, not the class's service, is at fault: the board
        // says so, and the terminal is not alarmed.
        qInfo().noquote() << "WebAdapter::slotLoadFinished: not a picture that can be shown:" +
                                 encodedForLog(m_targetUrl);
        showErrorPage(QStringLiteral("web_notapicture"));
        return;
    }
    qCritical().noquote() << " WebAdapter::slotLoadFinished-failed:" + encodedForLog(currentUrl());
    showErrorPage();
}

void WebAdapter::showErrorPage(const QString &messageKey)
{
    // Without a key from the caller, the text depends on whether the page offers a button the user
    // could press.
    const bool anyButton = m_showCloseButton || m_showRetryButton;
    QString message = uiString(!messageKey.isEmpty() ? messageKey
                               : anyButton           ? QStringLiteral("web_loadfailed")
                                                     : QStringLiteral("web_loadfailed_no_button"));
    QString closeCaption = uiString(QStringLiteral("errorPageCloseCaption"));
    QString retryCaption = uiString(QStringLiteral("errorPageRetryCaption"));
    // The texts come from tables a translator edits; they are page text here.
    utility::escapeHtml(message);
    // Escaped in place before they go into the template, as markup in a text would otherwise
    // become part of the page.
    utility::escapeHtml(closeCaption);
    utility::escapeHtml(retryCaption);

    QString page = UiResourceManager::loadHtmlTemplate(QStringLiteral("errorpage"));
    page.replace(QLatin1String("{$ERROR_MESSAGE$}"), message);
    page.replace(QLatin1String("{$DISPLAY_CLOSE$}"), m_showCloseButton ? QLatin1String("show") : QLatin1String("hide"));
    page.replace(QLatin1String("{$DISPLAY_RETRY$}"), m_showRetryButton ? QLatin1String("show") : QLatin1String("hide"));
    page.replace(QLatin1String("{$CLOSE_CAPTION$}"), closeCaption);
    page.replace(QLatin1String("{$RETRY_CAPTION$}"), retryCaption);

    // Setting the content ends in a load-finished signal of its own. With this still false,
    // slotLoadFinished() would judge the error page as failed and show it again, over and over.
    m_mainResourceOk = true;
    const QUrl errorPage(QStringLiteral("about:error"));
    // Admitted like any loaded address, so the error page receives the bridge and its scripts can
    // call closeWindow() and retry().
    admitOrigin(errorPage);
    m_view->page()->mainFrame()->setContent(page.toUtf8(), QStringLiteral("text/html"), errorPage);
    restoreNetworkAccessible();
    ensureNetworkAccessible(m_view);
    // The watchdog and a failed load can both arrive here for one load; the listener hears of it
    // once. beginLoad() arms the signal again.
    if (!m_loadFailedEmitted) {
        m_loadFailedEmitted = true;
        emit signal_loadFailed();
    }
}

bool WebAdapter::handleBadGatewayError()
{
    qDebug() << "WebAdapter::handleBadGatewayError";
    const WebClientLines lines = WebClientLines::fromConfig();
    // Returns true only when a move to the fallback line has been scheduled. On false the caller
    // goes on to its own error handling.
    if (!lines.isComplete()) {
        return false;
    }
    const QString &mainSite = lines.sites.at(0);
    // The main site's name ends the other two, so this one test lets through the main, second and
    // fallback lines of the three sites.
    if (!m_targetUrl.contains(lines.form(mainSite, QString()), Qt::CaseInsensitive)) {
        return false;
    }
    // An address already on the fallback line has nowhere further to go. Stopping here keeps a
    // failing fallback from being loaded again and again.
    for (const QString &site : lines.sites) {
        if (m_targetUrl.contains(lines.form(site, lines.fallbackTag), Qt::CaseInsensitive)) {
            return false;
        }
    }
    const QString &second = lines.sites.at(1);
    const QString &third = lines.sites.at(2);
    // The order matters, because shorter names are contained in longer ones. With sites m, am and
    // bm, domain d and tags s and f, "s-am.d" matches the first entry and becomes "f-am.d". Were
    // the plain main site tried first, its "m.d" would match inside and give "s-af-m.d".
    const QList<QPair<QString, QString>> candidates = {
        {second, lines.secondTag}, {third, lines.secondTag}, {mainSite, lines.secondTag},
        {second, QString()},       {third, QString()},       {mainSite, QString()},
    };
    QString newUrl;
    for (const auto &candidate : candidates) {
        const QString from = lines.form(candidate.first, candidate.second);
        if (m_targetUrl.contains(from, Qt::CaseInsensitive)) {
            newUrl = m_targetUrl;
            newUrl.replace(from, lines.form(candidate.first, lines.fallbackTag), Qt::CaseInsensitive);
            break;
        }
    }
    if (newUrl.isEmpty()) {
        return false;
    }
    // Deferred so that the new load starts after the slot now running has returned. It is dropped
    // if the bridge is deleted meanwhile.
    QTimer::singleShot(1, this, [this, newUrl] { loadNewPage(newUrl); });
    reportInlinePageChange(m_targetUrl, newUrl);
    qDebug().noquote() << "WebAdapter::handleBadGatewayError: Bad Gateway Error" + QStringLiteral(", targetUrl = ") +
                              m_targetUrl + QStringLiteral(", newTargetUrl = ") + newUrl;
    return true;
}

// -------------------------------------------------- network accessibility --

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

void WebAdapter::restoreNetworkAccessible()
{
    // Goes through the views of other bridges as well, skipping deleted ones and those already
    // recorded as accessible.
    for (RegisteredView &entry : viewRegistry) {
        if (!entry.view || entry.accessibility == accessible) {
            continue;
        }
        // May lead to slot_webViewNetworkAccessibleChanged(), which rewrites entries but neither
        // adds nor removes any, so the loop stays valid.
        entry.view->page()->networkAccessManager()->setNetworkAccessible(QNetworkAccessManager::Accessible);
        entry.accessibility = accessible;
    }
}

void WebAdapter::ensureNetworkAccessible(QWebView *view)
{
    if (!view) {
        return;
    }
    QNetworkAccessManager *manager = view->page()->networkAccessManager();
    // Asks the manager itself and not the registry, and leaves an unknown state as it is.
    if (manager->networkAccessible() == QNetworkAccessManager::NotAccessible) {
        manager->setNetworkAccessible(QNetworkAccessManager::Accessible);
    }
}

void WebAdapter::slot_webViewNetworkAccessibleChanged(int ability)
{
    qWarning().noquote() << "web view network access ability changed: " + QString::number(ability);
    // Keeps the registry in step, so that restoreNetworkAccessible() knows which views to switch
    // back on.
    for (RegisteredView &entry : viewRegistry) {
        if (entry.view == m_view) {
            entry.accessibility = ability;
        }
    }
}

QT_WARNING_POP

void WebAdapter::onSSLError(QNetworkReply *)
{
    // Certificate errors are not ignored: the reply fails like any other.
}

// ------------------------------------------------------- the page's calls --

void WebAdapter::injectJavaScriptWindowObject()
{
    // Counted before the origin check, so a document that is refused the bridge also ends the
    // validity of a number taken earlier.
    ++m_documentGeneration;
    QWebFrame *frame = m_view->page()->mainFrame();
    // A page that navigated or was redirected to another site gets no bridge:
    // it would read the token and act as the user.
    if (!bridgeorigin::admits(frame)) {
        qWarning().noquote() << "WebAdapter::injectJavaScriptWindowObject: no bridge for " +
                                    encodedForLog(bridgeorigin::originOf(frame->url()));
        return;
    }
    // The page's scripts reach the bridge under this name. Qt keeps the ownership, so the script
    // engine does not delete it.
    frame->addToJavaScriptWindowObject(QStringLiteral("webAdapter"), this);
}

bool WebAdapter::pageMayCall(const char *call, quint64 generation) const
{
    const QWebFrame *frame = m_view->page()->mainFrame();
    // The origin is checked again at each call, as the frame may have changed since the bridge was
    // added. A generation other than 0 also ties the call to one particular document; 0 leaves
    // that test out.
    if (bridgeorigin::admits(frame) && (generation == 0 || generation == m_documentGeneration)) {
        return true;
    }
    qWarning().noquote() << QStringLiteral("WebAdapter::pageMayCall: %1 refused for ").arg(QLatin1String(call)) +
                                encodedForLog(bridgeorigin::originOf(frame->url()));
    return false;
}

void WebAdapter::enablePageModal(bool modal)
{
    emit signal_enableModal(modal);
}

QString WebAdapter::getToken()
{
    // A refused call, a missing context and a missing user all give the page the same empty text.
    if (!pageMayCall("getToken")) {
        return QString();
    }
    ClientContext *ctx = ClientContext::instance();
    User *user = ctx ? ctx->currentUser() : nullptr;
    return user ? user->token() : QString();
}

void WebAdapter::pageAvailable()
{
    qDebug() << "WebAdapter::pageAvailable";
}

void WebAdapter::onReceivedDisconnectMsg(const QString &) {}

QString WebAdapter::getClientVersion()
{
    return getFileVersion(QCoreApplication::applicationFilePath());
}

QString WebAdapter::getOsType()
{
    return QStringLiteral("windows");
}

QString WebAdapter::getOsVersion()
{
    qDebug() << "WebAdapter::getOsVersion";
    return SystemInfoManager::instance()->osVersion();
}

bool WebAdapter::openUrlByExternal(const QString &absoluteUrl)
{
    if (!pageMayCall("openUrlByExternal")) {
        return false;
    }
    // A page may only send the user to a web address, never make the desktop
    // open a local file or run a handler of another scheme.
    const bool result = openWebAddress(absoluteUrl);
    qDebug().noquote() << "WebAdapter::openUrlByExternal result:" + QString::number(result);
    return result;
}

bool WebAdapter::passHelpContent(const QString &helpJson)
{
    qDebug().noquote() << "WebAdapter::passHelpContent helpJson:" + helpJson;
    emit signal_userHelpContents(helpJson);
    return true;
}

QString WebAdapter::getCurrentLanguage()
{
    ClientContext *ctx = ClientContext::instance();
    return ctx ? ctx->language() : QString();
}

bool WebAdapter::setCurrentLanguage(const QString &language)
{
    qDebug().noquote() << "WebAdapter::setCurrentLanguage:" + language;
    if (!pageMayCall("setCurrentLanguage")) {
        return false;
    }
    ClientContext *ctx = ClientContext::instance();
    // False stands for a refused page or a missing context as well as for a language the context
    // did not take.
    return ctx && ctx->setLanguage(language);
}

QString WebAdapter::getClassroomInfo()
{
    if (!pageMayCall("getClassroomInfo")) {
        return QString();
    }
    ClientContext *ctx = ClientContext::instance();
    ClassEntry *entry = ctx ? ctx->currentClass() : nullptr;
    User *user = ctx ? ctx->currentUser() : nullptr;
    // The page gets an empty text and not a half-filled object when either the class or the user
    // is missing.
    if (!entry || !user) {
        return QString();
    }
    const QString userInfo = OrderedJsonWriter()
                                 .string("id", user->id())
                                 .string("userName", memberstrings::withBoundedPictures(user->name()))
                                 .object();
    // The user part is already JSON, so it goes in raw; written as a string it would arrive as
    // quoted text and not as an object.
    return OrderedJsonWriter().string("classRoomId", entry->id()).raw("userInfo", userInfo).object();
}

void WebAdapter::web_log(const QString &log)
{
    qDebug().noquote() << "WebAdapter::web_log:" + log;
}

void WebAdapter::closeWindow()
{
    // Deferred so that the page's call returns first: a listener that destroys the view would
    // otherwise do so beneath the running script.
    QTimer::singleShot(1, this, &WebAdapter::signal_closeWindow);
}

void WebAdapter::retry()
{
    // After a retry accepted at 0 ms, one at 3000 ms is refused and one at 5000 ms passes, unless
    // slotLoadProgress() has unlocked it before.
    if (!m_canRetry && Clock::nowMs() >= m_retryAllowedAtMs) {
        m_canRetry = true;
    }
    if (!m_canRetry) {
        qDebug() << "can not retry";
        return;
    }
    qDebug() << "can retry";
    // Locked before the signal goes out, so a retry that arrives while the listeners run is
    // refused.
    m_canRetry = false;
    m_retryAllowedAtMs = Clock::nowMs() + retryPauseMs;
    qDebug() << "retry";
    emit signal_retry();
}

void WebAdapter::ajaxTimeout()
{
    qInfo() << "ajaxTimeout called.";
    // For a page whose own request got no answer: the network is switched back on for the
    // registered views, then for this one by its manager's actual state.
    restoreNetworkAccessible();
    ensureNetworkAccessible(m_view);
}

void WebAdapter::loadedPage()
{
    emit signal_onLoadedPage();
}

void WebAdapter::requestCenterWindow(const QString &type)
{
    emit signal_onRequestCenterWindow(type);
}

void WebAdapter::setPageGlobalCallback(const QString &callback)
{
    qDebug().noquote() << "WebAdapter::setPageGlobalCallback:" + callback;
    m_pageGlobalCallback = callback;
    for (const QString &cached : qAsConst(m_cachedScripts)) {
        // Works on a copy, so the cached text keeps its placeholder. The scripts run in the order
        // in which they were stored.
        QString script = cached;
        script.replace(callbackPlaceholder(), callback);
        evaluateJavaScript(script);
        qDebug().noquote() << "WebAdapter::excute cached JS cmd:" + script;
    }
}

void WebAdapter::setUpdateInfo(const QString &info)
{
    // Checked first, so that an oversized text is neither logged nor stored; a text of exactly the
    // limit passes.
    if (info.size() > MaxPageStoredChars) {
        qWarning().noquote() << QStringLiteral("WebAdapter::setUpdateInfo: refused, %1 chars").arg(info.size());
        return;
    }
    if (!pageMayCall("setUpdateInfo")) {
        return;
    }
    qDebug().noquote() << "WebAdapter::setUpdateInfo info" + info;
    // Stored before the signal is sent, so a listener that looks up the local data finds the new
    // text. Without a context the signal still goes out.
    if (ClientContext *ctx = ClientContext::instance()) {
        ctx->setLocalData(QStringLiteral("update_info"), info);
    }
    emit NotificationCenter::instance()->signal_setUpdateInfo(info);
}

void WebAdapter::checkClientUpdate()
{
    if (!pageMayCall("checkClientUpdate")) {
        return;
    }
    ClientContext *ctx = ClientContext::instance();
    QString language = ctx ? ctx->language() : QString();
    // The updater is given "cn" where the context says "ch"; other language codes are passed on
    // unchanged.
    if (language.compare(QLatin1String("ch"), Qt::CaseInsensitive) == 0) {
        language = QStringLiteral("cn");
    }
    // Room for 32 characters and the closing zero. The zero fill keeps it a valid text even if
    // nothing is written.
    char guid[33] = {};
    getDeviceIdString(guid, sizeof guid);
    MainWindowBase *mainWindow = MainWindowBase::instance();
    // The updater answers on the window bus, where this handle names the window.
    const quint64 window = mainWindow ? quint64(mainWindow->nativeHandle()) : 0;
    const QString updater = utility::applicationDirPath() + QStringLiteral("/ovupdate");
    // An argument list, never a command line a shell would split.
    const QStringList arguments{QStringLiteral("--mode=manual"),
                                QStringLiteral("--action=checkupdate"),
                                QStringLiteral("--guid=") + QString::fromLatin1(guid),
                                QStringLiteral("--masterpid=") + QString::number(QCoreApplication::applicationPid()),
                                QStringLiteral("--lang=") + language,
                                QStringLiteral("--masterhwnd=") + QString::number(window)};
    // Detached, so the updater can go on running after this program has exited.
    QProcess::startDetached(updater, arguments);
}

void WebAdapter::restartClient()
{
    qDebug() << "WebAdapter::restartClient";
    if (!pageMayCall("restartClient")) {
        return;
    }
    // Only announces the wish; the restart itself is up to whoever listens to the notification
    // centre.
    emit NotificationCenter::instance()->signal_restartRequested();
}

void WebAdapter::webConfirmDlg(const QString &hinttext, int dlgtype, int index)
{
    if (!pageMayCall("webConfirmDlg")) {
        return;
    }
    // Taken before the dialog opens, because the view may move on to another document while the
    // user is still deciding.
    const quint64 caller = m_documentGeneration;
    MainWindowBase *mainWindow = MainWindowBase::instance();
    // Type 1 yields the user's choice, type 2 yields 1 once the tip is closed, and another type
    // shows no dialog and answers 0.
    int result = 0;
    if (dlgtype == 1) {
        result = popInquiryDlg(hinttext, QString(), mainWindow) ? 1 : 0;
    } else if (dlgtype == 2) {
        popTipDialog(hinttext, true, mainWindow);
        result = 1;
    }
    // The page may have gone while the dialog was up: the answer is its alone.
    if (!pageMayCall("webConfirmDlg", caller)) {
        return;
    }
    // A confirmed type 1 dialog with index 4 calls setWebConfirm(1,4,1); the index goes back
    // unchanged, so the page can match the answer to its question.
    evaluateJavaScript(QStringLiteral("window.stuList.setWebConfirm(%1,%2,%3)")
                           .arg(QString::number(dlgtype), QString::number(index), QString::number(result)));
}

QString WebAdapter::getClientType()
{
    ClientContext *ctx = ClientContext::instance();
    const QString type = ctx ? ctx->clientType() : QString();
    qDebug().noquote() << "client type" + type;
    return type;
}

void WebAdapter::updateuserinfo(const QString &userJson)
{
    // Refused by size before the text is logged or parsed.
    if (userJson.size() > MaxPageStoredChars) {
        qWarning().noquote() << QStringLiteral("WebAdapter::updateuserinfo: refused, %1 chars").arg(userJson.size());
        return;
    }
    qDebug().noquote() << "WebAdapter::updateuserinfo:" + utility::maskSecrets(userJson);
    if (!pageMayCall("updateuserinfo")) {
        return;
    }
    JsonReader reader(userJson);
    const QString id = reader.getString(QStringLiteral("id"));
    const QString type = reader.getString(QStringLiteral("type"));
    const QString token = reader.getString(QStringLiteral("token"));
    const QString name = reader.getString(QStringLiteral("name"));
    const QString avatar = reader.getString(QStringLiteral("avatar"));
    const QString mobile = reader.getString(QStringLiteral("mobile"));
    ClientContext *ctx = ClientContext::instance();
    User *user = ctx ? ctx->currentUser() : nullptr;
    if (!user) {
        return;
    }
    // From here on a field that reads as empty leaves the user's value alone, so a page can send
    // just what changed: an object with a name and nothing else changes the name. It also means
    // that a value cannot be cleared this way.
    if (!avatar.isEmpty()) {
        user->setAvatar(avatar);
    }
    if (!name.isEmpty()) {
        user->setName(name);
    }
    if (!id.isEmpty()) {
        user->setId(id);
    }
    if (!type.isEmpty()) {
        user->setType(type);
    }
    if (!token.isEmpty()) {
        user->setToken(token);
    }
    if (!mobile.isEmpty()) {
        user->setMobile(mobile);
    }
    // Called once after the setters, so the context sees the changes together. A user was found,
    // so the context is not null here.
    ctx->updateUserInfo();
}
