/*
 * Runs one web page in a frameless dialog, from set-up to self-deletion. showPage() builds the
 * view and its bridge, starts the load and then shows the dialog, so the connections stand before
 * the first load signal. Close requests from the page, the bridge, the close button and the
 * leave-room notice meet in closeLater(). Retry on the bridge leads to reload(), which may move
 * m_url to another host line first.
 */
#include "widgets/webuidialog.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/hosturlcenter.h"
#include "widgets/mainwindowbase.h"
#include "widgets/classboardview.h"
#include "widgets/jsinjectobject.h"
#include "widgets/ninepatch.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/webadapter.h"

#include <QDebug>
#include <QFrame>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>

WebUIDialog::WebUIDialog(QWidget *parent, bool modal)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_modal(modal)
{
    if (modal) {
        setWindowModality(Qt::WindowModal);
    }
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QWebView { background-color:white;}"));
    m_backgroundImage.load(QStringLiteral(":/bkg/images/main_background.9.png"));
    try {
        // The exception arrives as a pointer, so the handler must delete it. After a failure
        // m_background stays null and paintEvent() draws nothing. The image is declared before
        // m_background, so it is destroyed after it.
        m_background = std::make_unique<NinePatch>(&m_backgroundImage);
    } catch (NinePatchException *error) {
        qWarning().noquote() << "WebUIDialog::WebUIDialog:" + QString::fromUtf8(error->what());
        delete error;
    }
}

WebUIDialog::~WebUIDialog()
{
    // The view goes with the widget base, after this class's members: a load
    // it ends then would reach a dialog that is no more.
    if (m_webView) {
        disconnect(m_webView->page(), nullptr, this, nullptr);
        disconnect(m_webView, nullptr, this, nullptr);
    }
}

void WebUIDialog::addJsObject(const QSharedPointer<JSInjectObject> &object)
{
    if (object) {
        m_jsObjects.append(object);
    }
}

void WebUIDialog::showPage(const QString &url, const QString &lineKey)
{
    ClientContext *context = ClientContext::instance();
    // The debug switch overrides the modal choice: showPage() then returns at once through show()
    // instead of waiting in exec().
    if (context && context->configParam(QStringLiteral("enableWebDebug")) == QLatin1String("true")) {
        m_modal = false;
    }
    m_lineKey = lineKey;
    setupPage();
    openUrl(url);
    if (!m_modal) {
        show();
        return;
    }
    // The dialog deletes itself on close; the main window may be gone by then.
    QPointer<MainWindowBase> mainWindow = MainWindowBase::instance();
    if (mainWindow) {
        mainWindow->setModalDialog(this);
    }
    // exec() deletes the dialog before it returns, because setupPage() set WA_DeleteOnClose; the
    // code after it may use only locals, no member.
    exec();
    if (mainWindow) {
        mainWindow->setModalDialog(nullptr);
    }
}

// Must run before the load, which needs m_adapter, and after the owner sized the dialog, because
// the view takes its size here: an 800 by 600 dialog gets a 796 by 596 view inside a 2 pixel
// border.
void WebUIDialog::setupPage()
{
    setAttribute(Qt::WA_DeleteOnClose);
    m_webView = new QWebView(this);
    // The page goes in first: the settings and page connections below belong to m_webView->page()
    // and would not carry over to a page set later.
    m_webView->setPage(new WebUIDialogPage(m_webView));
    m_webView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_webView->setGeometry(2, 2, width() - 4, height() - 4);

    m_adapter = QSharedPointer<WebAdapter>::create(m_webView, QStringLiteral("webAdapter"));
    m_adapter->setShowCloseButton(true);
    m_adapter->setShowRetryButton(true);
    m_adapter->setLoadTimeout(20);
    connect(m_adapter.data(), &WebAdapter::signal_closeWindow, this, &WebUIDialog::windowCloseRequested);
    connect(m_adapter.data(), &WebAdapter::signal_retry, this, &WebUIDialog::reload);
    connect(m_adapter.data(), &WebAdapter::signal_userHelpContents, this, &WebUIDialog::userHelpContents);
    connect(m_adapter.data(), &WebAdapter::signal_onRequestCenterWindow, this, &WebUIDialog::onRequestCenterWindow,
            Qt::QueuedConnection);

    QWebSettings *settings = m_webView->page()->settings();
    settings->setAttribute(QWebSettings::DeveloperExtrasEnabled, true);
    // Close on the error page and the service's pages close the dialog
    // through window.close(), also after they navigated.
    settings->setAttribute(QWebSettings::JavascriptCanCloseWindows, true);
    settings->setUserStyleSheetUrl(QUrl(QStringLiteral("qrc:/qss/scripts/webui_scrollbar.qss")));

    connect(m_webView->page(), &QWebPage::windowCloseRequested, this, &WebUIDialog::windowCloseRequested);
    connect(m_webView->page(), &QWebPage::geometryChangeRequested, this, &WebUIDialog::geometryChangeRequested);
    connect(m_webView, &QWebView::loadFinished, this, &WebUIDialog::loadFinished);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_leaveRoom, this,
            &WebUIDialog::slot_onLeaveRoom);

    if (m_showCloseButton) {
        // A child object of the dialog, but a window of its own over the page.
        auto *holder = new QWidget(this, Qt::Window | Qt::FramelessWindowHint);
        holder->setAttribute(Qt::WA_TranslucentBackground);
        auto *layout = new QVBoxLayout(holder);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *button = new QToolButton(holder);
        button->setObjectName(QStringLiteral("closeWebUIButton"));
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(UiResourceManager::instance()->getString(QStringLiteral("close")));
        button->setStyleSheet(QStringLiteral("QToolTip{background-color:white;color:black;}"));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setFixedSize(30, 30);
        layout->addWidget(button);
        connect(button, &QToolButton::clicked, this, &WebUIDialog::onClickButtonClicked);
        m_closeButtonHolder = holder;
        placeCloseButton();
        holder->show();
    }

    for (const QSharedPointer<JSInjectObject> &object : qAsConst(m_jsObjects)) {
        if (object) {
            object->attachToWebView(m_webView);
        }
    }
    onBeforeShow();
}

// The holder is a top-level window, so it takes screen coordinates and does not follow the dialog
// by itself. With the dialog at x 100 and 800 wide, the button spans 850 to 880, 20 pixels short
// of the right edge.
void WebUIDialog::placeCloseButton()
{
    if (m_closeButtonHolder) {
        m_closeButtonHolder->setGeometry(x() + width() - 50, y() + 8, 30, 30);
    }
}

void WebUIDialog::onBeforeShow() {}

void WebUIDialog::openUrl(const QString &url)
{
    qDebug().noquote() << "WebUIDialog::openUrl:" + url;
    m_url = url;
    if (m_adapter) {
        m_adapter->loadUrl(url);
    }
}

// The signal goes out at once, the close from a timer: callers run inside signals of the page, the
// bridge or the button, and closing deletes those senders. With the dialog as the timer's context,
// nothing fires once it is gone.
void WebUIDialog::closeLater()
{
    emit signal_dialogClosed();
    QTimer::singleShot(1, this, &QDialog::close);
}

void WebUIDialog::windowCloseRequested()
{
    qDebug() << "WebUIDialog::windowCloseRequested";
    closeLater();
}

void WebUIDialog::onClickButtonClicked(bool)
{
    closeLater();
    if (MainWindowBase *mainWindow = MainWindowBase::instance()) {
        mainWindow->activateWindow();
    }
}

void WebUIDialog::slot_onLeaveRoom(const ClassEntry *, eLeaveFrom)
{
    closeLater();
}

// The rectangle the page asks for is ignored; the view is fitted to the dialog again.
void WebUIDialog::geometryChangeRequested(const QRect &)
{
    if (m_webView) {
        m_webView->setGeometry(2, 2, width() - 4, height() - 4);
    }
    placeCloseButton();
}

void WebUIDialog::loadFinished(bool result)
{
    qDebug().noquote() << "WebUIDialog::loadFinished:" + QString::number(result);
    if (!result) {
        qCritical().noquote() << "WebUIDialog::loadFinished: failed to load url:" + m_url;
    }
    QWebFrame *frame = m_webView->page()->mainFrame();
    frame->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    frame->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
}

void WebUIDialog::reload()
{
    if (m_url.isEmpty()) {
        return;
    }
    ++m_reloadCount;
    qDebug().noquote() << "WebUIDialog::reload:" + QString::number(m_reloadCount);
    if (!m_lineKey.isEmpty()) {
        HostUrlCenter *lines = HostUrlCenter::instance();
        // The host is read on both sides of the change because m_url holds it as plain text. With
        // hosts A and then B, "A/help" becomes "B/help", and the next Retry looks for B. If either
        // host is empty or m_url lacks the old one, the same address loads again.
        const QString oldHost = lines->url(m_lineKey);
        lines->changeLine(m_lineKey);
        const QString newHost = lines->url(m_lineKey);
        if (!oldHost.isEmpty() && !newHost.isEmpty() && m_url.contains(oldHost)) {
            m_url.replace(oldHost, newHost);
        }
    }
    m_adapter->loadUrl(m_url);
}

void WebUIDialog::userHelpContents(const QString &helpJson)
{
    qDebug().noquote() << "WebUIDialog::userHelpContents:" + helpJson;
    // The timer's context is the notification centre and the text is captured by value, so the
    // request still goes out if the dialog closes first.
    QTimer::singleShot(1, NotificationCenter::instance(),
                       [helpJson] { emit NotificationCenter::instance()->signal_CallHelpReq(0, helpJson); });
}

void WebUIDialog::onRequestCenterWindow(const QString &type)
{
    qDebug().noquote() << "WebUIDialog::onRequestCenterWindow:" + type;
    if (type == QLatin1String("screen")) {
        centerOnParent(this, MainWindowBase::instance());
    } else if (type == QLatin1String("content")) {
        // Outside a class there is no content frame to centre over: the
        // dialog stays where it is.
        const MainWindowBase *window = MainWindowBase::instance();
        const ClassBoardView *board = window ? window->classBoardView() : nullptr;
        const QFrame *frame = board ? board->contentFrame() : nullptr;
        if (!frame) {
            return;
        }
        // Centres by half the size difference in screen coordinates: a frame at x 200 and 1000
        // wide puts a 600 wide dialog at 200 + 400 / 2 = 400.
        const QPoint origin = frame->mapToGlobal(QPoint(0, 0));
        move(origin.x() + ((frame->width() - width()) >> 1), origin.y() + ((frame->height() - height()) >> 1));
    }
}

void WebUIDialog::paintEvent(QPaintEvent *)
{
    if (!m_background) {
        return;
    }
    QPainter painter(this);
    try {
        // Set on each paint, so the background follows the dialog's current size.
        m_background->setImageSize(width(), height());
        m_background->draw(painter, 0, 0);
    } catch (NinePatchException *error) {
        qWarning().noquote() << QString::fromUtf8(error->what());
        delete error;
    }
}

WebUIDialogPage::WebUIDialogPage(QObject *parent)
    : GuardedWebPage(parent)
{}

// Returns without a box, so the page's script runs on at once.
void WebUIDialogPage::javaScriptAlert(QWebFrame *, const QString &) {}

// Answers OK to every confirm without asking the user.
bool WebUIDialogPage::javaScriptConfirm(QWebFrame *, const QString &)
{
    return true;
}

// Reports the prompt as accepted but leaves the result string as it was passed in; the default
// value is not copied into it.
bool WebUIDialogPage::javaScriptPrompt(QWebFrame *, const QString &, const QString &, QString *)
{
    return true;
}
