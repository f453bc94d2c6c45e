// scripts/run again and again, as a newcomer tries the demo, looked at from
// outside the client (the servers' logs, the screen, the processes, the
// windows' properties) and used with the real pointer (xdotool):
// - a run after a run whose class opened a document starts a class that
//   works: a lesson of its own, with nothing of the last run's servers;
// - the start page, shown again after the class or the replay, says how the
//   lesson stands, and only the main window is on the desktop's taskbar;
// - in the student's run the start page says the lesson the demo teacher
//   runs is under way;
// - entering the class moves each of the client's windows from the start
//   page to the class in one step, and a window made for the class appears
//   where it stays;
// - a click on the class's empty board leaves the teacher's control bar
//   above the main window, taking clicks, with a window manager (openbox,
//   which raises the main window at the click) and without;
// - a lost display ends the client as Ctrl-C does: no abort, no dump, and
//   everything the run started stops;
// - a kill of the script ends its client and everything else it started;
// - a run folder given relative to the current folder leaves nothing behind
//   however the run ends (a kill of the script, a crash of the client, the
//   window closed): not even the reporter the client started detached;
// - the run ends with its client: within a few seconds of the client's end
//   (Ctrl-C at the terminal, its window closed), with or without a display
//   of its own, the script has returned and nothing it started runs on;
// - a second start of the same user with a new run folder of its own hands
//   its command line to the running client and ends with 0, and says
//   nothing of the processes that end while it looks for that client.
#include "demorunfixture.h"
#include "programprocesses.h"
#include "xwindows.h"
#include "xwindowwatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kWaitMs = DemoRunFixture::kRunWaitMs;

// Colours of what the pointer looks for.
constexpr QRgb kCloudboxButton = 0xff84beff;  // the control bar's cloud drive button
constexpr QRgb kCoursewareEntry = 0xff7b3fe4; // the courseware's entry in the demo cloud drive
constexpr QRgb kBlueButton = 0xff5fa2ee;      // the header bar's end-class button
constexpr QRgb kPageButton = 0xff3a8ee6;      // the demo start page's header and buttons

using xwindows::near;

// The centre of the pixels of that colour in the region; null when fewer
// than minimum show.
QPoint centreOf(const QImage &screen, const QRect &region, QRgb colour, int minimum, int tolerance = 4)
{
    return xwindows::centreOf(screen, region, colour, minimum, tolerance);
}

// The window states (_NET_WM_STATE) xprop reads from the window.
QString windowStates(quint64 id)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE")});
    return xprop.waitForFinished(30000) ? QString::fromUtf8(xprop.readAllStandardOutput()) : QString();
}

// The programs a run places in its run folder and may start from there.
const char *const kRunFolderPrograms[] = {"Lumora",     "LumoraPictures", "Ripcord",    "huxobs",
                                          "vmrecorder", "Relaybay",       "uploadVideo"};

} // namespace

class TestDemoRuns : public DemoRunFixture
{
    Q_OBJECT

private:
    // Processes the test made itself, ended and reaped by it.
    QList<pid_t> m_own;
    // The window manager a test runs on the display, until cleanup.
    std::unique_ptr<QProcess> m_windowManager;

    void startWindowManager()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty(),
                 "openbox is missing: scripts/ensure-deps installs it");
        m_windowManager = std::make_unique<QProcess>();
        m_windowManager->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_windowManager->setStandardOutputFile(QProcess::nullDevice());
        m_windowManager->start(QStringLiteral("openbox"), QStringList());
        QVERIFY(m_windowManager->waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(xwindows::windowManagerRunning(), 30000);
    }

    void stopWindowManager()
    {
        if (!m_windowManager) {
            return;
        }
        m_windowManager->terminate();
        if (!m_windowManager->waitForFinished(10000)) {
            m_windowManager->kill();
            m_windowManager->waitForFinished(10000);
        }
        m_windowManager.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!xwindows::windowManagerRunning(), 30000);
    }

    // The programs that run from the run folder (or a file of it replaced
    // since), as "pid name".
    static QStringList programsRunningIn(const QString &folder)
    {
        QStringList running;
        for (const char *name : kRunFolderPrograms) {
            for (const qint64 pid : programProcessesIn(folder, QString::fromLatin1(name))) {
                running << QStringLiteral("%1 %2").arg(pid).arg(QLatin1String(name));
            }
        }
        return running;
    }

    // Starts a program of the test's own; 0 when it could not.
    pid_t spawn(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        const QByteArray path = QFile::encodeName(program);
        QList<QByteArray> argumentBytes{QFile::encodeName(QFileInfo(program).fileName())};
        for (const QString &argument : arguments) {
            argumentBytes << argument.toUtf8();
        }
        std::vector<char *> argv;
        for (QByteArray &argument : argumentBytes) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        QList<QByteArray> environmentBytes;
        for (const QString &entry : env.toStringList()) {
            environmentBytes << entry.toUtf8();
        }
        std::vector<char *> envp;
        for (QByteArray &entry : environmentBytes) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            return 0;
        }
        m_own << pid;
        return pid;
    }

    // Ends and reaps a program of the test's own, so that its /proc entry is
    // gone when this returns.
    void endOwn(pid_t pid)
    {
        if (m_own.removeOne(pid)) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The lesson this run's script announced ("run: the demo lesson is <id>").
    QString demoLesson() const
    {
        return QRegularExpression(QStringLiteral("run: the demo lesson is (\\d+)"))
            .match(QString::fromUtf8(m_output))
            .captured(1);
    }

    // Runs scripts/run --enter and closes the device test that entering
    // opens over the class; the client's process id, 0 when that failed.
    qint64 enterClass()
    {
        const QImage screen = xwindows::grabScreen();
        // The pointer starts where the class shows nothing that opens on hover.
        if (screen.isNull() || QProcess::execute(QStringLiteral("xdotool"),
                                                 {QStringLiteral("mousemove"), QString::number(screen.width() / 2),
                                                  QString::number(screen.height() * 3 / 4)}) != 0) {
            return 0;
        }
        if (!startRun({QStringLiteral("--enter")})) {
            return 0;
        }
        qint64 client = 0;
        quint64 deviceTest = 0;
        if (!waitUntil([&] {
                return !demoLesson().isEmpty() &&
                       clientLog().contains(("MainWindow::classRoomJoined: classId=" + demoLesson()).toUtf8());
            }) ||
            !waitUntil([&] {
                return (client = clientPid()) != 0 && (deviceTest = xwindows::deviceTestWindow(client)) != 0;
            }) ||
            !xwindows::requestClose(deviceTest) ||
            !waitUntil([&] { return xwindows::deviceTestWindow(client) == 0; })) {
            return 0;
        }
        return client;
    }

    // Clicks the control bar's cloud drive button; the courseware's entry in
    // the drive, null when it did not show. The drive slides out with the
    // entry; the entry takes a click once it stands still (the slide's steps
    // come a timer's ticks apart, far apart on a loaded machine). A click the
    // class did not take yet, just entered, is given again.
    QPoint openTheCloudDrive()
    {
        QPoint cloudbox;
        if (!waitUntil([&] {
                const QImage screen = xwindows::grabScreen();
                cloudbox =
                    centreOf(screen, QRect(screen.width() - 80, 300, 80, screen.height() - 300), kCloudboxButton, 80);
                return !cloudbox.isNull();
            }) ||
            !xwindows::click(cloudbox)) {
            return QPoint();
        }
        QElapsedTimer sinceClick;
        sinceClick.start();
        QPoint courseware;
        QElapsedTimer resting;
        if (!waitUntil([&] {
                const QImage screen = xwindows::grabScreen();
                const QPoint entry = centreOf(screen, screen.rect(), kCoursewareEntry, 1350);
                if (entry.isNull() && courseware.isNull() && sinceClick.elapsed() > 15000) {
                    xwindows::click(cloudbox);
                    sinceClick.restart();
                }
                if (entry.isNull() || entry != courseware) {
                    courseware = entry;
                    resting.start();
                    return false;
                }
                return resting.elapsed() >= 450;
            })) {
            return QPoint();
        }
        return courseware;
    }

    // Ends the client abruptly (its store keeps what it wrote) and waits for
    // the script, which stops everything it started.
    void killClientAndWait()
    {
        const qint64 client = clientPid();
        QVERIFY(client);
        ::kill(pid_t(client), SIGKILL);
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QVERIFY(leftProcesses().isEmpty());
        verifyQuietCompositor();
    }

    // The compositor the run brought reports the X errors it meets as the
    // client's windows go, many lines of them: they went to its log in the
    // run folder, and none reached the terminal.
    void verifyQuietCompositor()
    {
        static const QRegularExpression xError(QStringLiteral("^(error \\d+: |X Error|XIO: )"),
                                               QRegularExpression::MultilineOption);
        QVERIFY2(!xError.match(QString::fromUtf8(m_output)).hasMatch(), m_output.right(4000).constData());
        if (m_output.contains("xcompmgr for this run") || m_output.contains("with xcompmgr")) {
            QVERIFY(QFileInfo::exists(runDir() + QStringLiteral("/xcompmgr.log")));
        }
    }

    // The centre of the start page's blue buttons: the blue of rows that are
    // not the page's header band (which spans the page); null when none shows.
    static QPoint pageButton(const QImage &screen)
    {
        QPoint sum;
        int count = 0;
        for (int y = 0; y < screen.height(); ++y) {
            QList<int> blue;
            for (int x = 0; x < screen.width(); ++x) {
                if (near(screen.pixel(x, y), kPageButton, 3)) {
                    blue << x;
                }
            }
            if (blue.size() < 400) {
                for (const int x : qAsConst(blue)) {
                    sum += QPoint(x, y);
                    ++count;
                }
            }
        }
        return count < 400 ? QPoint() : sum / count;
    }

    // Every mapped window of the client but its main window asks to stay off
    // the taskbar and the pager; the main window ("Lumora Online Classroom",
    // on the screen, where the background window of the same title reaches
    // past the screen's edges) does not.
    void verifyOnlyTheMainWindowOnTheTaskbar(qint64 client)
    {
        const QRect screen = xwindows::grabScreen().rect();
        const QList<xwindows::TopLevel> windows = xwindows::shownWindowsOf(client);
        QVERIFY(windows.size() >= 3);
        QStringList listed;
        bool mainWindowListed = false;
        for (const xwindows::TopLevel &window : windows) {
            const QString states = windowStates(window.id);
            if (!states.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) ||
                !states.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"))) {
                const QRect frame = xwindows::frameGeometry(window.id);
                listed << QStringLiteral("%1 \"%2\" %3x%4%5%6")
                              .arg(window.id)
                              .arg(window.title)
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(frame.x() >= 0 ? QStringLiteral("+") : QString())
                              .arg(frame.x());
                mainWindowListed = window.title == QLatin1String("Lumora Online Classroom") && screen.contains(frame);
            }
        }
        QVERIFY2(listed.size() == 1 && mainWindowListed, qPrintable(listed.join(QStringLiteral(", "))));
    }

private slots:
    void init() { QVERIFY(setUpRun()); }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            qWarning().noquote() << QString::fromUtf8(m_output.right(8000));
            qWarning().noquote() << QString::fromUtf8(runFile(QStringLiteral("demo-class.log")).right(4000));
        }
        tearDownRun();
        while (!m_own.isEmpty()) {
            endOwn(m_own.constFirst());
        }
        stopWindowManager();
    }

    void theControlBarAnswersAfterAClickOnTheBoard_data()
    {
        QTest::addColumn<bool>("withWindowManager");
        QTest::newRow("no window manager") << false;
        QTest::newRow("openbox") << true;
    }

    // The teacher clicks the empty board once (a window manager raises the
    // main window at the click), then the control bar's cloud drive button:
    // the bar, still above the main window, takes the click and the drive
    // opens.
    void theControlBarAnswersAfterAClickOnTheBoard()
    {
        QFETCH(bool, withWindowManager);
        if (withWindowManager) {
            startWindowManager();
        }
        const qint64 client = enterClass();
        QVERIFY(client);
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready"); }));
        const QImage screen = xwindows::grabScreen();
        QVERIFY(xwindows::click(QPoint(screen.width() / 2, screen.height() / 2)));
        QVERIFY2(!openTheCloudDrive().isNull(), clientLog().right(3000).constData());
        killClientAndWait();
    }

    // The first run's teacher opens the courseware from the cloud drive,
    // and the client ends; the next run, on the same account, starts a
    // class of its own: a new lesson, whose board opens no document of the
    // last run's (whose server is gone), and none of whose students is told
    // to load one.
    void theNextRunStartsAFreshLesson()
    {
        qint64 client = enterClass();
        QVERIFY(client);
        const QString firstLesson = demoLesson();
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready"); }));
        const QPoint courseware = openTheCloudDrive();
        QVERIFY(!courseware.isNull());
        QVERIFY(xwindows::click(courseware));
        QVERIFY2(waitUntil([&] {
                     return runFile(QStringLiteral("demo-class.log"))
                         .contains("Mia's board follows the teacher: it loaded the document Fractions");
                 }),
                 runFile(QStringLiteral("demo-class.log")).right(2000).constData());
        const QByteArray firstServer =
            QByteArray("127.0.0.1:") +
            QRegularExpression(QStringLiteral("demo server on http://127\\.0\\.0\\.1:(\\d+)"))
                .match(QString::fromUtf8(m_output))
                .captured(1)
                .toLatin1();
        QVERIFY(firstServer.size() > 10);
        killClientAndWait();
        if (QTest::currentTestFailed()) {
            return;
        }

        client = enterClass();
        QVERIFY(client);
        QVERIFY(!demoLesson().isEmpty());
        QVERIFY2(demoLesson() != firstLesson, qPrintable(demoLesson()));
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready"); }));
        // The class runs a while: the board's recovery and the students'
        // following have had their time.
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("Mia raised a hand"); }));
        const QByteArray students = runFile(QStringLiteral("demo-class.log"));
        QVERIFY2(!students.contains("could not load") && !students.contains("follows the teacher"),
                 students.constData());
        QVERIFY2(!m_output.contains("CRITICAL"), m_output.right(4000).constData());
        const QByteArray secondLog = clientLog().mid(clientLog().lastIndexOf("MainWindow::classRoomJoined"));
        QVERIFY2(!secondLog.contains(firstServer), firstServer.constData());
        killClientAndWait();
    }

    // The teacher ends the class (the header's end button, then OK) and
    // leaves it: the start page, shown again, says the lesson ended and no
    // longer offers to enter it. The replay, opened and left, leaves the page
    // saying nothing about opening it. Meanwhile only the main window is on
    // the desktop's taskbar, in the class and on the start page.
    void theStartPageShowsHowTheLessonStands()
    {
        const qint64 client = enterClass();
        QVERIFY(client);
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready"); }));
        verifyOnlyTheMainWindowOnTheTaskbar(client);
        if (QTest::currentTestFailed()) {
            return;
        }

        // Until the class's channel is online the end button only tells the
        // teacher that the class cannot end yet: the button is clicked again
        // once that tip is answered, until the teacher confirmed the end.
        QElapsedTimer sinceClick;
        const bool ended = waitUntil([&] {
            if (runFile(QStringLiteral("demo-server.log")).contains("POST /tovanli/class/end -> 200")) {
                return true;
            }
            if (sinceClick.isValid() && sinceClick.elapsed() < 3000) {
                return false;
            }
            const QPoint answer = xwindows::confirmDialogButton(client);
            if (!answer.isNull()) {
                xwindows::click(answer);
                sinceClick.start();
            } else if (!clientLog().contains("TeacherClassBoard::endclass")) {
                const QPoint endButton = centreOf(xwindows::grabScreen(), QRect(0, 0, 300, 100), kBlueButton, 400, 6);
                if (!endButton.isNull()) {
                    xwindows::click(endButton);
                    sinceClick.start();
                }
            }
            return false;
        });
        if (!ended) {
            qWarning("%s\n%s\nclient: %s", runFile(QStringLiteral("demo-server.log")).right(1000).constData(),
                     howItEnded().constData(), clientLog().right(6000).constData());
        }
        QVERIFY(ended);

        // Out of the ended class to the start page, answering whatever the
        // client asks with its first button.
        QVERIFY(waitUntil([&] {
            if (startPageNow().contains(QLatin1String("Ended"))) {
                return true;
            }
            const QPoint answer = xwindows::confirmDialogButton(client);
            if (!answer.isNull()) {
                xwindows::click(answer);
            } else {
                const QPoint exit = xwindows::headerExitButton(xwindows::grabScreen());
                if (!exit.isNull()) {
                    xwindows::click(exit);
                }
            }
            QTest::qWait(1000);
            return false;
        }));
        QVERIFY2(!startPageNow().contains(QLatin1String("Enter the class")), qPrintable(startPageNow()));
        QVERIFY2(!startPageNow().contains(QLatin1String("Waiting")), qPrintable(startPageNow()));
        verifyOnlyTheMainWindowOnTheTaskbar(client);
        if (QTest::currentTestFailed()) {
            return;
        }

        // The replay: its button is the page's only blue button now.
        QPoint replay;
        QVERIFY(waitUntil([&] { return !(replay = pageButton(xwindows::grabScreen())).isNull(); }));
        QVERIFY(xwindows::click(replay));
        QVERIFY(waitUntil([&] { return clientLog().contains("MainWindow::classRoomJoined: classId=900002"); }));
        QVERIFY(waitUntil(
            [&] { return runFile(QStringLiteral("demo-server.log")).contains("GET /replay/line1/900002.mp4 -> 20"); }));
        QVERIFY(waitUntil([&] {
            if (!startPageNow().contains(QLatin1String("Opening the replay")) &&
                clientLog().count("ClassRoomPage::leave:") >= 2) {
                return true;
            }
            const QPoint answer = xwindows::confirmDialogButton(client);
            if (!answer.isNull()) {
                xwindows::click(answer);
            } else {
                const QPoint exit = xwindows::headerExitButton(xwindows::grabScreen());
                if (!exit.isNull()) {
                    xwindows::click(exit);
                }
            }
            QTest::qWait(1000);
            return false;
        }));
        QVERIFY(waitUntil([&] { return startPageNow().contains(QLatin1String("Ended")); }));
        QVERIFY2(!startPageNow().contains(QLatin1String("Opening the replay")), qPrintable(startPageNow()));
        killClientAndWait();
    }

    // The start and the entry into the class, watched from the X server's
    // notifications until the device test shows: the three windows of the
    // start page (background, video layer, main window) first show where
    // the start page has them, then go to the full screen in one step each,
    // never through a place between (the new size in the old place, or the
    // class laid out at the start page's size), and each window the class
    // adds appears at the side of the screen where it stays, not floating
    // where the start page's window ended.
    void enteringShowsEachWindowWhereItStays()
    {
        XWindowWatch watch;
        QVERIFY(watch.isWatching());
        const QRect screen = xwindows::grabScreen().rect();
        const qint64 client = enterClass();
        QVERIFY(client);
        watch.read();
        QList<XWindowWatch::Event> events;
        for (const XWindowWatch::Event &event : watch.events()) {
            if (event.pid == client) {
                events << event;
            }
        }
        // From the start page's main window to the device test.
        int first = -1;
        int last = events.size();
        for (int i = 0; i < events.size(); ++i) {
            if (events.at(i).kind == XWindowWatch::Event::Mapped &&
                events.at(i).title == QLatin1String("Lumora Online Classroom")) {
                first = i;
            }
            if (events.at(i).kind == XWindowWatch::Event::Mapped &&
                events.at(i).title == QLatin1String("Device Test")) {
                last = i;
                break;
            }
        }
        QVERIFY2(first >= 0 && first < last, qPrintable(XWindowWatch::describe(events)));
        const QString story = XWindowWatch::describe(events.mid(0, last + 1));
        // Where each window is when the start page shows, whether it is
        // mapped, and where it is when the device test shows.
        QHash<quint64, QRect> at;
        QHash<quint64, bool> mapped;
        QHash<quint64, QRect> firstShown;
        for (int i = 0; i <= first; ++i) {
            const XWindowWatch::Event &event = events.at(i);
            at[event.window] = event.geometry;
            if (event.kind != XWindowWatch::Event::Placed) {
                mapped[event.window] = event.kind == XWindowWatch::Event::Mapped;
            }
            if (event.kind == XWindowWatch::Event::Mapped && !firstShown.contains(event.window)) {
                firstShown[event.window] = event.geometry;
            }
        }
        const QHash<quint64, QRect> startPage = at;
        for (auto window = firstShown.cbegin(); window != firstShown.cend(); ++window) {
            QVERIFY2(window.value() == startPage.value(window.key()), qPrintable(story));
        }
        QHash<quint64, QList<QRect>> seen;
        for (int i = first + 1; i < last; ++i) {
            const XWindowWatch::Event &event = events.at(i);
            at[event.window] = event.geometry;
            if (event.kind != XWindowWatch::Event::Placed) {
                mapped[event.window] = event.kind == XWindowWatch::Event::Mapped;
            }
            if (mapped.value(event.window) && event.geometry.intersects(screen)) {
                seen[event.window] << event.geometry;
            }
        }
        QVERIFY2(!seen.isEmpty(), qPrintable(story));
        for (auto window = seen.cbegin(); window != seen.cend(); ++window) {
            const QRect final = at.value(window.key());
            if (startPage.contains(window.key())) {
                // A start page window: one step to where it ends.
                QVERIFY2(window.value().size() == 1 && window.value().constFirst() == final, qPrintable(story));
            } else {
                // A class window: its size and side of the screen from its
                // first showing on.
                for (const QRect &place : window.value()) {
                    QVERIFY2(place.size() == final.size() && place.x() == final.x(), qPrintable(story));
                }
            }
        }
        killClientAndWait();
    }

    // The student's run: the demo teacher, a member of its own, starts the
    // lesson as it enters the class room, and the start page of a client
    // that has not entered says the lesson is under way, without a click.
    void theStudentsStartPageSaysTheLessonIsUnderWay()
    {
        QVERIFY(startRun({QStringLiteral("--student")}));
        QVERIFY2(waitUntil([&] { return startPageNow().contains(QLatin1String("Under way")); }),
                 qPrintable(startPageTexts().join(QStringLiteral(" | "))));
        QVERIFY2(!startPageNow().contains(QLatin1String("Waiting")), qPrintable(startPageNow()));
        QVERIFY(startPageNow().contains(QLatin1String("Enter the class")));
        // Nobody entered from this client: the demo teacher began it.
        QVERIFY(!clientLog().contains("MainWindow::classRoomJoined"));
        noteProcesses();
        m_run->terminate();
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QVERIFY2(leftProcesses().isEmpty(), qPrintable(leftProcesses().join(QStringLiteral(", "))));
    }

    // The script ended by a signal (a kill, as Ctrl-C in a terminal sends
    // the whole run one) while its client shows the start page ends the
    // client, the students and the servers, not only itself.
    void aKilledRunEndsEverythingItStarted()
    {
        QVERIFY(startRun({}));
        QVERIFY(waitUntil([&] { return m_output.contains("run: three demo students started"); }));
        QVERIFY(waitUntil([&] { return clientPid() != 0 && !startPageNow().isEmpty(); }));
        noteProcesses();
        m_run->terminate();
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QVERIFY2(leftProcesses().isEmpty(), qPrintable(leftProcesses().join(QStringLiteral(", "))));
        verifyQuietCompositor();
    }

    // A run folder named relative to the current folder (the README's
    // "LUMORA_RUN_DIR=build/run-student"): however the run ends, what the
    // run started stops with it, the reporter the client started detached
    // from the folder included, and the terminal shows no error of the
    // script's own.
    void aRelativeRunFolderLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("the script is terminated") << "terminate";
        QTest::newRow("the client crashes") << "crash";
        QTest::newRow("the window is closed") << "close";
    }

    void aRelativeRunFolderLeavesNothingBehind()
    {
        QFETCH(QString, ending);
        QVERIFY(startRun({}, RelativeRunFolder));
        QVERIFY(waitUntil([&] { return clientPid() != 0 && !startPageNow().isEmpty(); }));
        QVERIFY2(waitUntil([&] { return !programProcessesIn(runDir(), QStringLiteral("Ripcord")).isEmpty(); }),
                 "the client started no reporter from the run folder");
        const qint64 client = clientPid();
        noteProcesses();
        if (ending == QLatin1String("terminate")) {
            m_run->terminate();
        } else if (ending == QLatin1String("crash")) {
            // The reporter is still at work when the run ends (held here):
            // the run, which knows it only by its run folder's file, ends
            // it, however that folder was named.
            for (const qint64 reporter : programProcessesIn(runDir(), QStringLiteral("Ripcord"))) {
                ::kill(pid_t(reporter), SIGSTOP);
            }
            ::kill(pid_t(client), SIGSEGV);
        } else {
            const QRect screen = xwindows::grabScreen().rect();
            quint64 mainWindow = 0;
            QVERIFY(waitUntil([&] {
                for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(client)) {
                    if (window.title == QLatin1String("Lumora Online Classroom") &&
                        screen.contains(xwindows::frameGeometry(window.id))) {
                        mainWindow = window.id;
                    }
                }
                return mainWindow != 0;
            }));
            QVERIFY(xwindows::requestClose(mainWindow));
        }
        QVERIFY(m_run->waitForFinished(kWaitMs));
        if (ending == QLatin1String("close")) {
            QCOMPARE(m_run->exitStatus(), QProcess::NormalExit);
            QCOMPARE(m_run->exitCode(), 0);
        }
        QVERIFY2(leftProcesses().isEmpty(), qPrintable(leftProcesses().join(QStringLiteral(", "))));
        const QStringList running = programsRunningIn(runDir());
        QVERIFY2(running.isEmpty(), qPrintable(running.join(QStringLiteral(", "))));
        QVERIFY2(!m_output.contains("No such file or directory"), m_output.right(4000).constData());
        verifyQuietCompositor();
    }

    // The run ends with its client. Ctrl-C at the terminal (SIGINT to the
    // whole run, as the client starts, before its students may have, or
    // once they are in; on the test's display or on the X server the
    // script brings where there is none), or the main window closed on the
    // start page: once the client has gone, the script returns within a
    // few seconds, with the client's outcome (130 for Ctrl-C, 0 for the
    // close), and nothing it started runs on: not the servers, the
    // students' driver and its students, the compositor, the X server, nor
    // a program of the run folder (the reporter the client started).
    void theRunEndsWithItsClient_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("studentsIn");
        QTest::addColumn<bool>("display");
        QTest::newRow("Ctrl-C as the client starts") << "interrupt" << false << true;
        QTest::newRow("Ctrl-C with the students in") << "interrupt" << true << true;
        QTest::newRow("Ctrl-C without a display") << "interrupt" << true << false;
        QTest::newRow("the window is closed") << "close" << true << true;
    }

    void theRunEndsWithItsClient()
    {
        QFETCH(QString, ending);
        QFETCH(bool, studentsIn);
        QFETCH(bool, display);
        QVERIFY(startRun({}, display ? OwnProcessGroup : (OwnProcessGroup | NoDisplay)));
        QVERIFY(waitUntil([&] { return clientPid() != 0; }));
        if (studentsIn) {
            QVERIFY2(waitUntil([&] {
                         return runFile(QStringLiteral("demo-class.log")).contains("demo-class: ready") &&
                                !startPageNow().isEmpty();
                     }),
                     howItEnded().constData());
        }
        const qint64 clientId = clientPid();
        QVERIFY(clientId);
        ProcessId client;
        for (const ProcessId &process : processTree(clientId)) {
            if (process.pid == clientId) {
                client = process;
            }
        }
        QVERIFY(client.pid);
        if (ending == QLatin1String("interrupt")) {
            noteProcesses();
            interruptRun();
        } else {
            const QRect screen = xwindows::grabScreen().rect();
            quint64 mainWindow = 0;
            QVERIFY(waitUntil([&] {
                for (const xwindows::TopLevel &window : xwindows::shownWindowsOf(clientId)) {
                    if (window.title == QLatin1String("Lumora Online Classroom") &&
                        screen.contains(xwindows::frameGeometry(window.id))) {
                        mainWindow = window.id;
                    }
                }
                return mainWindow != 0;
            }));
            noteProcesses();
            QVERIFY(xwindows::requestClose(mainWindow));
        }
        QVERIFY2(QTest::qWaitFor([&] { return !alive(client); }, kWaitMs), howItEnded().constData());
        QElapsedTimer sinceClientEnded;
        sinceClientEnded.start();
        QVERIFY2(QTest::qWaitFor([&] { return m_run->state() == QProcess::NotRunning; }, kWaitMs),
                 howItEnded().constData());
        const qint64 endedAfterMs = sinceClientEnded.elapsed();
        const QStringList left = leftProcesses() + programsRunningIn(runDir());
        QVERIFY2(endedAfterMs <= 3000 * sanitizerSlowdown,
                 qPrintable(QStringLiteral("the script returned %1 ms after its client ended; %2")
                                .arg(endedAfterMs)
                                .arg(QString::fromUtf8(howItEnded()))));
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(", "))));
        QCOMPARE(m_run->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_run->exitCode(), ending == QLatin1String("interrupt") ? 130 : 0);
        qInfo().noquote() << QStringLiteral("the script returned %1 ms after its client ended").arg(endedAfterMs);
        verifyQuietCompositor();
    }

    // A second start of the same user (its runtime folder and home) with a
    // run folder of its own that does not exist yet hands its command line
    // to the running client, whose log keeps it, and ends with 0. While it
    // looks for that client, programs of the user named Lumora (here of
    // another runtime folder, started before the first run, so listed
    // before its client) end: the look says nothing of them.
    void aSecondStartWithANewRunFolderHandsOver()
    {
        const QString fake = m_folders->filePath(QStringLiteral("fake/Lumora"));
        QVERIFY(QDir().mkpath(QFileInfo(fake).path()));
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), fake));
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString fakeRuntime = m_folders->filePath(QStringLiteral("fake-runtime"));
        QVERIFY(QDir().mkpath(fakeRuntime));
        QVERIFY(QFile::setPermissions(fakeRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment fakeEnv = QProcessEnvironment::systemEnvironment();
        fakeEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), fakeRuntime);
        QList<pid_t> fakes;
        for (int i = 0; i < 100; ++i) {
            const pid_t pid = spawn(fake, {QStringLiteral("600")}, fakeEnv);
            QVERIFY(pid);
            fakes.prepend(pid);
        }

        QVERIFY(startRun({}, RelativeRunFolder));
        QVERIFY(waitUntil([&] { return clientPid() != 0 && !startPageNow().isEmpty(); }));
        const QString secondRunDir = m_folders->filePath(QStringLiteral("run-second"));
        QVERIFY(!QFileInfo::exists(secondRunDir));
        QProcess second;
        QProcessEnvironment env = m_run->processEnvironment();
        env.insert(QStringLiteral("LUMORA_RUN_DIR"), QStringLiteral("run-second"));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(m_folders->path());
        second.start(QStringLiteral(LUMORA_RUN_SCRIPT), QStringList());
        QVERIFY(second.waitForStarted(kWaitMs));
        // The look reads each listed program's environment (with tr): the
        // fakes end, the newest first, once it has begun.
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const ProcessId &process : processTree(second.processId())) {
                    if (commandOf(process.pid) == QLatin1String("tr")) {
                        return true;
                    }
                }
                return second.state() == QProcess::NotRunning;
            },
            kWaitMs));
        for (const pid_t pid : qAsConst(fakes)) {
            endOwn(pid);
        }
        // It may have ended while the fakes were looked for (waitForFinished
        // says false of a process whose end was already taken).
        const bool ended = second.state() == QProcess::NotRunning || second.waitForFinished(kWaitMs);
        const QByteArray secondOut = second.readAllStandardOutput();
        const QByteArray secondErr = second.readAllStandardError();
        const QByteArray secondOutput = secondOut + "\n--- standard error:\n" + secondErr;
        QVERIFY2(ended, secondOutput.constData());
        QVERIFY2(second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0, secondOutput.constData());
        QVERIFY2(secondOut.contains("run: the client handed its command line to the running client"),
                 secondOutput.constData());
        QVERIFY2(!secondErr.contains("/proc/") && !secondErr.contains("No such file"), secondOutput.constData());
        QVERIFY(QFileInfo(secondRunDir + QStringLiteral("/Lumora")).isExecutable());
        QVERIFY2(waitUntil([&] { return clientLog().contains("SingleApplication::onRecvCommand"); }),
                 clientLog().right(2000).constData());

        noteProcesses();
        m_run->terminate();
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QVERIFY2(leftProcesses().isEmpty(), qPrintable(leftProcesses().join(QStringLiteral(", "))));
        const QStringList running = programsRunningIn(runDir()) + programsRunningIn(secondRunDir);
        QVERIFY2(running.isEmpty(), qPrintable(running.join(QStringLiteral(", "))));
    }

    // The X server ends under the client (as Ctrl-C in a terminal without a
    // display ends xvfb-run's server before the client hears its own): the
    // client, in a class with its whiteboard room entered, ends as cleanly as
    // on a signal (no abort, no crash dump, its log keeps why), and
    // everything the run started stops.
    void aLostDisplayEndsTheClientCleanly()
    {
        QVERIFY(startRun({QStringLiteral("--enter")}, OwnDisplay));
        QVERIFY(waitUntil([&] {
            return !demoLesson().isEmpty() &&
                   clientLog().contains(("MainWindow::classRoomJoined: classId=" + demoLesson()).toUtf8());
        }));
        QVERIFY(waitUntil([&] { return runFile(QStringLiteral("scribble-server.log")).contains(R"("op":"enter")"); }));
        const qint64 client = clientPid();
        QVERIFY(client);
        qint64 xServer = 0;
        for (const ProcessId &process : processTree(m_run->processId())) {
            if (commandOf(process.pid) == QLatin1String("Xvfb")) {
                xServer = process.pid;
            }
        }
        QVERIFY(xServer);
        noteProcesses();
        ::kill(pid_t(xServer), SIGTERM);
        QVERIFY(m_run->waitForFinished(kWaitMs));
        QVERIFY2(!m_output.contains("library unloaded") && !m_output.contains("Dump"),
                 m_output.right(4000).constData());
        const QDir dumps(m_folders->filePath(QStringLiteral("XDG_DATA_HOME/Lumora/dump")));
        QVERIFY2(dumps.entryList(QDir::Files).isEmpty(),
                 qPrintable(dumps.entryList(QDir::Files).join(QLatin1Char(' '))));
        QVERIFY2(clientLog().contains("main: the display is lost"), clientLog().right(2000).constData());
        QVERIFY2(leftProcesses().isEmpty(), qPrintable(leftProcesses().join(QStringLiteral(", "))));
        verifyQuietCompositor();
    }
};

QTEST_GUILESS_MAIN(TestDemoRuns)
#include "tst_demoruns.moc"
