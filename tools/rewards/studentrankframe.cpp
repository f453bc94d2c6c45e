/*
 * Hosts the ranking page in a web view that is made on the first loadPage(), together with the
 * bridge through which all loads go. Each finished load starts a three-second wait, after which
 * the bridge begins watching rewards. The bridge's retry signal loads the last requested address
 * again.
 */
#include "tools/rewards/studentrankframe.h"

#include "tools/rewards/studentrankwebadapter.h"
#include "widgets/pictures/guardedwebpage.h"

#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

namespace {

// Lets the page set itself up before it is told about changes.
constexpr int WatchDelayMs = 3000;

} // namespace

StudentRankFrame::StudentRankFrame(QWidget *parent)
    : QFrame(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("studentRankFrame"));
    setStyleSheet(QStringLiteral("QWebView { background-color:white;}"));
}

// The bridge goes before the view (a child), so the page never calls into a
// deleted bridge while the view is torn down.
StudentRankFrame::~StudentRankFrame()
{
    m_bridge.reset();
}

QWebView *StudentRankFrame::view() const
{
    return m_webView.data();
}

StudentRankWebAdapter *StudentRankFrame::bridge() const
{
    return m_bridge.data();
}

void StudentRankFrame::setupWebView()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_webView = new QWebView(this);
    GuardedWebPage::guard(m_webView);
    m_webView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_bridge = QSharedPointer<StudentRankWebAdapter>::create(m_webView, QStringLiteral("webAdapter"));
    m_bridge->setShowRetryButton(true);
    m_bridge->setShowCloseButton(false);
    connect(m_webView, &QWebView::loadFinished, this, &StudentRankFrame::loadFinished);
    connect(m_bridge.data(), &WebAdapter::signal_retry, this, &StudentRankFrame::reload);
    layout->addWidget(m_webView);
}

void StudentRankFrame::loadPage(const QString &url)
{
    // View and bridge are made together and reused by later calls, so m_bridge is set whenever the
    // view is.
    if (!m_webView) {
        setupWebView();
    }
    // Remembered for reload(); unloadPage() leaves it as it is, so a retry after that loads this
    // address again.
    m_pageUrl = url;
    m_bridge->loadUrl(url);
}

void StudentRankFrame::unloadPage()
{
    if (m_bridge) {
        m_bridge->loadUrl(QStringLiteral("about:blank"));
    }
}

int StudentRankFrame::setActive(bool)
{
    // The argument has no effect: the result is 0 once a page has been set up and -1 before the
    // first loadPage().
    return m_bridge ? 0 : -1;
}

void StudentRankFrame::loadFinished(bool)
{
    if (m_webView) {
        m_webView->page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    }
    // With this object as context, the call is dropped if the frame is deleted during the wait.
    // Each finished load schedules its own call, so startWatchingRewards() can run more than once
    // on the same bridge.
    QTimer::singleShot(WatchDelayMs, this, [this] {
        if (m_bridge) {
            m_bridge->startWatchingRewards();
        }
    });
}

void StudentRankFrame::reload()
{
    qCritical() << "StudentRankFrame::reload";
    if (m_bridge && !m_pageUrl.isEmpty()) {
        m_bridge->loadUrl(m_pageUrl);
    }
}
