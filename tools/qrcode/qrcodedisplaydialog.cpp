/*
 * Builds the upload window in one of two shapes, a web page with its bridge or a plain hint label.
 * loadPage makes the choice and stores provider, address and the hint flag before buildAndShow,
 * because initContentLayout and initViewResetWebadapter read them while they create the content.
 * The address is loaded only once the view and its bridge exist. Afterwards the window waits for
 * events: an upload notice for its own provider or the page's close request ends it, and the
 * bridge's retry signal loads the same address again.
 */
#include "tools/qrcode/qrcodedisplaydialog.h"

#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "tools/qrcode/qrcodewebadapter.h"
#include "widgets/pictures/guardedwebpage.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

namespace {
constexpr int FrameWidth = 230;
constexpr int FrameHeight = 298;
constexpr int PageLoadTimeoutSeconds = 5;
} // namespace

QRCodeDisplayDialog::QRCodeDisplayDialog(QWidget *parent)
    : BaseDragFrame(parent)
{
    // A window that never got its page still goes when its board closes it.
    setAttribute(Qt::WA_DeleteOnClose);
}

// The bridge goes before the view it is published into.
QRCodeDisplayDialog::~QRCodeDisplayDialog()
{
    // The view is a descendant widget, so the QWidget destructor deletes it only after this body
    // has run.
    m_webAdapter.reset();
}

// The result tells whether the page address was missing, not whether a window is on screen. With
// an address configured but no current user or class it returns false and builds nothing.
bool QRCodeDisplayDialog::loadPage(const QString &provider)
{
    const ClientContext *context = ClientContext::instance();
    QString url = context ? context->configParam(QStringLiteral("picQRCodeUrl")) : QString();
    // Tested before any member is set, so a refused call leaves the dialog as it was. Without a
    // context the address is empty too, and the result is then true.
    if (!context || !context->currentUser() || !context->currentClass()) {
        return url.isEmpty();
    }
    m_provider = provider;
    if (url.isEmpty()) {
        // The user asked for the upload: a class that names no upload page
        // says so in the window, where nothing at all would look like a
        // click that went nowhere.
        qInfo().noquote() << QStringLiteral("QRCodeDisplayDialog::loadPage:no page address,provider:") +
                                 provider.left(256);
        // Has to be set before buildAndShow, since initContentLayout uses it to choose the label
        // instead of the web view. This path makes no connection for upload notices, as no upload
        // can start from the hint.
        m_hintOnly = true;
        buildAndShow();
        return true;
    }
    // Any language other than "en" gets the "zh" page. The parameter is appended with a question
    // mark, so the configured address is expected to have no query of its own.
    const QString language = context->language() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
    url += QStringLiteral("?lang=%1").arg(language);
    m_url = url;
    qInfo().noquote() << QStringLiteral("QRCodeDisplayDialog::loadPage:") + url + QStringLiteral(",provider:") +
                             provider.left(256);
    // Queued, so the window closes from the event loop and not in the middle of the notification's
    // emit.
    connect(NotificationCenter::instance(), &NotificationCenter::signal_scanUploadSuccess, this,
            &QRCodeDisplayDialog::slot_onUploadSuccess, Qt::QueuedConnection);
    buildAndShow();
    return false;
}

void QRCodeDisplayDialog::buildAndShow()
{
    setAnchorWidget(m_contentFrame);
    setClosable(true);
    setFrameWidth(FrameWidth);
    setFrameHeight(FrameHeight);
    initFrame();
    setCloseButtonVisible(true);
    // The bridge is null in a window that shows the hint, and then there is nothing to load.
    if (m_webAdapter) {
        m_webAdapter->loadUrl(m_url);
    }
    showCentered();
}

// Fills the frame with either the hint or the page. Both widgets are handed to the layout, which
// places them in the frame, and the QObject tree deletes them with the window.
void QRCodeDisplayDialog::initContentLayout(QFrame *frame)
{
    if (!frame) {
        return;
    }
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    if (m_hintOnly) {
        m_hint = new QLabel(UiResourceManager::instance()->getString(QStringLiteral("qrcodeuploadunavailable")), this);
        m_hint->setObjectName(QStringLiteral("qrCodeUploadHint"));
        m_hint->setWordWrap(true);
        m_hint->setAlignment(Qt::AlignCenter);
        m_hint->setStyleSheet(QStringLiteral("QLabel {font-size: 14px; color: #5e5e5e; background: transparent;}"));
        layout->addWidget(m_hint);
        return;
    }
    m_webView = new QWebView(this);
    // Applied before the bridge is made and before any address is loaded, so the first page
    // already runs under it.
    GuardedWebPage::guard(m_webView);
    m_webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_webView);
    initViewResetWebadapter();
}

// Assigning the new bridge releases this dialog's hold on an earlier one. The provider is set
// here, ahead of the load, because the page may ask for requestCodeInfo, which writes the provider
// into its answer.
void QRCodeDisplayDialog::initViewResetWebadapter()
{
    qInfo() << "QRCodeDisplayDialog::initViewResetWebadapter";
    m_webAdapter = std::make_shared<QRCodeWebadapter>(m_webView, QStringLiteral("webAdapter"));
    m_webAdapter->setProvider(m_provider);
    m_webAdapter->setShowCloseButton(false);
    m_webAdapter->setShowRetryButton(true);
    m_webAdapter->setLoadTimeout(PageLoadTimeoutSeconds);
    QRCodeWebadapter *adapter = m_webAdapter.get();
    connect(adapter, &WebAdapter::signal_closeWindow, this, &QRCodeDisplayDialog::slot_onWindowCloseRequested);
    connect(adapter, &WebAdapter::signal_retry, this, &QRCodeDisplayDialog::reload);
    connect(adapter, &WebAdapter::signal_onRequestCenterWindow, this, &QRCodeDisplayDialog::slot_onRequestCenterWindow);
}

void QRCodeDisplayDialog::slot_onUploadSuccess(const QString &provider)
{
    qInfo().noquote() << QStringLiteral("QRCodeDisplayDialog::slot_onUploadSuccess:") + provider.left(256);
    // The notice names the provider it belongs to, and a window for another one stays open: an
    // "im" upload does not close a "tuya" window.
    if (provider == m_provider) {
        closeFrame();
    }
}

void QRCodeDisplayDialog::slot_onWindowCloseRequested()
{
    qInfo() << "QRCodeDisplayDialog::slot_onWindowCloseRequested";
    closeFrame();
}

void QRCodeDisplayDialog::slot_onRequestCenterWindow(const QString &type)
{
    qInfo().noquote() << QStringLiteral("QRCodeDisplayDialog::slot_onRequestCenterWindow:") + type.left(256);
    if (type == QLatin1String("screen")) {
        // Over the main window, which holds the class board.
        centerOnParent(this, parentWidget() ? parentWidget()->window() : nullptr);
    } else if (type == QLatin1String("content") && m_contentFrame) {
        // Half of the difference in size is added to the content frame's screen position. For a
        // frame at x 100 that is 1000 wide and a window 230 wide, x becomes 100 + 385 = 485. If
        // the window is the larger one, the difference is negative and it overhangs both sides
        // evenly. Without a content frame the request is ignored.
        const QPoint global = m_contentFrame->mapToGlobal(QPoint(0, 0));
        move(global.x() + ((m_contentFrame->width() - width()) >> 1),
             global.y() + ((m_contentFrame->height() - height()) >> 1));
    }
}

// Keeps the bridge and its connections and only loads the stored address again, with the language
// chosen in loadPage.
void QRCodeDisplayDialog::reload()
{
    if (m_webAdapter) {
        m_webAdapter->loadUrl(m_url);
    }
}

// Timer events sent to this window end here and do not reach the handler of BaseDragFrame.
void QRCodeDisplayDialog::timerEvent(QTimerEvent *) {}
