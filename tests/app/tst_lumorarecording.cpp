// The recorder of the real Lumora program under Xvfb: the teacher of an
// ongoing one-to-many class with client recording on starts the recorder
// stand-in laid out in "obs" beside the program, once, and hands it its data
// folder. A start and exit without a class starts no recorder.
#include "lumorafixture.h"
#include "programprocesses.h"

#include "platform/os/windowbus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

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
        for (qint64 pid : recorders()) {
            ::kill(pid_t(pid), SIGKILL);
        }
        tearDownRun();
    }

    void teacherStartsOneRecorder()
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
