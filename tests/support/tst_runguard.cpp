// What a test leaves running when it ends: the recorder stand-in a client
// starts detached is ended with the test, whether the test ends by itself,
// is ended by a signal, or is killed by CTest at its time-out.
#include "platform/os/processes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Starts a helper under the run guard, learns from a pid file which detached process it left
// behind, brings the run to its end in one of four ways, and checks that the process is gone. The
// data rows choose only the ending; the steps are shared. The pid and start time must be read
// before the ending is forced, since they are what the last check looks for.
constexpr int kWaitMs = 60000;
// The guard asks for 2 s, then kills.
constexpr int kGoneMs = 30000;

// A CMake bracket argument takes its text literally, so spaces, semicolons, quotes and "$" in a
// path need no escaping. The text itself must not contain "]=]".
QString cmakeQuoted(const QString &text)
{
    return QStringLiteral("[=[") + text + QStringLiteral("]=]");
}

} // namespace

class TestRunGuard : public QObject
{
    Q_OBJECT

private slots:
    void aTestLeavesNothingRunning_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("CTest's time-out") << QStringLiteral("timeout");
        QTest::newRow("SIGKILL") << QStringLiteral("kill");
        QTest::newRow("SIGTERM") << QStringLiteral("term");
        QTest::newRow("its own exit") << QStringLiteral("exit");
    }

    void aTestLeavesNothingRunning()
    {
        QFETCH(QString, end);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString pidFile = folder.filePath(QStringLiteral("recorder.pid"));
        // Only the "exit" row tells the helper to end by itself. The other three say "stay", so
        // that the time-out or the signal is what ends the run.
        const QStringList test{QStringLiteral(DETACHED_STARTER),
                               pidFile,
                               end == QLatin1String("exit") ? QStringLiteral("exit") : QStringLiteral("stay"),
                               QStringLiteral(HUXOBS),
                               QStringLiteral("-hux"),
                               QStringLiteral("-datapath"),
                               folder.filePath(QStringLiteral("data"))};
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        if (end == QLatin1String("timeout")) {
            // A test folder as CMake writes one, with one test that outlives its time-out.
            QFile tests(folder.filePath(QStringLiteral("CTestTestfile.cmake")));
            QVERIFY(tests.open(QIODevice::WriteOnly));
            QString command = cmakeQuoted(QStringLiteral(RUNGUARD));
            for (const QString &argument : test) {
                command += QLatin1Char(' ') + cmakeQuoted(argument);
            }
            tests.write(QStringLiteral("add_test(outlives %1)\nset_tests_properties(outlives PROPERTIES TIMEOUT 10)\n")
                            .arg(command)
                            .toUtf8());
            tests.close();
            // ctest looks for CTestTestfile.cmake in its working directory.
            run.setWorkingDirectory(folder.path());
            run.start(QStringLiteral("ctest"), {QStringLiteral("--output-on-failure")});
        } else {
            run.start(QStringLiteral(RUNGUARD), test);
        }
        QVERIFY(run.waitForStarted(kWaitMs));

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), kWaitMs);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 recorder = file.readAll().toLongLong();
        const qint64 started = platform::os::processStartTicks(recorder);
        QVERIFY(started > 0);
        // A pid alone can be given to a new process. Comparing the start time too means a later
        // process with the same number does not count as the recorder.
        const auto recorderRuns = [&] {
            return platform::os::processLives(recorder) && platform::os::processStartTicks(recorder) == started;
        };
        // In these two rows the process started is the guard itself, not ctest, so the signal goes
        // straight to it.
        if (end == QLatin1String("kill")) {
            ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
        } else if (end == QLatin1String("term")) {
            ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        }
        // waitForFinished returns false for a process that has already ended, so the state is
        // checked first.
        QVERIFY(run.state() == QProcess::NotRunning || run.waitForFinished(kWaitMs));
        const QByteArray output = run.readAll();
        if (end == QLatin1String("timeout")) {
            // Shows that ctest ended the test at its time-out, and not for some other failure.
            QVERIFY2(output.contains("Timeout"), output.constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!recorderRuns(), kGoneMs);
    }
};

QTEST_GUILESS_MAIN(TestRunGuard)
#include "tst_runguard.moc"
