// The header's recording label of the real Lumora program under Xvfb: the
// teacher of an ongoing class with client recording on starts the recorder
// stand-in, which publishes and answers 1045; from then on the label's red
// dot blinks on the screen, shown in one grab and gone in one a second later.
#include "lumorafixture.h"
#include "programprocesses.h"
#include "xwindows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

constexpr int kProgramWaitMs = LumoraFixture::kProgramWaitMs;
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
        const QString recorder = m_app->filePath(QStringLiteral("obs")) + QStringLiteral("/huxobs");
        tearDownRun();
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (isPid && processArguments(pid).value(0) == recorder) {
                ::kill(pid_t(pid), SIGKILL);
            }
        }
    }

    void theLabelBlinksWhileTheRecorderPublishes()
    {
        // Recorded by the client's recorder program (record mode 1).
        QProcess *client = startRecordedClass(1);
        QVERIFY(client);

        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("MainWindow::classRoomJoined")), kProgramWaitMs);
        QVERIFY(!dotShown(xwindows::grabScreen()));
        // Closing the device test that entering opens (as a window manager's
        // close button does) lets the recording start.
        quint64 deviceTest = 0;
        QTRY_VERIFY_WITH_TIMEOUT((deviceTest = deviceTestWindow(programPid(client))) != 0, kProgramWaitMs);
        QVERIFY(xwindows::requestClose(deviceTest));
        QTRY_VERIFY_WITH_TIMEOUT(logHolds(QStringLiteral("TeacherClassBoard::onRecordStarted")), kProgramWaitMs);
        // Shown in one grab, gone in the grab a second later, and back.
        QVERIFY(waitForDot(true));
        QElapsedTimer sinceShown;
        sinceShown.start();
        QVERIFY(waitForDot(false));
        QVERIFY2(sinceShown.elapsed() < 4000, qPrintable(QString::number(sinceShown.elapsed())));
        QVERIFY(waitForDot(true));
        QCOMPARE(client->state(), QProcess::Running);
    }
};

QTEST_MAIN(TestLumoraRecordingLabel)
#include "tst_lumorarecordinglabel.moc"
