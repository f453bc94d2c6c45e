/*
 * Runs the client's frameless main window: it chooses the first page, keeps a background window
 * and a video layer window aligned with itself, and directs leaving a class, updating and exiting.
 * Geometry flows one way, from this window's resize and move events to the two companions, and
 * m_fullScreen decides the insets, the rounded mask and which state changes are accepted. Requests
 * also arrive through the window bus, the NotificationCenter and timers. A close goes through
 * forceClose(), which exits directly outside a class and otherwise asks and raises the leave
 * signal. Dialogs run nested event loops, so the state is read again after each one.
 */
#include "app/mainwindow.h"
#include "app/pagevisibility.h"

#include "app/checkupdatedialog.h"
#include "app/clientwebadapter.h"
#include "app/singleapplication.h"
#include "app/updatecheck.h"
#include "business/businessservice.h"
#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "foundation/clock.h"
#include "foundation/cpurate.h"
#include "foundation/fileutils.h"
#include "foundation/machineid.h"
#include "foundation/secretmask.h"
#include "foundation/systemhelpers.h"
#include "im/msgchannelmanager.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/plugincontext.h"
#include "model/user.h"
#include "platform/os/elevatedrun.h"
#include "platform/os/resizefill.h"
#include "platform/os/windowbus.h"
#include "preview/screenmask.h"
#include "preview/videolayerwindow.h"
#include "recording/recorders/recordadapter.h"
#include "report/avqualityreporter.h"
#include "report/reportcatalogue.h"
#include "report/reportmanager.h"
#include "widgets/confirmdialog.h"
#include "widgets/dragheaderbar.h"
#include "widgets/ninepatch.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

namespace {

// The update record comes from the page: its download address reaches the
// browser only when it is a web address.
void openDownloadPage(const QString &address)
{
    // A refused address leaves only this log line, and the caller carries on as if the page had
    // opened. The text is cut to 256 characters first, which bounds what a page's record can put
    // into the log.
    if (!openWebAddress(address)) {
        qWarning().noquote() << "MainWindow::checkUpdate: download address refused:" +
                                    utility::maskSecrets(address.left(256));
    }
}

// Set when an update notice was shown in this run; never cleared.
bool g_updateNoticeShown = false;

const int kMinimumScreenWidth = 1080;
const int kMinimumScreenHeight = 640;
const int kNormalInset = 10;
const int kBackgroundMargin = 4;
// Twenty minutes, applied in both directions by oncheckLocalTime().
const qint64 kLocalTimeToleranceSeconds = 1200;
// One day: the shortest time between two optional update notices, kept across runs through the
// stored local data.
const qint64 kUpdateNoticeIntervalSeconds = 86400;
// Used by checkDiskSpace() when the configured limit is missing, not a number or zero.
const int kDefaultDiskWarningLimitMB = 2048;

// Leave reasons the main window raises.
const eLeaveFrom kLeaveAfterDiskWarning = eLeaveFrom(0);
// Sent both for a confirmed close of the window and when exitApp() is called during a class.
const eLeaveFrom kLeaveForExit = eLeaveFrom(8);
const eLeaveFrom kLeaveForSmallScreen = eLeaveFrom(13);

QString uiText(const QString &key)
{
    return UiResourceManager::instance()->getString(key);
}

// A screen that just meets both limits passes: 1080 x 640 is accepted, 1079 x 640 is not. An
// unknown screen is given as 0 x 0 and counts as too small.
bool isScreenTooSmall(int width, int height)
{
    return width < kMinimumScreenWidth || height < kMinimumScreenHeight;
}

// The windows' restore command: takes a window out of the minimized state.
void restoreWindow(QWidget *window)
{
    // Only the minimized bit is dropped, so a window that was maximized before comes back
    // maximized. Null pointers and windows that are not minimized are left alone.
    if (window && window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    }
}

} // namespace

// The order matters: the form's widgets are needed by all that follows, the notification slots are
// connected before the server time is requested, and the first page is chosen only once the web
// view has been set up.
MainWindow::MainWindow(QWidget *videoLayerWindow)
    : MainWindowBase(videoLayerWindow)
{
    setInstance(this);

    buildForm();
    m_webView->setAcceptDrops(false);
    setWindowTitle(uiText(QStringLiteral("maintitle")));
    setAttribute(Qt::WA_TranslucentBackground);
    // Replaces the whole set of window flags. Without a system frame there is no title bar to
    // drag, so the mouse handlers below move the window themselves.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);

    m_headerBar = new DragHeaderBar(this);
    m_headerBar->setStyleSheet(QStringLiteral("background:transparent"));
    // The layout sits on the web view itself, so the header bar lies over the top of the page
    // instead of taking space from it; the stretch keeps it at the top.
    auto *webViewLayout = new QVBoxLayout(m_webView);
    webViewLayout->setContentsMargins(0, 0, 0, 0);
    webViewLayout->setSpacing(0);
    webViewLayout->addWidget(m_headerBar);
    webViewLayout->addStretch();
    setupWebView();

    centralWidget()->setAttribute(Qt::WA_TranslucentBackground);
    centralWidget()->setStyleSheet(QStringLiteral("background-color:transparent"));
    m_nativePage->setAttribute(Qt::WA_TranslucentBackground);

    m_videoLayerWindow = videoLayerWindow;
    // The background window is not passed in but found as the video layer's parent. Without a
    // video layer both pointers are null, and each use of them checks for that.
    m_backgroundWindow = videoLayerWindow ? videoLayerWindow->parentWidget() : nullptr;

    // resizeEvent() uses the mask without a null check, so it must exist before the window is
    // shown and gets its first resize event.
    m_screenMask = new ScreenMask(this);
    m_screenMask->hide();

    m_channelPageView = new QWebView(this);
    m_channelPageView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_channelPageView->setFixedSize(300, 100);
    m_channelPageView->move(100, 100);
    m_channelPageView->hide();
    // The channel manager works with this hidden view; its local page is loaded later, by
    // delayInitChannelLocalPage().
    MsgChannelManager::instance()->attachView(m_channelPageView);

    // Other programs (the updater) reach this window on the window bus.
    m_endpoint = std::make_unique<platform::os::WindowEndpoint>(QStringLiteral("MainWindow"), windowTitle());
    connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_message, this, &MainWindow::onBusMessage);
    connect(m_endpoint.get(), &platform::os::WindowEndpoint::signal_copyData, this, &MainWindow::onCopyData);

    // The desktop's "application activated" is this platform's WM_ACTIVATEAPP.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) {
            emit signal_windowStateChanged(windowState());
        }
    });

    NotificationCenter *hub = NotificationCenter::instance();
    // These connections go by text: the signal and slot signatures must match exactly, parameter
    // types included, and a mismatch shows up only as a warning at run time.
    connect(hub, SIGNAL(signal_fetchservertime_success(QDateTime)), this, SLOT(oncheckLocalTime(QDateTime)));
    connect(hub, SIGNAL(signal_setUpdateInfo(QString)), this, SLOT(OnSetUpdateInfo(QString)));

    auto *nativeLayout = new QVBoxLayout(m_nativePage);
    nativeLayout->setSpacing(0);
    nativeLayout->setContentsMargins(0, 0, 0, 0);

    // The start page, or the bridge page of the class the web started.
    const QString startMode = currentContextConfig(QStringLiteral("startMode"));
    // Index 0 of the stack is the web page and 1 the native page, in the order buildForm() adds
    // them. Any start mode other than these two shows the native page and loads nothing into the
    // web view here.
    if (startMode == QLatin1String("isolated") || startMode == QLatin1String("web")) {
        // With user and class known the bridge page is loaded, yet the native page is the one
        // shown, and the plugin context is told to exit on leaving the class. Otherwise the start
        // page is both loaded and shown.
        if (currentContextUser() && currentContextClass()) {
            setupWebPage(QStringLiteral("bridgePageUrl"));
            m_stackedWidget->setCurrentIndex(1);
            qInfo() << "MainWindow::direct start from web";
            if (PluginContext *plugin = ClientContext::instance()->pluginContext()) {
                plugin->setExitOnLeave(1);
            }
        } else {
            setupWebPage(QStringLiteral("startPageUrl"));
            m_stackedWidget->setCurrentIndex(0);
        }
    } else {
        m_stackedWidget->setCurrentIndex(1);
    }

    centerOnScreen(this);

    installEventFilter(this);
    if (m_backgroundWindow) {
        m_backgroundWindow->installEventFilter(this);
    }
    if (m_videoLayerWindow) {
        m_videoLayerWindow->installEventFilter(this);
    }

    connectJoinAndLeave();

    // A window shortcut, so it fires wherever the keyboard focus is inside this window.
    // DeleteKey() only passes it on as a notification.
    auto *deleteShortcut = new QShortcut(QKeySequence(tr("Delete")), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(deleteShortcut, SIGNAL(activated()), this, SLOT(DeleteKey()));

    // Both timers run every 30 seconds and end in timerEvent(), which tells them apart by these
    // ids. Coarse timers may drift by a few percent, which is enough for resending and sampling.
    m_reportTimerId = startTimer(30000, Qt::CoarseTimer);
    m_qualityTimerId = startTimer(30000, Qt::CoarseTimer);

    if (ClientContext *context = ClientContext::instance(); context && context->businessService()) {
        context->businessService()->getServerTime();
    }
}

MainWindow::~MainWindow()
{
    qInfo() << "MainWindow::destroy";
    // Clears the registration only if it is still this window's; exitApp() may have cleared it
    // already.
    if (MainWindowBase::instance() == this) {
        setInstance(nullptr);
    }
    if (m_reportTimerId) {
        killTimer(m_reportTimerId);
    }
    if (m_qualityTimerId) {
        killTimer(m_qualityTimerId);
    }
    // Waiters still listed are deleted without their signal, so whoever waits on a modal dialog is
    // not called back during destruction.
    qDeleteAll(m_modalWaiters);
    // The web view is deleted as a child after this window has stopped being
    // a MainWindow, and its page still reports progress while it goes.
    if (m_webView) {
        QObject::disconnect(m_webView, nullptr, this, nullptr);
    }
}

// Builds the widget tree by hand: a central widget holding a stack, with the web page at index 0
// and the native page at index 1. The constructor and showMainWindow() use these indexes as
// numbers, so the order of adding must not change.
void MainWindow::buildForm()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowModality(Qt::NonModal);
    resize(1080, 650);
    setMinimumSize(1080, 650);
    // 16777215 is Qt's largest widget size and means no upper limit.
    setMaximumSize(16777215, 16777215);

    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setMinimumSize(1080, 650);
    central->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *outer = new QVBoxLayout(central);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *inner = new QVBoxLayout();
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(0);
    outer->addLayout(inner);

    m_stackedWidget = new QStackedWidget(central);
    m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    m_stackedWidget->setLineWidth(0);
    m_stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Created without a parent, because addWidget() below hands it to the stacked widget, which
    // then owns it. The native page is treated the same way.
    auto *webPage = new QWidget();
    webPage->setObjectName(QStringLiteral("webPageContainer"));
    webPage->setContextMenuPolicy(Qt::NoContextMenu);
    auto *webLayout = new QStackedLayout(webPage);
    webLayout->setObjectName(QStringLiteral("mainViewStackedLayout"));
    webLayout->setSpacing(0);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebView(webPage);
    GuardedWebPage::guard(m_webView);
    m_webView->setObjectName(QStringLiteral("webView"));
    m_webView->setContextMenuPolicy(Qt::NoContextMenu);
    new PageVisibility(m_webView);
    // No blank page first: the view's first load is the page it shows, and
    // a start that shows no page here (the class entry) loads none.
    webLayout->addWidget(m_webView);
    m_stackedWidget->addWidget(webPage);
    m_nativePage = new QWidget();
    m_nativePage->setObjectName(QStringLiteral("nativePage"));
    m_stackedWidget->addWidget(m_nativePage);
    inner->addWidget(m_stackedWidget);
    setCentralWidget(central);
    // Looks for slots named after child objects, so it has to run after the children exist and
    // have their object names.
    QMetaObject::connectSlotsByName(this);
}

// The cast is unchecked and relies on the constructor having registered a MainWindow. Before that
// and after exitApp() has cleared the registration the result is null.
MainWindow *MainWindow::instance()
{
    return static_cast<MainWindow *>(MainWindowBase::instance());
}

ClassRoomPage *MainWindow::classRoomPage() const
{
    return m_classRoomPage;
}

// Null until there is a classroom page, so callers have to check; exploreFrame() follows the same
// rule.
ClassBoardView *MainWindow::classBoardView() const
{
    ClassRoomPage *page = classRoomPage();
    return page ? page->classBoard() : nullptr;
}

QWidget *MainWindow::exploreFrame() const
{
    ClassRoomPage *page = classRoomPage();
    return page ? page->exploreFrame() : nullptr;
}

// This is the handle of the window bus endpoint, not of the toolkit's window. It is what the
// updater receives as --masterhwnd; 0 means there is no endpoint.
quintptr MainWindow::nativeHandle() const
{
    return m_endpoint ? m_endpoint->handle() : 0;
}

void MainWindow::placeWindows()
{
    // The constructor centred the window on the whole screen; a panel may
    // take part of it, so the window is moved only as far as it must to lie
    // in the usable area, where it fits.
    if (const QScreen *shownOn = screen()) {
        const QRect usable = shownOn->availableGeometry();
        QRect placed = geometry();
        if (!usable.contains(placed)) {
            // With a usable width of 1920 from 0 and a window 1080 wide, the largest left edge is
            // 1919 - 1080 + 1 = 840, so a window at 900 moves to 840. If the window is wider than
            // the area the inner qMax makes both bounds equal, and its left edge is put at the
            // area's left.
            placed.moveLeft(
                qBound(usable.left(), placed.left(), qMax(usable.left(), usable.right() - placed.width() + 1)));
            // The same for the vertical place: with usable rows 40 to 1079 and a height of 650 the
            // top may lie between 40 and 430, so a window at 20 moves down to 40.
            placed.moveTop(
                qBound(usable.top(), placed.top(), qMax(usable.top(), usable.bottom() - placed.height() + 1)));
            move(placed.topLeft());
        }
    }
    syncVideoLayerGeometry();
    syncBackgroundGeometry();
}

void MainWindow::showMainWindow()
{
    show();
    updateWindowMask();
    // The full screen size is stored, not the usable area, because onMonitorDisplayChange()
    // compares later sizes with it.
    const QScreen *shownOn = screen();
    const QRect geometry = shownOn ? shownOn->geometry() : QRect();
    m_screenWidth = geometry.width();
    m_screenHeight = geometry.height();
    if (isScreenTooSmall(m_screenWidth, m_screenHeight)) {
        qInfo() << "MainWindow::displayResolutionNotMatch:exitApp";
        // The tip and the exit run 50 ms later from the event loop, after this call has returned.
        // A screen that is too small neither announces the window as loaded nor enters a class.
        QTimer::singleShot(50, this, &MainWindow::slot_onDisplayResolutionNotMatchExit);
        return;
    }
    emit signal_loaded();
    // A class given at start-up (console options, the test start, a web
    // link) is entered at once; the start page never gets to ask for it.
    if (m_stackedWidget->currentIndex() == 1 && currentContextClass()) {
        joinClassRoom(currentContextClass(), false);
    }
}

void MainWindow::slot_onDisplayResolutionNotMatchExit()
{
    popTipDialogWithKey(QStringLiteral("displayResolutionNotMatch"));
    exitApp();
}

// m_roundedMaskSize records the size the present mask was cut for. An invalid QSize means there is
// none; it equals no real size, so the next call outside full screen cuts a new mask.
void MainWindow::updateWindowMask()
{
    if (m_fullScreen) {
        // No shape at all rather than one of the window's present size: the
        // window manager resizes the window when it will, and a shape of the
        // size before it would cut the resized window down to the old size
        // until the toolkit hears of the new one.
        m_roundedMaskSize = QSize();
        clearMask();
        return;
    }
    // Rendering the frame and cutting the mask from it is costly; a show or
    // resize that keeps the size keeps the mask.
    if (m_roundedMaskSize == size()) {
        return;
    }
    // Recorded before the attempt, so a picture that fails is not tried again at the same size.
    m_roundedMaskSize = size();
    QImage image(QStringLiteral(":/bkg/images/round_corner_background.9.png"));
    try {
        NinePatch patch(&image);
        patch.setImageSize(width(), height());
        // Only the corners' clear pixels are cut away; the shape is found
        // from the pieces, without rendering the window-sized image.
        setMask(patch.opaqueRegion());
    } catch (NinePatchException *error) {
        // The exception is thrown as a pointer, so it must be deleted here. setMask() was not
        // reached, and the window keeps the shape it had.
        qDebug() << "MainWindow::updateWindowMask:" << error->what();
        delete error;
    }
}

// Full screen here means maximized over the screen's available area, not Qt's full-screen state.
// It clears the mask, prepares the windows' fill and only then asks for the new size.
void MainWindow::showFullScreen()
{
    qInfo() << "MainWindow::showFullScreen";
    // Set before any size request, because the events that follow read it: changeEvent() would
    // undo the maximizing if the flag were still false.
    m_fullScreen = true;
    ToastTipManager::instance()->setHostHidden(false);
    if (isMinimized()) {
        // A minimized window is brought back first together with its companions; half a second
        // later delayResizeWindow() places the video canvases again.
        restoreWindows();
        QTimer::singleShot(500, this, &MainWindow::delayResizeWindow);
    }
    const QScreen *shownOn = screen();
    const QRect full = shownOn ? shownOn->availableGeometry() : QRect();
    const auto toFullScreen = [this, full] {
        showMaximized();
        // A desktop without a window manager does not maximize by itself.
        if (full.isValid() && geometry() != full) {
            setGeometry(full);
        }
    };
    // The start page's rounded shape goes before the size request does.
    updateWindowMask();
    // The fill is prepared only when a visible window is really about to change size; with equal
    // geometry no resize would follow.
    if (isVisible() && !isMinimized() && full.isValid() && geometry() != full) {
        fillWindowsOnResize();
    }
    toFullScreen();
    // 1080 x 650 is the size set in buildForm(), so still having it means that the request has not
    // taken effect. This is only logged.
    if (size() == QSize(1080, 650)) {
        qInfo() << "-- fullscreen failed due to display change";
    }
}

// Hides the base class's function of the same name to keep m_fullScreen and the mask in step. The
// flag is cleared first, so that events raised by the change already see the normal mode.
void MainWindow::showNormal()
{
    qInfo() << "MainWindow::showNormal";
    m_fullScreen = false;
    if (isVisible() && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        fillWindowsOnResize();
    }
    QWidget::showNormal();
    // The new size may not have arrived yet. resizeEvent() calls this again, and the mask is cut
    // anew if the size differs.
    updateWindowMask();
}

void MainWindow::fillWindowsOnResize()
{
    // Each window as it is now: the toolkit may have made a new native
    // window since the last change of size.
    for (QWidget *window : {m_backgroundWindow.data(), m_videoLayerWindow.data(), static_cast<QWidget *>(this)}) {
        // internalWinId() only reports an existing native window, whereas winId() would create
        // one. Windows that have none yet, and missing companions, are skipped.
        if (window && window->internalWinId()) {
            platform::os::fillOnResize(window->internalWinId(), m_resizeFill);
        }
    }
}

// Goes from back to front, so the main window is the last one shown.
void MainWindow::restoreWindows()
{
    restoreWindow(m_backgroundWindow);
    restoreWindow(m_videoLayerWindow);
    restoreWindow(this);
}

// Ends in full screen whatever mode the window had before it was minimized.
void MainWindow::restore()
{
    qInfo() << "MainWindow::restore";
    restoreWindows();
    showFullScreen();
}

// The companions are minimized with the main window, since they are separate top-level windows.
// Toasts are hidden too; showFullScreen() and a maximized state change allow them again.
void MainWindow::minimize()
{
    qInfo() << "mainwindow minimize";
    ToastTipManager::instance()->setHostHidden(true);
    showMinimized();
    if (m_videoLayerWindow) {
        m_videoLayerWindow->showMinimized();
    }
    if (m_backgroundWindow) {
        m_backgroundWindow->showMinimized();
    }
}

void MainWindow::delayResizeWindow()
{
    // This runs from a timer, so by now the class may have ended or the video layer may have been
    // closed by exitApp().
    if (!currentContextClass() || !m_videoLayerWindow) {
        return;
    }
    if (m_fullScreen) {
        restoreWindow(m_videoLayerWindow);
    }
    if (auto *layer = qobject_cast<VideoLayerWindow *>(m_videoLayerWindow)) {
        layer->repositionVideoCanvases();
    }
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) {
        return;
    }
    qInfo() << "MainWindow state:" << windowState();
    // An exact comparison: a maximized window that is also minimized carries both bits and does
    // not match, so toasts stay hidden for it.
    if (windowState() == Qt::WindowMaximized) {
        ToastTipManager::instance()->setHostHidden(false);
        if (!m_fullScreen) {
            // A maximize the window did not ask for is undone.
            showNormal();
            return;
        }
    }
    emit signal_windowStateChanged(windowState());
}

void MainWindow::onBusMessage(uint message, quint64 wParam, qint64)
{
    // The low 16 bits carry the activation state, and 1 means activated; 0x10001 also passes,
    // since the upper bits are masked off.
    if (message == platform::os::wm::ActivateApp && (wParam & 0xFFFF) == 1) {
        emit signal_windowStateChanged(windowState());
    } else if (message == platform::os::wm::SysCommand) {
        // The system uses the low four bits of a system command for itself, so they are cleared
        // before comparing: 0xF022 becomes 0xF020, which is 61472.
        const quint64 command = wParam & 0xFFF0;
        if (command == 61472) { // SC_MINIMIZE
            minimize();
        } else if (command == 61728 && !m_fullScreen) { // SC_RESTORE, passed only outside full screen
            restoreWindows();
        } else if (command == 61488 && m_fullScreen) { // SC_MAXIMIZE, passed only in full screen
            showFullScreen();
        }
    } else if (message == platform::os::wm::Close) {
        // Takes the same way as a close by the user, through closeEvent() and its question during
        // a class.
        close();
    }
}

void MainWindow::onCopyData(quint64, quint64 dwData, const QByteArray &data)
{
    // Only data tagged 0 is taken as update information; everything else on this channel is
    // ignored.
    if (dwData != 0) {
        return;
    }
    m_updateInfoText = QString::fromUtf8(data);
    qInfo().noquote() << "MainWindow:nativeEvent recived updateInfo " + m_updateInfoText;
    // Posted to the event loop, so the message handler returns before the modal dialog starts its
    // own loop. The text waits in the member, and a further message arriving before then replaces
    // it.
    QTimer::singleShot(0, this, &MainWindow::showUpdateInfoDialog);
}

void MainWindow::syncVideoLayerGeometry()
{
    if (!m_videoLayerWindow) {
        return;
    }
    // Placed and sized in one step: a resize and then a move would show the
    // window at its new size in its old place first.
    const int inset = m_fullScreen ? 0 : kNormalInset;
    // A normal window of 1080 x 650 at (100, 50) puts the video layer at (110, 60) with 1060 x
    // 630. In full screen the inset is 0 and both cover the same area.
    m_videoLayerWindow->setGeometry(
        QRect(mapToGlobal(QPoint(inset, inset)), QSize(width() - 2 * inset, height() - 2 * inset)));
}

void MainWindow::syncBackgroundGeometry()
{
    if (!m_backgroundWindow) {
        return;
    }
    // Reaches beyond the main window on each side: 1080 x 650 at (100, 50) gives 1088 x 658 at
    // (96, 46). Unlike the video layer's inset, the margin is the same in full screen.
    m_backgroundWindow->setGeometry(QRect(mapToGlobal(QPoint(-kBackgroundMargin, -kBackgroundMargin)),
                                          QSize(width() + 2 * kBackgroundMargin, height() + 2 * kBackgroundMargin)));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    qInfo().nospace() << "MainWindow::resizeEvent: width=" << width() << " height=" << height();
    // The base class lays out the contents first; the companions and the mask are then fitted to
    // the final size.
    QMainWindow::resizeEvent(event);
    syncVideoLayerGeometry();
    syncBackgroundGeometry();
    updateWindowMask();
    if (m_classRoomPage && m_classRoomPage->isVisible()) {
        if (m_fullScreen) {
            m_classRoomPage->showFullScreen();
        } else if (ClassBoard *board = m_classRoomPage->classBoard()) {
            board->showFullscreen();
        }
    }
    if (m_videoLayerWindow) {
        if (m_fullScreen) {
            restoreWindow(m_videoLayerWindow);
        }
        // The companion arrives as a plain QWidget, so another kind of widget is tolerated and
        // only the canvas placement is skipped. The placement follows the geometry sync above,
        // since the canvases lie in that window.
        if (auto *layer = qobject_cast<VideoLayerWindow *>(m_videoLayerWindow)) {
            layer->repositionVideoCanvases();
        }
    }
    // The mask is a child of this window, so it covers it from its origin.
    m_screenMask->setGeometry(rect());
}

void MainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    syncVideoLayerGeometry();
    syncBackgroundGeometry();
    // Listeners hear of a move only in full screen; in normal mode just the companions follow.
    if (m_fullScreen) {
        emit signal_windowMoved();
    }
}

void MainWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The press point inside the window. While dragging, the window is kept at cursor minus
        // this offset: a press at (20, 10) and a cursor at (500, 300) put it at (480, 290).
        m_dragOffset = event->pos();
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent *event)
{
    // A full screen window cannot be dragged. The move also raises moveEvent(), which brings the
    // background window along.
    if (m_dragging && !m_fullScreen) {
        move(event->globalPos() - m_dragOffset);
        syncVideoLayerGeometry();
    }
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    emit signal_mouseReleased();
    QMainWindow::mouseReleaseEvent(event);
}

// The base handler is not called, so a key press that reaches this window is only logged and
// counts as handled.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    qInfo() << "MainWindow::keyPressEvent" << event->key();
    if (event->key() == Qt::Key_F4) {
        qInfo() << "MainWindow::keyPressEvent: F4";
    }
}

void MainWindow::focusInEvent(QFocusEvent *event)
{
    qInfo() << "MainWindow::focusInEvent";
    QMainWindow::focusInEvent(event);
}

void MainWindow::focusOutEvent(QFocusEvent *event)
{
    qInfo() << "MainWindow::focusOutEvent";
    QMainWindow::focusOutEvent(event);
}

// Receives the events of this window and of both companions, as the constructor installed it on
// all three. The base version returns false, so each event goes on to its target.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_reportTimerId) {
        ReportManager::instance()->resendFailedMessages();
    } else if (event->timerId() == m_qualityTimerId) {
        AVQualityReporter::instance()->onTimer();
    } else {
        QMainWindow::timerEvent(event);
    }
}

void MainWindow::onMonitorDisplayChange(int width, int height)
{
    // The second test looks at the stored size, not the new one: once the screen was too small the
    // exit is already scheduled, and later changes are ignored.
    if ((width == m_screenWidth && height == m_screenHeight) || isScreenTooSmall(m_screenWidth, m_screenHeight)) {
        return;
    }
    m_screenWidth = width;
    m_screenHeight = height;
    if (isScreenTooSmall(width, height)) {
        const User *user = currentContextUser();
        // During a class the leave signal is raised before the exit is scheduled, so the class
        // hears the reason first. An assistant's client does not raise it here.
        if (m_inClassRoom && currentContextClass() && !(user && user->isAssistant())) {
            emit NotificationCenter::instance()->signal_leaveRoom(currentContextClass(), kLeaveForSmallScreen);
        }
        qInfo() << "MainWindow::onMonitorDisplayChange:exitApp";
        QTimer::singleShot(50, this, &MainWindow::slot_onDisplayResolutionNotMatchExit);
        return;
    }
    // Local recording is stopped and shut down before the others learn of the new screen size; the
    // VM recorder, when in use, is left running.
    if (!RecordAdapter::isVmRecorderInUse()) {
        RecordAdapter::instance()->stopRecord(true);
        RecordAdapter::instance()->uninitialize();
    }
    emit NotificationCenter::instance()->signal_displayChanged(width, height);
}

void MainWindow::onMonitorDPIChange(int dpi)
{
    emit NotificationCenter::instance()->signal_dpiChanged(dpi);
}

void MainWindow::maskScreen(bool show, const QString &message)
{
    qInfo().noquote().nospace() << "MainWindow::maskScreen: show=" << show << ",message=" << message;
    // Fitted again on each call, then raised above its sibling widgets when shown. The text is set
    // in both cases, so hiding with an empty message clears it.
    m_screenMask->setGeometry(rect());
    m_screenMask->setVisible(show);
    if (show) {
        m_screenMask->raise();
    }
    m_screenMask->setText(message);
}

void MainWindow::shareScreen()
{
    qInfo() << "MainWindow::shareScreen";
    m_screenSharing = true;
}

void MainWindow::unshareScreen()
{
    qInfo() << "MainWindow::unshareScreen";
    m_screenSharing = false;
}

void MainWindow::DeleteKey()
{
    emit NotificationCenter::instance()->signal_DeleteKeyClicked();
}

void MainWindow::oncheckLocalTime(QDateTime servertime)
{
    // Positive when the server is ahead. Local 12:00 against server 12:30 gives 1800 and shows the
    // tip, as does the reverse; a difference of exactly 1200 does not.
    const qint32 difference = qint32(Clock::current().currentDateTime().secsTo(servertime));
    if (qAbs(qint64(difference)) > kLocalTimeToleranceSeconds) {
        popTipDialogWithKey(QStringLiteral("localtimewrong"));
    }
}

void MainWindow::delayInitChannelLocalPage()
{
    if (m_channelPagePrepared) {
        return;
    }
    MsgChannelManager *channel = MsgChannelManager::instance();
    // If no view is attached yet the flag stays false, so a later call tries again; after one load
    // further calls do nothing.
    if (channel->isViewAttached()) {
        channel->loadLocalPage();
        m_channelPagePrepared = true;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    qInfo() << "MainWindow::closeEvent";
    // exitApp() sets the flag and then calls close() itself, which arrives here again; the test
    // lets that close through without a second question.
    if (!m_exitRequested) {
        forceClose(event, this);
    }
}

void MainWindow::forceClose(QCloseEvent *event, QObject *sender)
{
    qInfo() << "MainWindow::forceClose";
    // Outside a class there is nothing to leave: the program exits at once and the close event
    // stays accepted.
    if (!m_inClassRoom || !currentContextClass()) {
        exitApp();
        return;
    }
    if (sender) {
        // Marks the object the close came from. exitApp() reads this mark on the background window
        // to decide whether its close must be queued.
        sender->setProperty("closed", true);
    }
    if (event) {
        // The window stays open while the class is being left; closing it now would cut that
        // short.
        event->ignore();
    }
    const ClassController *controller = ClientContext::instance()->classController();
    // When leaving is already under way the question is skipped and the signal is raised directly.
    if (!controller || controller->roomState() != ClassController::Leaving) {
        // exec() runs a nested event loop in which the dialog can be deleted, hence the QPointer.
        // A dialog that is gone counts as not confirmed, and the window stays open.
        QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
        dialog->setText(uiText(QStringLiteral("closeboxhint")));
        dialog->exec();
        const bool confirmed = dialog && dialog->isOkClicked();
        if (dialog) {
            dialog->deleteLater();
        }
        if (!confirmed) {
            return;
        }
    }
    // Fetched again after the dialog, because the class may have ended while the question was
    // open.
    if (ClassEntry *entry = currentContextClass()) {
        emit NotificationCenter::instance()->signal_leaveRoom(entry, kLeaveForExit);
    }
}

void MainWindow::exitApp()
{
    qInfo() << "MainWindow::exitApp";
    // Set before anything else, so that each close event caused from here on passes closeEvent()
    // unasked.
    m_exitRequested = true;
    reportUserOperation(QStringLiteral("common"), QStringLiteral("46"), QStringLiteral("app_terminate"), ReportParams(),
                        QStringLiteral("hux_closed"), 0);
    // In a class this call only starts the leaving and returns; none of the closing steps below
    // run in it.
    if (m_inClassRoom) {
        leaveClassRoomByReason(kLeaveForExit);
        return;
    }
    // A start made while this one winds down must not hand over to it.
    SingleApplication::instance()->close();
    CpuRate::instance()->stop();
    if (m_screenMask->isVisible()) {
        m_screenMask->close();
    }
    close();
    // From here instance() returns null, so code still running while the companions close must be
    // ready for that.
    setInstance(nullptr);
    if (m_videoLayerWindow) {
        m_videoLayerWindow->close();
        m_videoLayerWindow = nullptr;
    }
    // The member is cleared before the window is closed, so code reached from that close finds no
    // background window and does not close it twice.
    if (QWidget *background = m_backgroundWindow) {
        m_backgroundWindow = nullptr;
        if (background->property("closed").toBool()) {
            // The close started there: it is posted the close, to take it
            // once the close under way has returned.
            QMetaObject::invokeMethod(background, "close", Qt::QueuedConnection);
        } else {
            background->close();
        }
    }
    // A parentless window left open (a tip, a dialog) must not keep the
    // program running.
    QCoreApplication::quit();
}

// Modal dialogs.

void MainWindow::setModalDialog(QWidget *dialog)
{
    m_modalDialog = dialog;
    // A dialog is only recorded. Null reports that it has closed, and this is what releases
    // everyone waiting.
    if (dialog) {
        return;
    }
    // The list is copied and emptied before the signals go out, because a slot may ask for a new
    // waiter and change the member list during the loop.
    const QList<ModalDialogSignal *> waiters = m_modalWaiters;
    m_modalWaiters.clear();
    for (ModalDialogSignal *waiter : waiters) {
        emit waiter->signal_modalClosed();
        // Deleted later and not at once, since the object may still be in use as the sender when
        // its slots return.
        waiter->deleteLater();
    }
}

// Null means that no modal dialog is open and the caller need not wait. Otherwise the caller
// connects to signal_modalClosed; the window keeps the object and deletes it, so the caller must
// not.
ModalDialogSignal *MainWindow::createModalDialogSignal()
{
    if (!m_modalDialog) {
        return nullptr;
    }
    auto *waiter = new ModalDialogSignal();
    m_modalWaiters.append(waiter);
    return waiter;
}

void MainWindow::closeModalDialog()
{
    if (!m_modalDialog) {
        return;
    }
    QWidget *dialog = m_modalDialog;
    // Cleared before close(), so that a nested call finds no dialog. The waiters are not released
    // here but by setModalDialog(nullptr).
    m_modalDialog = nullptr;
    dialog->close();
}

// Updates.

void MainWindow::OnSetUpdateInfo(QString)
{
    ClientContext *context = ClientContext::instance();
    // No notice interrupts a joined class. The signal's text is not used; the data comes from
    // updateRecord().
    if (!context || !context->hasJoinedClass()) {
        slot_showUpdateNewArch();
    }
}

void MainWindow::slot_showUpdateNewArch()
{
    if (g_updateNoticeShown) {
        return;
    }
    checkMSInst();
    // Mode "2" shows one button and exits after OK, mode "1" offers a choice at most once a day,
    // and any other value leads to a scheduled check.
    const UpdateRecord &updates = updateRecord();
    if (updates.updateMode == QLatin1String("2")) {
        // Set before exec(), whose nested loop could deliver another update signal and open a
        // second notice.
        g_updateNoticeShown = true;
        QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 1, true);
        dialog->setText(updates.tipText);
        dialog->setOkButtonText(uiText(QStringLiteral("ok")));
        dialog->exec();
        const bool ok = dialog && dialog->isOkClicked();
        if (dialog) {
            dialog->deleteLater();
        }
        if (ok) {
            if (updates.isDownload) {
                openDownloadPage(updates.downloadUrl);
            }
            exitApp();
        }
    } else if (updates.updateMode == QLatin1String("1")) {
        g_updateNoticeShown = true;
        // The run's flag is already set, so a notice held back by the daily limit is not tried
        // again before the next start.
        if (!shouldShowUpdateDlg()) {
            return;
        }
        QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
        dialog->setText(updates.tipText);
        dialog->setOkButtonText(uiText(QStringLiteral("ok")));
        dialog->setCancelButtonText(uiText(QStringLiteral("cancel")));
        dialog->exec();
        const bool ok = dialog && dialog->isOkClicked();
        if (dialog) {
            dialog->deleteLater();
        }
        if (ok && updates.isDownload) {
            openDownloadPage(updates.downloadUrl);
        }
    } else {
        // The flag stays clear on this path, so an update record that arrives later can still show
        // its notice.
        scheduleUpdateCheck();
    }
}

// Not a plain question: a true answer also stores the present time, so it must be asked once for
// each notice and only when the notice will follow.
bool MainWindow::shouldShowUpdateDlg()
{
    const QString key = QStringLiteral("last_update_notify_time");
    const qint64 now = Clock::nowMs() / 1000;
    const QString stored = currentContextLocalData(key);
    if (!stored.isEmpty()) {
        qInfo().noquote() << "MainWindow::shouldShowUpdateDlg  last_notfy:" << stored;
        // With 1000000 stored, 1086400 is still refused and 1086401 is the first second that
        // passes. A stored text that is no number reads as 0 and lets the notice through.
        if (now <= stored.toLongLong() + kUpdateNoticeIntervalSeconds) {
            return false;
        }
    }
    if (ClientContext *context = ClientContext::instance()) {
        context->setLocalData(key, QString::number(now));
    }
    return true;
}

void MainWindow::showUpdateInfoDialog()
{
    qInfo() << "MainWindow:showUpdateInfoDialog";
    // Text that is not a JSON object gives an empty one, which fails the member check below, so
    // nothing is shown. Only presence is checked: a member of the wrong type reads as false or as
    // an empty string.
    const QJsonObject info = QJsonDocument::fromJson(m_updateInfoText.toUtf8()).object();
    for (const char *member : {"needUpdate", "isForceUpdate", "updateInfoContent", "targetVersion", "isManual"}) {
        if (!info.contains(QLatin1String(member))) {
            return;
        }
    }
    m_needUpdate = info.value(QStringLiteral("needUpdate")).toBool();
    m_forceUpdate = info.value(QStringLiteral("isForceUpdate")).toBool();
    m_updateContent = info.value(QStringLiteral("updateInfoContent")).toString();
    m_targetVersion = info.value(QStringLiteral("targetVersion")).toString();
    m_upgradeMode = info.value(QStringLiteral("isManual")).toBool() ? QStringLiteral("manual") : QStringLiteral("auto");

    // A dialog left from an earlier message is dropped before a new one takes its place in the
    // member.
    if (m_updateDialog) {
        m_updateDialog->deleteLater();
    }
    m_updateDialog = new CheckUpdateDialog(m_needUpdate, !m_forceUpdate, this);
    if (m_needUpdate) {
        m_updateDialog->setNotes(m_updateContent);
    }
    connect(m_updateDialog, &CheckUpdateDialog::acceptUpdate, this, &MainWindow::onAcceptUpdate);
    connect(m_updateDialog, &CheckUpdateDialog::rejectUpdate, this, &MainWindow::onRejectUpdate);
    connect(m_updateDialog, &CheckUpdateDialog::noUpdate, this, &MainWindow::onNoUpdate);
    // The accept, reject and no-update slots close the dialog during exec() through the member.
    // The local pointer turns null if the dialog is deleted meanwhile, and the clean-up is then
    // skipped.
    QPointer<CheckUpdateDialog> dialog = m_updateDialog;
    dialog->exec();
    if (dialog) {
        dialog->deleteLater();
    }
}

void MainWindow::closeUpdateDialog()
{
    if (m_updateDialog) {
        m_updateDialog->close();
    }
}

void MainWindow::onRejectUpdate()
{
    qInfo() << "MainWindow:onRejectUpdate";
    closeUpdateDialog();
}

void MainWindow::onNoUpdate()
{
    qInfo() << "MainWindow::onNoUpdate";
    closeUpdateDialog();
}

void MainWindow::onAcceptUpdate()
{
    qInfo() << "MainWindow:onAcceptUpdate";
    closeUpdateDialog();
    // The updater is started while this process and its bus endpoint still exist, since its
    // arguments carry this process's id and the endpoint's handle.
    startUpgrade();
    // Companion programs that may hold files of the installation: only those
    // run from it; a program of the same name installed elsewhere (another
    // client's reporter or recorder) is not the updater's to free.
    const QString installation = utility::applicationDirPath();
    for (const char *program : {"Relaybay.exe", "Ripcord.exe", "HuxOBS.exe", "vmrecorder.exe"}) {
        killInstalledProcesses(QLatin1String(program), installation);
    }
    exitApp();
}

void MainWindow::startUpgrade()
{
    ClientContext *context = ClientContext::instance();
    qInfo() << "MainWindow:startUpgrade";
    QString language = context ? context->language() : QString();
    // The updater gets "cn" where the client's own code is "ch", in any letter case; other codes
    // pass unchanged.
    if (language.compare(QLatin1String("ch"), Qt::CaseInsensitive) == 0) {
        language = QStringLiteral("cn");
    }
    char guid[33] = {};
    getDeviceIdString(guid, sizeof guid);
    const QStringList arguments = {
        QStringLiteral("--mode=%1").arg(m_upgradeMode),
        QStringLiteral("--action=upgrade"),
        QStringLiteral("--guid=%1").arg(QString::fromLatin1(guid)),
        QStringLiteral("--masterpid=%1").arg(QCoreApplication::applicationPid()),
        QStringLiteral("--lang=%1").arg(language),
        QStringLiteral("--masterhwnd=%1").arg(nativeHandle()),
    };
    startUpgrade(updaterProgramPath(), arguments);
}

// Does the actual start for the version without parameters. The arguments are handed on as a list;
// the joined line with spaces is only for the log.
bool MainWindow::startUpgrade(const QString &exePath, const QStringList &arguments)
{
    qInfo().noquote() << "MainWindow::startUpgrade, exe_path=" + exePath +
                             ",cmdline=" + arguments.join(QLatin1Char(' '));
    return platform::os::startElevatedDetached(exePath, arguments);
}

// Disk space.

void MainWindow::checkDiskSpace()
{
    const ClassEntry *entry = currentContextClass();
    // Without a class there is nothing to record, and a class with status 3 or 4 is passed over as
    // well.
    if (!entry || entry->status() == 3 || entry->status() == 4) {
        return;
    }
    const ClassController *controller = ClientContext::instance()->classController();
    // Free space matters only if the class is recorded here, so the check ends when recording is
    // off, in mode 4, or when the server records.
    if (!controller || !controller->isRecordEnabled() || controller->recordMode() == 4 ||
        controller->isServerRecordEnabled()) {
        return;
    }
    // Reset only after the tests above have passed, so an early return there keeps the earlier
    // value.
    m_diskSpaceWarned = false;
    const QString folder = utility::applicationDirPath();
    if (folder.isEmpty()) {
        return;
    }
    // The volume that holds the program, whatever its name.
    const quint64 freeMB = utility::getDiskFreeSpace(folder);
    qInfo().nospace() << "MainWindow::checkDiskSpace: disk free space:" << freeMB << "MB";
    bool isNumber = false;
    qint64 limit =
        ClientContext::instance()->configParam(QStringLiteral("diskFreeSpaceWarningLimit")).toLongLong(&isNumber, 10);
    // An empty or non-numeric setting fails the conversion and "0" is treated as unset, so both
    // give 2048; "500" is used as it stands.
    if (!isNumber || limit == 0) {
        limit = kDefaultDiskWarningLimitMB;
    }
    // Exactly the limit is enough: with 2048, a free space of 2047 MB is the first to raise the
    // warning.
    if (qint64(freeMB) >= limit) {
        return;
    }
    qInfo() << "MainWindow::checkDiskSpace: disk free space not enough";
    reportCommonMessage(QStringLiteral("MainWindow"), QStringLiteral("disk space not enough"));
    QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
    dialog->setText(uiText(QStringLiteral("diskSpaceNotEnoughToRecord")));
    dialog->setOkButtonText(uiText(QStringLiteral("continueInClassRoom")));
    dialog->setCancelButtonText(uiText(QStringLiteral("exitClassRoom")));
    dialog->exec();
    // Only OK means stay. Cancelling, closing the dialog or its deletion during exec() all lead to
    // leaving the class.
    const bool stay = dialog && dialog->isOkClicked();
    if (dialog) {
        dialog->deleteLater();
    }
    if (!stay) {
        // The join state is reset before the page is told to leave, and it is reset even if there
        // is no classroom page yet.
        ClientContext::instance()->setJoinState(0);
        if (m_classRoomPage) {
            m_classRoomPage->leave(currentContextClass(), kLeaveAfterDiskWarning);
        }
    }
    // Set after either answer: it records that the warning was shown, not what the user chose.
    m_diskSpaceWarned = true;
}
