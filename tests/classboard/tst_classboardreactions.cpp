// The class board's reactions around a running class, through the real main
// window with HttpFake as the business and media server: the stream-service
// change, the refresh after sleep and display changes, the stream errors,
// the replay of a finished class on libvlc and its window's place (after a
// minimised wait and a move of the window), the teacher's rewards fetched
// again after a reconnect, the whiteboard and health hints, the experience
// lesson's end and the assistant's board, the core video's network icon
// under the seat strip.
#include "clientcontextscope.h"
#include "fakeclock.h"
#include "httpfake.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"
#include "scribble/scribbleserver.h"

#include "classboard/assistant/assistantclassboard.h"
#include "classboard/assistantclasscontroller.h"
#include "classboard/classboard.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/test/stepdevicetestdialog.h"
#include "documents/scribble/scribblecontext.h"
#include "documents/scribble/scribbleframe.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "im/defaultimsession.h"
#include "mediafixtures.h"
#include "model/classcontroller.h"
#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/actorspreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/previewstatusbar.h"
#include "preview/screenmask.h"
#include "preview/videoholder.h"
#include "recording/replay/replayer.h"
#include "report/performancecenter.h"
#include "stream/captureadapter.h"
#include "stream/defaultnetworkqualitypolicy.h"
#include "stream/defaultstreamsession.h"
#include "stream/streamcontextmanager.h"
#include "widgets/confirmdialog.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

class TestStreamContext : public RecordingStreamContext
{
    Q_OBJECT

public:
    QStringList actions;
    // Remote streams get players that play nothing.
    bool makesPlayers = false;

    bool _supportsAction(const QString &name) override { return actions.contains(name); }
    PlayerAdapter *_createPlayerAdapter() override { return makesPlayers ? new PlainPlayerAdapter : nullptr; }
    void _setMicrophoneMuted(bool muted) override { calls << QStringLiteral("microphoneMuted:%1").arg(muted); }
    void _setSpeakerMuted(bool muted) override { calls << QStringLiteral("speakerMuted:%1").arg(muted); }
};

// A stream session that records the service-change notifications it sends.
class CountingSession : public DefaultStreamSession
{
    Q_OBJECT

public:
    QStringList notified;
    QStringList checkCommands;
    void notifyChangeStreamService(const QString &serviceName, const QString &targetUserId) override
    {
        notified << serviceName + QLatin1Char('>') + targetUserId;
    }
    QStringList removed;
    void removeStream(const QString &streamUrl) override { removed << streamUrl; }
    void sendDeviceCheckCommand(const QString &command, const QString &targetUserId) override
    {
        checkCommands << QString(command).remove(QLatin1Char(' ')) + QLatin1Char('>') + targetUserId;
    }
};

QString ui(const char *key)
{
    return UiResourceManager::instance()->getString(QLatin1String(key));
}

bool toastShown(const char *key)
{
    return ToastTipManager::instance()->isTipShowing(ui(key));
}

HttpFakeReply config(const HttpFake &server)
{
    return HttpFakeReply::json(
        QByteArray(R"({"status":1,"data":{"streamService":"agora","closepingtest":"1","streamSdkOptions":"agora;zego",)"
                   R"("businessServerUrl":")") +
        server.baseUrl().toUtf8() + "\"}}");
}

HttpFakeReply joinAnswer(const QString &category)
{
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":")") +
                               category.toUtf8() +
                               R"(","status":1,"record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                               R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})");
}

int countPath(const HttpFake &server, const QString &path)
{
    int count = 0;
    for (const HttpFakeRequest &request : server.requests()) {
        count += request.path == path ? 1 : 0;
    }
    return count;
}

// The reports of the code the report fake received so far.
QList<HttpFakeRequest> reportsWithCode(ReportServerFixture &reports, const QString &code)
{
    reports.settle();
    QList<HttpFakeRequest> found;
    for (const HttpFakeRequest &request : reports.mainLine().requests()) {
        if (queryValue(request, QStringLiteral("code")) == code) {
            found << request;
        }
    }
    return found;
}

const QString JoinPath = QStringLiteral("/tovanli/class/join");
const QString ChangePath = QStringLiteral("/service/changeStreamService");
const QString ReplayStatusPath = QStringLiteral("/stream/info");

} // namespace

class TestClassBoardReactions : public QObject
{
    Q_OBJECT

private:
    // The business server of a class in `category`, answering the replay
    // status with `replayStatus` when one is given, and the media server of
    // the fixture's film for any ".mp4".
    void serveReplay(const QString &category, const QByteArray &replayStatus = QByteArray())
    {
        const QByteArray video = m_video;
        const HttpFakeReply configReply = config(m_server);
        const HttpFakeReply joinReply = joinAnswer(category);
        m_server.setHandler([video, configReply, joinReply, replayStatus](const HttpFakeRequest &request) {
            if (request.path.startsWith(QLatin1String("/service/"))) {
                return configReply;
            }
            if (request.path == JoinPath) {
                return joinReply;
            }
            if (!replayStatus.isEmpty() && request.path == ReplayStatusPath) {
                return HttpFakeReply::json(replayStatus);
            }
            if (request.target.endsWith(QLatin1String(".mp4"))) {
                HttpFakeReply reply;
                reply.body = video;
                reply.contentType = "video/mp4";
                return reply;
            }
            return HttpFakeReply::json("{}");
        });
    }

    HttpFake m_server;
    QByteArray m_video;
    MediaFixtures m_media;
    // The client, with the report fake as its report server.
    std::unique_ptr<ReportServerFixture> m_context;
    std::unique_ptr<MainWindowFixture> m_windows;
    QPointer<TestStreamContext> m_stream;
    QProcess m_systemBus;
    QString m_systemBusAddress;

    ClientContext *context() const { return ClientContext::instance(); }
    MainWindow *mainWindow() const { return m_windows->mainWindow; }
    ClassBoard *board() const
    {
        return mainWindow()->classRoomPage() ? mainWindow()->classRoomPage()->classBoard() : nullptr;
    }
    ScreenMask *screenMask() const { return mainWindow()->findChild<ScreenMask *>(); }

    // The leave modes the board announces from now on.
    std::shared_ptr<QList<int>> watchLeaves()
    {
        auto modes = std::make_shared<QList<int>>();
        connect(board(), &ClassBoard::signal_leave, this,
                [modes](const ClassEntry *, eLeaveFrom mode) { modes->append(int(mode)); });
        return modes;
    }

    // The user of the role joins the class through the main window; the
    // board reads the given status when the IM room is joined.
    void enterClass(const QString &role, const QString &category, int status,
                    const QHash<QString, QString> &configuration = {}, const QString &lessonType = QStringLiteral("0"))
    {
        const QString id = role == QLatin1String("teacher") ? QStringLiteral("7001") : QStringLiteral("7101");
        context()->setCurrentUser(QStringLiteral(R"({"id":"%1","type":"%2","name":"Ann","token":"t"})").arg(id, role));
        QVERIFY(context()->currentUser());
        m_server.setReply(QStringLiteral("POST"), JoinPath, joinAnswer(category));
        context()->setCurrentClass(
            QStringLiteral(R"({"id":"900001","title":"Fractions","type":"1",)"
                           R"("category":"%1","status":1,"roomid":"900001",)"
                           R"("teacherId":"7001","lessonType":%2,"startTime":"2026-12-12 09:10:00"})")
                .arg(category, lessonType));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        mainWindow()->joinClassRoom(context()->currentClass());
        QTRY_VERIFY(mainWindow()->isInClassRoom());
        QVERIFY(board());
        board()->setWaits(m_waits);
        for (auto it = configuration.cbegin(); it != configuration.cend(); ++it) {
            context()->setConfigParam(it.key(), it.value());
        }
        context()->currentClass()->setStatus(status);
        emit DefaultImSession::instance()->signal_joined(context()->currentClass()->lessonId());
        QTRY_VERIFY(!mainWindow()->isJoining());
        QVERIFY(board()->currentClass());
        m_server.clearRequests();
    }

    bool sendLoginSignal(bool sleeping)
    {
        QProcess send;
        send.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--bus=") + m_systemBusAddress, QStringLiteral("--type=signal"),
                    QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager.PrepareForSleep"),
                    sleeping ? QStringLiteral("boolean:true") : QStringLiteral("boolean:false")});
        return send.waitForFinished(30000) && send.exitCode() == 0;
    }

    ClassBoardWaits m_waits;

private slots:
    void initTestCase()
    {
        // A replay counts as loaded once it played past a second: a film of
        // 20 s with a moving ball.
        QVERIFY(m_media.make() && m_media.makeFilm());
        QFile video(m_media.path(QStringLiteral("film.mp4")));
        QVERIFY(video.open(QIODevice::ReadOnly));
        m_video = video.readAll();
        QVERIFY(m_server.start());
        const QByteArray videoBytes = m_video;
        const QString base = m_server.baseUrl();
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/user"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/ini/class"), config(m_server));
        m_server.setReply(QStringLiteral("POST"), QStringLiteral("/service/large/lines"), config(m_server));
        // A private bus stands in for the login manager's system bus.
        m_systemBus.start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_systemBus.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_systemBus.canReadLine(), 30000);
        m_systemBusAddress = QString::fromUtf8(m_systemBus.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBusAddress.toUtf8());
        // Made before any board, which follows it from its set-up.
        RemoteDeviceCheckSession::initialize();
        // The whiteboard's engine stand-in of the build.
        ScribbleRoom::setEngineFolder(QStringLiteral(LUMORA_SCRIBBLE_ENGINE_DIR));
        m_waits.replayMarginMs = 0;
        m_waits.replayRetryMs = 50;
        m_waits.experienceEndWarningMs = 50;
        m_waits.streamServiceRequestMs = 300;
        m_waits.remoteCheckTickMs = 20;
    }

    void cleanupTestCase()
    {
        m_systemBus.terminate();
        m_systemBus.waitForFinished(30000);
    }

    void init()
    {
        if (QGuiApplication::primaryScreen()->geometry().width() < 1280) {
            QSKIP("screen below the join size");
        }
        m_context = std::make_unique<ReportServerFixture>(
            QJsonObject{{"businessServerUrl", m_server.baseUrl()},
                        {"startMode", "isolated"},
                        {"appId", "7"},
                        {"streamService", "agora"},
                        {"closepingtest", "1"},
                        {"imPageUrl", QString(m_server.baseUrl() + QStringLiteral("/im/chat.html"))}});
        QVERIFY(m_context->isReady());
        UiResourceManager::instance()->loadUiTables(QString());
        m_stream = new TestStreamContext();
        StreamContext::setCurrent(m_stream);
        StreamContext::setInitialized(true);
        StreamContextManager::instance()->initializeStreamContext();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        m_server.clearRequests();
    }

    void cleanup()
    {
        m_windows.reset();
        StreamContext::setInitialized(false);
        StreamContext::setCurrent(nullptr);
        delete m_stream.data();
        m_context.reset();
    }

    // A forced change waits for the server; a second forced one meanwhile is
    // ignored, an unforced one goes through.
    void forcedChangeWaitsForTheServer()
    {
        m_server.setReply(QStringLiteral("POST"), ChangePath, HttpFakeReply::never());
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        board()->doChangeStreamSdk(QStringLiteral("agora"), QStringLiteral("zego"), true);
        QVERIFY(m_server.waitForRequests(1));
        QVERIFY(screenMask()->isVisible());
        QCOMPARE(screenMask()->text(), ui("chaningStreamServiceHint"));
        board()->doChangeStreamSdk(QStringLiteral("agora"), QStringLiteral("zego"), true);
        board()->doChangeStreamSdk(QStringLiteral("agora"), QStringLiteral("rtc"), false);
        QVERIFY(m_server.waitForRequests(2));
        QCOMPARE(countPath(m_server, ChangePath), 2);
        QCOMPARE(m_server.request(0).part("force"), QByteArray("1"));
        QCOMPARE(m_server.request(1).part("force"), QByteArray("0"));
        QCOMPARE(m_server.request(1).part("stream_name"), QByteArray("rtc"));
    }

    void serverAnswers_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::newRow("success leaves with mode 9 and joins again")
            << 200 << QByteArray("{\"status\":1,\"data\":\"{\\\"stream_name\\\":\\\"zego\\\"}\"}") << QString();
        QTest::newRow("refusal with code 0")
            << 200 << QByteArray(R"({"status":0,"msg":"no"})") << "streamServiceNotAssigned";
        QTest::newRow("failure with a code") << 500 << QByteArray("{}") << "streamServiceAPICallFailed";
    }

    void serverAnswers()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        m_server.setReply(QStringLiteral("POST"), ChangePath, HttpFakeReply::json(body, httpStatus));
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        const auto leave = watchLeaves();
        board()->doChangeStreamSdk(QStringLiteral("agora"), QStringLiteral("zego"), true);
        if (toast.isEmpty()) {
            QTRY_COMPARE(leave->size(), 1);
            QCOMPARE(leave->first(), 9);
            // The main window enters the class again.
            QTRY_COMPARE(countPath(m_server, JoinPath), 1);
            QTRY_VERIFY(mainWindow()->isInClassRoom());
        } else {
            QTRY_VERIFY(toastShown(toast.toLatin1().constData()));
            QVERIFY(!screenMask()->isVisible());
            QCOMPARE(leave->size(), 0);
            QVERIFY(!context()->classController()->isChangingStreamService());
        }
    }

    void announcedService_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("switches");
        QTest::newRow("another service in a one-to-many class") << "1vsN" << 2 << "zego" << true;
        QTest::newRow("a large class ignores it") << "largeClass" << 2 << "zego" << false;
        QTest::newRow("a finished class ignores it") << "1vsN" << 3 << "zego" << false;
        QTest::newRow("the class's own service") << "1vsN" << 2 << "agora" << false;
    }

    void announcedService()
    {
        QFETCH(QString, category);
        QFETCH(int, status);
        QFETCH(QString, service);
        QFETCH(bool, switches);
        enterClass(QStringLiteral("student"), category, status);
        const auto leave = watchLeaves();
        emit DefaultImSession::instance()->signal_streamServiceSync(QStringLiteral("7001"), service);
        // The IM session stops handling messages at once.
        if (switches) {
            QVERIFY(DefaultImSession::instance()->isReceivingStopped());
        }
        // The leave waits for the announcing handler to return.
        QCOMPARE(leave->size(), 0);
        if (switches) {
            QTRY_COMPARE(leave->size(), 1);
            QCOMPARE(leave->first(), 9);
        } else {
            QTest::qWait(20);
            QCOMPARE(leave->size(), 0);
        }
    }

    // Waking from sleep masks the screen, leaves with mode 10 and joins again.
    void resumeRefreshesTheClassroom()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        const auto leave = watchLeaves();
        // What the screen shows while the board leaves.
        QString maskText;
        connect(board(), &ClassBoard::signal_leave, this,
                [&maskText, this] { maskText = screenMask()->isVisible() ? screenMask()->text() : QString(); });
        LogCapture log;
        QVERIFY(sendLoginSignal(true));
        QTRY_VERIFY(log.contains(QStringLiteral("ClassBoard::onSystemSuspend")));
        QCOMPARE(leave->size(), 0);
        // Going to sleep is reported, nothing more.
        QTRY_COMPARE(reportsWithCode(*m_context, QStringLiteral("34")).size(), 1);
        QCOMPARE(queryValue(reportsWithCode(*m_context, QStringLiteral("34")).first(), QStringLiteral("extra")),
                 QStringLiteral("system-suspend"));
        QVERIFY(sendLoginSignal(false));
        QTRY_COMPARE(leave->size(), 1);
        QCOMPARE(leave->first(), 10);
        QCOMPARE(maskText, ui("refreshingClassroomHint"));
        QTRY_COMPARE(countPath(m_server, JoinPath), 1);
    }

    void displayChanges_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("asks");
        QTest::newRow("too small leaves without a dialog") << 1366 << 600 << 13 << false;
        QTest::newRow("large enough asks to join again") << 1920 << 1080 << 12 << true;
    }

    void displayChanges()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, mode);
        QFETCH(bool, asks);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        const auto leave = watchLeaves();
        DialogAnswerer answerer;
        emit NotificationCenter::instance()->signal_displayChanged(width, height);
        QTRY_COMPARE(leave->size(), 1);
        QCOMPARE(leave->first(), mode);
        QCOMPARE(answerer.texts, asks ? QStringList{ui("displayChangeToRejoin")} : QStringList());
        if (asks) {
            // The main window enters the same class again.
            QTRY_COMPARE(countPath(m_server, JoinPath), 1);
            QTRY_VERIFY(mainWindow()->isInClassRoom());
        } else {
            // The class is given up.
            QTRY_VERIFY(!context()->currentClass());
            QVERIFY(!mainWindow()->isInClassRoom());
            QCOMPARE(countPath(m_server, JoinPath), 0);
        }
    }

    void fatalStreamErrorShowsOncePerReset_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("services");
        QTest::addColumn<QString>("toast");
        QTest::newRow("teacher with two services") << "teacher"
                                                   << "agora,zego"
                                                   << "streamFatalErrorToChangeStream";
        QTest::newRow("student") << "student"
                                 << "agora,zego"
                                 << "streamFatalError";
    }

    void fatalStreamErrorShowsOncePerReset()
    {
        QFETCH(QString, role);
        QFETCH(QString, services);
        QFETCH(QString, toast);
        enterClass(role, QStringLiteral("1vsN"), 2);
        QCOMPARE(context()->streamServiceList(), services.split(QLatin1Char(',')));
        board()->onStreamFatalError();
        QTRY_VERIFY(toastShown(toast.toLatin1().constData()));
        ToastTipManager::instance()->closeAll();
        board()->onStreamFatalError();
        QTest::qWait(20);
        QVERIFY(!toastShown(toast.toLatin1().constData()));
        // Leaving the class room resets the board: after the main window
        // entered the class again the next fatal error shows again, once.
        const auto leave = watchLeaves();
        emit NotificationCenter::instance()->signal_refreshClassroom();
        QTRY_COMPARE(*leave, QList<int>{10});
        QTRY_VERIFY(countPath(m_server, JoinPath) == 1 && mainWindow()->isInClassRoom() && !mainWindow()->isJoining() &&
                    board()->currentClass());
        QVERIFY(!toastShown(toast.toLatin1().constData()));
        board()->onStreamFatalError();
        QTRY_VERIFY(toastShown(toast.toLatin1().constData()));
        ToastTipManager::instance()->closeAll();
        board()->onStreamFatalError();
        QTest::qWait(20);
        QVERIFY(!toastShown(toast.toLatin1().constData()));
    }

    // A finished class with server recording: the status request, the
    // address built from the line, libvlc playing the fake's file.
    void replayOfAFinishedClass()
    {
        const QString line = m_server.baseUrl() + QStringLiteral("/vod%2Fline");
        serveReplay(QStringLiteral("1vsN"), R"({"status":1,"data":{"can_replay":"1","status":"1",)"
                                            R"("lesson_id":"900001","play_url":"rec/abc"}})");
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3,
                   {{QStringLiteral("enableServerRecord"), QStringLiteral("true")},
                    {QStringLiteral("replayReadyTime"), QStringLiteral("0")},
                    {QStringLiteral("replayServerUrl"), line}});
        QTRY_VERIFY(board()->replayer());
        ReplayerSpace::Replayer *replayer = board()->replayer();
        QCOMPARE(replayer->urls(), QStringList{line + QStringLiteral("/rec/abc.mp4")});
        QTRY_VERIFY_WITH_TIMEOUT(!replayer->isLoading(), 20000);
        // The wait for the first picture is reported once, in milliseconds.
        QTRY_COMPARE(reportsWithCode(*m_context, QStringLiteral("1036")).size(), 1);
        const qint64 waited =
            queryValue(reportsWithCode(*m_context, QStringLiteral("1036")).first(), QStringLiteral("duration"))
                .toLongLong();
        QVERIFY2(waited >= 0 && waited <= 3600000, qPrintable(QString::number(waited)));
        bool fetched = false;
        for (const HttpFakeRequest &request : m_server.requests()) {
            fetched = fetched || request.target == QLatin1String("/vod%2Fline/rec/abc.mp4");
        }
        QVERIFY(fetched);
        // The bars of the fixture are on screen, drawn in the video layer
        // under the replay window.
        QWidget *canvas = replayer->canvas();
        const auto grab = [canvas] {
            const QPoint at = canvas->mapToGlobal(QPoint());
            return canvas->screen()->grabWindow(0, at.x(), at.y(), canvas->width(), canvas->height()).toImage();
        };
        const QImage first = grab();
        QTRY_VERIFY_WITH_TIMEOUT(grab() != first, 20000);

        // A switch to another line keeps its "%2F" and plays from there.
        const QString other = m_server.baseUrl() + QStringLiteral("/cdn%2F2");
        QSignalSpy rebuilt(board(), &ClassBoard::signal_playbackChannelChanged);
        board()->playbackChannelChanged(other);
        QCOMPARE(rebuilt.count(), 1);
        QCOMPARE(rebuilt.first().first().toStringList(), QStringList{other + QStringLiteral("/rec/abc.mp4")});
        QCOMPARE(context()->localData(QStringLiteral("lastPlaybackChannelUrl")), other);
        // The film is fetched again, from the other line.
        QTRY_VERIFY_WITH_TIMEOUT(
            [this] {
                for (const HttpFakeRequest &request : m_server.requests()) {
                    if (request.target == QLatin1String("/cdn%2F2/rec/abc.mp4")) {
                        return true;
                    }
                }
                return false;
            }(),
            20000);
        board()->playbackChannelChanged(other);
        QCOMPARE(rebuilt.count(), 1);
        m_server.setHandler(nullptr);
    }

    // A large class replays one file named by the application, lesson and
    // teacher ids: each id is one path segment whatever it holds, plain ids
    // come out as they are, and the line's own "%2F" stays.
    void largeClassReplayPath_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<QString>("lessonId");
        QTest::addColumn<QString>("teacherId");
        QTest::addColumn<int>("recordMode");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain ids") << "7"
                                   << "900001"
                                   << "7001" << 1 << "7_900001_7001_1.mp4";
        QTest::newRow("recorded with the mix") << "7"
                                               << "900001"
                                               << "7001" << 4 << "7_900001_7001_7.mp4";
        QTest::newRow("unreserved signs kept") << "app-7.x"
                                               << "l_1~2"
                                               << "t.1-x" << 1 << "app-7.x_l_1~2_t.1-x_1.mp4";
        QTest::newRow("path and query signs") << "a b"
                                              << "l/1?x#y"
                                              << "t%2F1" << 1 << "a%20b_l%2F1%3Fx%23y_t%252F1_1.mp4";
    }

    void largeClassReplayPath()
    {
        QFETCH(QString, appId);
        QFETCH(QString, lessonId);
        QFETCH(QString, teacherId);
        QFETCH(int, recordMode);
        QFETCH(QString, file);
        serveReplay(QStringLiteral("largeClass"));
        enterClass(QStringLiteral("student"), QStringLiteral("largeClass"), 3);
        QCOMPARE(context()->classMode(), 3);
        context()->setAppId(appId);
        context()->currentClass()->setId(lessonId);
        context()->currentClass()->setTeacherId(teacherId);
        context()->currentClass()->setRecordMode(recordMode);
        QCOMPARE(board()->currentClass()->lessonId(), lessonId);
        const QString line = m_server.baseUrl() + QStringLiteral("/vod%2Fline");
        QSignalSpy built(board(), &ClassBoard::signal_playbackChannelChanged);
        board()->playbackChannelChanged(line);
        const QString path = QStringLiteral("/vod%2Fline/vod/hux/") + file;
        QCOMPARE(built.count(), 1);
        QCOMPARE(built.first().first().toStringList(), QStringList{m_server.baseUrl() + path});
        // The media server is asked for exactly that path.
        QTRY_VERIFY_WITH_TIMEOUT(board()->replayer() && !board()->replayer()->isLoading(), 20000);
        QStringList fetched;
        for (const HttpFakeRequest &request : m_server.requests()) {
            if (request.target.endsWith(QLatin1String(".mp4"))) {
                fetched << request.target;
            }
        }
        QVERIFY2(fetched.contains(path), qPrintable(fetched.join(QLatin1Char(' '))));
        m_server.setHandler(nullptr);
    }

    void replayFailureRetriesAndMissingVideo()
    {
        m_server.setReply(QStringLiteral("POST"), ReplayStatusPath, HttpFakeReply::json("{}", 500));
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3,
                   {{QStringLiteral("enableServerRecord"), QStringLiteral("true")},
                    {QStringLiteral("replayReadyTime"), QStringLiteral("0")}});
        // Asked again after the shortened retry wait; each failure reported.
        QTRY_VERIFY(countPath(m_server, ReplayStatusPath) >= 2);
        QTRY_VERIFY(!reportsWithCode(*m_context, QStringLiteral("2006")).isEmpty());
        // A line that serves nothing, on either core player, ends in the
        // replay window's failure text.
        m_server.setReply(QStringLiteral("GET"), QStringLiteral("/none/x.mp4"), HttpFakeReply::json("{}", 404));
        board()->loadReplayVideo({m_server.baseUrl() + QStringLiteral("/none/x.mp4")});
        QTRY_VERIFY(board()->replayer());
        auto *cover = board()->replayer()->findChild<QLabel *>(QStringLiteral("coverLabel"));
        QVERIFY(cover);
        QTRY_COMPARE_WITH_TIMEOUT(cover->text(), ui("loadingMediaFailed"), 20000);
    }

    // An expired replay tells the user and leaves the class room.
    void expiredReplayTipsAndLeaves()
    {
        m_server.setReply(QStringLiteral("POST"), ReplayStatusPath,
                          HttpFakeReply::json(R"({"status":1,"data":{"can_replay":"0"}})"));
        DialogAnswerer answerer;
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3,
                   {{QStringLiteral("enableServerRecord"), QStringLiteral("true")},
                    {QStringLiteral("replayReadyTime"), QStringLiteral("0")}});
        QTRY_VERIFY(answerer.texts.contains(ui("playbackVideoExpired")));
        QTRY_VERIFY(!mainWindow()->isInClassRoom());
    }

    // The replay window covers the content area as it changes: after the
    // user leaves full screen and makes the window smaller, and after the
    // switch back to full screen.
    void replayWindowFollowsTheContentArea()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3);
        QVERIFY(mainWindow()->isInFullScreen());
        board()->loadReplayVideo({m_server.baseUrl() + QStringLiteral("/rec/abc.mp4")});
        ReplayerSpace::Replayer *replayer = board()->replayer();
        QVERIFY(replayer && replayer->isVisible());
        QFrame *content = board()->contentFrame();
        const auto onScreen = [](const QWidget *widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        QCOMPARE(onScreen(replayer), onScreen(content));
        const QSize fullSize = content->size();

        board()->toggleFullScreen();
        QVERIFY(!mainWindow()->isInFullScreen());
        // A window manager would give the normal window its old size; the
        // user resizes it in any case.
        const QSize smaller = mainWindow()->minimumSize() + QSize(300, 200);
        QVERIFY(smaller.width() < mainWindow()->width() && smaller.height() < mainWindow()->height());
        mainWindow()->resize(smaller);
        QTRY_VERIFY(content->width() < fullSize.width() && content->height() < fullSize.height());
        QTRY_COMPARE(onScreen(replayer), onScreen(content));

        board()->toggleFullScreen();
        QVERIFY(mainWindow()->isInFullScreen());
        QTRY_COMPARE(content->size(), fullSize);
        QTRY_COMPARE(onScreen(replayer), onScreen(content));
    }

    // Leaving a finished class keeps where its replay was, for the next
    // opening in this run.
    void leavingAFinishedClassKeepsTheReplaysPlace()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3);
        const QString film = m_media.url(QStringLiteral("film.mp4"));
        board()->loadReplayVideo({film});
        ReplayerSpace::Replayer *replayer = board()->replayer();
        QVERIFY(replayer);
        QTRY_VERIFY_WITH_TIMEOUT(!replayer->isLoading(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(replayer->playRecord().position > 2000, 20000);
        const PlayPosRecord atLeave = replayer->playRecord();
        board()->classToLeave(board()->currentClass(), eLeaveFrom(1));
        const PlayPosRecord kept = CPlayPosRecorder::instance().record(replayer->replayKey());
        QVERIFY(!kept.key.isEmpty());
        QCOMPARE(kept.key, replayer->replayKey());
        QCOMPARE(kept.position, atLeave.position);
        QCOMPARE(kept.urls, QStringList{film});
    }

    // The seat strip of a one-to-many class lies over the top of the core
    // video, where the core video's status bar is: the assistant clicks the
    // bar's network icon, the strip takes the release and hands it on, and
    // the stream's network figures open as from a click on the icon.
    void releaseOnTheCoreVideoNetworkIcon()
    {
        m_stream->actions = QStringList{QStringLiteral("upQuality")};
        m_stream->makesPlayers = true;
        enterClass(QStringLiteral("assistant"), QStringLiteral("1vsN"), 2);
        board()->doAddStream(QStringLiteral("900001"), QStringLiteral("7001"), QStringLiteral("Ann"),
                             QStringLiteral("teacher"), QStringLiteral("7001_1"), 3, 1, QString());
        QVERIFY(board()->isCoreVideoUser(QStringLiteral("7001")));
        board()->coreVideoHolder()->onRendered();
        auto *bar = board()->coreVideoFrame()->findChild<PreviewStatusBar *>();
        QPushButton *icon = bar ? bar->networkButton() : nullptr;
        QVERIFY(icon);
        QTRY_VERIFY(icon->isVisible());
        const QPoint global = icon->mapToGlobal(icon->rect().center());
        // The floating tool bar, a window of its own at the right of the
        // classroom, lets clicks through outside its buttons once it has
        // painted its shape; then the strip is what the display has there.
        QWidget *strip = board()->actorsPreviewFrame();
        const auto underTheIcon = [&global] { return QApplication::widgetAt(global); };
        QTRY_VERIFY2(underTheIcon() && (underTheIcon() == strip || strip->isAncestorOf(underTheIcon())),
                     underTheIcon() ? underTheIcon()->metaObject()->className() : "nothing");
        QVERIFY(!bar->isNetworkPopupOpen());
        // Through the display's window there, as a user's click comes.
        QWindow *window = underTheIcon()->window()->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(global));
        QTRY_VERIFY(bar->isNetworkPopupOpen() && bar->networkPopup()->isVisible());
    }

    // While the main window is minimised the replay waits: no window plays.
    // Once the window is back the replay loads and covers the content area.
    void replayWaitsWhileMinimised()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 3);
        mainWindow()->showMinimized();
        QTRY_VERIFY(mainWindow()->isMinimized());
        const QStringList urls{m_server.baseUrl() + QStringLiteral("/rec/abc.mp4")};
        board()->loadReplayVideo(urls);
        QVERIFY(!board()->replayer());
        mainWindow()->restore();
        QTRY_VERIFY(!mainWindow()->isMinimized());
        QTRY_VERIFY(board()->replayer());
        ReplayerSpace::Replayer *replayer = board()->replayer();
        QCOMPARE(replayer->urls(), urls);
        QVERIFY(replayer->isVisible());
        const auto onScreen = [](const QWidget *widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        QTRY_COMPARE(onScreen(replayer), onScreen(board()->contentFrame()));
        // The film is fetched.
        QTRY_VERIFY_WITH_TIMEOUT(countPath(m_server, QStringLiteral("/rec/abc.mp4")) > 0, 20000);
    }

    // The main window moves: the whiteboard tool bar, a window of its own,
    // moves with the content, and the replay's picture stays under the
    // replay window.
    void aMovedWindowTakesTheToolBarAndTheReplayAlong()
    {
        QVERIFY(m_context->app().writeFile(QStringLiteral("profile.ini"),
                                           R"({"1vsN":{"control":{"scribble":"enabled"}}})"));
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        QVERIFY(mainWindow()->isInFullScreen());
        auto *toolBar = board()->findChild<ScribbleFrame *>();
        QVERIFY(toolBar);
        QVERIFY(toolBar->isWindow());
        board()->loadReplayVideo({m_media.url(QStringLiteral("film.mp4"))});
        ReplayerSpace::Replayer *replayer = board()->replayer();
        QVERIFY(replayer);
        QWidget *content = board()->contentFrame();
        QTRY_VERIFY(replayer->canvas());
        const auto onScreen = [](const QWidget *widget) {
            return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        };
        QTRY_COMPARE(onScreen(replayer->canvas()), onScreen(replayer));
        const QPoint contentBefore = content->mapToGlobal(QPoint(0, 0));
        const QPoint barBefore = toolBar->pos();

        const QPoint step(40, 30);
        mainWindow()->move(mainWindow()->pos() + step);
        QTRY_COMPARE(content->mapToGlobal(QPoint(0, 0)), contentBefore + step);
        QTRY_COMPARE(toolBar->pos(), barBefore + step);
        QTRY_COMPARE(onScreen(replayer->canvas()), onScreen(replayer));
        // The picture is drawn there: a grab of the replay's place moves.
        const QRect place = onScreen(replayer);
        const auto grab = [&place] {
            return QGuiApplication::primaryScreen()
                ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                .toImage();
        };
        const QImage first = grab();
        QTRY_VERIFY_WITH_TIMEOUT(grab() != first, 20000);
    }

    // The teacher's board asks the business server for the class's reward
    // counts again when the message channel is back.
    void rewardsAreFetchedAgainAfterAReconnect()
    {
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vsN"), 2);
        const QString path = QStringLiteral("/kestrel/lesson/900001/award");
        const auto fetched = [&] {
            int count = 0;
            for (const HttpFakeRequest &request : m_server.requests()) {
                count += request.path == path &&
                         request.query.queryItemValue(QStringLiteral("target_id")) == QLatin1String("all");
            }
            return count;
        };
        const int before = fetched();
        emit NotificationCenter::instance()->signal_networkReconnected();
        QTRY_COMPARE(fetched(), before + 1);
    }

    void replayWaitArithmetic_data()
    {
        QTest::addColumn<qint64>("readyMs");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("ended 20 s ago") << qint64(60000) << qint64(20000) << qint64(46000);
        QTest::newRow("ended an hour ago: at once") << qint64(60000) << qint64(3600000) << qint64(0);
        QTest::newRow("ready 2 s ago: the rest of the margin") << qint64(60000) << qint64(62000) << qint64(4000);
        QTest::newRow("test isolated: ended now") << qint64(60000) << qint64(0) << qint64(66000);
        QTest::newRow("a ready time of days") << qint64(3000000) * 1000 << qint64(0) << qint64(3000006000);
    }

    void replayWaitArithmetic()
    {
        QFETCH(qint64, readyMs);
        QFETCH(qint64, elapsedMs);
        QFETCH(qint64, delayMs);
        QCOMPARE(replayDelayMs(readyMs, elapsedMs, 6000), delayMs);
        QCOMPARE(timerInterval(delayMs) > 0, delayMs > 0);
        QCOMPARE(timerInterval(-5, 1), 1);
    }

    void memoryHints_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("toast");
        QTest::newRow("1900 against the default") << QString() << 1900 << "memoryHightHint2";
        QTest::newRow("1800 against the default") << QString() << 1800 << "memoryHightHint1";
        QTest::newRow("300 is raised to 500") << "300" << 400 << "memoryHightHint1";
        QTest::newRow("500 reached") << "300" << 500 << "memoryHightHint2";
    }

    void memoryHints()
    {
        QFETCH(QString, level);
        QFETCH(int, size);
        QFETCH(QString, toast);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        context()->setConfigParam(QStringLiteral("memoryWarningLevel2"), level);
        emit PerformanceCenter::instance()->signal_memoryHigh(size);
        QVERIFY(toastShown(toast.toLatin1().constData()));
    }

    void networkOfflineTwiceThenOnline()
    {
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        LogCapture log;
        NotificationCenter *hub = NotificationCenter::instance();
        emit hub->signal_networkStateChanged(false);
        emit hub->signal_networkStateChanged(false);
        QVERIFY(toastShown("networkOffline"));
        QCOMPARE(log.countStartingWith(QStringLiteral("ClassBoard::onNetworkStateChanged")), 2);
        const QString offline = context()->localData(QStringLiteral("networkOfflineTime"));
        QVERIFY(!offline.isEmpty());
        emit hub->signal_networkStateChanged(true);
        QTRY_VERIFY(!toastShown("networkOffline"));
        QVERIFY(context()->localData(QStringLiteral("networkOfflineTime")).isEmpty());
        emit hub->signal_networkStateChanged(true);
        QVERIFY(!toastShown("networkOffline"));
        // One report at the report server, with both times.
        const auto withTimes = [this] {
            QList<HttpFakeRequest> found;
            for (const HttpFakeRequest &request : reportsWithCode(*m_context, QStringLiteral("40"))) {
                if (queryValue(request, QStringLiteral("extra")).startsWith(QLatin1String("offline_time="))) {
                    found << request;
                }
            }
            return found;
        };
        QTRY_COMPARE(withTimes().size(), 1);
        const QString extra = queryValue(withTimes().first(), QStringLiteral("extra"));
        const QRegularExpression times(
            QStringLiteral("^offline_time=(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d);online_time=\\d{4}-\\d\\d-\\d\\d "
                           "\\d\\d:\\d\\d:\\d\\d$"));
        const QRegularExpressionMatch match = times.match(extra);
        QVERIFY2(match.hasMatch(), qPrintable(extra));
        QCOMPARE(match.captured(1), offline);
    }

    // The whiteboard's hints show once each; with the new engine only in an
    // ongoing class.
    void whiteboardToastsOnce_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shows");
        QTest::newRow("old engine, ongoing class") << "false" << 2 << true;
        QTest::newRow("old engine, waiting class") << "false" << 1 << true;
        QTest::newRow("new engine, ongoing class") << "true" << 2 << true;
        QTest::newRow("new engine, waiting class") << "true" << 1 << false;
    }

    void whiteboardToastsOnce()
    {
        QFETCH(QString, engine);
        QFETCH(int, status);
        QFETCH(bool, shows);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), status,
                   {{QStringLiteral("newScribble"), engine}});
        board()->prepareScribble();
        if (!shows) {
            board()->onPullStaticStrokesBegin();
            board()->onScribbleDisconnect();
            QTest::qWait(20);
            QVERIFY(!toastShown("pulling_static_tuya"));
            QVERIFY(!toastShown("scribbleDisconnect"));
            return;
        }
        board()->onPullStaticStrokesBegin();
        board()->onPullStaticStrokesBegin();
        QVERIFY(toastShown("pulling_static_tuya"));
        board()->onPullStaticStrokesEnd();
        QTRY_VERIFY(!toastShown("pulling_static_tuya"));
        board()->onScribbleDisconnect();
        QVERIFY(toastShown("scribbleDisconnect"));
        board()->onScribbleReconnect();
        QTRY_VERIFY(!toastShown("scribbleDisconnect"));
        QVERIFY(toastShown("scribbleReconnect"));
    }

    // While the whiteboard pulls its strokes or has lost its server the
    // student's pen is withdrawn; afterwards it draws again only when the
    // student is authorised, although the room itself turns drawing back on
    // when its connection returns. The room is entered on a real scribble
    // server, which drops the member and lets it back; the student's strokes
    // are dragged with the mouse and looked for on the page and the server.
    void whiteboardDrawingFollowsAuthorisation_data()
    {
        QTest::addColumn<bool>("authorised");
        QTest::newRow("authorised student") << true;
        QTest::newRow("student without the pen") << false;
    }

    void whiteboardDrawingFollowsAuthorisation()
    {
        QFETCH(bool, authorised);
        ScribbleServer scribbleServer;
        QVERIFY(scribbleServer.start());
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2,
                   {{QStringLiteral("newScribble"), QStringLiteral("true")},
                    {QStringLiteral("newScribbleServerUrl"), scribbleServer.url()}});
        const QString self = context()->currentUser()->id();
        UserManager::instance()->getUserState(self)->setAuthorized(authorised, false, false);
        QVERIFY(UserManager::instance()->currentUserState());
        QCOMPARE(UserManager::instance()->currentUserState()->isAuthorized(), authorised);
        board()->prepareScribble();
        board()->joinScribbleRoom();
        ScribbleRoom *room = board()->whiteBoardPanel()->scribbleRoom();
        QVERIFY(room);
        QTRY_VERIFY_WITH_TIMEOUT(room->isEntered(), 20000);
        room->setDrawMode(2);
        // The student drags the pen across a fresh page of the teacher's
        // document, shown as a received show command shows it; true when the
        // stroke is on the page (a refused press draws nothing at once) and
        // the scribble server stored it for the others; -1 without a page.
        const QString doc = QStringLiteral("doc1");
        int page = 0;
        const auto draws = [&] {
            board()->whiteBoardPanel()->setCurrentDocOnRecvMsg(doc, page);
            ScribbleContext *shown = room->contextByDocId(doc);
            QWidget *canvas = shown && shown->hostFrame()
                                  ? shown->hostFrame()->findChild<QWidget *>(QStringLiteral("scribbleCanvas"))
                                  : nullptr;
            if (!canvas || shown->haveStoke()) {
                return -1;
            }
            const QPoint from(20, 40), to(160, 40);
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 10; ++step) {
                QTest::mouseMove(canvas, from + (to - from) * step / 10);
            }
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
            const bool drawn = shown->haveStoke();
            const int stored = page++;
            const auto kept = [&] {
                return !scribbleServer.strokes(context()->currentClass()->lessonId(), doc, stored).isEmpty();
            };
            return drawn && QTest::qWaitFor(kept, 20000) ? 1 : 0;
        };
        const int pen = authorised ? 1 : 0;
        room->setDrawEnabled(true);
        QCOMPARE(draws(), 1);

        emit room->signal_pullStaticStrokesBegin();
        QVERIFY(toastShown("pulling_static_tuya"));
        QCOMPARE(draws(), 0);
        emit room->signal_pullStaticStrokesEnd();
        QCOMPARE(draws(), pen);

        scribbleServer.dropMember(self.toLongLong());
        QTRY_VERIFY_WITH_TIMEOUT(toastShown("scribbleDisconnect"), 20000);
        QCOMPARE(draws(), 0);
        scribbleServer.allowBack(self.toLongLong());
        QTRY_VERIFY_WITH_TIMEOUT(toastShown("scribbleReconnect"), 20000);
        QCOMPARE(draws(), pen);
    }

    // Leaving the class (the board's reset) leaves its whiteboard room, even
    // while a shown document's engine area keeps the engine room alive: the
    // engine takes the room's callback objects back before they are freed.
    // The class entered again, the board is in the room once, and a member
    // who enters after that is heard once, by the board's room in use (a
    // call into the freed callbacks of the first entry is a
    // heap-use-after-free under AddressSanitizer).
    void aLeftClassLeavesItsWhiteboardRoom_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("teacher") << "teacher";
        QTest::newRow("student") << "student";
    }

    void aLeftClassLeavesItsWhiteboardRoom()
    {
        QFETCH(QString, role);
        ScribbleServer scribbleServer;
        QVERIFY(scribbleServer.start());
        enterClass(role, QStringLiteral("1vsN"), 2,
                   {{QStringLiteral("newScribble"), QStringLiteral("true")},
                    {QStringLiteral("newScribbleServerUrl"), scribbleServer.url()}});
        const qint64 self = context()->currentUser()->id().toLongLong();
        const QString lesson = context()->currentClass()->lessonId();
        for (int entry = 1; entry <= 2; ++entry) {
            board()->prepareScribble();
            board()->joinScribbleRoom();
            ScribbleRoom *room = board()->whiteBoardPanel()->scribbleRoom();
            QVERIFY(room);
            QTRY_VERIFY_WITH_TIMEOUT(room->isEntered(), 20000);
            board()->whiteBoardPanel()->setCurrentDocOnRecvMsg(QStringLiteral("doc1"), 0);
            ScribbleContext *shown = room->contextByDocId(QStringLiteral("doc1"));
            QVERIFY(shown && shown->isAreaCreated());
            QCOMPARE(scribbleServer.members(lesson), QList<qint64>{self});
            if (entry == 1) {
                board()->reset();
                QTRY_VERIFY_WITH_TIMEOUT(scribbleServer.members(lesson).isEmpty(), 20000);
            }
        }

        LogCapture log;
        ScribbleRoom newcomer;
        QVERIFY(newcomer.initialize());
        QSignalSpy entered(&newcomer, &ScribbleRoom::EnterRoomResult);
        newcomer.EnterRoom(2, lesson, QStringLiteral("8002"), 2);
        QVERIFY(entered.wait(20000));
        QCOMPARE(entered.first().first().toInt(), 0);
        QTRY_COMPARE(log.countContaining(QStringLiteral("ScribbleRoom::notifyEnterRoom,userid: 8002")), 1);
        QCOMPARE(scribbleServer.members(lesson), (QList<qint64>{self, 8002}));
    }

    // The mute toasts stay until the device is unmuted; their action unmutes
    // it through the device controller.
    void muteToastsUnmute_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::newRow("microphone") << true;
        QTest::newRow("speaker") << false;
    }

    void muteToastsUnmute()
    {
        QFETCH(bool, microphone);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        DeviceController *devices = context()->classController()->deviceController();
        const char *text = microphone ? "microphoneIsMuted" : "speakerIsMuted";
        const QString actionKey =
            microphone ? QStringLiteral("micDeviceMuteAction") : QStringLiteral("speakerDeviceMuteAction");
        if (microphone) {
            emit devices->signal_microphoneMuteChanged(true);
        } else {
            emit devices->signal_speakerMuteChanged(true);
        }
        QVERIFY(toastShown(text));
        ManualToastAction *action = ToastTipManager::instance()->findManualAction(actionKey);
        QVERIFY(action);
        QCOMPARE(action->actionText(), ui("unmuteDevice"));
        emit action->signal_doAction(action);
        QVERIFY(m_stream->calls.contains(microphone ? QStringLiteral("microphoneMuted:0")
                                                    : QStringLiteral("speakerMuted:0")));
        if (microphone) {
            emit devices->signal_microphoneMuteChanged(false);
        } else {
            emit devices->signal_speakerMuteChanged(false);
        }
        QTRY_VERIFY(!toastShown(text));
    }

    // A failing device shows its sticky warning until the device reports
    // itself working again; a removed microphone warns only when none is left.
    void deviceWarnings_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("toast");
        QTest::newRow("failing camera") << 1 << 3 << "cameraException";
        QTest::newRow("failing microphone") << 2 << 4 << "microphoneException";
        QTest::newRow("last microphone removed") << 2 << 2 << "microphoneRemoved";
    }

    void deviceWarnings()
    {
        QFETCH(int, type);
        QFETCH(int, state);
        QFETCH(QString, toast);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        DeviceController *devices = context()->classController()->deviceController();
        devices->setCameraCheckEnabled(false);
        emit devices->signal_deviceStateChanged(type, QStringLiteral("dev1"), state);
        QVERIFY(!toastShown(toast.toLatin1().constData()));
        devices->setCameraCheckEnabled(true);
        emit devices->signal_deviceStateChanged(type, QStringLiteral("dev1"), state);
        QVERIFY(toastShown(toast.toLatin1().constData()));
        if (state != 2) {
            emit devices->signal_streamDeviceStatusUpdated(context()->currentUser()->id(), type, 1);
            QTRY_VERIFY(!toastShown(toast.toLatin1().constData()));
        }
    }

    // Watching by voice only off: the camera stream leaves the class, so the
    // peers see it removed.
    void voiceWatchOffRemovesTheCameraStream()
    {
        CountingSession session;
        StreamSession::setCurrent(&session);
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        board()->voiceWatch(false);
        QCOMPARE(session.removed, QStringList{context()->classController()->cameraStreamId()});
        if (CaptureAdapter *camera = board()->cameraCapture()) {
            QVERIFY(camera->isStopped());
            QVERIFY(!camera->isVideoEnabled());
        }
        StreamSession::setCurrent(nullptr);
    }

    void experienceLessonEnds_data()
    {
        QTest::addColumn<qint64>("startedHoursAgo");
        QTest::addColumn<bool>("ends");
        QTest::newRow("started 101 hours ago") << qint64(101) << true;
        QTest::newRow("starts in the far future") << qint64(-24 * 365 * 30) << false;
    }

    void experienceLessonEnds()
    {
        QFETCH(qint64, startedHoursAgo);
        QFETCH(bool, ends);
        FakeClock clock;
        Clock::install(&clock);
        enterClass(QStringLiteral("teacher"), QStringLiteral("1vsN"), 1, {}, QStringLiteral("2"));
        ClassEntry *entry = context()->currentClass();
        QVERIFY(entry->isExperienceLesson());
        QVERIFY(entry->startTime().isValid());
        clock.setMSecsSinceEpoch(entry->startTime().toMSecsSinceEpoch() + startedHoursAgo * 3600 * 1000);
        entry->setStatus(2);
        emit NotificationCenter::instance()->signal_classStarted(entry);
        auto *toolBar = board()->findChild<ScribbleFrame *>();
        QVERIFY(toolBar);
        QTRY_VERIFY(toolBar->isVisible());
        if (ends) {
            QTRY_VERIFY(toastShown("experienceClassroomAutoEndClass"));
            QTRY_COMPARE(entry->status(), 3);
            QTRY_COMPARE(board()->maskKey(), QStringLiteral("classOver"));
            // The class-over page has no board, and no whiteboard tool bar beside it.
            QVERIFY(!toolBar->isVisible());
        } else {
            QTest::qWait(100);
            QCOMPARE(entry->status(), 2);
        }
        Clock::install(nullptr);
    }

    // The assistant's requests to the teacher for another service.
    void assistantServiceRequests()
    {
        context()->setCurrentUser(QStringLiteral(R"({"id":"7201","type":"assistant","name":"Cy","token":"t"})"));
        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","category":"1vsN",)"
                                                  R"("status":1,"roomid":"900001","teacherId":"7001"})"));
        QVERIFY(qobject_cast<AssistantClassController *>(context()->classController()));
        CountingSession session;
        StreamSession::setCurrent(&session);
        auto *assistant = new AssistantClassBoard(mainWindow()->centralWidget());
        const QScopedPointer<AssistantClassBoard> owner(assistant);
        assistant->setup();
        assistant->setWaits(m_waits);
        assistant->setGeometry(0, 0, 1200, 800);
        assistant->show();
        assistant->setCurrentClass(context()->currentClass());
        // A joined board enables the toasts; this one is not joined.
        ToastTipManager::instance()->enableToasts();
        DialogAnswerer answerer;

        assistant->requestChangeStreamSdk(QStringLiteral("zego"), false);
        QVERIFY(toastShown("cannotChangeStreamSdkBeforeTeacherJoin"));
        QVERIFY(answerer.texts.isEmpty());

        assistant->userJoined(
            QStringLiteral(R"({"actorId":"7001","actorName":"Ann","actorType":"teacher","clientType":"pc"})"));
        assistant->requestChangeStreamSdk(QStringLiteral("zego"), false);
        QCOMPARE(answerer.texts, QStringList{ui("notifyChangeStreamSdkPrompt")});
        QCOMPARE(session.notified, QStringList{QStringLiteral("zego>7001")});
        QVERIFY(toastShown("sendChangeStreamService"));
        ToastTipManager::instance()->closeAll();
        // The same service again while the first request is pending: told,
        // nothing sent.
        assistant->requestChangeStreamSdk(QStringLiteral("zego"), false);
        QVERIFY(toastShown("sendChangeStreamService"));
        QCOMPARE(session.notified.size(), 1);

        // Only the teacher's acknowledgement of the pending service shows.
        ToastTipManager::instance()->closeAll();
        assistant->onNotifyChangeStreamServiceAck(QStringLiteral("zego"), QStringLiteral("7101"));
        assistant->onNotifyChangeStreamServiceAck(QStringLiteral("rtc"), QStringLiteral("7001"));
        QVERIFY(!toastShown("teacherIsChangingStreamService"));
        assistant->onNotifyChangeStreamServiceAck(QStringLiteral("zego"), QStringLiteral("7001"));
        QVERIFY(toastShown("teacherIsChangingStreamService"));

        // The pending request ends after its (shortened) wait.
        QTRY_VERIFY(assistant->requestedStreamService().isEmpty());
        StreamSession::setCurrent(nullptr);
    }

    // A student answers an assistant's check request from a prompt; a second
    // request meanwhile is ignored, a close takes the prompt away.
    void remoteCheckRequestOnTheStudent_data()
    {
        QTest::addColumn<bool>("closedByAssistant");
        QTest::addColumn<bool>("classGone");
        QTest::newRow("refused") << false << false;
        QTest::newRow("closed by the assistant") << true << false;
        QTest::newRow("the board's class goes meanwhile") << false << true;
    }

    void remoteCheckRequestOnTheStudent()
    {
        QFETCH(bool, closedByAssistant);
        QFETCH(bool, classGone);
        CountingSession session;
        StreamSession::setCurrent(&session);
        RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
        check->start();
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        const QString request = QStringLiteral(R"({"cmd":"checkDevices"})");
        std::unique_ptr<DialogAnswerer> answerer;
        if (classGone) {
            // The page drops the board's class while the prompt is up: the
            // answer is no longer this board's to give.
            QTimer::singleShot(50, this, [this] {
                board()->reset();
                mainWindow()->closeModalDialog();
            });
        } else if (closedByAssistant) {
            QTimer::singleShot(50, check, [check] {
                check->onDeviceCheckCommand(QStringLiteral(R"({"cmd":"closeCheckDevices"})"), QStringLiteral("7201"),
                                            QStringLiteral("assistant"));
            });
        } else {
            answerer = std::make_unique<DialogAnswerer>(false);
        }
        check->onDeviceCheckCommand(request, QStringLiteral("7201"), QStringLiteral("assistant"));
        check->onDeviceCheckCommand(request, QStringLiteral("7202"), QStringLiteral("assistant"));
        if (classGone) {
            QTRY_VERIFY(!board()->currentClass());
            QTest::qWait(50);
            QVERIFY(session.checkCommands.isEmpty());
            check->stop();
            StreamSession::setCurrent(nullptr);
            return;
        }
        QTRY_COMPARE(session.checkCommands.size(), 1);
        QCOMPARE(session.checkCommands.first(), QStringLiteral(R"({"cmd":"checkDevicesAck","result":0}>7201)"));
        if (closedByAssistant) {
            QVERIFY(toastShown("remoteCheckDeviceRequestStop"));
        } else {
            QCOMPARE(answerer->texts, QStringList{ui("remoteCheckDeviceRequestPrompt")});
        }
        check->stop();
        StreamSession::setCurrent(nullptr);
    }

    // A request while the user's own device test is open is accepted without
    // asking, and the open test comes under the assistant's control.
    void remoteCheckDuringTheDeviceTest()
    {
        CountingSession session;
        StreamSession::setCurrent(&session);
        RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
        check->start();
        enterClass(QStringLiteral("student"), QStringLiteral("1vsN"), 2);
        DialogAnswerer answerer(false);
        bool asked = false;
        bool controlled = false;
        bool told = false;
        QStringList commands;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *test = qobject_cast<StepDeviceTestDialog *>(widget);
                if (!test || !test->isVisible() || asked) {
                    continue;
                }
                asked = true;
                QVERIFY(!test->isControlledByRemoteAssistant());
                check->onDeviceCheckCommand(QStringLiteral(R"({"cmd":"checkDevices"})"), QStringLiteral("7201"),
                                            QStringLiteral("assistant"));
                // The session hands a command on from the event loop.
                if (!QTest::qWaitFor([&session] { return !session.checkCommands.isEmpty(); }, 20000)) {
                    test->reject();
                    return;
                }
                controlled = test->isControlledByRemoteAssistant();
                told = toastShown("deviceCheckByRemoteAssistant");
                commands = session.checkCommands;
                test->reject();
            }
        });
        driver.start(20);
        board()->showDeviceTestDialog(true);
        driver.stop();
        QVERIFY(asked);
        QVERIFY(answerer.texts.isEmpty());
        QVERIFY(controlled);
        QVERIFY(told);
        QCOMPARE(commands.size(), 1);
        QVERIFY2(commands.first().startsWith(QLatin1String(R"({"cmd":"checkDevicesAck","result":1,)")) &&
                     commands.first().endsWith(QLatin1String(">7201")),
                 qPrintable(commands.first()));
        check->stop();
        StreamSession::setCurrent(nullptr);
    }

    // The assistant's prompt counts down from the request's time-out and
    // cancels with notice; a refusal shows its toast.
    void remoteCheckRequestOfTheAssistant_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("no answer") << false;
        QTest::newRow("refused") << true;
    }

    void remoteCheckRequestOfTheAssistant()
    {
        QFETCH(bool, refused);
        context()->setCurrentUser(QStringLiteral(R"({"id":"7201","type":"assistant","name":"Cy","token":"t"})"));
        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","category":"1vsN",)"
                                                  R"("status":1,"roomid":"900001","teacherId":"7001"})"));
        CountingSession session;
        StreamSession::setCurrent(&session);
        RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance();
        check->start();
        auto *assistant = new AssistantClassBoard(mainWindow()->centralWidget());
        const QScopedPointer<AssistantClassBoard> owner(assistant);
        assistant->setup();
        assistant->setWaits(m_waits);
        assistant->setGeometry(0, 0, 1200, 800);
        assistant->show();
        assistant->setCurrentClass(context()->currentClass());
        // A joined board enables the toasts; this one is not joined.
        ToastTipManager::instance()->enableToasts();
        QStringList buttonTexts;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            ConfirmDialog *prompt = assistant->remoteCheckPrompt();
            auto *ok = prompt ? prompt->findChild<QPushButton *>(QStringLiteral("okButton")) : nullptr;
            if (ok && (buttonTexts.isEmpty() || buttonTexts.last() != ok->text())) {
                buttonTexts << ok->text();
            }
            if (refused && ok) {
                check->onDeviceCheckCommand(QStringLiteral(R"({"cmd":"checkDevicesAck","result":0})"),
                                            QStringLiteral("7101"), QStringLiteral("student"));
            }
        });
        watcher.start(1);

        assistant->onRemoteCheckDevices(QStringLiteral("7101"));

        watcher.stop();
        QVERIFY(!assistant->remoteCheckPrompt());
        QVERIFY(!buttonTexts.isEmpty());
        QCOMPARE(buttonTexts.first(), QStringLiteral("%1(20s)").arg(ui("cancel")));
        QCOMPARE(session.checkCommands.first(), QStringLiteral(R"({"cmd":"checkDevices"}>7101)"));
        if (refused) {
            QTRY_VERIFY(toastShown("remoteUserRejectDeviceCheck"));
        } else {
            QVERIFY(buttonTexts.contains(QStringLiteral("%1(1s)").arg(ui("cancel"))));
            QCOMPARE(session.checkCommands.last(), QStringLiteral(R"({"cmd":"closeCheckDevices"}>7101)"));
        }
        check->stop();
        StreamSession::setCurrent(nullptr);
    }
};

QTEST_MAIN(TestClassBoardReactions)
#include "tst_classboardreactions.moc"
