/*
 * Shows a web page in a frameless tool window that deletes itself on closing, also when the
 * notification centre asks for it. setup() creates the view that openUrl() loads into; before it,
 * an address is only logged.
 */
#include "tools/signinview.h"

#include "model/notificationcenter.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebView>
#include <QtDebug>

SignInView::SignInView(QWidget *parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("signInView"));
    setAttribute(Qt::WA_DeleteOnClose);
    connect(NotificationCenter::instance(), &NotificationCenter::signal_CloseLargeClassSignInView, this,
            &QWidget::close);
}

SignInView::~SignInView() = default;

QWebView *SignInView::webView() const
{
    return m_webView.data();
}

void SignInView::setup(const QSize &size)
{
    if (m_webView) {
        return;
    }
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webView = new QWebView(this);
    m_webView->setObjectName(QStringLiteral("signInWebView"));
    layout->addWidget(m_webView);
}

void SignInView::openUrl(const QString &url)
{
    // Cuts only the logged text to 4096 characters; the view gets the whole address.
    qInfo().noquote() << "SignInView::openUrl:" << url.left(4096);
    if (m_webView) {
        m_webView->load(QUrl(url));
    }
}
