// The class board on real stream services: a class entered through the real
// main window, the real signalling server and the business fake, on the Agora
// engine stand-in or the vm service over the VedraMedia stand-in. The
// machine's devices change through the stand-ins (plugged, pulled out,
// failing, lists read again) and the user sees the board's warnings; a change
// of the stream service runs one service at a time.
#include "channeltestkit.h"
#include "clientcontextscope.h"
#include "httpfake.h"
#include "mainwindowfixture.h"
#include "memberprocess.h"
#include "signallingserver.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "classboard/classboard.h"
#include "model/classcontroller.h"
#include "model/notificationcenter.h"
#include "classroom/classroompage.h"
#include "devices/devicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "im/defaultimsession.h"
#include "platform/agora/agorastandin.h"
#include "platform/vedramedia/vedramediasdk.h"
#include "platform/vedramedia/vedramediatest.h"
#include "stream/captureadapter.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

using agora::standin::Device;


const QString cameraPrefix = QStringLiteral("@device:pnp:");

HttpFakeReply joinAnswer()
{
    return HttpFakeReply::json(QByteArray(R"({"status":"ok","time":"2026-12-12 09:00:00","data":{"id":"900001",)"
                                          R"("room_id":"900001","type":"1","category":"1vsN","status":1,)"
                                          R"("record_mode":1,"start_time":"2026-12-12 09:10:00",)"
                                          R"("end_time":"2026-12-12 09:50:00"},"students":[{"id":"s1","name":"Bo"}]})"));
}

bool toastShown(const char *key)
{
    return ToastTipManager::instance()->isTipShowing(UiResourceManager::instance()->getString(QLatin1String(key)));
}

// Services initialised now, over both stand-ins.
int runningServices()
{
    return agora::standin::liveEngines() + (VedraMediaSdk::Test::isInitialised() ? 1 : 0);
}

// The engine's camera capture went off and on again in the calls.
bool cameraRestarted(const QStringList &calls)
{
    const auto find = [&calls](const char *text, int from) {
        for (int i = from; i < calls.size(); ++i) {
            if (calls.at(i).contains(QLatin1String(text))) {
                return i;
            }
        }
        return -1;
    };
    const int off = find(R"("rtc.video.capture":false)", 0);
    return off >= 0 && find(R"("rtc.video.capture":true)", off) > off;
}

// The stream addresses a member's board told of through one of its signals.
QStringList streamUrls(Member &member, const char *signal)
{
    QStringList urls;
    for (const QJsonArray &args : member.signalArgs(QLatin1String(signal))) {
        urls << QJsonDocument::fromJson(args.first().toString().toUtf8()).object().value("streamUrl").toString();
    }
    return urls;
}

} // namespace

class TestClassBoardDevices : public QObject
{
    Q_OBJECT

private:
    ClientContext *context() const { return ClientContext::instance(); }
    ClassBoard *board() const
    {
        ClassRoomPage *page = m_windows->mainWindow->classRoomPage();
        return page ? page->classBoard() : nullptr;
    }
    DeviceController *devices() const { return context()->classController()->deviceController(); }

    void serveConfig(const QString &service)
    {
        serveChannelConfig(m_business, m_business.baseUrl() + QStringLiteral("/r"),
                           {{"imserverUrl", m_server.url()},
                            {"imPageUrl", QString(m_business.baseUrl() + QStringLiteral("/im/chat.html"))},
                            {"streamService", service},
                            {"streamSdkAppId", "vk"},
                            {"streamSdkOptions", "agora;vm"},
                            {"streamSessionEnabledAfterJoinClass", "true"},
                            {"closepingtest", "1"}});
    }

    // The teacher enters a waiting class on the service; the board's own
    // camera runs when this returns.
    void enterClass(const QString &service)
    {
        serveConfig(service);
        context()->setCurrentClass(QStringLiteral(R"({"id":"900001","title":"Fractions","type":"1",)"
                                                  R"("category":"1vsN","status":1,"roomid":"900001",)"
                                                  R"("teacherId":"t1"})"));
        QVERIFY(context()->currentClass());
        context()->setJoinState(1);
        // The device test of the join reads the machine's devices; the user
        // closes it.
        closeDeviceTests(true);
        if (!DefaultImSession::instance()->isOpened()) {
            DefaultImSession::instance()->open(QString());
        }
        m_windows->mainWindow->joinClassRoom(context()->currentClass());
        // The board follows the devices once the stream room is entered.
        QTRY_VERIFY_WITH_TIMEOUT(board() && board()->cameraCapture() && !board()->cameraCapture()->isStopped() &&
                                     devices()->isCameraCheckEnabled() && !m_windows->mainWindow->isJoining(),
                                 20000);
        QCOMPARE(StreamContextManager::instance()->currentStreamService(), service);
        closeDeviceTests(false);
        ToastTipManager::instance()->closeAll();
    }

    // Closes every device test dialog that shows, from a timer, while on.
    void closeDeviceTests(bool on)
    {
        m_closer.disconnect();
        m_closer.stop();
        if (!on) {
            return;
        }
        connect(&m_closer, &QTimer::timeout, this, [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<StepDeviceTestDialog *>(widget); dialog && dialog->isVisible()) {
                    dialog->reject();
                }
            }
        });
        m_closer.start(20);
    }

    // A student of the class in a second process, in the room and sending.
    bool startStudent(Member &student)
    {
        return student.start(m_server.url()) &&
               student.run({{"cmd", "login"},
                            {"user", "s1"},
                            {"type", "student"},
                            {"name", "s1"},
                            {"klass", "900001"},
                            {"category", "1vsN"},
                            {"teacher", "t1"},
                            {"service", "agora"},
                            {"presence", true}}) &&
               student.run({{"cmd", "start"}}) &&
               student.run({{"cmd", "join"},
                            {"actorId", "s1"},
                            {"actorName", "s1"},
                            {"actorType", "student"},
                            {"appId", "7"},
                            {"roomId", "900001"}}) &&
               student.run({{"cmd", "enableSend"}, {"on", true}});
    }

    SignallingServer m_server;
    HttpFake m_business;
    std::unique_ptr<ClientContextScope> m_scope;
    std::unique_ptr<MainWindowFixture> m_windows;
    QTimer m_closer;

private slots:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        QVERIFY(m_business.start());
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/tovanli/class/join"), joinAnswer());
        m_business.setReply(QStringLiteral("GET"), QStringLiteral("/im/chat.html"),
                            HttpFakeReply{200, "<html><body></body></html>", "text/html", {}, 0, false});
    }

    void init()
    {
        agora::standin::reset();
        VedraMediaSdk::Test::reset();
        // The machine of the Agora engine: one camera, two microphones, one speaker.
        agora::standin::setMachineDevices(agora::rtc::VIDEO_CAPTURE_DEVICE, {Device{"cam0", "Camera"}});
        agora::standin::setMachineDevices(agora::rtc::AUDIO_RECORDING_DEVICE,
                                          {Device{"mic0", "Microphone"}, Device{"mic1", "Headset"}});
        agora::standin::setMachineDevices(agora::rtc::AUDIO_PLAYOUT_DEVICE, {Device{"spk0", "Speaker"}});
        m_scope = std::make_unique<ClientContextScope>(
            QStringLiteral("{\"businessServerUrl\":\"%1\",\"startMode\":\"isolated\",\"appId\":\"7\","
                           "\"closepingtest\":\"1\"}")
                .arg(m_business.baseUrl())
                .toUtf8());
        QVERIFY(m_scope->isReady());
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // The user's configuration is asked for with the user.
        serveConfig(QStringLiteral("agora"));
        const QString user = QStringLiteral(R"({"id":"t1","type":"teacher","name":"Ann","token":"t"})");
        SignallingAccounts::enrolUser(user);
        context()->setCurrentUser(user);
        StreamContextManager::instance()->initializeStreamContext();
        m_windows = std::make_unique<MainWindowFixture>();
        m_windows->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_windows->mainWindow));
    }

    void cleanup()
    {
        closeDeviceTests(false);
        if (DefaultImSession *im = DefaultImSession::instance(); im && im->isOpened()) {
            im->close();
        }
        m_windows.reset();
        StreamContextManager::instance()->uninitializeStreamContext();
        StreamContext::destroyAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_scope.reset();
        agora::standin::reset();
    }

    // Watching by voice only: the camera capture stops and a student in the
    // class (a second process) sees the teacher's camera stream go.
    void voiceWatchOffRemovesTheCameraStreamForPeers()
    {
        Member student;
        QVERIFY(startStudent(student));
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString camera = context()->classController()->cameraStreamId();
        const auto streamsIn = [&student](const char *signal) { return streamUrls(student, signal); };
        QTRY_VERIFY_WITH_TIMEOUT(streamsIn("signal_streamAdded").contains(camera), 20000);
        QVERIFY(!streamsIn("signal_streamRemoved").contains(camera));
        board()->voiceWatch(false);
        QVERIFY(board()->cameraCapture()->isStopped());
        QTRY_VERIFY_WITH_TIMEOUT(streamsIn("signal_streamRemoved").contains(camera), 20000);
        student.run({{"cmd", "leave"}});
    }

    // The class left for a refresh (mode 10) and for a display change
    // (mode 12) is entered again by the same main window; each time the
    // student sees the teacher's camera go and come back.
    void peerSeesTheStreamsAfterEachRejoin()
    {
        Member student;
        QVERIFY(startStudent(student));
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto streamsIn = [&student](const char *signal) { return streamUrls(student, signal); };
        const QString camera = context()->classController()->cameraStreamId();
        QTRY_COMPARE_WITH_TIMEOUT(streamsIn("signal_streamAdded").count(camera), 1, 20000);
        DialogAnswerer answerer;
        for (const int mode : {10, 12}) {
            QList<int> leaves;
            const QObject scope;
            connect(board(), &ClassBoard::signal_leave, &scope,
                    [&leaves](const ClassEntry *, eLeaveFrom left) { leaves << int(left); });
            const int added = streamsIn("signal_streamAdded").count(camera);
            const int removed = streamsIn("signal_streamRemoved").count(camera);
            closeDeviceTests(true);
            if (mode == 10) {
                emit NotificationCenter::instance()->signal_refreshClassroom();
            } else {
                emit NotificationCenter::instance()->signal_displayChanged(1920, 1080);
            }
            QTRY_COMPARE(leaves, QList<int>{mode});
            QTRY_COMPARE_WITH_TIMEOUT(streamsIn("signal_streamRemoved").count(camera), removed + 1, 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(streamsIn("signal_streamAdded").count(camera) > added,
                                      qPrintable(QStringLiteral("mode %1").arg(mode)), 20000);
            closeDeviceTests(false);
            QVERIFY(m_windows->mainWindow->isInClassRoom());
            QCOMPARE(context()->classController()->cameraStreamId(), camera);
            QVERIFY(!board()->cameraCapture()->isStopped());
        }
        QCOMPARE(answerer.texts.size(), 1);
        student.run({{"cmd", "leave"}});
    }

    // The last camera pulled out warns until a camera is back, which then
    // runs again; a microphone nobody uses leaves quietly.
    void camerasAndMicrophonesComeAndGoOnAgora()
    {
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        agora::standin::Engine *engine = agora::standin::currentEngine();
        QVERIFY(engine);
        // The capture may start on the default camera before the device
        // lists are read; the chosen camera follows.
        QTRY_COMPARE(board()->cameraCapture()->videoDevice(), cameraPrefix + QStringLiteral("cam0"));

        engine->unplugDevice(agora::rtc::VIDEO_CAPTURE_DEVICE, QStringLiteral("cam0"));
        QTRY_VERIFY(toastShown("cameraRemoved"));
        int mark = engine->calls().size();
        engine->plugDevice(agora::rtc::VIDEO_CAPTURE_DEVICE, Device{"cam0", "Camera"});
        QTRY_VERIFY(!toastShown("cameraRemoved"));
        QTRY_VERIFY(cameraRestarted(engine->calls().mid(mark)));

        // The second microphone goes; the first stays in use.
        QCOMPARE(devices()->currentMicrophoneId(), QStringLiteral("mic0"));
        mark = engine->calls().size();
        engine->unplugDevice(agora::rtc::AUDIO_RECORDING_DEVICE, QStringLiteral("mic1"));
        QTRY_COMPARE(devices()->microphoneCount(), 1);
        QTest::qWait(100);
        QVERIFY(!toastShown("microphoneRemoved"));
        QCOMPARE(devices()->currentMicrophoneId(), QStringLiteral("mic0"));
        for (const QString &call : engine->calls().mid(mark)) {
            QVERIFY2(!call.startsWith(QLatin1String("setRecordingDevice")), qPrintable(call));
        }
    }

    // Agora drops its camera when it reads its device lists again: the board
    // starts it again although the camera did not change.
    void agoraListReloadRestartsTheCamera()
    {
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        agora::standin::Engine *engine = agora::standin::currentEngine();
        const int mark = engine->calls().size();
        engine->reloadDeviceLists();
        QTRY_VERIFY(cameraRestarted(engine->calls().mid(mark)));
        QTRY_COMPARE(board()->cameraCapture()->videoDevice(), cameraPrefix + QStringLiteral("cam0"));
    }

    // The vm service follows a camera change itself: the board switches the
    // camera without starting the capture again.
    void vmFollowsACameraChangeWithoutRestart()
    {
        enterClass(QStringLiteral("vm"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QTRY_COMPARE(board()->cameraCapture()->videoDevice(), QStringLiteral("camera-0"));
        VedraMediaSdk::Test::plugDevice(VedraMediaSdk::DeviceCamera, "camera-1", "Second Camera");
        QTRY_COMPARE(devices()->cameraCount(), 2);
        const int starts = VedraMediaSdk::Test::captureStarts();
        VedraMediaSdk::Test::takeCaptureCalls();
        VedraMediaSdk::Test::unplugDevice(VedraMediaSdk::DeviceCamera, "camera-0");
        QTRY_COMPARE(board()->cameraCapture()->videoDevice(), QStringLiteral("camera-1"));
        QTest::qWait(100);
        const std::vector<std::string> calls = VedraMediaSdk::Test::takeCaptureCalls();
        QVERIFY(std::find(calls.cbegin(), calls.cend(), "setCamera:camera-1") != calls.cend());
        QVERIFY(std::find(calls.cbegin(), calls.cend(), "stop") == calls.cend());
        QCOMPARE(VedraMediaSdk::Test::captureStarts(), starts);
        QVERIFY(!toastShown("cameraRemoved"));
    }

    // While the device test dialog is open it shows the devices itself: a
    // failing speaker raises no warning then, and does once it is closed.
    void failingSpeakerDuringTheDeviceTest()
    {
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        agora::standin::Engine *engine = agora::standin::currentEngine();
        bool shownDuringTest = true;
        bool sawDialog = false;
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<StepDeviceTestDialog *>(widget);
                if (!dialog || !dialog->isVisible() || sawDialog) {
                    continue;
                }
                sawDialog = true;
                driver.stop();
                engine->failDevice(agora::rtc::AUDIO_PLAYOUT_DEVICE, QStringLiteral("spk0"));
                // The board heard of it while the dialog was still open.
                QTimer::singleShot(300, dialog, [&shownDuringTest, dialog] {
                    shownDuringTest = toastShown("speakerException");
                    dialog->reject();
                });
            }
        });
        driver.start(20);
        board()->showDeviceTestDialog(true);
        QVERIFY(sawDialog);
        QVERIFY(!shownDuringTest);
        engine->failDevice(agora::rtc::AUDIO_PLAYOUT_DEVICE, QStringLiteral("spk0"));
        QTRY_VERIFY(toastShown("speakerException"));
    }

    // A change from Agora to vm confirmed by the business server: the class
    // is left and entered again, at no moment do two services run, and the
    // student sees the teacher's camera on the new service.
    void serviceChangeRunsOneServiceAtATime()
    {
        m_business.setReply(QStringLiteral("POST"), QStringLiteral("/service/changeStreamService"),
                            HttpFakeReply::json("{\"status\":1,\"data\":\"{\\\"stream_name\\\":\\\"vm\\\"}\"}"));
        Member student;
        QVERIFY(startStudent(student));
        enterClass(QStringLiteral("agora"));
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto cameraAdded = [&student](const QString &service) {
            const QString camera = ClientContext::instance()->classController()->cameraStreamId();
            for (const QJsonObject &message : student.messages(QStringLiteral("signal_streamAdded"))) {
                if (message.value("streamUrl").toString() == camera &&
                    message.value("streamService").toString() == service) {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cameraAdded(QStringLiteral("agora")), 20000);
        QCOMPARE(agora::standin::liveEngines(), 1);
        QVERIFY(!VedraMediaSdk::Test::isInitialised());
        int most = runningServices();
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&most] { most = std::max(most, runningServices()); });
        sampler.start(1);
        // The server names the new service from now on.
        serveConfig(QStringLiteral("vm"));
        QList<int> leaves;
        connect(board(), &ClassBoard::signal_leave, this, [&leaves](const ClassEntry *, eLeaveFrom mode) {
            leaves << int(mode);
            // Still the old service while the board leaves.
            QCOMPARE(agora::standin::liveEngines(), 1);
        });
        const int initialised = VedraMediaSdk::Test::initialiseCount();
        closeDeviceTests(true);
        board()->doChangeStreamSdk(QStringLiteral("agora"), QStringLiteral("vm"), true);
        QTRY_COMPARE(leaves, QList<int>{9});
        QTRY_VERIFY_WITH_TIMEOUT(StreamContextManager::instance()->currentStreamService() == QLatin1String("vm") &&
                                     board() && board()->cameraCapture() && StreamSession::current() &&
                                     StreamSession::current()->isInStreamRoom(),
                                 20000);
        sampler.stop();
        closeDeviceTests(false);
        QCOMPARE(agora::standin::liveEngines(), 0);
        QVERIFY(VedraMediaSdk::Test::isInitialised());
        QCOMPARE(VedraMediaSdk::Test::initialiseCount(), initialised + 1);
        QCOMPARE(most, 1);
        // The student sees the camera again, now on the new service.
        QTRY_VERIFY_WITH_TIMEOUT(cameraAdded(QStringLiteral("vm")), 20000);
        student.run({{"cmd", "leave"}});
    }
};

QTEST_MAIN(TestClassBoardDevices)
#include "tst_classboarddevices.moc"
