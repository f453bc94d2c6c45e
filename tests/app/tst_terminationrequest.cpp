// A request to end (SIGTERM) reaching the real Lumora program in a running
// class: the program ends promptly by that signal, however often the request
// comes, its window leaves the screen, its log keeps the class's lines, and
// no crash dump is written.
#include "lumorafixture.h"
#include "xwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;

// The flush the program makes first waits at most a second; the rest is the
// kernel ending a process of many threads on a loaded machine.
constexpr qint64 kPromptMs = 5000;

} // namespace

class TestTerminationRequest : public LumoraFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        // The client itself, not a tracer, is the process whose end is timed.
        m_traced = false;
    }

    void cleanup()
    {
        const QStringList outside = tearDownRun();
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
    }

    void endsPromptlyInAClass_data()
    {
        QTest::addColumn<int>("requests");
        QTest::newRow("once") << 1;
        QTest::newRow("twice at once") << 2;
        QTest::newRow("five times at once") << 5;
    }

    void endsPromptlyInAClass()
    {
        QFETCH(int, requests);
        QVERIFY(writeAppIni(QStringLiteral("console")));
        serveClassSettings();
        QProcess *client = start({QStringLiteral("--app=1"), QStringLiteral("--user=") + compactJson(testUser()),
                                  QStringLiteral("--class=") + compactJson(testClass())});
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::coversTheScreen(client->processId()), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined: classId=lesson-7")),
                                 kProgramWaitMs);
        const qint64 pid = client->processId();

        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < requests; ++i) {
            QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
        }
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QVERIFY2(clock.elapsed() < kPromptMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(client->exitStatus(), QProcess::CrashExit);
        QVERIFY(!xwindows::coversTheScreen(pid));
        QVERIFY(lineIndex(logLines(), QStringLiteral("MainWindow::classRoomJoined: classId=lesson-7")) >= 0);
        const QDir dumps(m_data->filePath(QStringLiteral("data/Lumora/dump")));
        QVERIFY2(dumps.entryList({QStringLiteral("*.dmp")}, QDir::Files).isEmpty(),
                 qPrintable(dumps.entryList(QDir::Files).join(QLatin1Char(' '))));
    }
};

QTEST_GUILESS_MAIN(TestTerminationRequest)
#include "tst_terminationrequest.moc"
