/*
 * Tests the facts that the SystemInfoManager singleton reports, using fixture trees in place of
 * /sys and /proc. Identity facts and total memory are kept after a successful read, while the
 * network type and available memory are read again on each call. The one instance lives through
 * all the tests, so values cached in one are still there in the next, and tests that switch trees
 * put the usual ones back.
 */
#include "foundation/systeminfomanager.h"
#include "platform/os/kernelfs.h"
#include "tests/platform/kernelfixtures.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSysInfo>
#include <QTest>

class TestSystemInfoManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The trees must be in place before the first getter runs, because a value read from the
        // real machine would be kept.
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
    }

    void cleanupTestCase()
    {
        platform::os::setSysfsRoot(QString());
        platform::os::setProcRoot(QString());
    }

    void factsOfThisMachine()
    {
        SystemInfoManager *info = SystemInfoManager::instance();
        QVERIFY(info);
        QCOMPARE(SystemInfoManager::instance(), info);
        QCOMPARE(info->guid(), QStringLiteral("4ea06e17aa0805a8296d08116b370929"));
        QCOMPARE(info->os(), QStringLiteral("linux"));
        // The suffix follows the processor: kernel 6.1.0 on x86_64 gives 6.1.0_x64.
        const QString bits = QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? QStringLiteral("_x64")
                                                                                              : QStringLiteral("_x86");
        QCOMPARE(info->osVersion(), QSysInfo::kernelVersion() + bits);
        QCOMPARE(info->cpuName(), QStringLiteral("Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz"));
        QCOMPARE(info->appVersion(), QStringLiteral(LUMORA_VERSION_TEXT));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        // Width and height are joined by a comma, so a 1920 by 1080 screen gives 1920,1080.
        QCOMPARE(info->getResolutionRatio(), QStringLiteral("%1,%2").arg(screen.width()).arg(screen.height()));
    }

    void factsAreKeptOnceFetched()
    {
        SystemInfoManager *info = SystemInfoManager::instance();
        // Reading both values before the trees are switched fills the cache, even when this test
        // is run alone.
        const QString guid = info->guid();
        const QString cpu = info->cpuName();
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-desktop")));
        // This tree does not exist, so a fresh read could not return the processor name; an equal
        // result must come from the cache.
        platform::os::setProcRoot(fixture(QStringLiteral("no-such-tree")));
        QCOMPARE(info->guid(), guid);
        QCOMPARE(info->cpuName(), cpu);
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
    }

    void memoryStatusAlwaysSucceeds()
    {
        SystemInfoManager *info = SystemInfoManager::instance();
        int total = -1;
        int available = -1;
        QVERIFY(info->memoryStatus(total, available));
        QCOMPARE(total, 15935);
        QCOMPARE(available, 9645);
        // This successful read is what the check after the tree switch relies on.
        QCOMPARE(info->totalMemoryMB(), 15935);

        platform::os::setProcRoot(fixture(QStringLiteral("no-such-tree")));
        total = -1;
        available = -1;
        // The call returns true even when nothing could be read, so a caller must look at the
        // values: -1 left in place means no data.
        QVERIFY(info->memoryStatus(total, available));
        QCOMPARE(total, -1);
        QCOMPARE(available, -1);
        QCOMPARE(info->totalMemoryMB(), 15935); // kept from the last success
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
    }

    void networkTypeIsAskedEachTime_data()
    {
        QTest::addColumn<QString>("tree");
        // The type is 1 for a running Wi-Fi adapter and 2 otherwise, including when no adapter is
        // found.
        QTest::addColumn<int>("type");
        QTest::newRow("running Wi-Fi adapter") << "sysfs-laptop" << 1;
        QTest::newRow("Wi-Fi adapter that is down") << "sysfs-desktop" << 2;
        // An adapter can also count as Wi-Fi by its name.
        QTest::newRow("running adapter named wlan") << "sysfs-tablet" << 1;
        QTest::newRow("no adapters") << "no-such-tree" << 2;
    }

    void networkTypeIsAskedEachTime()
    {
        QFETCH(QString, tree);
        platform::os::setSysfsRoot(fixture(tree));
        // The same instance answers for each row, so a cached type would fail as soon as the
        // expected value changes.
        QTEST(SystemInfoManager::instance()->networkType(), "type");
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
    }

    void chosenDevices()
    {
        SystemInfoManager *info = SystemInfoManager::instance();
        // Device names start empty and are only stored, not looked up; the singleton keeps them
        // for the rest of the run.
        QVERIFY(info->cameraName().isEmpty());
        info->setCameraName(QStringLiteral("HD Webcam"));
        info->setMicrophoneName(QStringLiteral("USB Mic"));
        info->setSpeakerName(QStringLiteral("Speakers"));
        QCOMPARE(info->cameraName(), QStringLiteral("HD Webcam"));
        QCOMPARE(info->microphoneName(), QStringLiteral("USB Mic"));
        QCOMPARE(info->speakerName(), QStringLiteral("Speakers"));
    }
};

// The application object must exist before the tests run, since the screen size is read from it.
QTEST_MAIN(TestSystemInfoManager)
#include "tst_systeminfomanager.moc"
