#include "tools/onlinetest/webonlinetest.h"

#include <QtDebug>

WebOnlineTest::WebOnlineTest(QObject *parent) : QObject(parent) {}

WebOnlineTest::~WebOnlineTest() = default;

void WebOnlineTest::onReceivedCommand(const QString &, const QString &) {}

void WebOnlineTest::closeDialog(int) {}

void WebOnlineTest::startTest(int id, const QString &url, const QString &args)
{
    m_currentTestId = id;
    emit signal_startTest(id, url, args);
}

void WebOnlineTest::stopTest(int id, const QString &args)
{
    if (id == m_currentTestId)
        m_currentTestId = -1;
    emit signal_stopTest(id, args);
}
