/*
 * Exercises the system helpers against real processes, local sockets and fixture trees that stand
 * in for /proc. The process tests start copies of an idle program under names carrying this test's
 * process id, then look them up and end them by name. The machine and network tests redirect the
 * proc root, which is shared by the whole program, so cleanup() resets it and the probe sites
 * after each test.
 */
#include "foundation/systemhelpers.h"
#include "platform/os/kernelfs.h"
#include "tempappdir.h"
#include "testaccounts.h"
#include "tests/platform/kernelfixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// A port on which nothing listens: refused at once.
quint16 closedPort()
{
    // Listening without a port number lets the system pick a free one; closing the server then
    // leaves that number with no listener.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// waitForFinished answers false for a process already seen to end.
bool hasEnded(QProcess &process)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(10000);
}

} // namespace

class TestSystemHelpers : public QObject
{
    Q_OBJECT

private:
    // Starts a copy of the idle program under the given file name.
    std::unique_ptr<QProcess> startIdle(const TempAppDir &dir, const QString &name)
    {
        const QString program = dir.copyProgram(QStringLiteral(IDLE_PROCESS), name);
        auto process = std::make_unique<QProcess>();
        process->start(program, QStringList());
        return process->waitForStarted(10000) ? std::move(process) : nullptr;
    }

    // A name no other test's process carries.
    static QString uniqueName(const char *stem)
    {
        return QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(QCoreApplication::applicationPid());
    }

private slots:
    void cleanup()
    {
        // Runs after each test function, also after a failed one, so a fixture tree chosen in one
        // test cannot mislead the next.
        platform::os::setProcRoot(QString());
        setInternetProbeSites({});
    }

    void findAndEndAProcessByName()
    {
        TempAppDir dir;
        const QString name = uniqueName("LmIdle");
        std::unique_ptr<QProcess> process = startIdle(dir, name);
        QVERIFY(process);
        const int pid = int(process->processId());

        QCOMPARE(findProcessIdByName(name), pid);
        // The lookup ignores letter case and a trailing .exe, so Windows-style names find the
        // Linux process.
        QCOMPARE(findProcessIdByName(name + QStringLiteral(".exe")), pid);
        QCOMPARE(findProcessIdByName(name.toUpper() + QStringLiteral(".EXE")), pid);
        QCOMPARE(findProcessIdByName(name.left(name.size() - 1)), 0); // no partial match

        // The result 1 means a process was ended, and 3 means none matched.
        QCOMPARE(killProcessByName(name.toLower() + QStringLiteral(".exe")), 1);
        // Waiting also reaps the child; until then the ended process keeps its entry in the
        // process list, which could disturb the lookups below.
        QVERIFY(hasEnded(*process));
        // Qt reports CrashExit for a process ended by a signal, which shows that it did not exit
        // by itself.
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);

        QCOMPARE(killProcessByName(name), 3);
        QCOMPARE(findProcessIdByName(name), 0);
    }

    void onlyTheFirstOfTwoProcessesIsEnded()
    {
        TempAppDir dir;
        const QString name = uniqueName("LmTwin");
        std::unique_ptr<QProcess> one = startIdle(dir, name);
        std::unique_ptr<QProcess> two = startIdle(dir, name);
        QVERIFY(one && two);
        // The process with the lower id is expected first, whichever of the two was started first.
        const int first = int(qMin(one->processId(), two->processId()));
        const int second = int(qMax(one->processId(), two->processId()));

        QCOMPARE(findProcessIdByName(name), first);
        QCOMPARE(killProcessByName(name), 1);
        // The ended process may stay listed for a moment, so the lookup is repeated, with events
        // processed in between, until the second one turns up.
        QTRY_COMPARE_WITH_TIMEOUT(findProcessIdByName(name), second, 10000);
        QCOMPARE(killProcessByName(name), 1);
        QTRY_COMPARE_WITH_TIMEOUT(findProcessIdByName(name), 0, 10000);
        QVERIFY(hasEnded(*one) && hasEnded(*two));
    }

    // The process list is shared by every account: another account's program
    // of the same name is neither found nor ended.
    void otherAccountsProcessesNeverMatch()
    {
        // This test needs a second account; where none can be used it is skipped with the reason
        // instead of failing.
        QString reason;
        if (!TestAccounts::available(&reason)) {
            QSKIP(qPrintable(reason));
        }
        TestAccounts accounts;
        QVERIFY(accounts.isValid());
        const QString name = uniqueName("LmForeign");
        const QString program = accounts.copyProgram(TestAccounts::SecondUid, QStringLiteral(IDLE_PROCESS), name);
        QVERIFY(!program.isEmpty());
        QProcess foreign;
        accounts.start(foreign, TestAccounts::SecondUid, program, {});
        QVERIFY(foreign.waitForStarted(10000));
        const int foreignPid = int(foreign.processId());
        // Waits until the process really runs the copied program. Checking earlier could give a
        // pass merely because the name was not there yet.
        QTRY_COMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(foreignPid)).symLinkTarget(), program);

        QCOMPARE(findProcessIdByName(name), 0);
        QCOMPARE(killProcessByName(name), 3);
        // The return value alone would not prove the foreign process was spared, so its state is
        // checked as well.
        QCOMPARE(foreign.state(), QProcess::Running);

        // The user's own copy is found past it.
        TempAppDir dir;
        std::unique_ptr<QProcess> own = startIdle(dir, name);
        QVERIFY(own);
        QCOMPARE(findProcessIdByName(name), int(own->processId()));
        QCOMPARE(killProcessByName(name), 1);
        QVERIFY(hasEnded(*own));
        QCOMPARE(foreign.state(), QProcess::Running);
        foreign.kill();
        foreign.waitForFinished(5000);
    }

    // An update frees the installation's files: its own companions are ended,
    // every running copy of them; the same program run from another folder is
    // another installation's and runs on.
    void onlyTheInstallationsCompanionsAreEnded()
    {
        TempAppDir installation;
        const QString name = uniqueName("LmCompanion");
        std::unique_ptr<QProcess> one = startIdle(installation, name);
        std::unique_ptr<QProcess> two = startIdle(installation, name);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        // Same file name, different folder: only the path can tell this copy from the
        // installation's.
        const QString otherCopy = elsewhere.filePath(name);
        QVERIFY(QFile::copy(QStringLiteral(IDLE_PROCESS), otherCopy));
        QVERIFY(QFile::setPermissions(otherCopy, QFile::ReadOwner | QFile::ExeOwner));
        QProcess other;
        other.start(otherCopy, QStringList());
        QVERIFY(one && two && other.waitForStarted(10000));

        // The result is the number of processes ended, here both copies, unlike killProcessByName,
        // which ends one and returns a status. A .exe suffix and a trailing slash on the folder
        // make no difference.
        QCOMPARE(killInstalledProcesses(name + QStringLiteral(".exe"), installation.path() + QStringLiteral("/")), 2);
        QVERIFY(hasEnded(*one) && hasEnded(*two));
        QCOMPARE(other.state(), QProcess::Running);
        // The copy elsewhere is still running, so 0 shows that its folder keeps it out.
        QCOMPARE(killInstalledProcesses(name, installation.path()), 0);
        // An empty folder or an empty name matches nothing; it does not act as a wildcard.
        QCOMPARE(killInstalledProcesses(name, QString()), 0);
        QCOMPARE(killInstalledProcesses(QString(), installation.path()), 0);
        other.kill();
        other.waitForFinished(5000);
    }

    void ownProcessNeverMatches()
    {
        // This test program is certainly running under this name, so a result of 0 means the
        // caller itself was skipped. Without that rule the kill below would end the test run.
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QCOMPARE(findProcessIdByName(self), 0);
        QCOMPARE(killProcessByName(self + QStringLiteral(".exe")), 3);
        QCOMPARE(killProcessByName(QString()), 3);
        QCOMPARE(findProcessIdByName(QString()), 0);
        // With the suffix removed the name is empty, so it is handled like the empty name above.
        QCOMPARE(killProcessByName(QStringLiteral(".exe")), 3);
    }

    void fileVersionOfTheRunningProgram()
    {
        QCOMPARE(getFileVersion(QCoreApplication::applicationFilePath()), QStringLiteral("1.6.4.0"));
        // A plain text file carries no version, and the answer is an empty string.
        QVERIFY(getFileVersion(fixture(QStringLiteral("proc-machine/meminfo"))).isEmpty());
    }

    void machineFactsFromProc()
    {
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
        // Starting at -1 makes it visible whether a call wrote to the variables.
        int total = -1;
        int available = -1;
        QVERIFY(getPhysicalMemoryMB(total, available));
        // Kilobytes are divided by 1024 and cut, not rounded: 16318412 / 1024 is about 15935.9 and
        // gives 15935.
        QCOMPARE(total, 15935);    // 16318412 kB
        QCOMPARE(available, 9645); // 9876543 kB
        QCOMPARE(getCpuName(), QStringLiteral("Intel(R) Core(TM) i7-10510U CPU @ 1.80GHz"));
        QCOMPARE(availableVirtualMemoryMB(), 9645);
        QCOMPARE(usedVirtualMemoryMB(), 200);

        platform::os::setProcRoot(fixture(QStringLiteral("no-such-tree")));
        total = -1;
        available = -1;
        // On failure the call returns false and leaves both outputs alone.
        QVERIFY(!getPhysicalMemoryMB(total, available));
        QCOMPARE(total, -1);
        QCOMPARE(available, -1);
        QVERIFY(getCpuName().isEmpty());
        // Without a readable tree the virtual memory helpers cannot report failure, so they fall
        // back to fixed values: 10000 available and 0 used.
        QCOMPARE(availableVirtualMemoryMB(), 10000);
        QCOMPARE(usedVirtualMemoryMB(), 0);
    }

    void bitnessOfThisMachine()
    {
        int bitness = 0;
        QVERIFY(getSystemBitness(bitness));
        // The code is 2 for a 64-bit machine and 1 otherwise; x86_64 and arm64 both contain 64 and
        // give 2.
        QCOMPARE(bitness, QSysInfo::currentCpuArchitecture().contains(QLatin1String("64")) ? 2 : 1);
    }

    void networkConnectedFromRoutes()
    {
        bool connected = false;
        platform::os::setProcRoot(fixture(QStringLiteral("proc-machine")));
        // The return value tells whether the question could be answered, 0 for yes and -1 for no;
        // the answer itself is in the output variable. Being offline is therefore still a 0.
        QCOMPARE(isNetworkConnected(connected), 0);
        QVERIFY(connected);
        platform::os::setProcRoot(fixture(QStringLiteral("proc-offline")));
        QCOMPARE(isNetworkConnected(connected), 0);
        QVERIFY(!connected);
        platform::os::setProcRoot(fixture(QStringLiteral("no-such-tree")));
        // The offline check left this false, so it is set to true to show that the failing call
        // does not write to it.
        connected = true;
        QCOMPARE(isNetworkConnected(connected), -1);
        QVERIFY(connected); // untouched
    }

    void internetReachableThroughEitherSite()
    {
        QTcpServer site;
        // The server only has to listen; nothing here accepts a connection or sends a reply.
        QVERIFY(site.listen(QHostAddress::LocalHost));
        const QString open = QStringLiteral("127.0.0.1:%1").arg(site.serverPort());
        const QString refused = QStringLiteral("127.0.0.1:%1").arg(closedPort());

        // Both orders are tried: one reachable site is enough, and a refused first site must not
        // stop the second from being asked.
        setInternetProbeSites({open, refused});
        QVERIFY(isInternetReachable());
        setInternetProbeSites({refused, open});
        QVERIFY(isInternetReachable());
        setInternetProbeSites({refused, refused});
        QVERIFY(!isInternetReachable());
    }

    void debugPrivilegeFollowsTheAccount()
    {
        // Root holds the capability; an ordinary account without it gets false.
        QCOMPARE(enableDebugPrivilege(), ::geteuid() == 0);
    }
};

QTEST_GUILESS_MAIN(TestSystemHelpers)
#include "tst_systemhelpers.moc"
