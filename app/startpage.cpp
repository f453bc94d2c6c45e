// The main window's start page: page 0 of its stack, a web page of the
// service where the user logs in and picks a lesson, talking to the client
// through the start-page bridge; or the bridge page of a class started from
// a web link.
#include "app/mainwindow.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "app/clientwebadapter.h"
#include "model/currentcontext.h"
#include "model/hosturlcenter.h"
#include "classroom/classroompage.h"
#include "classroom/exploreframe.h"
#include "foundation/textutils.h"
#include "store/profile.h"
#include "widgets/dragheaderbar.h"
#include "widgets/webdebug.h"

#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QMovie>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

const QString StartPageKey = QStringLiteral("startPageUrl");
const QString BridgePageKey = QStringLiteral("bridgePageUrl");
const int LoadGuardMs = 10000;

// Read from the configuration at each call, so setupWebView() and setupWebPage() each see the
// value of their own moment.
bool webDebug()
{
    return currentContextConfig(QStringLiteral("enableWebDebug")) == QLatin1String("true");
}

} // namespace

// Prepares the settings shared by all web views and creates the load timer. It has to run before
// the first loadWebPage(), which uses the timer without a check.
void MainWindow::setupWebView()
{
    QWebSettings *settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::DnsPrefetchEnabled, true);
    settings->setAttribute(QWebSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebSettings::OfflineWebApplicationCacheEnabled, true);
    settings->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, true);
    // The persistent stores of the web pages, without the icon database: it
    // keeps the address of every page shown, the start page's token with it.
    const QString storage = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    // The folder is created before the stores are pointed at it or at paths below it.
    QDir().mkpath(storage);
    QWebSettings::setOfflineWebApplicationCachePath(storage);
    QWebSettings::setOfflineStoragePath(storage + QStringLiteral("/Databases"));
    settings->setLocalStoragePath(storage + QStringLiteral("/LocalStorage"));
    settings->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, true);
    webdebug::apply(m_webView, webDebug());
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    m_loadTimer->setTimerType(Qt::CoarseTimer);
    // The guard only gives the view its input back; the load goes on.
    connect(m_loadTimer, &QTimer::timeout, this, [this] { m_webView->setEnabled(true); });
}

// There is one header bar, and inserting it into a layout moves it: it leaves the loading overlay
// for the web view, where it takes the top row. Without a vertical layout on the view it stays
// where it is.
void MainWindow::placeHeaderBarOnWebView()
{
    if (auto *layout = qobject_cast<QVBoxLayout *>(m_webView->layout())) {
        layout->insertWidget(0, m_headerBar, 0, Qt::AlignTop);
    }
}

void MainWindow::placeHeaderBarOnLoadingView()
{
    auto *stack = findChild<QStackedLayout *>(QStringLiteral("mainViewStackedLayout"));
    // Index 0 is where setupLoadingView() puts its overlay, so this lookup depends on that
    // insertion having come first.
    QWidget *overlay = stack ? stack->widget(0) : nullptr;
    if (auto *layout = overlay ? qobject_cast<QVBoxLayout *>(overlay->layout()) : nullptr) {
        layout->insertWidget(0, m_headerBar, 0, Qt::AlignTop);
    }
}

// Lays a transparent overlay with the header bar and the animation over the container's
// background, and hides the web view. postWebViewLoaded() undoes this when the load ends, well or
// badly.
void MainWindow::setupLoadingView()
{
    auto *stack = findChild<QStackedLayout *>(QStringLiteral("mainViewStackedLayout"));
    auto *container = findChild<QWidget *>(QStringLiteral("webPageContainer"));
    if (!stack || !container) {
        return;
    }
    // All layers stay visible at once, so the container's background shows through the transparent
    // overlay.
    stack->setStackingMode(QStackedLayout::StackAll);
    QString background = Profile::instance()->stringValue(QStringLiteral("global.ui.loginBackground"));
    if (background.isEmpty()) {
        background = QStringLiteral("bkg/images/login-bg.png");
    }
    // The picture is a path inside the program's resources: the default becomes
    // ":/bkg/images/login-bg.png", and a profile value has to name a resource in the same way.
    container->setStyleSheet(
        QStringLiteral("QWidget {background-color: #ffffff;} #webPageContainer {background-image:url(':/%1');}")
            .arg(background));

    auto *overlay = new QWidget();
    overlay->setStyleSheet(QStringLiteral("background:transparent"));
    auto *layout = new QVBoxLayout(overlay);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    stack->insertWidget(0, overlay);
    placeHeaderBarOnLoadingView();
    showLoadingAnimation(overlay);

    connect(m_webView, &QWebView::loadProgress, this, &MainWindow::webViewLoadProgress, Qt::UniqueConnection);
    m_webView->hide();
}

void MainWindow::showLoadingAnimation(QWidget *overlay)
{
    auto *layout = qobject_cast<QVBoxLayout *>(overlay->layout());
    if (!layout) {
        return;
    }
    // The fixed gap sets the animation's height below the header bar, and the stretch after the
    // label takes the space left, so a taller window does not move it.
    layout->addSpacing(400);
    auto *label = new QLabel(overlay);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch();
    // The label owns the movie: a page that ends the program before its load
    // finishes never reaches the movie's own deleteLater.
    m_loadingMovie = new QMovie(QStringLiteral(":/gif/images/loading.gif"), QByteArray(), label);
    // The speed is a percentage: half as fast again as the file says.
    m_loadingMovie->setSpeed(150);
    label->setMovie(m_loadingMovie);
    m_loadingMovie->start();
    label->adjustSize();
    label->show();
}

// Does the first load of page 0: creates the bridge, picks the address, puts up the loading view
// and starts loading. The existing bridge marks the work as done, so a later call returns at once.
void MainWindow::setupWebPage(const QString &urlKey)
{
    qDebug().noquote() << "MainWindow::setupWebPage:" + urlKey;
    if (m_bridge) {
        qDebug() << "MainWindow::setupWebPage:already create adapter,just return";
        return;
    }
    if (urlKey == BridgePageKey && webDebug()) {
        createDebugBridgePage();
    } else {
        createWebAdapter();
    }
    ClientContext *ctx = ClientContext::instance();
    QString url = HostUrlCenter::instance()->mainLineUrl(urlKey);
    // The bridge page replaces the main line's address if it was started from the web or a user is
    // set; in the remaining case the address from HostUrlCenter stays.
    if (urlKey == BridgePageKey && ctx) {
        if (ctx->configParam(QStringLiteral("startMode")) == QLatin1String("web")) {
            url = makeStartPageUrlForWeb();
        } else if (ctx->currentUser()) {
            url = ctx->startPageUrl();
        } else {
            qDebug() << "--not web mode and user is not set";
        }
    }
    if (url.isEmpty()) {
        qDebug() << "MainWindow:--load web page:url is null";
        return;
    }
    qDebug().noquote() << "startPageUrl:--load web page:" + url;
    // Kept for reloadStartPage(), which does nothing while it is empty.
    m_pageUrl = url;
    // The view is hidden and the animation started before the load, so that the end of the load
    // finds a movie to stop and a view to show.
    setupLoadingView();
    loadWebPage(url);
}

void MainWindow::createWebAdapter()
{
    createBridgeOn(m_webView);
}

// Puts the bridge on a small window of its own instead of the main web view. The window has no
// parent, so the member owns it, and it is created once.
void MainWindow::createDebugBridgePage()
{
    qDebug() << "MainWindow::createDebugBridgePage:debug mode";
    if (!m_debugBridgeView) {
        m_debugBridgeView = std::make_unique<QWebView>();
        m_debugBridgeView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_debugBridgeView->setFixedSize(200, 200);
        m_debugBridgeView->move(0, 0);
        m_debugBridgeView->show();
    }
    createBridgeOn(m_debugBridgeView.get());
}

// Ties one view to the main window through a new bridge; assigning it destroys any earlier one
// along with its connections. Both load results are connected because each has to reach
// postWebViewLoaded(), or the view would stay hidden behind the animation.
void MainWindow::createBridgeOn(QWebView *view)
{
    m_bridge = std::make_unique<ClientWebAdapter>(view, QStringLiteral("webAdapter"));
    m_bridge->setShowCloseButton(false);
    m_bridge->setShowRetryButton(true);
    ClientWebAdapter *bridge = m_bridge.get();
    connect(bridge, &ClientWebAdapter::signal_joinClassRoom, this,
            [this](const ClassEntry *classEntry) { joinClassRoom(classEntry); });
    connect(bridge, &ClientWebAdapter::signal_logout, this, &MainWindow::currentUserChanged);
    connect(bridge, &ClientWebAdapter::signal_exitApp, this, &MainWindow::exitApp);
    connect(bridge, &WebAdapter::signal_loadFailed, this, &MainWindow::webAdapterLoadFailed);
    connect(bridge, &WebAdapter::signal_loadFinished, this, &MainWindow::webViewLoadFinished);
    connect(bridge, &WebAdapter::signal_enableModal, this, &MainWindow::onWebViewEnableModal);
    connect(bridge, &WebAdapter::signal_retry, this, &MainWindow::reloadStartPage);
}

// Adds the current class and the user's signature to the start page's address as query items.
// Without a class the plain address is returned.
QString MainWindow::makeStartPageUrlForWeb() const
{
    ClientContext *ctx = ClientContext::instance();
    const ClassEntry *entry = ctx ? ctx->currentClass() : nullptr;
    QString url = HostUrlCenter::instance()->url(StartPageKey);
    if (!entry) {
        return url;
    }
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Every value is encoded: a title with "&" or "#" must not add or cut keys.
    const auto item = [](const char *name, const QString &value) -> QString {
        return QLatin1Char('&') + QLatin1String(name) + QLatin1Char('=') + utility::percentEncode(value);
    };
    // Only the first item has to choose its separator: "?" for an address without a query, "&" for
    // one that has it. After it there is always a query, so the other items simply start with "&".
    // A title "A&B" travels as "A%26B".
    url += (url.contains(QLatin1Char('?')) ? QStringLiteral("&app=") : QStringLiteral("?app=")) +
           utility::percentEncode(ctx->appId());
    url += item("usign", ctx->usign()) + item("classid", entry->lessonId()) +
           item("section", QString::number(entry->section())) + item("title", entry->title()) +
           item("type", entry->type()) + item("startTime", entry->startTime().toString(format)) +
           item("endTime", entry->endTime().toString(format)) + item("status", QString::number(entry->status()));
    qDebug().noquote() << "startPageUrl:MainWindow::makeStartPageUrlForWeb:" + url;
    return url;
}

// Starts a load through the bridge, which must exist by now, and blocks input to the view
// meanwhile. An empty address means loading the present page again.
void MainWindow::loadWebPage(const QString &url)
{
    // A running guard is not restarted: a retry 4 seconds into a load gets its input back after
    // the 6 seconds left, not after another 10.
    if (!m_loadTimer->isActive()) {
        m_loadTimer->start(LoadGuardMs);
    }
    m_webView->setEnabled(false);
    if (!url.isEmpty()) {
        m_bridge->loadUrl(url);
    } else {
        m_bridge->reload();
    }
}

// Retries on another line: the old line's address inside m_pageUrl is exchanged for the new one,
// and the rest of it, such as the query with the class, stays as it was.
void MainWindow::reloadStartPage()
{
    qDebug() << "MainWindow::reloadStartPage";
    if (m_pageUrl.isEmpty()) {
        return;
    }
    HostUrlCenter *lines = HostUrlCenter::instance();
    const QString oldLine = lines->url(StartPageKey);
    lines->changeLine(StartPageKey);
    const QString newLine = lines->url(StartPageKey);
    // Replacing an empty string would insert the new line between all characters of the address.
    if (!oldLine.isEmpty()) {
        m_pageUrl.replace(oldLine, newLine);
    }
    qDebug().noquote() << "s--reload url:" + m_pageUrl;
    loadWebPage(m_pageUrl);
}

// Loads the page for the current class, also when no start page was set up before. The loading
// view is built only together with the bridge, since a second call would stack another overlay.
void MainWindow::reloadStartPageForWeb()
{
    const bool created = !m_bridge;
    if (created) {
        createWebAdapter();
    }
    const QString url = makeStartPageUrlForWeb();
    if (url.isEmpty()) {
        return;
    }
    if (created) {
        setupLoadingView();
    }
    m_pageUrl = url;
    loadWebPage(url);
}

void MainWindow::webViewLoadFinished()
{
    qDebug() << "MainWindow::webViewLoadFinished";
    postWebViewLoaded();
    const QString url = m_bridge->currentUrl();
    // A load can end as finished and still show nothing; an empty or blank address is therefore
    // handed back to the bridge as a failed load.
    if (url.isEmpty() || url.contains(QLatin1String("about:blank"))) {
        qDebug().noquote() << "--webload failed, with null url " + url;
        m_bridge->slotLoadFinished(false);
    }
    // The delayed step is scheduled after a blank page too, not just after a good one.
    QTimer::singleShot(100, this, &MainWindow::delayInitChannelLocalPage);
}

void MainWindow::webAdapterLoadFailed()
{
    qDebug() << "MainWindow::webAdapterLoadFailed";
    postWebViewLoaded();
}

// Shared end of good and failed loads: stops the guard, gives the view its input back and, the
// first time, swaps the loading view for the page.
void MainWindow::postWebViewLoaded()
{
    emit signal_pageLoadEnded();
    m_loadTimer->stop();
    m_webView->setEnabled(true);
    // The movie pointer doubles as the mark that the loading view is still up. It is cleared here,
    // so later loads, or a second report for the same one, leave the header bar and the view
    // alone.
    if (m_loadingMovie) {
        placeHeaderBarOnWebView();
        m_webView->show();
        m_loadingMovie->stop();
        m_loadingMovie->deleteLater();
        m_loadingMovie = nullptr;
    }
    QWebFrame *frame = m_webView->page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
}

// Does nothing, but setupLoadingView() connects the view's progress signal to it.
void MainWindow::webViewLoadProgress(int) {}

void MainWindow::onWebViewEnableModal(bool enable)
{
    ClassRoomPage *page = classRoomPage();
    // The page may ask for this when there is no classroom page or no frame in it; the request is
    // then dropped.
    if (ExploreFrame *frame = page ? page->exploreFrame() : nullptr) {
        frame->enableWebViewModal(enable);
    }
}

void MainWindow::showWebview()
{
    // Shown explicitly because setupLoadingView() hides the view, and switching the stack to page
    // 0 would not undo that. showNormal() then also brings back a minimized window and ends full
    // screen.
    m_webView->show();
    m_stackedWidget->setCurrentIndex(0);
    showNormal();
}
