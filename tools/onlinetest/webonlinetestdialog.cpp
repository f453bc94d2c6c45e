#include "tools/onlinetest/webonlinetestdialog.h"

#include "tools/onlinetest/webonlinetest.h"

#include <QCloseEvent>
#include <QWebView>

WebOnlineTestDialog::WebOnlineTestDialog(WebOnlineTest *onlineTest) : QDialog(nullptr)
{
    if (onlineTest)
        setParent(nullptr), QObject::setParent(onlineTest);
}

WebOnlineTestDialog::~WebOnlineTestDialog() = default;

bool WebOnlineTestDialog::loadUrl(const QString &url)
{
    m_url = QUrl(url);
    return true;
}

void WebOnlineTestDialog::onStartTest(int testId) { m_testId = testId; }

void WebOnlineTestDialog::onStopTest(const QString &reason) { m_stopReason = reason; }

void WebOnlineTestDialog::showModal() { exec(); }

void WebOnlineTestDialog::closeEvent(QCloseEvent *event)
{
    emit signal_close();
    QDialog::closeEvent(event);
}

WebOnlineTestPopup::WebOnlineTestPopup(WebOnlineTest *onlineTest, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_onlineTest(onlineTest)
{
}

WebOnlineTestPopup::~WebOnlineTestPopup() = default;

bool WebOnlineTestPopup::loadUrl(const QString &url)
{
    m_url = QUrl(url);
    return true;
}

void WebOnlineTestPopup::showPopup() { show(); }

void WebOnlineTestPopup::closeEvent(QCloseEvent *event)
{
    emit signal_close();
    QWidget::closeEvent(event);
}
