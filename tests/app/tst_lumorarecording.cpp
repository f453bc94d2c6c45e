// The recorder of the real Lumora program under Xvfb: the teacher of an
// ongoing one-to-many class with client recording on starts the recorder
// stand-in laid out in "obs" beside the program, once, hands it its data
// folder, keeps it recording the class's stream id with a heartbeat, and at
// the window's close stops it and makes it quit, or ends it when it has not
// shown its window yet. A start and exit without a class starts no recorder.
#include "lumorafixture.h"
#include "programprocesses.h"
#include "recorderjournal.h"
#include "xwindows.h"

#include "platform/os/processes.h"
#include "platform/os/windowbus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <algorithm>

#include <csignal>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;

} // namespace

class TestLumoraRecording : public LumoraFixture
{
    Q_OBJECT

    QString programFolderObs() const { return m_app->filePath(QStringLiteral("obs")); }

    // The recorder processes started from this test's program folder.
    QList<qint64> recorders() const { return ::programProcesses(programFolderObs() + QStringLiteral("/huxobs")); }

private slots:
    void init()
    {
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        // The recorder runs on past the client's tracer: no trace.
        m_traced = false;
    }

    void cleanup()
    {
        // The clients go first: a client's heartbeat would start again a
        // recorder ended before it, which would outlive the test.
        for (QProcess *process : qAsConst(m_running)) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(programPid(process)), SIGKILL);
                process->waitForFinished(kProgramWaitMs);
            }
        }
        for (qint64 pid : recorders()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        tearDownRun();
    }

    void teacherRecordsTheClass()
    {
        QProcess *client = startRecordedClass(0);
        QVERIFY(client);

        // Exactly one recorder of this user, with its data folder under the
        // user's own data folder.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!recorders().isEmpty(), kProgramWaitMs);
        QTest::qWait(1500);
        const QList<qint64> started = recorders();
        QCOMPARE(started.size(), 1);
        const QString dataFolder = m_data->filePath(QStringLiteral("data/Lumora/OBS"));
        QCOMPARE(processArguments(started.first()).mid(1), QStringList({"-hux", "-datapath", dataFolder}));
        for (const QString &file : {QStringLiteral("global.ini"), QStringLiteral("profiles/Untitled.ini"),
                                    QStringLiteral("sceneCollection/scenes.xconfig")}) {
            QFile shipped(programFolderObs() + QLatin1Char('/') + file);
            QFile copy(dataFolder + QLatin1Char('/') + file);
            QVERIFY(shipped.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), shipped.readAll());
        }

        // The recorder stays the one started, its window known to the client.
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("OBSRecordAdapter::obsFound")), kProgramWaitMs);
        QCOMPARE(recorders(), started);
        QCOMPARE(client->state(), QProcess::Running);

        // The teacher closes the device test that joining the stream room
        // opens; the recording starts then, and the heartbeat hands the
        // recorder the class's stream id every 5 s.
        const qint64 pid = programPid(client);
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = xwindows::deviceTestWindow(pid)) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        const QString journal = dataFolder + QStringLiteral("/huxobs-journal.txt");
        const QByteArray streamId = QByteArrayLiteral("1_lesson-7_t42");
        const auto records = [&] {
            QList<qint64> times;
            for (const RecorderJournalEntry &entry : readRecorderJournal(journal)) {
                if (entry.kind == "copydata" && entry.message == 1036) {
                    if (entry.payload != streamId + '\0') {
                        qWarning("record message with %s", entry.payload.toHex().constData());
                        return QList<qint64>{-1};
                    }
                    times.append(entry.ms);
                }
            }
            return times;
        };
        QTRY_VERIFY_WITH_TIMEOUT(records().size() >= 4 || records().contains(-1), kProgramWaitMs);
        const QList<qint64> times = records();
        QVERIFY(!times.contains(-1));
        // A heartbeat never comes early and none is skipped; a busy machine
        // may make one late, so the interval itself is read from the middle gap.
        QList<qint64> gaps;
        for (int i = 1; i < times.size(); ++i) {
            gaps.append(times.at(i) - times.at(i - 1));
            QVERIFY2(gaps.last() >= 4000 && gaps.last() < 10000, qPrintable(QString::number(gaps.last())));
        }
        std::sort(gaps.begin(), gaps.end());
        QVERIFY2(gaps.at(gaps.size() / 2) <= 6000, qPrintable(QString::number(gaps.at(gaps.size() / 2))));

        // The gateway program runs beside the client, started as the client
        // starts it when it has no configuration to hand over.
        QProcess gateway;
        gateway.setProcessEnvironment(environment());
        gateway.start(m_app->copyProgram(QStringLiteral(LUMORA_RELAYBAY), QStringLiteral("Relaybay")), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(platform::os::findWindow(QString(), QStringLiteral("RBMainWindow")) != 0,
                                 kProgramWaitMs);

        // At the window's close the teacher confirms leaving: the recorder
        // is told to stop, then to quit, the gateway is told to end, and the
        // client ends well.
        const int before = readRecorderJournal(journal).size();
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QPoint leave;
        QTRY_VERIFY_WITH_TIMEOUT(!(leave = xwindows::confirmDialogButton(pid)).isNull(), kProgramWaitMs);
        QVERIFY(xwindows::click(leave));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(recorders().isEmpty(), kProgramWaitMs);
        QList<quint64> posts;
        for (const RecorderJournalEntry &entry : readRecorderJournal(journal).mid(before)) {
            if (entry.kind == "post" && (entry.message == 1037 || entry.message == 1040)) {
                posts.append(entry.message);
            }
        }
        QCOMPARE(posts, QList<quint64>({1037, 1040}));
        QVERIFY(gateway.waitForFinished(kProgramWaitMs));
        QFile gatewayJournal(m_app->filePath(QStringLiteral("relaybay-journal.txt")));
        QVERIFY(gatewayJournal.open(QIODevice::ReadOnly));
        QStringList commands;
        for (const QByteArray &line : gatewayJournal.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 4 && fields.at(1) == "command") {
                commands << QString::fromLatin1(fields.at(2) + ' ' + QByteArray::fromHex(fields.at(3)).toHex(' '));
            }
        }
        // The exit command with exactly "eixt" and its zero byte.
        QCOMPARE(commands, QStringList({QStringLiteral("2000 65 69 78 74 00")}));
    }

    // A recorder that has not shown its window when the teacher leaves
    // cannot be told to quit: it ends with the client all the same.
    void recorderWithoutWindowEndsWithTheClient()
    {
        QVERIFY(m_app->writeFile(QStringLiteral("obs/huxobs.control"), "window-delay 600000\n"));
        QProcess *client = startRecordedClass(0);
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(recorders().size() == 1, kProgramWaitMs);
        const qint64 recorder = recorders().first();
        const qint64 pid = programPid(client);
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = xwindows::deviceTestWindow(pid)) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QPoint leave;
        QTRY_VERIFY_WITH_TIMEOUT(!(leave = xwindows::confirmDialogButton(pid)).isNull(), kProgramWaitMs);
        QVERIFY(xwindows::click(leave));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitCode(), 0);
        QVERIFY(recorders().isEmpty());
        QVERIFY(!platform::os::processLives(recorder));
    }

    // A restart asked for in a recorded class: the recorder this client
    // started is told to quit before the client ends, and goes;
    // the new client, with no class, runs no recorder.
    void restartFromARecordedClassQuitsTheRecorderFirst()
    {
        // The cloud drive's page asks for the restart once the test says so:
        // the recorder must be running and known to the client by then.
        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/restart-now"),
                           HttpFakeReply{200, "0", "text/plain", {}, 0, false});
        m_server->setReply(
            QStringLiteral("GET"), QStringLiteral("/cloudbox"),
            HttpFakeReply{200,
                          "<html><body><script>function poll() { var x = new XMLHttpRequest();"
                          " x.open('GET', '/restart-now'); x.onload = function() {"
                          " if (x.responseText == '1') webAdapter.restartClient(); else setTimeout(poll, 100); };"
                          " x.send(); } poll();</script></body></html>",
                          "text/html",
                          {},
                          0,
                          false});
        const QJsonObject teacher{{"id", "t42"}, {"type", "teacher"}, {"name", "Tess"}, {"token", "tok-t"}};
        QProcess *client = startOneToManyClass(
            teacher, 1,
            QStringLiteral("\"enableClientRecord\":\"true\",\"cloudboxUrl\":\"%1/cloudbox\"").arg(m_server->baseUrl()));
        QVERIFY(client);
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("OBSRecordAdapter::obsFound")), kProgramWaitMs);
        QCOMPARE(recorders().size(), 1);
        const qint64 recorder = recorders().first();
        // The recording starts once the device test is closed.
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = xwindows::deviceTestWindow(programPid(client))) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        const QString journal = m_data->filePath(QStringLiteral("data/Lumora/OBS/huxobs-journal.txt"));
        // The recording's start is the microphone's state (posted) and then
        // the record message (copy data, which the client waits for). The
        // recorder handles a posted message after a sent one that came in
        // meanwhile, as Windows does, so the post may come into the journal
        // after the record message: the count of what the restart posts
        // begins once both are in.
        const auto recordingStarted = [&] {
            bool record = false;
            bool microphone = false;
            for (const RecorderJournalEntry &entry : readRecorderJournal(journal)) {
                record = record || (entry.kind == "copydata" && entry.message == 1036);
                microphone = microphone || (entry.kind == "post" && entry.message == 1043);
            }
            return record && microphone;
        };
        QTRY_VERIFY_WITH_TIMEOUT(recordingStarted(), kProgramWaitMs);
        const int before = readRecorderJournal(journal).size();
        const int startPages = requestsTo(QStringLiteral("/start"));

        m_server->setReply(QStringLiteral("GET"), QStringLiteral("/restart-now"),
                           HttpFakeReply{200, "1", "text/plain", {}, 0, false});
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        QList<quint64> posts;
        for (const RecorderJournalEntry &entry : readRecorderJournal(journal).mid(before)) {
            if (entry.kind == "post") {
                posts.append(entry.message);
            }
        }
        QCOMPARE(posts, QList<quint64>({1040}));

        QTRY_VERIFY_WITH_TIMEOUT(requestsTo(QStringLiteral("/start")) > startPages, kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!platform::os::processLives(recorder), kProgramWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(platform::os::findWindow(QString(), QStringLiteral("HuxWindow")), kProgramWaitMs);
        QCOMPARE(programProcesses().size(), 1);
        QVERIFY(recorders().isEmpty());
    }

    void noClassNoRecorder()
    {
        QProcess *client = startFromWeb(QStringLiteral("sig-9"), false);
        QVERIFY(client);
        QTest::qWait(2000);
        QVERIFY(platform::os::postMessage(platform::os::findWindow(QStringLiteral("MainWindow"), QString()),
                                          platform::os::wm::Close));
        QVERIFY(client->waitForFinished(kProgramWaitMs));
        QCOMPARE(client->exitCode(), 0);
        QVERIFY(recorders().isEmpty());
        QVERIFY(!QFileInfo::exists(m_data->filePath(QStringLiteral("data/Lumora/OBS"))));
    }
};

QTEST_GUILESS_MAIN(TestLumoraRecording)
#include "tst_lumorarecording.moc"
