#include "recording/relaybayproxy.h"

#include "platform/os/windowbus.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

class TestRelaybayProxy : public QObject
{
    Q_OBJECT

private slots:
    void noProxyBeforeInitialize()
    {
        QVERIFY(!RelaybayProxy::instance());
        RelaybayProxy::initialize();
        QVERIFY(RelaybayProxy::instance());
        RelaybayProxy *first = RelaybayProxy::instance();
        RelaybayProxy::initialize();
        QCOMPARE(RelaybayProxy::instance(), first);
    }

    void exitCommandReachesTheGatewayWindow()
    {
        RelaybayProxy::initialize();
        QThread thread;
        thread.start();
        // The gateway's window lives on a thread of its own: delivering copy
        // data waits until the receiving window has handled it.
        auto *endpoint = new platform::os::WindowEndpoint(QString(), QStringLiteral("RBMainWindow"));
        QVERIFY(endpoint->isListening());
        endpoint->moveToThread(&thread);
        QSignalSpy copied(endpoint, &platform::os::WindowEndpoint::signal_copyData);

        RelaybayProxy::instance()->sendCommand(2000, QByteArray("eixt"));

        QTRY_COMPARE(copied.count(), 1);
        QCOMPARE(copied.first().at(1).toULongLong(), 2000ull);
        QCOMPARE(copied.first().at(2).toByteArray(), QByteArray("eixt\0", 5));
        QMetaObject::invokeMethod(
            endpoint, [endpoint] { delete endpoint; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    void exitCommandWithoutGatewayIsDropped()
    {
        RelaybayProxy::initialize();
        // Returns at once: the exit command neither starts nor waits for the gateway.
        RelaybayProxy::instance()->sendCommand(2000, QByteArray("eixt"));
        QVERIFY(!platform::os::findWindow(QString(), QStringLiteral("RBMainWindow")));
    }
};

QTEST_GUILESS_MAIN(TestRelaybayProxy)
#include "tst_relaybayproxy.moc"
