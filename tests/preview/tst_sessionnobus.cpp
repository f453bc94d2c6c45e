// The video layer window on a machine without a system bus: the session
// notification answers 0 with one line, and the window still takes the
// system's messages that reach it over the window bus.
#include "logcapture.h"

#include "model/notificationcenter.h"
#include "foundation/windowhelpers.h"
#include "platform/os/windowbus.h"
#include "preview/videolayerwindow.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSessionNoBus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // A bus address where nothing listens; the process reads it on its
        // first use of the system bus.
        QVERIFY(m_dir.isValid());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_dir.filePath(QStringLiteral("none"))));
    }

    void layerWindowStartsAndAnswersZero()
    {
        LogCapture log;
        auto layer = std::make_unique<VideoLayerWindow>();
        layer->show();
        QCOMPARE(log.count(QStringLiteral("registerSessionNotification: no system bus")), 1);
        QCOMPARE(registerSessionNotification(layer.get(), 0), 0);
        QCOMPARE(unregisterSessionNotification(layer.get()), 0);
        QCOMPARE(log.count(QStringLiteral("registerSessionNotification: no system bus")), 2);

        // Power and session messages posted on the window bus still reach
        // the hub.
        NotificationCenter *hub = NotificationCenter::instance();
        QSignalSpy suspend(hub, &NotificationCenter::signal_systemSuspend);
        QSignalSpy lock(hub, &NotificationCenter::signal_lockDesktop);
        const quintptr handle = platform::os::findWindow(QString(), QStringLiteral("HuxWindow"));
        QVERIFY(handle != 0);
        QVERIFY(platform::os::postMessage(handle, 536, 4, 0));
        QVERIFY(platform::os::postMessage(handle, 689, 7, 0));
        QTRY_COMPARE(suspend.count(), 1);
        QTRY_COMPARE(lock.count(), 1);

        // A second window registers and goes away as quietly.
        layer.reset();
        VideoLayerWindow again;
        QCOMPARE(log.count(QStringLiteral("registerSessionNotification: no system bus")), 3);
        QCOMPARE(log.count(QtWarningMsg, QStringLiteral("registerSessionNotification")), 0);
    }
};

QTEST_MAIN(TestSessionNoBus)
#include "tst_sessionnobus.moc"
