// A "super" small class entered through the real main window while a peer (a
// lumora_member process) in the class room of the real signalling server
// announces 16, then 32 students' streams: each seat on the page plays its
// student's stream (the stand-in's players and screen grabs), the students
// off the page play nothing, and the real pointer turns to the second page.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "rtcservicescope.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "im/defaultimsession.h"
#include "platform/vedramedia/vedramediatest.h"
#include "preview/actorssmallclassmultipagepreviewframe.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/videoholder.h"
#include "stream/streamsession.h"
#include "widgets/uiresourcemanager.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace Test = VedraMediaSdk::Test;

namespace {

// The same id serves as lesson id, room id and the peer's class. The class JSON in
// seatsPlayThePeersStreams() spells it out again as a literal, so change both together.
const QString lessonId = QStringLiteral("900001");

// Counts from 1: student 1 is "101" and student 32 is "132". With three digits throughout, the ids
// sort the same as text and as numbers, which matters because page 0 is expected to keep the
// lowest ids.
QString studentId(int i)
{
    return QString::number(100 + i);
}

QString streamOf(int i)
{
    return studentId(i) + QStringLiteral("_cam");
}

// The answer to the client's join request, with a roster of students 1 to the given count, such as
// {"id":"101","name":"S101"}. The server time in it is ten minutes before the lesson's start time.
HttpFakeReply joinAnswer(int students)
{
    QJsonArray roster;
    for (int i = 1; i <= students; ++i) {
        roster.append(QJsonObject{{"id", studentId(i)}, {"name", QString(QStringLiteral("S") + studentId(i))}});
    }
    const QJsonObject data{{"id", lessonId},
                           {"room_id", lessonId},
                           {"type", "1"},
                           {"category", "smallClass"},
                           {"status", 1},
                           {"record_mode", 1},
                           {"start_time", "2026-12-12 09:10:00"},
                           {"end_time", "2026-12-12 09:50:00"}};
    return HttpFakeReply::json(
        QJsonDocument(
            QJsonObject{{"status", "ok"}, {"time", "2026-12-12 09:00:00"}, {"data", data}, {"students", roster}})
            .toJson(QJsonDocument::Compact));
}

// What the stand-in's players of a student's stream do: 'V' playing video,
// '-' nothing.
char played(int i)
{
    // One player that is playing, attached and not video-muted is enough for 'V'. A player with
    // its video muted reads as '-' here, even if its audio plays.
    for (const Test::PlayerState &player : Test::playerStates(streamOf(i).toStdString())) {
        if (player.playing && player.attached && !player.videoMuted) {
            return 'V';
        }
    }
    return '-';
}

// One character per student, both ends included, so a failed comparison shows by position which
// student's stream is wrong.
QString playedRange(int first, int last)
{
    QString text;
    for (int i = first; i <= last; ++i) {
        text.append(QLatin1Char(played(i)));
    }
    return text;
}

// The stand-in's bars on the screen where the widget is: a dark and a light
// run along the middle row, wider than a caption's glyph.
bool showsVideo(const QWidget *widget)
{
    // The grab is taken from the screen, not rendered from the widget, so it shows what a user
    // would see there, including a window that covers the widget.
    const QRect rect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QImage grab =
        QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
    int dark = 0, light = 0, longestDark = 0, longestLight = 0;
    for (int x = 0; x < grab.width(); ++x) {
        const int level = qGreen(grab.pixel(x, grab.height() / 2));
        // Each run restarts at the first pixel outside its band, and levels from 48 to 180 break
        // both. Six pixels at 10 followed by six at 200 give runs of 6 and 6, while single dark
        // and light pixels taking turns never get past 1.
        dark = level < 48 ? dark + 1 : 0;
        light = level > 180 ? light + 1 : 0;
        longestDark = qMax(longestDark, dark);
        longestLight = qMax(longestLight, light);
    }
    // Both runs are required: a plain dark tile has a long dark run but no light one. An empty
    // grab skips the loop and gives false.
    return longestDark >= 6 && longestLight >= 6;
}

// Blocks until xdotool exits and is true only for exit code 0, so a tool that can't be started
// gives false. True means the click was sent, not that the widget has handled it; the caller still
// has to wait for the effect.
bool clickOn(const QWidget *widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                              QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

} // namespace

// The two servers, the compositor and the peer process last for the whole run. The client's
// context, the stream service and the windows are made anew for each test and dropped in
// cleanup().
class TestSeatGridsProgram : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }

    SignallingServer m_server;
    HttpFake m_business;
    QProcess m_compositor;
    std::unique_ptr<Member> m_peer;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<RtcServiceScope> m_rtc;
    std::unique_ptr<MainWindowFixture> m_windows;

    // The peer announces student i's camera stream in the class room, as
    // that student's client does.
    bool announce(int i)
    {
        const QJsonObject message{{"api", "addStream"},
                                  {"appId", "7"},
                                  {"roomId", lessonId},
                                  {"actorId", studentId(i)},
                                  {"actorType", "student"},
                                  {"actorName", studentId(i)},
                                  {"streamUrl", streamOf(i)},
                                  {"streamType", "3"},
                                  {"playMode", "2"},
                                  {"streamService", "rtc"},
                                  {"version", 1}};
        // Each student announces its own stream: the server stamps the sender,
        // and a member's streams are obeyed only in its own name.
        return !m_server
                    .sendAs({{"userid", studentId(i)}, {"role", "student"}}, lessonId,
                            {{"mtype", "stream"},
                             {"targetid", ""},
                             {"save", "0"},
                             {"message", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}})
                    .isEmpty();
    }

private slots:
    void initTestCase()
    {
        // showsVideo() reads the real screen, where translucent windows come out black without a
        // compositing manager.
        m_compositor.start(QStringLiteral("xcompmgr"), QStringList());
        QVERIFY(m_compositor.waitForStarted(30000));
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        // The peer is given the server's URL, so the signalling server has to be running before it
        // starts.
        m_peer = std::make_unique<Member>();
        QVERIFY(m_peer->start(m_server.url()));
    }

    void cleanupTestCase()
    {
        m_peer.reset();
        m_compositor.terminate();
        m_compositor.waitForFinished(30000);
    }

    void init()
    {
        // The business server's URL is put into the configuration here, so that server must
        // already be started. The appId is the one the peer joins with and the announcements
        // carry.
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"streamService\":\"rtc\",\"closepingtest\":\"1\"}")
                .arg(m_business.baseUrl())
                .toUtf8());
        QVERIFY(m_scope->isReady());
        // The classroom's chat page, loaded once the board is ready.
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        // The main and the backup address both name the test's own server, so a fallback ends up
        // there too. The limit of 32 students matches the roster the test serves.
        const QJsonObject channel{{"imserverUrl", m_server.url()}, {"imserverUrlbackup", m_server.url()},
                                  {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                                  {"streamService", "rtc"},        {"streamSessionEnabledAfterJoinClass", "true"},
                                  {"smallClassMode", "super"},     {"smallClassMaxStudent", "32"},
                                  {"closepingtest", "1"}};
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"), channel);
        // The classroom's chat page, loaded once the board is ready.
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // The id "t1" is also the teacherId of the class and the teacher named in the peer's
        // login; the three have to agree.
        const QString user = QStringLiteral(R"({"id":"t1","type":"teacher","name":"Ann","token":"t"})");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        QVERIFY(context()->currentUser());
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        // Pointer clicks and screen grabs need a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanup()
    {
        // The session is closed while the windows and the context still exist; the instance may be
        // null if a test ended early.
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened()) {
            im->close();
        }
        m_windows.reset();
        m_rtc.reset();
        m_scope.reset();
        // The peer process is kept for the whole run, so it only leaves the room here.
        m_peer->run(QJsonObject{{"cmd", "leave"}});
        // Covers the full range whatever the test got to, since a failed check returns from it
        // early with some streams still published.
        for (int i = 1; i <= 32; ++i) {
            Test::stopRemote(streamOf(i).toStdString());
        }
    }

    void seatsPlayThePeersStreams()
    {
        const int students = 32;
        // The reply has to be in place before joinClassRoom() below. The peer's own id, "s0", is
        // not in this roster.
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer(students));
        m_rtc = std::make_unique<RtcServiceScope>();
        QVERIFY(StreamSession::current());
        QVERIFY(m_peer->run({{"cmd", "login"},
                             {"user", "s0"},
                             {"type", "student"},
                             {"name", "Peer"},
                             {"klass", lessonId},
                             {"category", "smallClass"},
                             {"teacher", "t1"},
                             {"service", "rtc"},
                             {"presence", true}}));
        QVERIFY(m_peer->run(QJsonObject{{"cmd", "start"}}));
        QVERIFY(m_peer->run(QJsonObject{{"cmd", "join"},
                                        {"actorId", "s0"},
                                        {"actorName", "Peer"},
                                        {"actorType", "student"},
                                        {"appId", "7"},
                                        {"roomId", lessonId}}));
        QVERIFY(m_peer->run(QJsonObject{{"cmd", "enableSend"}, {"on", true}}));
        // Forgets what the peer has heard so far, so that the wait for signal_streamAdded below is
        // met by a signal that arrives after this point.
        m_peer->clearSignals();

        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Seats","type":"1",)"
                                                  R"("category":"smallClass","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})"));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        context()->classController()->deviceController()->setDeviceTestSuppressed(true);
        // Lives to the end of the test and collects the texts of dialogs; the last check expects
        // none.
        DialogAnswerer answerer;
        if (!DefaultImSession::instance()->isOpened()) {
            DefaultImSession::instance()->open(QString());
        }
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        QVERIFY(page);
        // The board and the teacher's own seat appear some time after the join call returns, so
        // they are polled for.
        QTRY_VERIFY_WITH_TIMEOUT(page->classBoard() && page->classBoard()->ownCameraSeat(), 20000);
        ClassBoard *board = page->classBoard();
        // The cast gives null if the class came up with another kind of seat frame, and the check
        // then prints that frame's class name.
        auto *frame = qobject_cast<ActorsSmallClassMultiPagePreviewFrame *>(board->actorsPreviewFrame());
        QVERIFY2(frame, board->actorsPreviewFrame()->metaObject()->className());

        // The client is in the class room once the peer hears of its camera.
        QVERIFY(m_peer->waitForSignal(QStringLiteral("signal_streamAdded")));
        // Each stream is published before it is announced, so it already exists when the client
        // hears of it. Only the last student's player entry is waited for; whether the streams
        // play is checked by the callers. Streams from an earlier call stay up.
        auto announceUpTo = [&](int first, int last) {
            for (int i = first; i <= last; ++i) {
                Test::publishRemote(streamOf(i).toStdString(), 160, 90, 10, 100);
                if (!announce(i)) {
                    return false;
                }
            }
            return QTest::qWaitFor([&] { return board->playerEntry(streamOf(last)) != nullptr; }, 30000);
        };
        // 16 streams: every seat plays its student's.
        QVERIFY(announceUpTo(1, 16));
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 16), QString(16, 'V'), 30000);
        // These tiles are kept across the page turn: the tile stays and its student changes, from
        // 101 on page 0 to 117 on page 1.
        PreviewFrame *firstSeat = frame->seatTileList().first();
        PreviewFrame *lastSeat = frame->seatTileList().last();
        QCOMPARE(frame->findVideoHolderByFrame(firstSeat)->userId(), studentId(1));
        QCOMPARE(frame->findVideoHolderByFrame(lastSeat)->userId(), studentId(16));
        QTRY_VERIFY_WITH_TIMEOUT(firstSeat->isVisible() && showsVideo(firstSeat), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(lastSeat->isVisible() && showsVideo(lastSeat), 20000);

        // 32 streams: page 0 keeps the 16 lowest ids; the others play nothing.
        QVERIFY(announceUpTo(17, 32));
        // The expected text is sixteen 'V' followed by sixteen '-', for students 101 to 116 and
        // 117 to 132.
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 32), QString(16, 'V') + QString(16, '-'), 30000);
        QCOMPARE(frame->findVideoHolderByFrame(firstSeat)->userId(), studentId(1));
        // The real pointer turns to the second page.
        QTRY_VERIFY(frame->nextPageButton()->isVisible());
        QVERIFY(clickOn(frame->nextPageButton()));
        // Pages count from 0, so 1 is the second page.
        QTRY_COMPARE(frame->currentPage(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(playedRange(1, 32), QString(16, '-') + QString(16, 'V'), 30000);
        QCOMPARE(frame->findVideoHolderByFrame(firstSeat)->userId(), studentId(17));
        // The bars don't tell whose picture it is; the played range and the holder's user id above
        // settle that, and this shows that a picture reaches the screen.
        QTRY_VERIFY_WITH_TIMEOUT(showsVideo(firstSeat), 20000);
        QVERIFY(answerer.texts.isEmpty());
    }
};

// QtTest runs initTestCase() and cleanupTestCase() once, and init() and cleanup() around each test
// slot. The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSeatGridsProgram)
#include "tst_seatgridsprogram.moc"
