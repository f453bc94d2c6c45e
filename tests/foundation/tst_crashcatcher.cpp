/*
 * Crashes a small child program on purpose, in a process of its own, and checks the dump and
 * signature file that the bug-report tool leaves behind. Each test passes a mode word to
 * runChild(), which starts the child, waits until the programs started from its folder have ended,
 * and copies exit values and file texts into a CrashRun. verifyReport() then checks what a
 * complete report has to show. The temporary folders go away when runChild() returns, so the tests
 * work from the texts kept in CrashRun. A crashed child has to exit with 128 plus the signal
 * number, such as 139 for signal 11.
 */
#include "platform/os/crashrecord.h"
#include "tempappdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <unistd.h>

namespace {

// The child is copied under this name, so it turns up in the command line, in the stack frames and
// at the start of the dump file names.
const QString Application = QStringLiteral("Lumora");

// Everything kept of one child run. The defaults describe a run that never started, so when
// runChild() gives up early the test fails on its own next checks.
struct CrashRun
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    qint64 pid = 0;
    QStringList dumps;               // file names, name order
    QStringList companions;          // file names, name order
    QHash<QString, QString> content; // by file name
    bool othersMayRead = false;      // the dump folder or a file in it is open to other accounts
};

// The value of a "key: value" line of a dump.
QString field(const QString &dump, const QString &key)
{
    // The key is escaped and tied to the start of a line, so "thread" can't match in the middle of
    // "other thread: 5". The first such line counts.
    const QRegularExpression line(QStringLiteral("^%1: (.*)$").arg(QRegularExpression::escape(key)),
                                  QRegularExpression::MultilineOption);
    // A missing key gives an empty string, the same as a key with nothing after it.
    return line.match(dump).captured(1);
}

QString readText(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty text; for a dump, the header check in
    // verifyReport() then fails.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Takes the 32 digits from the first line of a companion file. section() drops only the line feed,
// so the carriage return is still there and the pattern demands it. Upper-case digits or another
// length give an empty string.
QString signatureOf(const QString &companion)
{
    const QString firstLine = companion.section(QLatin1Char('\n'), 0, 0);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Crash Signature: ([0-9a-f]{32})\r$")).match(firstLine);
    return match.captured(1);
}

// Whether a program started from the folder still runs: the reports of a
// second crashing thread may outlive the crashed process.
bool programRunsFrom(const QString &folder)
{
    // The exe entry of a process folder links to its program file. Entries that are no process, or
    // that this account may not read, give an empty target and don't match.
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The added slash keeps the folder /tmp/a from matching a program in /tmp/ab.
        if (QFile::symLinkTarget(proc.filePath(entry) + QStringLiteral("/exe")).startsWith(folder + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

} // namespace

// QVERIFY and QCOMPARE return only from the function they stand in. After a failed check in
// runChild() or verifyReport() the calling test therefore goes on, with the failure already
// recorded.
class TestCrashCatcher : public QObject
{
    Q_OBJECT

private:
    // Runs the crashing child from a program folder of its own, beside the
    // bug-report tool unless withTool is false, with a temporary folder of its
    // own where the tool puts the dumps.
    void runChild(const QStringList &arguments, CrashRun &run, bool withTool = true)
    {
        // Both folders are deleted when this function returns, so before that the programs must
        // have ended and the dumps must have been read.
        TempAppDir programDir;
        QTemporaryDir tempDir;
        const QString child = programDir.copyProgram(QStringLiteral(CRASH_CHILD), Application);
        if (withTool) {
            programDir.copyProgram(QStringLiteral(VEDRA_BUGREPORT), QStringLiteral("VedraBugReport"));
        }
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Set for the child alone; the test's own environment stays as it is, and dumps of other
        // runs can't get into the list below.
        environment.insert(QStringLiteral("TMPDIR"), tempDir.path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(child, arguments);
        QVERIFY(process.waitForStarted(10000));
        // Taken while the child runs, because QProcess gives 0 once the process has ended.
        run.pid = process.processId();
        run.finished = process.waitForFinished(30000);
        run.status = process.exitStatus();
        run.exitCode = process.exitCode();
        // The exit values were read before this kill, so a child that hangs keeps finished at
        // false and isn't described by the way the kill ended it.
        if (!run.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        // The child's end doesn't prove that the reports are written. Only when no program runs
        // from the folder any more is the list of dumps complete.
        QTRY_VERIFY_WITH_TIMEOUT(!programRunsFrom(programDir.path()), 30000);
        // The user's own temporary folder holds the dumps.
        const QDir dumpDir(tempDir.path() + QStringLiteral("/lumora-%1/Vedra_dmp/").arg(::geteuid()));
        run.dumps = dumpDir.entryList({Application + QStringLiteral("*.dmp")}, QDir::Files, QDir::Name);
        run.companions = dumpDir.entryList({Application + QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
        // Read and enter rights of the group and of other accounts; write rights aren't looked at.
        const QFileDevice::Permissions others =
            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        run.othersMayRead = (QFileInfo(dumpDir.path()).permissions() & others) != 0;
        for (const QString &name : run.dumps + run.companions) {
            run.content.insert(name, readText(dumpDir.filePath(name)));
            run.othersMayRead = run.othersMayRead || (QFileInfo(dumpDir.filePath(name)).permissions() & others) != 0;
        }
    }

    // What every report of a crash shows.
    void verifyReport(const CrashRun &run, const QString &dumpName, const QStringList &toolOptions)
    {
        const QString dump = run.content.value(dumpName);
        QVERIFY(dump.startsWith(QLatin1String("LUMORA CRASH DUMP 1\n")));
        QVERIFY(!run.othersMayRead);

        // The tool was started with the documented command line.
        const QRegularExpressionMatch tool =
            QRegularExpression(
                QStringLiteral("^bugreport %1/buginfo:([0-9A-F]{16}):0{16}:([0-9A-F]{16}):(\\d+)$")
                    .arg(toolOptions.isEmpty() ? QString() : toolOptions.join(QLatin1Char(' ')) + QLatin1Char(' ')))
                .match(field(dump, QStringLiteral("tool")));
        // Without options the line reads "bugreport /buginfo:" and then four parts: 16 digits, 16
        // zeros, 16 digits and the process id. With /silence, that word and one space come before
        // /buginfo. On failure the line found is printed.
        QVERIFY2(tool.hasMatch(), qPrintable(field(dump, QStringLiteral("tool"))));
        QCOMPARE(tool.captured(3).toLongLong(), run.pid);
        QVERIFY(tool.captured(1).toULongLong(nullptr, 16) > 2); // an inherited descriptor, not a standard one

        // The record, as the first installation made it.
        QCOMPARE(field(dump, QStringLiteral("process")).toLongLong(), run.pid);
        QCOMPARE(field(dump, QStringLiteral("application")), Application);
        QCOMPARE(field(dump, QStringLiteral("product")), QStringLiteral("Skelvane"));
        QVERIFY(field(dump, QStringLiteral("executable")).endsWith(QLatin1Char('/') + Application));
        QVERIFY(field(dump, QStringLiteral("command line")).contains(Application));
        QCOMPARE(field(dump, QStringLiteral("record flag")), QStringLiteral("1"));
        QCOMPARE(field(dump, QStringLiteral("record number")), QStringLiteral("0"));
        QCOMPARE(field(dump, QStringLiteral("record state")), QStringLiteral("1"));
        // The size is worked out again from the texts in the dump: the fixed head, two bytes for
        // each character, and 10 bytes more, which is two for each of the five strings.
        int characters = 0;
        // "executable" is listed twice on purpose: its length counts twice in the record size, and
        // dropping one entry would make the sum too small.
        for (const char *key : {"application", "product", "executable", "command line", "executable"}) {
            characters += field(dump, QLatin1String(key)).size();
        }
        QCOMPARE(field(dump, QStringLiteral("record size")).toInt(),
                 int(sizeof(platform::os::crash::CrashRecordHead)) + 2 * characters + 10);
        QCOMPARE(field(dump, QStringLiteral("report")), QStringLiteral("1"));

        QVERIFY(dump.contains(QLatin1String("\n[registers]\n")));
        QVERIFY(dump.contains(QStringLiteral(" %1+0x").arg(Application))); // a frame of the program itself
        // At least one stack block must have a size above zero and be followed directly by a line
        // that starts with 0x.
        QVERIFY(
            QRegularExpression(QStringLiteral("\\n\\[stack 0x[0-9a-f]{16} [1-9]\\d*\\]\\n0x")).match(dump).hasMatch());

        // Its companion sits beside it with the signature line.
        QString companion = dumpName;
        companion.replace(QLatin1String(".dmp"), QLatin1String(".txt"));
        QVERIFY(run.companions.contains(companion));
        QVERIFY(!signatureOf(run.content.value(companion)).isEmpty());
    }

private slots:
    void crashIsReportedAndEndsTheProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("exceptionCode");
        QTest::addColumn<QString>("note");
        QTest::newRow("null write") << "null-write" << SIGSEGV << "0x00000000"
                                    << "";
        QTest::newRow("abort") << "abort" << SIGABRT << "0x00000000"
                               << "";
        // Ends with the same signal as a plain abort, so the exception code and the note are what
        // tell the two apart.
        QTest::newRow("pure virtual call") << "pure-virtual" << SIGABRT << "0xe0000002"
                                           << "terminate called without an active exception";
        // St13runtime_error is the mangled form of std::runtime_error: St stands for std, 13 is
        // the length of the name that follows.
        QTest::newRow("uncaught exception") << "uncaught" << SIGABRT << "0x00000000"
                                            << "uncaught exception of type St13runtime_error";
    }

    void crashIsReportedAndEndsTheProcess()
    {
        QFETCH(QString, mode);
        QFETCH(int, signal);
        CrashRun run;
        runChild({mode}, run);
        QVERIFY(run.finished);
        // The process has to leave through an exit code. Had the signal itself ended it, QProcess
        // would give CrashExit here.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 128 + signal); // a crash is never reported as success
        QCOMPARE(run.dumps.size(), 1);
        QCOMPARE(run.companions.size(), 1);
        verifyReport(run, run.dumps.first(), {});

        const QString dump = run.content.value(run.dumps.first());
        // The space after the number makes the match exact: "6 " doesn't accept a line that starts
        // with 64.
        QVERIFY(field(dump, QStringLiteral("signal")).startsWith(QString::number(signal) + QLatin1Char(' ')));
        QTEST(field(dump, QStringLiteral("exception code")), "exceptionCode");
        QTEST(field(dump, QStringLiteral("note")), "note");
        // A null write faults at address 0; abort has no fault address.
        QCOMPARE(field(dump, QStringLiteral("fault address")), QStringLiteral("0x0000000000000000"));
    }

    // Two separate processes that crash alike must agree on the signature, and a crash of another
    // kind must get a different one.
    void sameCrashGivesTheSameSignature()
    {
        CrashRun first;
        CrashRun second;
        CrashRun other;
        runChild({QStringLiteral("null-write")}, first);
        runChild({QStringLiteral("null-write")}, second);
        runChild({QStringLiteral("abort")}, other);
        QCOMPARE(first.companions.size(), 1);
        QCOMPARE(second.companions.size(), 1);
        QCOMPARE(other.companions.size(), 1);
        const QString signature = signatureOf(first.content.value(first.companions.first()));
        QCOMPARE(signatureOf(second.content.value(second.companions.first())), signature);
        QVERIFY(signatureOf(other.content.value(other.companions.first())) != signature);
    }

    void silentInstallationAsksForASilentReport()
    {
        CrashRun run;
        runChild({QStringLiteral("silent")}, run);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        QCOMPARE(run.dumps.size(), 1);
        verifyReport(run, run.dumps.first(), {QStringLiteral("/silence")});
    }

    void secondCrashWhileTheToolRunsDoesNotDeadlock()
    {
        CrashRun run;
        runChild({QStringLiteral("two-threads")}, run);
        // A deadlock shows here: the child would still be running after the 30 seconds runChild()
        // allows.
        QVERIFY(run.finished);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        // One or two dumps may come, depending on how far the second thread gets, so the count is
        // left open but each dump must be complete.
        QVERIFY(!run.dumps.isEmpty());
        for (const QString &dump : run.dumps) {
            verifyReport(run, dump, {});
        }
    }

    // The handler needs a stack of its own on the overflowing thread.
    void stackOverflowOnAWorkerThreadIsReported()
    {
        CrashRun run;
        runChild({QStringLiteral("worker-overflow")}, run);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        QCOMPARE(run.dumps.size(), 1);
        verifyReport(run, run.dumps.first(), {});
        const QString dump = run.content.value(run.dumps.first());
        // On Linux the main thread's id equals the process id, so a different number proves that
        // another thread was reported.
        QVERIFY(field(dump, QStringLiteral("thread")) != QString::number(run.pid)); // not the main thread
    }

    // Neither our later code nor a library can displace the catcher, through
    // sigaction or signal; the report is made and the other handler never runs.
    void aLaterHandlerDoesNotStopTheReport()
    {
        CrashRun run;
        runChild({QStringLiteral("later-handler")}, run);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        QCOMPARE(run.dumps.size(), 1);
        verifyReport(run, run.dumps.first(), {});
    }

    void endingAnotherProcessLeavesTheRecordArmed()
    {
        TempAppDir victimDir;
        // The process id keeps test runs at the same time from sharing a victim. With seven digits
        // the name has 15 characters, the most Linux keeps of a process name.
        const QString victimName = QStringLiteral("LmVictim%1").arg(QCoreApplication::applicationPid());
        QProcess victim;
        victim.start(victimDir.copyProgram(QStringLiteral(IDLE_PROCESS), victimName), QStringList());
        QVERIFY(victim.waitForStarted(10000));

        CrashRun run;
        runChild({QStringLiteral("kill-then-crash"), victimName}, run);
        QCOMPARE(run.exitCode, 128 + SIGSEGV); // the kill succeeded, then the crash came
        // The state is asked first because waitForFinished() returns false for a process that has
        // already ended.
        QVERIFY(victim.state() == QProcess::NotRunning || victim.waitForFinished(10000));
        QCOMPARE(run.dumps.size(), 1);
        verifyReport(run, run.dumps.first(), {}); // record state still 1
    }

    void withoutTheToolTheProcessStillEnds()
    {
        CrashRun run;
        runChild({QStringLiteral("null-write")}, run, false);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 128 + SIGSEGV);
        // The tool writes the dumps, so without it there are none; the exit code must still tell
        // of the crash.
        QVERIFY(run.dumps.isEmpty());
    }

    void normalExitMakesNoReport()
    {
        CrashRun run;
        runChild({QStringLiteral("exit")}, run);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.dumps.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrashCatcher)
#include "tst_crashcatcher.moc"
