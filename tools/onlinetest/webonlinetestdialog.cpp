#include "tools/onlinetest/webonlinetestdialog.h"

#include "tools/onlinetest/pagevalue.h"
#include "tools/onlinetest/webonlinetest.h"
#include "widgets/classboardview.h"
#include "widgets/dragheaderbar.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/mainwindowbase.h"
#include "widgets/ninepatchbackground.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QTimerEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QWindow>
#include <QtDebug>

namespace {

constexpr int Margin = 4;
// The smallest page the dialog gives a page's request: room for a question,
// its answers and the close button, whatever size the page asks for.
constexpr int MinimumPageWidth = 300;
constexpr int MinimumPageHeight = 200;
constexpr int WatchdogMs = 5000;
constexpr int MaxLoadRetries = 4;
constexpr int CloseSide = 15;

// Halves that round down, also for a window larger than its frame.
int floorHalf(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// A page view for a test window: scripts and plug-ins on, the web client's
// scroll bars, no context menu. The caller lays it out.
QWebView *makeTestView()
{
    auto *view = new QWebView();
    GuardedWebPage::guard(view);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    QWebSettings *settings = view->page()->settings();
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setUserStyleSheetUrl(QUrl(QStringLiteral("qrc:/qss/scripts/webui_scrollbar.qss")));
    return view;
}

std::shared_ptr<WebOnlineTestAdapter> makeBridge(WebOnlineTest *test, QWebView *view)
{
    auto bridge = std::make_shared<WebOnlineTestAdapter>(test, view, QStringLiteral("webAdapter"));
    bridge->setShowCloseButton(true);
    bridge->setShowRetryButton(true);
    return bridge;
}

// Cuts the window's connections to its bridge and view and releases both
// (the bridge first: it refers to the view).
void releaseViewAndBridge(QObject *window, QWebView *&view, std::shared_ptr<WebOnlineTestAdapter> &bridge)
{
    if (bridge) {
        QObject::disconnect(bridge.get(), nullptr, window, nullptr);
        bridge.reset();
    }
    if (view) {
        QObject::disconnect(view, nullptr, window, nullptr);
        QObject::disconnect(view->page(), nullptr, window, nullptr);
        delete view;
        view = nullptr;
    }
}

// The 0 ms turn of the event loop the dialog defers its own changes to, so
// that they run outside the page's signal handling; dropped with the dialog.
template<typename F> void nextTurn(QObject *receiver, F &&call)
{
    QTimer::singleShot(0, receiver, std::forward<F>(call));
}

// The room the dialog has: the available part of the screen of the main
// window (else of the point, else the primary screen).
QRect screenArea(const QPoint &point)
{
    QScreen *screen = nullptr;
    if (MainWindowBase *window = MainWindowBase::instance())
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QString testScript(const char *notify, const char *function, int id, const QString &args)
{
    return QStringLiteral("try{%1({  \"notify\": \"%2\",  \"testid\": %3,  \"body\": {  \"args\": %4  }})}"
                          "catch(e) { window.webAdapter.web_log('error: callhelp ' + e.toString()); }")
        .arg(QLatin1String(function), QLatin1String(notify), QString::number(id), pagevalue::scriptJson(args));
}

} // namespace

WebOnlineTestDialog::WebOnlineTestDialog(WebOnlineTest *test, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_test(test)
    , m_background(std::make_unique<NinePatchBackground>())
{
    setObjectName(QStringLiteral("webOnlineTestDialog"));
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    m_background->load(QStringLiteral(":/bkg/images/round_corner_background.9.png"), "WebOnlineTestDialog");
    if (test)
        connect(test, &QObject::destroyed, this, &QObject::deleteLater);
}

WebOnlineTestDialog::~WebOnlineTestDialog()
{
    endShowing();
    stopCheckResonseTimer();
    destroyWebView();
}

DragOnlineTest *WebOnlineTestDialog::header() const
{
    return m_header.data();
}

void WebOnlineTestDialog::loadUrl(const QString &url)
{
    if (!m_view)
        createContent();
    m_url = url;
    m_pageReady = false;
    m_bridge->loadUrl(url);
}

void WebOnlineTestDialog::showModal()
{
    if (m_view)
        m_view->setGeometry(rect());
    m_showing = true;
    registerAsModal();
    // Until a page asked for its size (or the watchdog gave the default) the
    // dialog has none of its own, and would show as a strip.
    if (m_sized)
        reveal();
}

void WebOnlineTestDialog::registerAsModal()
{
    MainWindowBase *window = MainWindowBase::instance();
    if (!window || !m_showing || window->registeredModalDialog() == this)
        return;
    if (window->canShowModalDialog())
        window->setModalDialog(this);
    // Told when the registration is given up: by a question that held it or
    // took it over, or by this dialog at its end (then nothing is done).
    if (ModalDialogSignal *waiter = window->createModalDialogSignal())
        connect(waiter, &ModalDialogSignal::signal_modalClosed, this, &WebOnlineTestDialog::registerAsModal);
}

void WebOnlineTestDialog::reveal()
{
    if (!m_showing || m_revealed)
        return;
    m_revealed = true;
    MainWindowBase *window = MainWindowBase::instance();
    // Owned by the main window for the window manager: kept above the class
    // page, not above every window of the client (a parentless dialog is
    // transient for the whole client on X11), so the tool windows and the
    // chat opened later come above it.
    if (window && !parentWidget()) {
        winId();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(window->windowHandle());
    }
    show();
    // A question the user is answering (leaving the class) stays on top and
    // keeps the keyboard; the test is there under it once it is answered.
    QWidget *question = QApplication::activeModalWidget();
    if (question && question != this) {
        question->raise();
        return;
    }
    raise();
    activateWindow();
}

void WebOnlineTestDialog::endShowing()
{
    if (!m_showing)
        return;
    m_showing = false;
    m_revealed = false;
    // Given up also where the main window closed the dialog and cleared the
    // registration itself: the dialogs that wait for it are told here.
    if (MainWindowBase *window = MainWindowBase::instance()) {
        const QWidget *registered = window->registeredModalDialog();
        if (registered == this || !registered)
            window->setModalDialog(nullptr);
    }
    emit signal_ended();
}

void WebOnlineTestDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // A window manager hides the dialog with its owner (a minimised client):
    // that ends nothing.
    if (!event->spontaneous())
        endShowing();
}

void WebOnlineTestDialog::createContent()
{
    m_mainLayout = new QVBoxLayout(this);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    createWebView();
}

void WebOnlineTestDialog::createWebView()
{
    m_view = makeTestView();
    m_view->setObjectName(QStringLiteral("onlineTestWebView"));
    m_mainLayout->addWidget(m_view);
    m_mainLayout->setContentsMargins(Margin, Margin, Margin, Margin);
    // The transparent strip that drags the dialog lies over the page's top.
    auto *header = new DragOnlineTest(this);
    header->setStyleSheet(QStringLiteral("background:transparent"));
    m_header = header;
    auto *headerLayout = new QVBoxLayout(m_view);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    headerLayout->insertWidget(0, header, 0, Qt::AlignTop);

    m_bridge = makeBridge(m_test, m_view);
    WebOnlineTestAdapter *bridge = m_bridge.get();
    connect(bridge, &WebAdapter::signal_onLoadedPage, this, &WebOnlineTestDialog::onLoadedPage);
    connect(m_view, &QWebView::loadFinished, this, &WebOnlineTestDialog::onPageLoadFinished);
    connect(m_view->page(), &QWebPage::windowCloseRequested, this, &WebOnlineTestDialog::windowCloseRequested);
    connect(m_view->page(), &QWebPage::geometryChangeRequested, this, &WebOnlineTestDialog::geometryChangeRequested);
    connect(bridge, &WebAdapter::signal_closeWindow, this, &WebOnlineTestDialog::windowCloseRequested);
    connect(bridge, &WebAdapter::signal_retry, this, &WebOnlineTestDialog::reload);
    connect(bridge, &WebAdapter::signal_onRequestCenterWindow, this, &WebOnlineTestDialog::onRequestCenterWindow);
    // Queued: the bridge that asks is replaced.
    connect(bridge, &WebAdapter::signal_loadNewPage, this, &WebOnlineTestDialog::onLoadNewPage, Qt::QueuedConnection);
    startCheckResponseTimer();
}

void WebOnlineTestDialog::destroyWebView()
{
    releaseViewAndBridge(this, m_view, m_bridge);
}

void WebOnlineTestDialog::onLoadNewPage(const QString &url)
{
    destroyWebView();
    createWebView();
    loadUrl(url);
}

void WebOnlineTestDialog::startCheckResponseTimer()
{
    if (m_watchdog != 0)
        return;
    qInfo() << "WebOnlineTestDialog::startCheckResponseTimer";
    m_watchdog = startTimer(WatchdogMs, Qt::CoarseTimer);
}

void WebOnlineTestDialog::stopCheckResonseTimer()
{
    if (m_watchdog == 0)
        return;
    qInfo() << "WebOnlineTestDialog::stopCheckResonseTimer";
    killTimer(m_watchdog);
    m_watchdog = 0;
}

void WebOnlineTestDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_watchdog || m_watchdog == 0) {
        QDialog::timerEvent(event);
        return;
    }
    qInfo() << "OnlineTest:WebOnlineTestDialog::timeout ,page no response,show default dialog size";
    stopCheckResonseTimer();
    showDefaultSizeAndPos(390, 576);
    nextTurn(this, [this] { showNativeCloseBtn(true); });
}

void WebOnlineTestDialog::geometryChangeRequested(const QRect &geom)
{
    qInfo().noquote() << "WebOnlineTestDialog::geometryChangeRequested:" + rectText(geom);
    nextTurn(this, [this, geom] {
        stopCheckResonseTimer();
        applyGeometry(geom);
        showNativeCloseBtn(false);
    });
}

void WebOnlineTestDialog::showDefaultSizeAndPos(int width, int height)
{
    QWidget *owner = parentWidget() ? parentWidget() : static_cast<QWidget *>(MainWindowBase::instance());
    QRect area;
    if (owner)
        area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    const QPoint topLeft = area.topLeft() + QPoint((area.width() - width) / 2, (area.height() - height) / 2);
    qInfo().noquote() << "WebOnlineTestDialog::showDefaultSizeAndPos:geometry:" + rectText(area) +
                             ",pt:" + QStringLiteral("(%1,%2)").arg(topLeft.x()).arg(topLeft.y());
    applyGeometry(QRect(topLeft, QSize(width, height)));
}

void WebOnlineTestDialog::applyGeometry(const QRect &rect)
{
    // The page view inside the margins gets exactly the size asked for, held
    // within the screen and to a usable minimum: a test window too small to
    // see or larger than the screen cannot be answered, and the keyboard does
    // not close it.
    QRect outer = rect.adjusted(-Margin, -Margin, Margin, Margin);
    const QRect area = screenArea(outer.center());
    QSize size(qMax(outer.width(), MinimumPageWidth + 2 * Margin),
               qMax(outer.height(), MinimumPageHeight + 2 * Margin));
    if (!area.isEmpty())
        size = size.boundedTo(area.size());
    if (size != outer.size()) {
        qInfo().noquote() << "WebOnlineTestDialog::applyGeometry:held within the screen and the minimum:" +
                                 rectText(rect) + QStringLiteral(" to %1x%2").arg(size.width()).arg(size.height());
        outer.setSize(size);
    }
    setFixedSize(outer.size());
    setGeometry(outer);
    setHeaderBounds();
    onRequestCenterWindow(m_centerMode);
    m_sized = true;
    reveal();
}

void WebOnlineTestDialog::setHeaderBounds()
{
    if (!m_header)
        return;
    // The dialog's owner: its parent, else the main window it is centred on.
    QWidget *owner = parentWidget() ? parentWidget() : static_cast<QWidget *>(MainWindowBase::instance());
    const QRect area = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()) : screenArea(pos());
    m_header->setBoundsRect(QRect(area.topLeft(), QSize(area.width() - width(), area.height() - height())));
}

void WebOnlineTestDialog::keepOnScreen()
{
    const QRect area = screenArea(geometry().center());
    if (area.isEmpty())
        return;
    const QPoint inside(qBound(area.left(), x(), qMax(area.left(), area.left() + area.width() - width())),
                        qBound(area.top(), y(), qMax(area.top(), area.top() + area.height() - height())));
    if (inside != pos())
        move(inside);
}

void WebOnlineTestDialog::onRequestCenterWindow(const QString &type)
{
    qInfo().noquote() << "WebOnlineTestDialog::onRequestCenterWindow:" + type.left(64);
    m_centerMode = type;
    MainWindowBase *window = MainWindowBase::instance();
    if (type == QLatin1String("screen")) {
        centerOnParent(this, window);
    } else if (type == QLatin1String("content")) {
        ClassBoardView *board = window ? window->classBoardView() : nullptr;
        const QFrame *frame = board ? board->contentFrame() : nullptr;
        if (!frame)
            return;
        const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
        move(origin.x() + floorHalf(frame->width() - width()), origin.y() + floorHalf(frame->height() - height()));
    }
    keepOnScreen();
}

void WebOnlineTestDialog::createCloseBtnFrameIfNeede()
{
    qInfo() << "WebOnlineTestDialog::createCloseBtnFrameIfNeede";
    if (m_closeFrame)
        return;
    qInfo() << "WebOnlineTestDialog::createCloseBtnFrameIfNeede: real create";
    m_closeFrame = new QFrame(this);
    m_closeFrame->setAttribute(Qt::WA_TranslucentBackground);
    m_closeFrame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const int side = qMin(height(), CloseSide);
    m_closeFrame->setFixedSize(side, side);
    qInfo() << "WebOnlineTestDialog::createCloseBtnFrameIfNeede: real create:" << side;
    auto *layout = new QHBoxLayout(m_closeFrame);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_closeButton = new QToolButton(m_closeFrame);
    m_closeButton->setObjectName(QStringLiteral("closeWebUIButton"));
    m_closeButton->setToolTip(UiResourceManager::instance()->getString(QStringLiteral("close")));
    m_closeButton->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
    m_closeButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_closeButton);
    connect(m_closeButton, &QToolButton::clicked, this, &WebOnlineTestDialog::onCloseButtonClicked);
    m_closeFrame->hide();
}

void WebOnlineTestDialog::showNativeCloseBtn(bool show)
{
    qInfo() << "WebOnlineTestDialog::showNativeCloseBtn:" << show;
    if (show)
        createCloseBtnFrameIfNeede();
    if (!m_closeFrame)
        return;
    const int x = width() - CloseSide - 20;
    m_closeFrame->move(x, 8);
    m_closeFrame->setVisible(show);
    if (show)
        m_closeFrame->raise();
    qInfo() << "WebOnlineTestDialog::showNativeCloseBtn:move:" << x;
}

void WebOnlineTestDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    qInfo() << "WebOnlineTestDialog::resizeEvent";
    if (m_closeFrame) {
        const int x = width() - CloseSide - 20;
        m_closeFrame->move(x, 8);
        qInfo() << "WebOnlineTestDialog::resizeEvent:posx:" << x;
    }
}

void WebOnlineTestDialog::onCloseButtonClicked(bool)
{
    qInfo() << "WebOnlineTestDialog::onCloseButtonClicked";
    closePopup();
}

void WebOnlineTestDialog::onStartTest(int id, const QString &args)
{
    qInfo().noquote() << "WebOnlineTestDialog::onStartTest:id:" + QString::number(id) + ",args" + args.left(4096);
    runScript(testScript("starttest", "window.globalStartTest", id, args));
}

void WebOnlineTestDialog::onStopTest(int id, const QString &args)
{
    qInfo().noquote() << "WebOnlineTestDialog::onStopTest:id:" + QString::number(id) + ",args" + args.left(4096);
    runScript(testScript("stoptest", "window.globalStopTest", id, args));
    showDefaultSizeAndPos(740, 445);
}

void WebOnlineTestDialog::runScript(const QString &script)
{
    if (!m_pageReady) {
        m_pendingScripts.append(script);
        return;
    }
    if (m_view)
        m_view->page()->mainFrame()->evaluateJavaScript(script);
}

void WebOnlineTestDialog::onLoadedPage()
{
    m_pageReady = true;
    if (m_pendingScripts.isEmpty())
        return;
    qInfo() << "WebOnlineTestDialog run pending scripts ";
    const QStringList scripts = m_pendingScripts;
    m_pendingScripts.clear();
    for (const QString &script : scripts) {
        if (m_view)
            m_view->page()->mainFrame()->evaluateJavaScript(script);
    }
}

void WebOnlineTestDialog::onPageLoadFinished(bool ok)
{
    if (ok) {
        qInfo() << "OnlineTest:WebOnlineTestDialog page load succeed";
        return;
    }
    if (m_loadRetries < MaxLoadRetries) {
        ++m_loadRetries;
        QTimer::singleShot(1000, this, &WebOnlineTestDialog::reload);
        return;
    }
    qCritical() << "WebOnlineTestDialog-onPageLoadFailed";
    showToast(0, QStringLiteral("onlinetestopenfailed"), 5000);
    closePopup();
}

void WebOnlineTestDialog::reload()
{
    qCritical() << "WebOnlineTestDialog::reload";
    if (m_bridge && !m_url.isEmpty())
        loadUrl(m_url);
}

void WebOnlineTestDialog::closePopup()
{
    qInfo() << "WebOnlineTestDialog::closePopup";
    nextTurn(this, [this] {
        close();
        deleteLater();
    });
}

void WebOnlineTestDialog::windowCloseRequested()
{
    closePopup();
}

void WebOnlineTestDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The start size (a height of 1) has no room for the rounded frame.
    if (width() >= 100 && height() >= 100)
        m_background->paint(this, "WebOnlineTestDialog");
}

void WebOnlineTestDialog::closeEvent(QCloseEvent *event)
{
    // A window manager's close (Alt+F4, the title bar's button) is no way to
    // leave a test; the page, the client's button or the board close it.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
    emit signal_close();
    // A dialog closed before it showed has no hide to end it.
    if (event->isAccepted())
        endShowing();
}

void WebOnlineTestDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog rejects (closes) on Escape.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

WebOnlineTestPopup::WebOnlineTestPopup(WebOnlineTest *test, QWidget *parent)
    : QFrame(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_test(test)
{
    setObjectName(QStringLiteral("webOnlineTestPopup"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QWebView { background-color:white;}"));
}

WebOnlineTestPopup::~WebOnlineTestPopup()
{
    destroyWebView();
}

void WebOnlineTestPopup::loadUrl(const QString &url)
{
    if (!m_view) {
        m_layout = new QVBoxLayout(this);
        m_layout->setSpacing(0);
        m_layout->setContentsMargins(0, 0, 0, 0);
        createWebView();
    }
    m_url = url;
    m_bridge->loadUrl(url);
}

void WebOnlineTestPopup::showPopup()
{
    if (m_view)
        m_view->setGeometry(rect());
    if (MainWindowBase *window = MainWindowBase::instance(); window && window->isMinimized())
        return;
    show();
}

void WebOnlineTestPopup::createWebView()
{
    m_view = makeTestView();
    m_view->setObjectName(QStringLiteral("onlineTestWebView"));
    m_layout->addWidget(m_view);
    m_bridge = makeBridge(m_test, m_view);
    WebOnlineTestAdapter *bridge = m_bridge.get();
    connect(m_view->page(), &QWebPage::windowCloseRequested, this, &WebOnlineTestPopup::windowCloseRequested);
    connect(m_view->page(), &QWebPage::geometryChangeRequested, this, &WebOnlineTestPopup::geometryChangeRequested);
    connect(bridge, &WebAdapter::signal_closeWindow, this, &WebOnlineTestPopup::windowCloseRequested);
    connect(bridge, &WebAdapter::signal_retry, this, &WebOnlineTestPopup::reload);
    connect(bridge, &WebAdapter::signal_loadNewPage, this, &WebOnlineTestPopup::onLoadNewPage, Qt::QueuedConnection);
}

void WebOnlineTestPopup::destroyWebView()
{
    releaseViewAndBridge(this, m_view, m_bridge);
}

void WebOnlineTestPopup::onLoadNewPage(const QString &url)
{
    destroyWebView();
    createWebView();
    loadUrl(url);
}

void WebOnlineTestPopup::geometryChangeRequested(const QRect &) {}

void WebOnlineTestPopup::reload()
{
    qCritical() << "WebOnlineTestPopup::reload";
    if (m_bridge && !m_url.isEmpty())
        loadUrl(m_url);
}

void WebOnlineTestPopup::closePopup()
{
    close();
    deleteLater();
}

void WebOnlineTestPopup::windowCloseRequested()
{
    closePopup();
}

void WebOnlineTestPopup::closeEvent(QCloseEvent *event)
{
    QFrame::closeEvent(event);
    emit signal_close();
}
