#include "tools/onlinetest/webonlinetestdialog.h"

#include "tools/onlinetest/webonlinetest.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

namespace {

// The test pages are web pages of the class's servers: an address from a
// member that names a local file, a resource or a script is refused.
bool isWebPage(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QWebView *addWebView(QWidget *host)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *view = new QWebView(host);
    view->setObjectName(QStringLiteral("onlineTestWebView"));
    layout->addWidget(view);
    return view;
}

} // namespace

WebOnlineTestDialog::WebOnlineTestDialog(WebOnlineTest *onlineTest)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    // A widget's QObject parent must be a widget: the dialog stays a
    // top-level window and goes when the test object goes.
    if (onlineTest)
        connect(onlineTest, &QObject::destroyed, this, &QObject::deleteLater);
    setObjectName(QStringLiteral("webOnlineTestDialog"));
}

WebOnlineTestDialog::~WebOnlineTestDialog() = default;

bool WebOnlineTestDialog::loadUrl(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!isWebPage(address)) {
        qWarning().noquote() << "WebOnlineTestDialog::loadUrl: refused, not a web address:" << url.left(512);
        return false;
    }
    m_url = address;
    if (!m_view)
        m_view = addWebView(this);
    m_view->load(address);
    return true;
}

void WebOnlineTestDialog::onStartTest(int testId) { m_testId = testId; }

void WebOnlineTestDialog::onStopTest(const QString &reason)
{
    qInfo().noquote() << "WebOnlineTestDialog::onStopTest:" + reason;
    m_stopReason = reason;
    close();
}

void WebOnlineTestDialog::showModal()
{
    setWindowModality(Qt::ApplicationModal);
    exec();
}

void WebOnlineTestDialog::closeEvent(QCloseEvent *event)
{
    emit signal_close();
    QDialog::closeEvent(event);
}

WebOnlineTestPopup::WebOnlineTestPopup(WebOnlineTest *onlineTest, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_onlineTest(onlineTest)
{
    setObjectName(QStringLiteral("webOnlineTestPopup"));
}

WebOnlineTestPopup::~WebOnlineTestPopup() = default;

bool WebOnlineTestPopup::loadUrl(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    if (!isWebPage(address)) {
        qWarning().noquote() << "WebOnlineTestPopup::loadUrl: refused, not a web address:" << url.left(512);
        return false;
    }
    m_url = address;
    if (!m_view)
        m_view = addWebView(this);
    m_view->load(address);
    return true;
}

void WebOnlineTestPopup::showPopup()
{
    show();
    raise();
}

void WebOnlineTestPopup::closeEvent(QCloseEvent *event)
{
    emit signal_close();
    QWidget::closeEvent(event);
}
