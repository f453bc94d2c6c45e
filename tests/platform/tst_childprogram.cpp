#include "platform/os/childprogram.h"
#include "platform/os/processes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using platform::os::ChildProgram;

namespace {

const int WaitMs = 30000;

// A pipe whose ends close with it.
struct Pipe
{
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        closeWrite();
        if (read >= 0) {
            ::close(read);
        }
    }
    void closeWrite()
    {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

// What /proc tells of a process's status field ("SigIgn", "SigBlk").
QByteArray statusField(qint64 pid, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed();
        }
    }
    return QByteArray();
}

quint64 signalSet(qint64 pid, const QByteArray &name)
{
    bool ok = false;
    const quint64 set = statusField(pid, name).toULongLong(&ok, 16);
    return ok ? set : ~quint64(0);
}

quint64 signalBit(int signal)
{
    return quint64(1) << (signal - 1);
}

// The processes running the program file whose command line carries the
// mark: this test's loops and any copy of them, not another run's.
QList<int> processesRunning(const QString &programFile, const QByteArray &mark)
{
    QList<int> found;
    for (const platform::os::ProcessEntry &entry : platform::os::runningProcesses()) {
        if (QFileInfo(entry.executablePath).canonicalFilePath() != programFile) {
            continue;
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry.pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().split('\0').contains(mark)) {
            found << entry.pid;
        }
    }
    return found;
}

} // namespace

class TestChildProgram : public QObject
{
    Q_OBJECT

private slots:
    void itsOutputComesWholeAndBeforeItsEnd()
    {
        // More than the pipe holds, so that it comes in many parts.
        // Each byte says where it stands: a part lost or out of order shows.
        QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i) {
            content[i] = char('a' + (i + i / 4096) % 26);
        }
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(content), qint64(content.size()));
        QVERIFY(file.flush());
        const int input = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(input >= 0);

        ChildProgram child;
        QByteArray received;
        int readsAtEnd = -1;
        connect(&child, &ChildProgram::readyRead, this, [&] { received += child.read(1 << 20); });
        QSignalSpy ended(&child, &ChildProgram::finished);
        connect(&child, &ChildProgram::finished, this, [&] { readsAtEnd = received.size(); });
        QString error;
        QVERIFY2(child.start(QStringLiteral("/bin/cat"), input, 64 * 1024, &error), qPrintable(error));
        ::close(input);
        QVERIFY(child.processId() > 0);
        QVERIFY(ended.wait(WaitMs));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
        QCOMPARE(ended.at(0).at(1).toInt(), 0);
        QCOMPARE(readsAtEnd, content.size());
        QVERIFY(received == content);
        QVERIFY(!child.isRunning());
        QCOMPARE(child.processId(), qint64(0));
    }

    void itsEndIsTold_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("sent"); // by this process, once it runs; 0: none
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("signal");
        QTest::newRow("exits with 0") << "/bin/true" << 0 << false << 0 << 0;
        QTest::newRow("exits with 1") << "/bin/false" << 0 << false << 1 << 0;
        QTest::newRow("killed by its owner") << "/bin/cat" << 0 << true << 0 << int(SIGKILL);
        QTest::newRow("ended by a signal from elsewhere") << "/bin/cat" << int(SIGSEGV) << false << 0 << int(SIGSEGV);
    }

    void itsEndIsTold()
    {
        QFETCH(QString, program);
        QFETCH(int, sent);
        QFETCH(bool, killed);
        QFETCH(int, exitCode);
        QFETCH(int, signal);
        Pipe input; // held open: cat runs until a signal ends it
        ChildProgram child;
        QSignalSpy ended(&child, &ChildProgram::finished);
        QString error;
        QVERIFY2(child.start(program, input.read, 0, &error), qPrintable(error));
        const qint64 pid = child.processId();
        if (sent != 0) {
            QCOMPARE(::kill(pid_t(pid), sent), 0);
        }
        if (killed) {
            child.kill();
        }
        QVERIFY(ended.wait(WaitMs));
        QCOMPARE(ended.at(0).at(0).toInt(), exitCode);
        QCOMPARE(ended.at(0).at(1).toInt(), signal);
        // Taken: no zombie of it stays.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) || platform::os::processStartTicks(pid) == 0 ||
                !platform::os::processLives(pid));
        QVERIFY(!platform::os::processLives(pid));
        QCOMPARE(ended.size(), 1);
    }

    void aProgramThatCannotRunIsToldAtOnce()
    {
        Pipe input;
        ChildProgram child;
        QSignalSpy ended(&child, &ChildProgram::finished);
        QString error;
        QVERIFY(!child.start(QDir::temp().filePath(QStringLiteral("no-such-program-here")), input.read, 0, &error));
        QVERIFY2(error.contains(QStringLiteral("No such file")), qPrintable(error));
        QVERIFY(!child.isRunning());
        QCoreApplication::processEvents();
        QCOMPARE(ended.size(), 0);
    }

    void theChildHasOnlyItsThreeDescriptorsAndNoSignalOfOurs()
    {
        // What this process has that a child must not: an open file not
        // marked close-on-exec, a signal ignored and one blocked.
        const int leaked = ::open("/dev/null", O_RDONLY);
        QVERIFY(leaked >= 0);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before = {};
        QCOMPARE(sigaction(SIGPIPE, &ignore, &before), 0);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        sigset_t mask;
        QCOMPARE(pthread_sigmask(SIG_BLOCK, &blocked, &mask), 0);

        Pipe input; // held open: cat waits on it
        ChildProgram child;
        QSignalSpy ended(&child, &ChildProgram::finished);
        const bool started = child.start(QStringLiteral("/bin/cat"), input.read, 0);
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        sigaction(SIGPIPE, &before, nullptr);
        ::close(leaked);
        QVERIFY(started);
        const qint64 pid = child.processId();
        // Its input is the pipe given: what is written there comes back. Once
        // it has, cat copies in its loop, past its start (whose loader and
        // locale open files for a moment): a descriptor handed down would
        // stay.
        QCOMPARE(::write(input.write, "ping", 4), ssize_t(4));
        QByteArray echoed;
        connect(&child, &ChildProgram::readyRead, this, [&] { echoed += child.read(16); });
        QTRY_COMPARE_WITH_TIMEOUT(echoed, QByteArray("ping"), WaitMs);
        QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
                 QFileInfo(QStringLiteral("/bin/cat")).canonicalFilePath());
        QStringList open = QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                               .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        std::sort(open.begin(), open.end());
        QCOMPARE(open, QStringList({"0", "1", "2"}));
        // (The C library's own signals of its threads it may leave ignored.)
        QVERIFY(!(signalSet(pid, "SigIgn") & signalBit(SIGPIPE)));
        QCOMPARE(signalSet(pid, "SigBlk"), quint64(0));

        input.closeWrite();
        QVERIFY(ended.wait(WaitMs));
        QCOMPARE(ended.at(0).at(0).toInt(), 0);
    }

    // Nothing it does reaches the terminal this process was started from: it
    // leads a session of its own, without a terminal.
    void theChildHasNoTerminal()
    {
        Pipe input; // held open: cat waits on it
        ChildProgram child;
        QVERIFY(child.start(QStringLiteral("/bin/cat"), input.read, 0));
        const qint64 pid = child.processId();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray text = stat.readAll();
        // "<pid> (<name>) <state> <parent> <group> <session> <terminal> ..."
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        QCOMPARE(fields.value(3).toLongLong(), pid);
        QCOMPARE(fields.value(2).toLongLong(), pid);
        QCOMPARE(fields.value(4).toLongLong(), 0LL);
    }

    // What it says on its standard error comes to this process, before its
    // end, and never reaches this process's own standard error.
    void itsStandardErrorComesOverAPipe()
    {
        Pipe input;
        ChildProgram child;
        QByteArray said;
        connect(&child, &ChildProgram::errorReadyRead, this, [&] { said += child.readErrorOutput(1 << 16); });
        QByteArray saidAtEnd;
        connect(&child, &ChildProgram::finished, this, [&] { saidAtEnd = said; });
        QSignalSpy ended(&child, &ChildProgram::finished);
        // Started with no argument, the loop says how to use it, and ends.
        QVERIFY(child.start(QStringLiteral(CHILD_PROGRAM_LOOP), input.read, 0));
        QVERIFY(ended.wait(WaitMs));
        QCOMPARE(ended.at(0).at(0).toInt(), 2);
        QCOMPARE(saidAtEnd, QByteArray("usage: child_program_loop <program>\n"));
    }

    // A process killed at any moment of starting a child leaves no copy of
    // itself: the child never waits for its parent's word before it runs
    // the program.
    void aParentKilledWhileStartingLeavesNoCopyOfItself()
    {
        const QString loop = QFileInfo(QStringLiteral(CHILD_PROGRAM_LOOP)).canonicalFilePath();
        const QByteArray mark = QByteArray::number(QCoreApplication::applicationPid());
        QVERIFY(processesRunning(loop, mark).isEmpty());
        for (int round = 0; round < 20; ++round) {
            QProcess parent;
            parent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            parent.start(loop, {QStringLiteral("/bin/cat"), QString::fromLatin1(mark)});
            QVERIFY(parent.waitForStarted(WaitMs));
            // Killed once it has started some dozens of children, at a moment
            // of its loop that only the machine's timing picks.
            const int target = 10 * QRandomGenerator::global()->bounded(1, 8);
            int started = 0;
            while (started < target) {
                QVERIFY2(parent.waitForReadyRead(WaitMs), "the loop started no more children");
                while (parent.canReadLine()) {
                    started = parent.readLine().trimmed().split(' ').value(1).toInt();
                }
            }
            parent.kill();
            QVERIFY(parent.waitForFinished(WaitMs));
        }
        // A copy of the killed loop that waited for its parent would stay.
        QTRY_VERIFY2_WITH_TIMEOUT(
            processesRunning(loop, mark).isEmpty(),
            qPrintable(QStringLiteral("copies of the killed loops still run: %1")
                           .arg(QVariant::fromValue(processesRunning(loop, mark)).toStringList().join(' '))),
            WaitMs);
    }
};

QTEST_GUILESS_MAIN(TestChildProgram)
#include "tst_childprogram.moc"
