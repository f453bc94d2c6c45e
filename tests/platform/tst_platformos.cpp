/*
 * Checks the platform::os readers of hardware, memory, CPU time, routes and file versions against
 * recorded trees instead of the machine the tests run on. A test points the sysfs or proc root at
 * a fixture folder, calls the reader and compares the result with what that folder holds. The
 * roots are shared by the whole process, so cleanup() puts them back after a test.
 * parseSystemTimes() takes the text itself and readFileVersion() a path, so their tests set no
 * root.
 */
#include "platform/os/connectivity.h"
#include "platform/os/disks.h"
#include "platform/os/fileversion.h"
#include "platform/os/kernelfs.h"
#include "platform/os/networkadapters.h"
#include "platform/os/systemfacts.h"
#include "tests/platform/kernelfixtures.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QTest>

using platform::os::NetworkAdapter;

// Qt Test runs the private slots in declaration order; one ending in _data fills the table for the
// slot of the same name without that ending, which then runs once per row.
class TestPlatformOs : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after a test function even when a check in it failed, so a fixture root
    // cannot leak into the next test.
    void cleanup()
    {
        platform::os::setSysfsRoot(QString());
        platform::os::setProcRoot(QString());
    }

    void adaptersComeInIndexOrderWithTheirBusAndState()
    {
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-desktop")));
        const QList<NetworkAdapter> adapters = platform::os::networkAdapters();
        QCOMPARE(adapters.size(), 3);

        // Sorted by name, enx00e04c680001 would come before wlan0; wlan0 in front shows that the
        // list does not follow the alphabet.
        QCOMPARE(adapters.at(0).name, QStringLiteral("wlan0"));
        QCOMPARE(adapters.at(0).address, QByteArray::fromHex("a4c3f0445566"));
        QVERIFY(adapters.at(0).wireless);
        QVERIFY(!adapters.at(0).running); // down, no carrier file
        QCOMPARE(adapters.at(0).bus, NetworkAdapter::Bus::Pci);

        QCOMPARE(adapters.at(1).name, QStringLiteral("enx00e04c680001"));
        QCOMPARE(adapters.at(1).linkType, 1);
        QVERIFY(!adapters.at(1).wireless);
        QVERIFY(adapters.at(1).running);
        QCOMPARE(adapters.at(1).bus, NetworkAdapter::Bus::Usb);

        QCOMPARE(adapters.at(2).name, QStringLiteral("ppp0"));
        QCOMPARE(adapters.at(2).linkType, 512);
        QVERIFY(adapters.at(2).address.isEmpty());
        QCOMPARE(adapters.at(2).bus, NetworkAdapter::Bus::Other);
    }

    void adaptersOutsideTheDeviceTreeHaveNoBus()
    {
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-tablet")));
        const QList<NetworkAdapter> adapters = platform::os::networkAdapters();
        QCOMPARE(adapters.size(), 1);
        QCOMPARE(adapters.at(0).bus, NetworkAdapter::Bus::Other);
        QVERIFY(adapters.at(0).running);

        platform::os::setSysfsRoot(fixture(QStringLiteral("no-such-tree")));
        // A missing tree gives an empty list, and the second root takes effect at once: a list
        // kept from the first call would still hold one adapter.
        QVERIFY(platform::os::networkAdapters().isEmpty());
    }

    void disksReportSerialModelAndFirmware()
    {
        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-laptop")));
        const QList<platform::os::DiskIdentity> laptop = platform::os::physicalDisks();
        QCOMPARE(laptop.size(), 2); // loop0 has no device; the SD card and the USB stick are removable
        QCOMPARE(laptop.at(0).serial, QByteArray("S4EWNX0R123456"));
        QCOMPARE(laptop.at(0).model, QByteArray("Samsung SSD 970 EVO Plus 500GB"));
        QCOMPARE(laptop.at(0).firmwareRevision, QByteArray("2B2QEXM7"));
        QCOMPARE(laptop.at(1).firmwareRevision, QByteArray("1A01")); // SATA "rev"

        platform::os::setSysfsRoot(fixture(QStringLiteral("sysfs-desktop")));
        const QList<platform::os::DiskIdentity> desktop = platform::os::physicalDisks();
        QCOMPARE(desktop.size(), 2);
        // A disk without a known serial stays in the list, so callers have to expect an empty one.
        QVERIFY(desktop.at(0).serial.isEmpty());
        QCOMPARE(desktop.at(1).serial, QByteArray("WD-WCC4N1234567")); // from the VPD page
    }

    void memoryProcessorAndResidentSet()
    {
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
        quint64 total = 0;
        quint64 available = 0;
        QVERIFY(platform::os::physicalMemory(total, available));
        // The reader returns bytes, not the KiB of the fixture: 16318412 * 1024 = 16710053888
        // needs more than 32 bits, hence the quint64 before the multiplication.
        QCOMPARE(total, quint64(16318412) * 1024);
        QCOMPARE(available, quint64(9876543) * 1024);
        quint64 resident = 0;
        QVERIFY(platform::os::processResidentMemory(resident));
        QCOMPARE(resident, quint64(204800) * 1024);
        QCOMPARE(platform::os::processorName(), QStringLiteral("Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz"));

        // A meminfo without MemAvailable, and no status or cpuinfo at all.
        platform::os::setProcRoot(fixture(QStringLiteral("proc-offline")));
        // A marker value: after the failed call it must still be 7, so a failure leaves the
        // caller's total as it was.
        total = 7;
        QVERIFY(!platform::os::physicalMemory(total, available));
        QCOMPARE(total, quint64(7));
        QVERIFY(!platform::os::processResidentMemory(resident));
        QVERIFY(platform::os::processorName().isEmpty());
    }

    void systemTimesFromStat_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<quint64>("idle");
        QTest::addColumn<quint64>("kernel");
        QTest::addColumn<quint64>("user");
        // idle + iowait; system + irq + softirq + steal + idle; user + nice
        QTest::newRow("plain") << "cpu/start.stat" << true << quint64(1000) << quint64(1050) << quint64(100);
        // Kernel time includes idle time, so busy time is kernel - idle + user: here 1320 - 1200 +
        // 250 = 370 out of 1320 + 250 = 1570.
        QTest::newRow("every field") << "cpu/mixed.stat" << true << quint64(1200) << quint64(1320) << quint64(250);
        QTest::newRow("too few fields") << "cpu/short.stat" << false << quint64(0) << quint64(0) << quint64(0);
        QTest::newRow("not the total line") << "cpu/nocpu.stat" << false << quint64(0) << quint64(0) << quint64(0);
    }

    void systemTimesFromStat()
    {
        QFETCH(QString, file);
        QFETCH(bool, parsed);
        platform::os::SystemTimes times;
        QCOMPARE(platform::os::parseSystemTimes(readFixture(file), times), parsed);
        if (parsed) {
            // QTEST looks the column up with the type of its first argument, so the cast has to
            // match the quint64 columns.
            QTEST(quint64(times.idle), "idle");
            QTEST(quint64(times.kernel), "kernel");
            QTEST(quint64(times.user), "user");
        }
    }

    void defaultRoute_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("connected");
        QTest::newRow("IPv4 default route") << "proc-machine" << 0 << true;
        QTest::newRow("local routes only") << "proc-offline" << 0 << false;
        QTest::newRow("IPv6 default route") << "proc-v6only" << 0 << true;
        // The answer is false here as for local routes only; the -1 is what tells an unknown state
        // from a machine without a route.
        QTest::newRow("no routing tables") << "no-such-tree" << -1 << false;
    }

    void defaultRoute()
    {
        QFETCH(QString, root);
        QFETCH(bool, connected);
        platform::os::setProcRoot(fixture(root));
        bool answer = false;
        QTEST(platform::os::hasDefaultRoute(answer), "result");
        QCOMPARE(answer, connected);
    }

    void versionRecordOfAProgramFile()
    {
        QCOMPARE(platform::os::readFileVersion(QStringLiteral(VERSIONED_PROGRAM)), QStringLiteral("1.2.3.4"));
        // This test links the platform library, which carries the project's version.
        QCOMPARE(platform::os::readFileVersion(QCoreApplication::applicationFilePath()),
                 QStringLiteral(LUMORA_VERSION_TEXT));

        QTemporaryFile text;
        QVERIFY(text.open());
        // The text holds a version number, so an empty result shows that the reader does not
        // simply search a file for digits and dots.
        text.write("Lumora 1.2.3.4, but no program\n");
        text.close();
        QVERIFY(platform::os::readFileVersion(text.fileName()).isEmpty());
        QVERIFY(platform::os::readFileVersion(fixture(QStringLiteral("no-such-file"))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlatformOs)
#include "tst_platformos.moc"
