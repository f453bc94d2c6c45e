// The header's recording label of the real Lumora program under Xvfb: the
// teacher of an ongoing class with client recording on starts the recorder
// stand-in, which publishes and answers 1045; from then on the label's red
// dot blinks on the screen, shown in one grab and gone in one a second later.
// A recorder that never publishes again leaves the label hidden, with its
// failure text, until the publish watchdog's code 7 two minutes later.
#include "lumorafixture.h"
#include "programprocesses.h"
#include "sanitizerslowdown.h"
#include "xwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
// The publish watchdog's two minutes after the restarted recorder was
// found, with room for a loaded machine.
constexpr int WatchdogWaitMs = 200000;
// How soon after a grab shows the dot a later grab no longer does: the dot
// blinks a second on, a second off. The client and the grabs run several
// times slower in a sanitizer build.
constexpr int BlinkGoneWithinMs = sanitizerSlowdown * 4000;
// The dot's colour at its middle (resources/images/make_classtool_images.py).
const QColor DotColour(235, 64, 52);

// Whether the screen shows the dot: its pixels in the top band, where the
// header lies.
// The client's device test window, known by its size (580 x 530, or 620
// wide in English); 0 when none shows.
quint64 deviceTestWindow(qint64 pid)
{
    for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(pid)) {
        const QSize size = xwindows::frameGeometry(window.id).size();
        if (size == QSize(580, 530) || size == QSize(620, 530)) {
            return window.id;
        }
    }
    return 0;
}

bool dotShown(const QImage &screen)
{
    for (int y = 0; y < qMin(screen.height(), 120); ++y) {
        for (int x = 0; x < screen.width(); ++x) {
            if (screen.pixelColor(x, y) == DotColour) {
                return true;
            }
        }
    }
    return false;
}

// Waits, in real time, until the screen shows the dot or no longer does.
bool waitForDot(bool shown)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        if (dotShown(xwindows::grabScreen()) == shown) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

} // namespace

class TestLumoraRecordingLabel : public LumoraFixture
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(setUpRun(QStringLiteral(LUMORA_PROGRAM)));
        // The recorder runs on past the client's tracer: no trace.
        m_traced = false;
    }

    // The client starts its recorder again when it goes: the client ends
    // first, then the recorders it started, found by their command line (the
    // program folder is gone by then).
    void cleanup()
    {
        const QString recorder = recorderProgram();
        tearDownRun();
        for (qint64 pid : recordersOf(recorder)) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }

    void theLabelBlinksWhileTheRecorderPublishes()
    {
        QProcess *client = startRecording();
        QVERIFY(client);
        // Shown in one grab, gone in the grab a second later, and back.
        QVERIFY(waitForDot(true));
        QElapsedTimer sinceShown;
        sinceShown.start();
        QVERIFY(waitForDot(false));
        QVERIFY2(sinceShown.elapsed() < BlinkGoneWithinMs, qPrintable(QString::number(sinceShown.elapsed())));
        QVERIFY(waitForDot(true));
        QCOMPARE(client->state(), QProcess::Running);
    }

    // The recorder dies while publishing and its restart never confirms
    // publishing (the stand-in's "publish never"): the label stops blinking
    // and stays hidden with its failure text, grab after grab, until the
    // publish watchdog reports code 7 two minutes after the restart; the
    // board then falls back to recording the document area.
    void aRecorderThatNeverPublishesAgainEndsInCode7()
    {
        QProcess *client = startRecording();
        QVERIFY(client);
        QVERIFY(waitForDot(true));
        QVERIFY(m_app->writeFile(QStringLiteral("obs/huxobs.control"), "publish never\n"));
        const QList<qint64> recorders = recordersOf(recorderProgram());
        QCOMPARE(recorders.size(), 1);
        QCOMPARE(::kill(pid_t(recorders.first()), SIGKILL), 0);

        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("obs dead, restart it")), kProgramWaitMs);
        QVERIFY(waitForDot(false));
        // The restarted recorder is found: its first start was found before.
        QTRY_VERIFY_WITH_TIMEOUT(logCount(QStringLiteral("OBSRecordAdapter::obsFound")) == 2, kProgramWaitMs);
        // From the restart to the watchdog's end: no grab shows the dot.
        const QString code7 = QStringLiteral("TeacherClassBoard::onDesktopRecordFailed:7");
        QElapsedTimer waited;
        waited.start();
        while (!logHolds(code7)) {
            QVERIFY2(waited.elapsed() < WatchdogWaitMs, "no code 7");
            QVERIFY(!dotShown(xwindows::grabScreen()) || logHolds(code7));
            QTest::qWait(500);
        }
        QVERIFY(logHolds(QStringLiteral("OBSRecordAdapter::obsNotPublished: obs still not publish after 2 minutes")));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("TeacherClassBoard::startDocRecord:false")), kProgramWaitMs);
        QCOMPARE(client->state(), QProcess::Running);
    }

private:
    int logCount(const QString &text) const
    {
        const QStringList lines = logLines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.contains(text); }));
    }

    QString recorderProgram() const { return m_app->filePath(QStringLiteral("obs")) + QStringLiteral("/huxobs"); }

    // Processes of the recorder program, found by their command line.
    static QList<qint64> recordersOf(const QString &program)
    {
        QList<qint64> found;
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (isPid && processArguments(pid).value(0) == program) {
                found << pid;
            }
        }
        return found;
    }

    // The teacher's client in an ongoing class recorded by the client's
    // recorder program (record mode 1), once the recorder confirmed
    // publishing.
    QProcess *startRecording()
    {
        QProcess *client = startRecordedClass(1);
        if (!client) {
            return nullptr;
        }
        if (!QTest::qWaitFor([this] { return logHolds(QStringLiteral("MainWindow::classRoomJoined")); },
                             kProgramWaitMs) ||
            dotShown(xwindows::grabScreen())) {
            return nullptr;
        }
        // Closing the device test that entering opens (as a window manager's
        // close button does) lets the recording start.
        quint64 deviceTest = 0;
        if (!QTest::qWaitFor([&] { return (deviceTest = deviceTestWindow(programPid(client))) != 0; },
                             kProgramWaitMs) ||
            !xwindows::requestClose(deviceTest)) {
            return nullptr;
        }
        if (!QTest::qWaitFor([this] { return logHolds(QStringLiteral("TeacherClassBoard::onRecordStarted")); },
                             kProgramWaitMs)) {
            return nullptr;
        }
        return client;
    }
};

QTEST_MAIN(TestLumoraRecordingLabel)
#include "tst_lumorarecordinglabel.moc"
