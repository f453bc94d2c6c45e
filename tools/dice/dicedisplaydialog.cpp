/*
 * Hosts the dice page in a web view and connects it to the class through a DiceWebadapter.
 * Building the content creates the view, then the adapter, and then loads a page copied from the
 * resources, or the remote page when the copy fails. A teacher's click comes back from the adapter
 * as signal_userClick, picks or repeats the number in m_number, plays it in the page and is
 * announced with signal_numberChanged. A number from outside enters through showDiceAnimation and
 * is played without being announced.
 */
#include "tools/dice/dicedisplaydialog.h"

#include "foundation/fileutils.h"
#include "im/channelpagefiles.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "tools/dice/dicewebadapter.h"
#include "widgets/classboardview.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uihelpers.h"
#include "widgets/uiresourcemanager.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QRandomGenerator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

namespace {

constexpr int TitleHeight = 35;
constexpr int ViewMargin = 22;
constexpr int PageLoadTimeoutSeconds = 20;
const QString DefaultPageHost = QStringLiteral("https://dev-oss.lumora-class.com");

} // namespace

DiceDisplayDialog::DiceDisplayDialog(QWidget *parent)
    : BaseDragFrame(parent)
{}

// The bridge goes before the view it is published into.
DiceDisplayDialog::~DiceDisplayDialog()
{
    m_webAdapter.reset();
}

void DiceDisplayDialog::initContentLayout(QFrame *frame)
{
    // Without a frame neither the view nor the adapter is made; showDiceAnimation then logs the
    // number and still shows the window.
    if (!frame) {
        return;
    }
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *title = new QLabel(frame);
    title->setObjectName(QStringLiteral("diceTitle"));
    title->setWordWrap(true);
    title->setMargin(0);
    title->setAlignment(Qt::AlignCenter);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    title->setFixedHeight(TitleHeight);
    QPalette palette = title->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 20));
    title->setPalette(palette);
    title->setStyleSheet(
        QStringLiteral("color:#999999;border:none;padding:0;font-size:14px;background-color:rgba(0,0,0,0)"));
    title->setText(UiResourceManager::instance()->getString(QStringLiteral("dice")));
    layout->addWidget(title, 0, Qt::AlignCenter);

    m_webView = new QWebView(frame);
    GuardedWebPage::guard(m_webView);
    m_webView->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The dialog must have its final size before this runs, because the view's size is fixed here.
    // For 300 by 330 the view gets 300 - 22 = 278 by 330 - 35 - 22 = 273.
    m_webView->setFixedSize(width() - ViewMargin, height() - TitleHeight - ViewMargin);
    layout->addWidget(m_webView, 0, Qt::AlignCenter);
    layout->addSpacing(10);

    initViewResetWebadapter();
}

void DiceDisplayDialog::initViewResetWebadapter()
{
    qDebug() << "DiceDisplayDialog::initViewResetWebadapter";
    m_webAdapter = std::make_shared<DiceWebadapter>(m_webView, QStringLiteral("webAdapter"));
    m_webAdapter->setShowCloseButton(false);
    m_webAdapter->setShowRetryButton(true);
    m_webAdapter->setLoadTimeout(PageLoadTimeoutSeconds);
    DiceWebadapter *adapter = m_webAdapter.get();
    // The connections are made before the page is loaded, so that an early call from the page
    // finds its slot. Close, retry and click are queued: they run from the event loop and not
    // inside the adapter call that raised them.
    connect(adapter, &WebAdapter::signal_closeWindow, this, &DiceDisplayDialog::slot_onWindowCloseRequested,
            Qt::QueuedConnection);
    connect(adapter, &WebAdapter::signal_retry, this, &DiceDisplayDialog::slot_reload, Qt::QueuedConnection);
    // Direct, so the dialog has already moved when the adapter's emit returns.
    connect(adapter, &WebAdapter::signal_onRequestCenterWindow, this, &DiceDisplayDialog::slot_onRequestCenterWindow,
            Qt::DirectConnection);
    connect(adapter, &DiceWebadapter::signal_userClick, this, &DiceDisplayDialog::slot_onUserClickDice,
            Qt::QueuedConnection);

    const QString page = dicePageUrl();
    if (page.isEmpty()) {
        qWarning() << "DiceDisplayDialog::initViewResetWebadapter:release file failed";
        adapter->loadUrl(remotePageUrl());
        return;
    }
    adapter->load(QUrl::fromLocalFile(page));
}

QString DiceDisplayDialog::dicePageUrl()
{
    const QString resource = currentContextUserIsTeacher() ? QStringLiteral(":/js/scripts/jspage/dice.html")
                                                           : QStringLiteral(":/js/scripts/jspage/dice_student.html");
    // No assets folder counts as a failed copy: nothing is written anywhere
    // else on the machine.
    const QString assets = localAssetsPath();
    if (assets.isEmpty()) {
        return QString();
    }
    // Both roles' pages are written under the same file name, so the copy is requested on each
    // call and a path is returned only when it succeeded.
    const QString target = assets + QStringLiteral("/dice.html");
    return utility::copyTextFile(resource, target) ? target : QString();
}

QString DiceDisplayDialog::remotePageUrl()
{
    const ClientContext *context = ClientContext::instance();
    QString host = context ? context->configParam(QStringLiteral("dicePageHost")) : QString();
    if (host.isEmpty()) {
        host = DefaultPageHost;
    }
    // The path added below brings its own slash: a configured "host//" is cut to "host", so that
    // the address has no doubled one.
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return host + QStringLiteral("/light_demo/dicedemo/dice.html");
}

void DiceDisplayDialog::showDiceAnimation(int number)
{
    qInfo() << "DiceDisplayDialog::showDiceAnimation:" << number;
    if (!m_webAdapter) {
        qWarning() << "DiceDisplayDialog::showDiceAnimation:webadapter is null,number:" << number;
    } else {
        // The number is kept here so that a click on the turning die can repeat it. If the page
        // has not registered its function yet, the adapter holds the number back.
        m_number = number;
        m_webAdapter->setDiceNumber(number);
    }
    showCentered();
}

void DiceDisplayDialog::slot_onUserClickDice(bool restart)
{
    // The role is checked at the click itself, since dicePageUrl chooses the page by role but
    // remotePageUrl does not. A student's click therefore neither draws nor announces a number.
    if (!currentContextUserIsTeacher()) {
        return;
    }
    if (restart) {
        // The remainder lies in 0 to 5, so adding 1 gives a die's range: a random 17 leaves 5 and
        // becomes 6.
        m_number = int(QRandomGenerator::global()->generate() % 6) + 1;
    }
    showDiceAnimation(m_number);
    emit signal_numberChanged(m_number);
}

void DiceDisplayDialog::slot_reload()
{
    qInfo() << "DiceDisplayDialog::slot_reload";
    if (m_webAdapter) {
        m_webAdapter->reload();
    }
}

void DiceDisplayDialog::slot_onRequestCenterWindow(const QString &type)
{
    // Only the logged text is cut to 256 characters; the comparisons below use the whole type. A
    // type other than "screen" or "content" leaves the dialog where it is.
    qInfo().noquote() << QStringLiteral("DiceDisplayDialog::slot_onRequestCenterWindow:") + type.left(256);
    MainWindowBase *window = MainWindowBase::instance();
    if (type == QLatin1String("screen")) {
        centerOnParent(this, window);
    } else if (type == QLatin1String("content")) {
        ClassBoardView *board = window ? window->classBoardView() : nullptr;
        // When there is no main window or no board, the dialog's parent serves as the frame to
        // centre on.
        QWidget *content = board ? board->contentFrame() : parentWidget();
        if (!content) {
            return;
        }
        const QPoint origin = content->mapToGlobal(QPoint(0, 0));
        // Halves rounded down, also for a dialog larger than the frame.
        const auto half = [](int value) { return value >> 1; };
        // For a frame 299 wide and a dialog 300 wide the difference is -1: the shift gives -1,
        // where -1 / 2 would give 0.
        move(origin.x() + half(content->width() - width()), origin.y() + half(content->height() - height()));
    }
}

void DiceDisplayDialog::slot_onWindowCloseRequested()
{
    qInfo() << "DiceDisplayDialog::slot_onWindowCloseRequested";
    emit signal_diceClose();
    close();
}

void DiceDisplayDialog::beforeClose()
{
    // The manager listens to this signal and announces the closing to the room when the user is a
    // teacher.
    emit signal_diceClose();
}
