/*
 * Tests the check that tells a dead network from a broken DNS resolver and offers to repair the
 * latter, without touching the real network. FakeWorld stands in for name lookup, interface list,
 * elevated command and message box, and records what the guard asks of it. A test fills in the
 * world, builds a zDnsSaviour on its seams, calls it and compares both the result and the recorded
 * calls. The order of the lookups is part of what is checked.
 */
#include "tempappdir.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "app/zdnssaviour.h"
#include "widgets/uiresourcemanager.h"

#include <QTest>

namespace {

// A resolver that knows only the names it is told, and remembers what it was asked.
struct FakeWorld
{
    // A name counts as resolvable as soon as it is in this set; a repair or a test can change it
    // between two lookups.
    QSet<QString> resolvable;
    QStringList lookups;
    QList<zDnsSaviour::InterfaceInfo> interfaces;
    // When set, a successful repair makes these names resolvable.
    QStringList repairedNames;
    bool repairSucceeds = true;
    QList<QPair<QString, QStringList>> repairs;
    // One message box the guard wanted to show, kept so that its text, buttons and default can be
    // checked afterwards.
    struct Box
    {
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };
    QList<Box> boxes;
    // What the pretended user clicks on every box.
    QMessageBox::StandardButton answer = QMessageBox::Yes;

    // The functions returned here hold a pointer to this object. The world must therefore outlive
    // the guard and stay in place, which is why the tests declare it before the guard.
    zDnsSaviour::Seams seams()
    {
        zDnsSaviour::Seams seams;
        seams.lookupHost = [this](const QString &host) {
            lookups << host;
            // One fixed address stands for success and an empty list for failure.
            return resolvable.contains(host) ? QList<QHostAddress>{QHostAddress(QStringLiteral("192.0.2.7"))}
                                             : QList<QHostAddress>();
        };
        seams.interfaces = [this] { return interfaces; };
        seams.runElevated = [this](const QString &program, const QStringList &arguments) {
            // The command is recorded before its outcome is decided, so failed repairs are counted
            // too.
            repairs.append({program, arguments});
            if (repairSucceeds) {
                for (const QString &name : qAsConst(repairedNames)) {
                    resolvable.insert(name);
                }
            }
            return repairSucceeds;
        };
        seams.warn = [this](const QString &text, QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton) {
            boxes.append({text, buttons, defaultButton});
            return answer;
        };
        return seams;
    }
};

// The order matters: the expected lookups start with the first name, and the configuration test
// expects the business host before the scribble host.
const QStringList Services = {QStringLiteral("api.lumora.test"), QStringLiteral("scribble.lumora.test")};

// Builds an interface the guard accepts. Tests then spoil one property, such as a flag or the
// address entry, to get one it must pass over.
zDnsSaviour::InterfaceInfo ethernet(const QString &name)
{
    zDnsSaviour::InterfaceInfo info;
    info.hardwareAddress = QStringLiteral("52:54:00:12:34:56");
    info.humanReadableName = name;
    info.name = QStringLiteral("enp1s0");
    info.valid = true;
    info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast |
                 QNetworkInterface::CanMulticast;
    info.entries = {{QStringLiteral("192.168.1.255"), QStringLiteral("255.255.255.0"), QStringLiteral("192.168.1.20")}};
    return info;
}

} // namespace

class TestDnsSaviour : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // check() compares the box texts with English sentences, so the English table has to be
        // loaded before any test runs.
        UiResourceManager::instance()->loadStringTable(QStringLiteral(":/json/scripts/string-en.json"));
    }

    // The rows fix the meaning of the results: 0 when the service names resolve, 2 when a service
    // name fails but a public one resolves, 1 when neither does.
    void resolutionResult_data()
    {
        QTest::addColumn<QStringList>("resolvable");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("lookups");
        const QString s1 = Services.at(0);
        const QString s2 = Services.at(1);
        const QString p1 = zDnsSaviour::publicHosts().at(0);
        const QString p2 = zDnsSaviour::publicHosts().at(1);
        // Public names are asked only once a service name failed: a start
        // whose own hosts resolve asks no outside name.
        QTest::newRow("all resolve") << QStringList{s1, s2, p1, p2} << 0 << QStringList{s1, s2};
        QTest::newRow("services only") << QStringList{s1, s2} << 0 << QStringList{s1, s2};
        // After the first failed service name the second is not tried.
        QTest::newRow("first service fails") << QStringList{s2, p1} << 2 << QStringList{s1, p1};
        // The first service name resolves and the second fails, so the public names are tried in
        // turn; the second of them resolves, which gives 2 after four lookups.
        QTest::newRow("second service fails, second public resolves")
            << QStringList{s1, p2} << 2 << QStringList{s1, s2, p1, p2};
        // One failed service name and two failed public names give 1 after three lookups.
        QTest::newRow("nothing resolves") << QStringList{} << 1 << QStringList{s1, p1, p2};
    }

    void resolutionResult()
    {
        QFETCH(QStringList, resolvable);
        FakeWorld world;
        world.resolvable = QSet<QString>(resolvable.begin(), resolvable.end());
        zDnsSaviour guard(world.seams());
        guard.setServiceHosts(Services);
        QTEST(int(guard.testResolution()), "result");
        QTEST(world.lookups, "lookups");
    }

    void check_data()
    {
        QTest::addColumn<bool>("servicesResolve");
        QTest::addColumn<bool>("publicResolves");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("repairSucceeds");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<int>("repairs");

        const QString network = QStringLiteral("The Program detected the problem of your network, please check it.");
        const QString dns = QStringLiteral("The Program detected the DNS resolver error and will changed the "
                                           "system's setting to fix it. If warning was showed, you need acccess it.");
        QTest::newRow("working") << true << true << int(QMessageBox::Yes) << true << true << QString() << 0;
        // With no public name either, a new resolver would be no help: the box only informs, and
        // no command is run.
        QTest::newRow("no network") << false << false << int(QMessageBox::Ok) << true << false << network << 0;
        // The repair has finished before the second test, so its success counts.
        QTest::newRow("repaired") << false << true << int(QMessageBox::Yes) << true << true << dns << 1;
        // The command reports failure and adds no names, so the check stays false although the
        // repair was tried once.
        QTest::newRow("repair failed") << false << true << int(QMessageBox::Yes) << false << false << dns << 1;
        QTest::newRow("user declines") << false << true << int(QMessageBox::No) << true << false << dns << 0;
    }

    void check()
    {
        QFETCH(bool, servicesResolve);
        QFETCH(bool, publicResolves);
        QFETCH(int, answer);
        QFETCH(bool, repairSucceeds);
        QFETCH(QString, boxText);
        FakeWorld world;
        if (servicesResolve) {
            world.resolvable.unite(QSet<QString>(Services.begin(), Services.end()));
        }
        if (publicResolves) {
            // One public name is enough to show that the network works.
            world.resolvable.insert(zDnsSaviour::publicHosts().at(0));
        }
        // Set in every row, but the names become resolvable only when a repair runs and succeeds.
        world.repairedNames = Services;
        world.repairSucceeds = repairSucceeds;
        world.answer = QMessageBox::StandardButton(answer);
        world.interfaces = {ethernet(QStringLiteral("Wired connection 1"))};
        zDnsSaviour guard(world.seams());
        guard.setServiceHosts(Services);

        QTEST(guard.check(), "result");
        QTEST(int(world.repairs.size()), "repairs");
        if (boxText.isEmpty()) {
            QVERIFY(world.boxes.isEmpty());
        } else {
            QCOMPARE(world.boxes.size(), 1);
            QCOMPARE(world.boxes.at(0).text, boxText);
            const bool offersRepair = world.boxes.at(0).buttons == (QMessageBox::Yes | QMessageBox::No);
            // A box appears only in rows whose services fail. There the Yes and No buttons must be
            // offered exactly when a public name resolved; otherwise the box has no default
            // button.
            QCOMPARE(offersRepair, publicResolves);
            QCOMPARE(world.boxes.at(0).defaultButton, offersRepair ? QMessageBox::Yes : QMessageBox::NoButton);
        }
    }

    // A passing check is kept: later checks ask nothing.
    void passingCheckIsKept()
    {
        FakeWorld world;
        world.resolvable = QSet<QString>(Services.begin(), Services.end());
        zDnsSaviour guard(world.seams());
        guard.setServiceHosts(Services);
        QVERIFY(guard.check());
        // From here on a new lookup would fail and be recorded, so a second pass with no lookups
        // shows that the first result was kept.
        world.resolvable.clear();
        world.lookups.clear();
        QVERIFY(guard.check());
        QVERIFY(world.lookups.isEmpty());
    }

    // The interface name travels as one argument, spaces and all; no shell
    // ever sees it.
    void repairArguments()
    {
        FakeWorld world;
        zDnsSaviour::InterfaceInfo loopback = ethernet(QStringLiteral("lo"));
        loopback.flags |= QNetworkInterface::IsLoopBack;
        zDnsSaviour::InterfaceInfo down = ethernet(QStringLiteral("Down one"));
        down.flags &= ~QNetworkInterface::IsUp;
        // The loopback and the interface that is down come first and must be skipped. Of the two
        // usable ones the earlier is taken.
        world.interfaces = {loopback, down, ethernet(QStringLiteral("Wired connection 1")),
                            ethernet(QStringLiteral("Second"))};
        zDnsSaviour guard(world.seams());
        QCOMPARE(guard.repair(), 0);
        QCOMPARE(world.repairs.size(), 1);
        QCOMPARE(world.repairs.at(0).first, QStringLiteral("nmcli"));
        // The connection goes by its readable name, not by "enp1s0". The last two arguments make
        // NetworkManager ignore the servers it was given automatically, so the new one isn't mixed
        // with them.
        QCOMPARE(world.repairs.at(0).second,
                 (QStringList{QStringLiteral("device"), QStringLiteral("modify"), QStringLiteral("Wired connection 1"),
                              QStringLiteral("ipv4.dns"), QStringLiteral("223.5.5.5"),
                              QStringLiteral("ipv4.ignore-auto-dns"), QStringLiteral("yes")}));

        // The name found is kept for the life of the guard.
        world.interfaces.clear();
        QCOMPARE(guard.interfaceName(), QStringLiteral("Wired connection 1"));
        // The kept name still leads to the command although no interface is left, so the 1 comes
        // from the command's failure.
        world.repairSucceeds = false;
        QCOMPARE(guard.repair(), 1);
    }

    void noRepairWithoutAUsableInterface()
    {
        FakeWorld world;
        zDnsSaviour::InterfaceInfo loopback = ethernet(QStringLiteral("lo"));
        loopback.flags |= QNetworkInterface::IsLoopBack;
        zDnsSaviour::InterfaceInfo ipv6Only = ethernet(QStringLiteral("v6"));
        // This interface is up and running, but its only address is IPv6 and has no broadcast
        // address, so it can't be chosen.
        ipv6Only.entries = {{QString(), QStringLiteral("ffff:ffff:ffff:ffff::"), QStringLiteral("2001:db8::5")}};
        world.interfaces = {loopback, ipv6Only};
        zDnsSaviour guard(world.seams());
        // Must stand before the call that warns. It also makes the warning required: the test
        // fails if it doesn't come.
        QTest::ignoreMessage(QtWarningMsg, "to get valid network interface name failed.");
        QCOMPARE(guard.repair(), 1);
        QVERIFY(world.repairs.isEmpty());

        // Nothing was kept, so a later choice looks again.
        world.interfaces.append(ethernet(QStringLiteral("eth late")));
        QCOMPARE(guard.interfaceName(), QStringLiteral("eth late"));
    }

    void serviceHostsComeFromTheConfiguration()
    {
        TempAppDir app;
        // TempAppDir puts its own folder in place of the program folder, so this file is what the
        // client context reads. It has to exist before initializeClientContext() runs.
        QVERIFY(app.writeFile(QStringLiteral("app.ini"), "{\"businessServerUrl\":\"https://api.lumora.test:8443/v1\","
                                                         "\"scribbleServerUrl\":\"wss://scribble.lumora.test/room\"}"));
        QVERIFY(initializeClientContext());
        FakeWorld world;
        zDnsSaviour guard(world.seams());
        QCOMPARE(guard.serviceHosts(), Services);
        uninitializeClientContext();
        // The same guard now returns nothing, so hosts taken from the configuration are read again
        // at each call and not kept.
        QCOMPARE(guard.serviceHosts(), QStringList());
    }
};

QTEST_MAIN(TestDnsSaviour)
#include "tst_dnssaviour.moc"
