// The remote device check inside one client: the student's side over the
// VedraMedia stand-in's devices, the assistant's side with the student's
// answers handed in as the stream session hands them, the teacher's unmute,
// and hostile commands. What leaves the client is what the stream session
// was asked to send.
#include "devicetestkit.h"
#include "logcapture.h"
#include "reportserverfixture.h"

#include "app/mainwindow.h"
#include "model/classcontroller.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/devicecontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/stepdevicetestdialog.h"
#include "devices/userdevice.h"
#include "foundation/textutils.h"
#include "stream/streamcontextsignal.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace devicetest;

namespace {

// Gives this client's own device controller. The student tests use it as the target of the
// assistant's commands, and teacherUnmutes uses it for the mute state of another user. The
// controller that acceptedCheck() returns is a different object, which mirrors the student's
// devices on the assistant's side. The pointers are followed unchecked, so the tests call this
// after they have entered a class.
DeviceController *localDevices()
{
    return ClientContext::instance()->classController()->deviceController();
}

} // namespace

// Each test enters as one role, hands in commands with arrive(), lets the queue run with drain(),
// and then reads what the RecordingSession collected. The check session behind checks() is shared
// by all tests, so init() and cleanup() have to bring it back to the same state each time.
class TestRemoteDeviceCheck : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole run: made in initTestCase(), released in cleanupTestCase(), and shared
    // by all tests.
    std::unique_ptr<ReportServerFixture> m_fixture;
    // Replaced by every swapSession(), so a pointer or reference into it must not be kept across a
    // second enterAs() or acceptedCheck().
    std::unique_ptr<RecordingSession> m_session;
    // Holds a raw pointer to m_session, so it has to go first. Being declared after m_session also
    // gives that order when the members are destroyed, since this runs in reverse.
    std::unique_ptr<SessionSwap> m_swap;

    // The student s1 with the stand-in's devices, a second camera and
    // speaker, in the class room.
    void enterAsStudent()
    {
        // Set before entering, so that the tests can rely on camera-0 as the current camera. The
        // "change" row overwrites this same key with camera-1, so it is written anew for each
        // student test.
        ClientContext::instance()->setLocalData(QStringLiteral("lastCameraId"), QStringLiteral("camera-0"));
        // A failing QVERIFY in a helper returns from the helper alone. The calling test goes on,
        // so a failure here can be followed by further ones that merely result from it.
        QVERIFY(enter(QStringLiteral("s1"), QStringLiteral("student"), QStringLiteral("1v1")));
        QVERIFY(startVm());
        // The first argument is the device kind with the same numbers as "type" in the commands: 1
        // for a camera, 3 for a speaker. The accented letter and the quotation marks check that
        // names survive the Base64 form in the acknowledgement.
        VedraMediaSdk::Test::plugDevice(1, "camera-1", "Caméra «2»");
        VedraMediaSdk::Test::plugDevice(3, "speaker-1", "Second Speaker");
        QVERIFY(QTest::qWaitFor([] { return StreamContext::getCameraDevices().size() == 2; }, 5000));
        QVERIFY(QTest::qWaitFor([] { return StreamContext::getAudioPlayerDevices().size() == 2; }, 5000));
        // The recorder is put in after the service has started and the devices are plugged, so
        // nothing from that phase ends up in it.
        swapSession();
        localDevices()->refreshDevices();
        localDevices()->setInClassRoom(true);
    }

    // Enters a class with t1 as its teacher, which is where unmuteRequests() expects the unmute to
    // be sent. The members added below give the client a role to look up for each sender; x9 is
    // deliberately absent from them, and s1 is listed as a student.
    void enterAs(const QString &id, const QString &role)
    {
        QVERIFY(enter(id, role, QStringLiteral("smallClass"), false, QStringLiteral("t1")));
        UserManager::instance()->addUser(userJson(QStringLiteral("a1"), QStringLiteral("assistant")));
        UserManager::instance()->addUser(userJson(QStringLiteral("s1"), QStringLiteral("student")));
        UserManager::instance()->addUser(userJson(QStringLiteral("s2"), QStringLiteral("student")));
        swapSession();
    }

    void swapSession()
    {
        // The old swap must end while its recorder still exists. Assigning m_session first would
        // destroy the recorder that the swap still points to.
        m_swap.reset();
        m_session = std::make_unique<RecordingSession>();
        m_swap = std::make_unique<SessionSwap>(m_session.get());
    }

    // Assistant a1 asks s1, who accepts with a camera, a microphone whose
    // names are short of its ids, and a speaker.
    RemoteDeviceController *acceptedCheck()
    {
        enterAs(QStringLiteral("a1"), QStringLiteral("assistant"));
        // The request comes first because an acknowledgement counts only from the peer that is
        // being waited for. A refused request gives null, which is why the callers verify the
        // result before using it.
        if (!checks()->requestCheckDevices(QStringLiteral("s1"))) {
            return nullptr;
        }
        // The fifth argument is the status: the microphone's 2 makes the student's audio arrive as
        // muted, the camera's 1 leaves video on. The microphone has two ids and one name on
        // purpose, to show how the missing name is filled in.
        const QJsonArray devices{
            deviceObject(1, {"cam-0", "cam-1"}, {"Cam 0", "Cam 1"}, "cam-0", 1, 0),
            deviceObject(2, {"mic-0", "mic-1"}, {"Mic 0"}, "mic-0", 2, 1),
            deviceObject(3, {"spk-0"}, {"Speaker"}, "spk-0"),
        };
        arrive(m_session.get(), {{"cmd", "checkDevicesAck"}, {"result", 1}, {"devices", devices}}, QStringLiteral("s1"),
               QStringLiteral("student"));
        // Arriving commands are queued, so the controller exists only once the queue has run. The
        // recorded request is then cleared, which makes command(0) the first thing the test itself
        // causes.
        drain();
        m_session->checks.clear();
        return checks()->remoteDeviceController();
    }

private slots:
    void initTestCase()
    {
        // Qt has to know the argument types before a queued connection or a QSignalSpy can store
        // them, so they are registered before the check session is set up.
        StreamContextSignal::registerMetaTypes();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://127.0.0.1/live")},
                        {QStringLiteral("appId"), QStringLiteral("app")}});
        QVERIFY(m_fixture->isReady());
        // Done once for the run. The tests then start and stop this one session instead of making
        // their own.
        RemoteDeviceCheckSession::initialize();
        QVERIFY(checks());
        // This getter counts in seconds while setRequestTimeoutMs() takes milliseconds: 20 here is
        // the 20000 that cleanup() puts back.
        QCOMPARE(checks()->requestTimeout(), 20);
    }

    void init()
    {
        VedraMediaSdk::Test::reset();
        // Needed before each test, because cleanup() leaves the session stopped and a stopped
        // session drops what arrives.
        checks()->start();
    }

    void cleanup()
    {
        // Stopping comes first so that commands still queued are dropped by the drain() below
        // instead of acting on a class that is being left. The recorder stays in place until then,
        // to take whatever stopping and cancelling send.
        checks()->stop();
        checks()->cancelCheckDevices(true);
        drain();
        m_swap.reset();
        m_session.reset();
        endService();
        leave();
        // requestTimesOut() shortens the wait to 100 ms on the shared session; without this the
        // tests after it would run with that short limit.
        checks()->setRequestTimeoutMs(20000);
    }

    void cleanupTestCase() { m_fixture.reset(); }

    // ---- the student's side ----

    void studentAcceptsAndAnswers()
    {
        enterAsStudent();
        QSignalSpy request(checks(), &RemoteDeviceCheckSession::signal_deviceCheckRequest);
        arrive(m_session.get(), {{"cmd", "checkDevices"}}, QStringLiteral("a1"), QStringLiteral("assistant"));
        QVERIFY(request.isEmpty()); // never inside the stream session's signal
        drain();
        QCOMPARE(request.count(), 1);
        QCOMPARE(request.first(), (QVariantList{QStringLiteral("a1"), QStringLiteral("assistant")}));

        // Stands for the user's consent. The request signal alone creates no controller and sends
        // no answer.
        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        QVERIFY(checks()->assistantController());
        QCOMPARE(checks()->assistantController()->assistantId(), QStringLiteral("a1"));
        QCOMPARE(m_session->checks.size(), 1);
        QCOMPARE(m_session->checks.first().target, QStringLiteral("a1"));
        const QJsonObject ack = m_session->command(0);
        QCOMPARE(ack.value("result").toInt(), 1);
        const QJsonArray devices = ack.value("devices").toArray();
        QCOMPARE(devices.size(), 3);
        const QJsonObject camera = devices.at(0).toObject();
        QCOMPARE(camera.value("type").toInt(), 1);
        // Each id is encoded by itself and the results are joined with semicolons. Base64 has no
        // semicolon in its alphabet, so the list can be split again whatever an id or a name
        // contains.
        QCOMPARE(camera.value("ids").toString(), b64("camera-0") + ";" + b64("camera-1"));
        QCOMPARE(camera.value("names").toString(), b64("Stand-in Camera") + ";" + b64("Caméra «2»"));
        QCOMPARE(camera.value("current").toString(), b64("camera-0"));
        QCOMPARE(camera.value("status").toInt(), 1);
        // The entries come in the order camera, microphone, speaker, so index 2 holds type 3.
        const QJsonObject speaker = devices.at(2).toObject();
        QCOMPARE(speaker.value("type").toInt(), 3);
        QVERIFY(speaker.contains("volume"));
        // Compared with the volume read at run time, since the machine's own setting decides the
        // number.
        QCOMPARE(speaker.value("volume").toInt(), streamSystemVolume());

        // A second assistant while this check runs: answered 0, not asked.
        request.clear();
        arrive(m_session.get(), {{"cmd", "checkDevices"}}, QStringLiteral("a2"), QStringLiteral("assistant"));
        drain();
        QCOMPARE(request.count(), 0);
        QCOMPARE(m_session->checks.last().target, QStringLiteral("a2"));
        // The whole object is compared, so a refusal that also carried the list of devices would
        // fail here.
        QCOMPARE(m_session->command(m_session->checks.size() - 1),
                 (QJsonObject{{"cmd", "checkDevicesAck"}, {"result", 0}}));
        checks()->rejectCheckDevices(QStringLiteral("a2")); // a check runs: nothing more
        // The two are the acknowledgement to a1 and the refusal to a2.
        QCOMPARE(m_session->checks.size(), 2);
    }

    // The assistant's commands on the student's devices and the answers.
    void studentCarriesOutCommands_data()
    {
        // The key picks a branch in studentCarriesOutCommands(). A new row needs a branch of its
        // own, because a key that matches none ends the test with nothing checked.
        QTest::addColumn<QString>("command");
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("change camera") << "change";
        QTest::newRow("change to the current camera") << "changeSame";
        QTest::newRow("change of type 0 or 4") << "changeBadType";
        QTest::newRow("change type") << "type";
        QTest::newRow("speaker volume") << "volume";
        QTest::newRow("re-test") << "retest";
        QTest::newRow("own mute") << "muted";
        QTest::newRow("verdict and own re-test") << "verdict";
        QTest::newRow("camera unplugged") << "unplug";
        QTest::newRow("from another member or role") << "stranger";
    }

    void studentCarriesOutCommands()
    {
        QFETCH(QString, command);
        enterAsStudent();
        // Accepting without a request before it is enough to start a check, so these rows skip the
        // asking. The acknowledgement it sends is cleared below, which leaves command(0) for the
        // reply under test.
        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        AssistantDeviceCheckController *executor = checks()->assistantController();
        QVERIFY(executor);
        m_session->checks.clear();
        // Sends as a1 with the role assistant, the pair this check was accepted for, and runs the
        // queue before returning. The "stranger" row calls arrive() directly because it needs
        // other senders.
        const auto fromAssistant = [&](const QJsonObject &object) {
            arrive(m_session.get(), object, QStringLiteral("a1"), QStringLiteral("assistant"));
            drain();
        };

        if (command == QLatin1String("refresh")) {
            fromAssistant({{"cmd", "refreshDevices"}});
            QCOMPARE(m_session->commands(), QStringList{"devicesInfo"});
            QCOMPARE(m_session->command(0).value("devices").toArray().size(), 3);
        } else if (command == QLatin1String("change")) {
            QSignalSpy changed(executor, &AssistantDeviceCheckController::signal_cameraChanged);
            // Ids are Base64 in the command and plain in the controller. The change reaches the
            // local devices, is acknowledged with the id now in use, and is saved under
            // lastCameraId as the user's own choice would be.
            fromAssistant({{"cmd", "changeDevice"}, {"type", 1}, {"id", b64("camera-1")}});
            QCOMPARE(localDevices()->currentCameraId(), QStringLiteral("camera-1"));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(m_session->command(0),
                     (QJsonObject{{"cmd", "changeDeviceAck"}, {"type", 1}, {"id", b64("camera-1")}}));
            QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastCameraId")), QStringLiteral("camera-1"));
        } else if (command == QLatin1String("changeSame")) {
            // Two spies tell the layers apart. The local controller has nothing to change and
            // stays silent, but the executor still signals and still answers, so the assistant
            // gets a reply to every valid change.
            QSignalSpy changed(executor, &AssistantDeviceCheckController::signal_cameraChanged);
            QSignalSpy local(localDevices(), &DeviceController::signal_cameraChanged);
            fromAssistant({{"cmd", "changeDevice"}, {"type", 1}, {"id", b64("camera-0")}});
            QCOMPARE(local.count(), 0);
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().at(0).toString(), QStringLiteral("camera-0"));
            QCOMPARE(m_session->command(0).value("id").toString(), b64("camera-0"));
        } else if (command == QLatin1String("changeBadType")) {
            // 0 and 4 lie just outside the kinds 1 to 3. Such a command is dropped without an
            // acknowledgement, and the camera stays as it was even though the id itself exists.
            fromAssistant({{"cmd", "changeDevice"}, {"type", 0}, {"id", b64("camera-1")}});
            fromAssistant({{"cmd", "changeDevice"}, {"type", 4}, {"id", b64("camera-1")}});
            QVERIFY(m_session->checks.isEmpty());
            QCOMPARE(localDevices()->currentCameraId(), QStringLiteral("camera-0"));
        } else if (command == QLatin1String("type")) {
            QSignalSpy type(executor, &AssistantDeviceCheckController::signal_checkTypeChanged);
            fromAssistant({{"cmd", "changeType"}, {"type", 2}});
            QCOMPARE(type.count(), 1);
            QCOMPARE(type.first().at(0).toInt(), 2);
        } else if (command == QLatin1String("volume")) {
            QSignalSpy volume(executor, &AssistantDeviceCheckController::signal_speakerVolumeChanged);
            fromAssistant({{"cmd", "changeSpeakerVolume"}, {"speakerId", b64("speaker-1")}, {"volume", 35}});
            QCOMPARE(volume.count(), 1);
            QCOMPARE(volume.first(), (QVariantList{QStringLiteral("speaker-1"), 35}));
        } else if (command == QLatin1String("retest")) {
            QSignalSpy retest(executor, &AssistantDeviceCheckController::signal_retestDevice);
            // A re-test signals the student's side and also sends back the fresh state of that one
            // kind, here the microphone with its current id.
            fromAssistant({{"cmd", "retestDevice"}, {"type", 2}});
            QCOMPARE(retest.count(), 1);
            QCOMPARE(m_session->commands(), QStringList{"deviceRefresh"});
            QCOMPARE(m_session->command(0).value("type").toInt(), 2);
            QCOMPARE(m_session->command(0).value("device").toObject().value("current").toString(), b64("microphone-0"));
        } else if (command == QLatin1String("muted")) {
            // An empty user id means the student's own devices. Both changes are reported without
            // the assistant asking, type 2 for audio and type 1 for video, with result 1 for
            // muted.
            localDevices()->setAudioMuted(true, QString());
            localDevices()->muteVideo(true, QString());
            QCOMPARE(m_session->commands(), (QStringList{"muted", "muted"}));
            QCOMPARE(m_session->command(0), (QJsonObject{{"cmd", "muted"}, {"type", 2}, {"result", 1}}));
            QCOMPARE(m_session->command(1), (QJsonObject{{"cmd", "muted"}, {"type", 1}, {"result", 1}}));
        } else if (command == QLatin1String("verdict")) {
            // The caller passes a type and a verdict; the id of the current device of that type is
            // filled in by the controller. sendRetest() sends two commands, the retest itself and
            // then the state of the device.
            executor->sendTestResult(1, 2);
            executor->sendRetest(2);
            QCOMPARE(m_session->commands(), (QStringList{"testResult", "retest", "deviceRefresh"}));
            QCOMPARE(m_session->command(0),
                     (QJsonObject{{"cmd", "testResult"}, {"type", 1}, {"id", b64("camera-0")}, {"result", 2}}));
            QCOMPARE(m_session->command(2).value("type").toInt(), 2);
        } else if (command == QLatin1String("unplug")) {
            VedraMediaSdk::Test::unplugDevice(1, "camera-1");
            // Unplugging is reported some time later, so the test waits for the message. The
            // camera in use was camera-0, so what changes is the list of ids.
            QTRY_COMPARE(m_session->checks.size(), 1);
            QCOMPARE(m_session->commands(), QStringList{"deviceRefresh"});
            QCOMPARE(m_session->command(0).value("type").toInt(), 1);
            QCOMPARE(m_session->command(0).value("device").toObject().value("ids").toString(), b64("camera-0"));
        } else if (command == QLatin1String("stranger")) {
            // One sender has the right role and a wrong id, the other the right id and a wrong
            // role. Both must match the accepted assistant for a command to be carried out.
            arrive(m_session.get(), {{"cmd", "refreshDevices"}}, QStringLiteral("a2"), QStringLiteral("assistant"));
            arrive(m_session.get(), {{"cmd", "refreshDevices"}}, QStringLiteral("a1"), QStringLiteral("teacher"));
            drain();
            QVERIFY(m_session->checks.isEmpty());
        }
    }

    void commandsRunInOrderFromOneEvent()
    {
        enterAsStudent();
        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        m_session->checks.clear();
        arrive(m_session.get(), {{"cmd", "changeDevice"}, {"type", 1}, {"id", b64("camera-1")}}, "a1", "assistant");
        arrive(m_session.get(), {{"cmd", "refreshDevices"}}, "a1", "assistant");
        // Nothing may be handled inside arrive(), so up to here both commands are merely queued.
        QVERIFY(m_session->checks.isEmpty());
        QCoreApplication::processEvents(); // the first wake-up handles both
        QCOMPARE(m_session->commands(), (QStringList{"changeDeviceAck", "devicesInfo"}));
        // The refresh already names camera-1 as current, so the change was complete before the
        // second command was read. Running them the other way round would report camera-0.
        QCOMPARE(m_session->command(1).value("devices").toArray().at(0).toObject().value("current").toString(),
                 b64("camera-1"));
    }

    void closingAndStopping()
    {
        enterAsStudent();
        QSignalSpy closed(checks(), &RemoteDeviceCheckSession::signal_deviceCheckClosed);
        // A close that matches no check still tells who closed.
        arrive(m_session.get(), {{"cmd", "closeCheckDevices"}}, "a9", "assistant");
        drain();
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.last().at(0).toString(), QStringLiteral("a9"));

        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        const MainWindow mainWindow; // the device test shows only over one
        StepDeviceTestDialog dialog(localDevices(), true, nullptr);
        dialog.setup();
        QVERIFY(dialog.isControlledByRemoteAssistant());
        // exec() blocks, so the close has to come from inside the dialog's own event loop. The
        // timer is set beforehand and fires once that loop runs.
        QTimer::singleShot(0, [&] { arrive(m_session.get(), {{"cmd", "closeCheckDevices"}}, "a1", "assistant"); });
        dialog.exec(); // the assistant's close ends it
        // One close came from a9 and one from a1.
        QCOMPARE(closed.count(), 2);
        QVERIFY(!checks()->assistantController());

        // Stopped: what arrives, or was queued before, is dropped.
        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        m_session->checks.clear();
        // Not drained on purpose: the command is still queued when stop() is called. The recorder
        // then holds the close that stop() sends and no devicesInfo answer.
        arrive(m_session.get(), {{"cmd", "refreshDevices"}}, "a1", "assistant");
        checks()->stop();
        QCOMPARE(m_session->commands(), QStringList{"closeCheckDevices"});
        QVERIFY(!checks()->assistantController());
        arrive(m_session.get(), {{"cmd", "checkDevices"}}, "a1", "assistant");
        // The spy may be made after arrive(), since the request could be signalled at the earliest
        // while the queue runs.
        QSignalSpy request(checks(), &RemoteDeviceCheckSession::signal_deviceCheckRequest);
        drain();
        QCOMPARE(request.count(), 0);
        QCOMPARE(m_session->checks.size(), 1);
        checks()->start();
        arrive(m_session.get(), {{"cmd", "checkDevices"}}, "a1", "assistant");
        drain();
        // Exactly one: the request sent after start(). The one that arrived while stopped was lost
        // and is not made up for.
        QCOMPARE(request.count(), 1);
    }

    // ---- the assistant's side ----

    void assistantRequestAndAnswer()
    {
        enterAs(QStringLiteral("a1"), QStringLiteral("assistant"));
        QSignalSpy accepted(checks(), &RemoteDeviceCheckSession::signal_deviceCheckAccept);
        QSignalSpy rejected(checks(), &RemoteDeviceCheckSession::signal_deviceCheckRejected);
        QVERIFY(checks()->requestCheckDevices(QStringLiteral("s1")));
        QCOMPARE(m_session->commands(), QStringList{"checkDevices"});
        QCOMPARE(checks()->pendingPeerId(), QStringLiteral("s1"));

        // Asking another student withdraws the earlier request.
        QVERIFY(checks()->requestCheckDevices(QStringLiteral("s2")));
        // The new request goes out before the old one is withdrawn, so the close for s1 is the
        // third command.
        QCOMPARE(m_session->commands(), (QStringList{"checkDevices", "checkDevices", "closeCheckDevices"}));
        QCOMPARE(m_session->checks.at(1).target, QStringLiteral("s2"));
        QCOMPARE(m_session->checks.at(2).target, QStringLiteral("s1"));

        // Only the pending peer's answer counts.
        arrive(m_session.get(), {{"cmd", "checkDevicesAck"}, {"result", 1}, {"devices", QJsonArray()}}, "s1",
               "student");
        drain();
        QVERIFY(!checks()->remoteDeviceController());
        arrive(m_session.get(), {{"cmd", "checkDevicesAck"}, {"result", 0}}, "s2", "student");
        drain();
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 0);
        checks()->cancelCheckDevices(true);

        RemoteDeviceController *remote = acceptedCheck();
        QVERIFY(remote);
        QCOMPARE(remote->remoteUserId(), QStringLiteral("s1"));
        QCOMPARE(remote->cameraIds(), (QStringList{"cam-0", "cam-1"}));
        QCOMPARE(remote->cameraNames(remote->cameraIds()), (QStringList{"Cam 0", "Cam 1"}));
        // A missing name is read as an empty string, so names and ids keep matching by position.
        QCOMPARE(remote->microphoneNames(remote->microphoneIds()), (QStringList{"Mic 0", ""}));
        // Follows from the microphone's status 2 in the student's answer; no "muted" command was
        // sent.
        QVERIFY(remote->isAudioMuted(QString()));
        QCOMPARE(remote->microphoneState(QStringLiteral("s1")), 2);
        QCOMPARE(remote->remoteSpeakerVolume(), 40);
        QCOMPARE(remote->testResult(QStringLiteral("cam-0")), 1);
        QVERIFY(remote->canUseCamera() && remote->canUseMicrophone() && remote->canUseSpeaker());
        QVERIFY(!remote->needsDeviceTest());

        // A request while checking is refused and sends nothing.
        QVERIFY(!checks()->requestCheckDevices(QStringLiteral("s2")));
        QVERIFY(m_session->checks.isEmpty());
    }

    void remoteControllerCommands()
    {
        RemoteDeviceController *remote = acceptedCheck();
        QVERIFY(remote);
        QSignalSpy camera(remote, &DeviceController::signal_cameraChanged);
        QSignalSpy audio(remote, &DeviceController::signal_audioMuted);
        QSignalSpy video(remote, &DeviceController::signal_videoMuted);
        QSignalSpy state(remote, &DeviceController::signal_deviceStateChanged);
        QSignalSpy verdict(remote, &RemoteDeviceController::signal_testResult);
        QSignalSpy retest(remote, &RemoteDeviceController::signal_remoteRetest);
        const auto fromStudent = [&](const QJsonObject &object) {
            arrive(m_session.get(), object, QStringLiteral("s1"), QStringLiteral("student"));
            drain();
        };

        // cam-0 is already current, so nothing is sent. The list compared below therefore begins
        // with the change to cam-1.
        remote->setCurrentCamera(QStringLiteral("cam-0"));
        QVERIFY(m_session->checks.isEmpty());
        remote->setCurrentCamera(QStringLiteral("cam-1"));
        remote->refreshDevices();
        remote->changeCheckType(2);
        remote->changeSpeakerVolume(55);
        remote->retestDevice(3);
        QCOMPARE(m_session->commands(),
                 (QStringList{"changeDevice", "refreshDevices", "changeType", "changeSpeakerVolume", "retestDevice"}));
        QCOMPARE(m_session->command(0), (QJsonObject{{"cmd", "changeDevice"}, {"type", 1}, {"id", b64("cam-1")}}));
        // The caller gave a volume and no speaker; the id is that of the student's current
        // speaker. The new volume is shown at once, without waiting for an answer.
        QCOMPARE(m_session->command(3).value("speakerId").toString(), b64("spk-0"));
        QCOMPARE(remote->remoteSpeakerVolume(), 55);
        for (const RecordingSession::Sent &sent : m_session->checks) {
            QCOMPARE(sent.target, QStringLiteral("s1"));
        }
        QCOMPARE(camera.count(), 0); // shown at once, announced by the student's answer

        // A refused change is answered with the unchanged id.
        fromStudent({{"cmd", "changeDeviceAck"}, {"type", 1}, {"id", b64("cam-0")}});
        QCOMPARE(camera.count(), 1);
        QCOMPARE(remote->currentCameraId(), QStringLiteral("cam-0"));
        fromStudent({{"cmd", "changeDeviceAck"}, {"type", 1}, {"id", b64("cam-0")}});
        QCOMPARE(camera.count(), 1);

        fromStudent({{"cmd", "muted"}, {"type", 2}, {"result", 1}}); // unchanged
        // Type 3 is the speaker, which has no mute state here, so neither signal may come.
        fromStudent({{"cmd", "muted"}, {"type", 3}, {"result", 1}});
        QCOMPARE(audio.count() + video.count(), 0);
        fromStudent({{"cmd", "muted"}, {"type", 1}, {"result", 1}});
        QCOMPARE(video.count(), 1);
        QVERIFY(remote->isVideoMuted(QString()));

        fromStudent({{"cmd", "testResult"}, {"type", 1}, {"id", b64("cam-0")}, {"result", 2}});
        QCOMPARE(verdict.last(), (QVariantList{1, QStringLiteral("cam-0"), 2}));
        QCOMPARE(remote->testResult(QStringLiteral("cam-0")), 2);

        // Replaces everything known about the cameras, including the mute set a few steps above:
        // the new status 4 does not count as muted.
        fromStudent(
            {{"cmd", "deviceRefresh"}, {"type", 1}, {"device", deviceObject(1, {"cam-9"}, {"Only"}, "cam-9", 4)}});
        QCOMPARE(remote->cameraIds(), QStringList{"cam-9"});
        QCOMPARE(remote->cameraState(QStringLiteral("s1")), 4); // the object's status, unmuted
        QVERIFY(!remote->isVideoMuted(QString()));
        // An unknown type is still signalled, with an empty id and state 5, so receivers must cope
        // with types outside 1 to 3. It is the second state signal, after the one for the cameras.
        fromStudent({{"cmd", "deviceRefresh"}, {"type", 7}, {"device", QJsonObject()}});
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.last(), (QVariantList{7, QString(), 5}));

        fromStudent({{"cmd", "retest"}, {"type", 2}});
        QCOMPARE(retest.count(), 1);

        // A kind without devices keeps no entry.
        fromStudent({{"cmd", "devicesInfo"}, {"devices", QJsonArray{deviceObject(1, {""}, {""}, "", 3)}}});
        QCOMPARE(remote->cameraCount(), 0);
        QVERIFY(remote->canUseSpeaker()); // usable flags are only ever set
        QVERIFY(!remote->isAppAudioMuted());

        // The student's level, from its player's entry alone.
        QSignalSpy level(remote, &RemoteDeviceController::signal_remoteVolumeChanged);
        QObject player, other;
        // No player is set yet, so this level belongs to nobody and is ignored. After
        // setRemotePlayer() the entry of another player is still ignored, which leaves one signal,
        // for the raw level 3 reported as 75.
        emit StreamContextSignal::instance()->signal_streamVolumedChanged({{&other, 3}});
        remote->setRemotePlayer(&player);
        QCOMPARE(remote->remotePlayer(), &player);
        emit StreamContextSignal::instance()->signal_streamVolumedChanged({{&other, 3}});
        emit StreamContextSignal::instance()->signal_streamVolumedChanged({{&player, 3}});
        QCOMPARE(level.count(), 1);
        QCOMPARE(level.first().at(0).toInt(), 75);
    }

    void unmuteRequests()
    {
        RemoteDeviceController *remote = acceptedCheck();
        QVERIFY(remote);
        // Three calls that send nothing: muting cannot be requested, s9 is not the student being
        // checked, and the camera is not muted.
        remote->setAudioMuted(true, QString());
        remote->setAudioMuted(false, QStringLiteral("s9"));
        remote->muteVideo(false, QString()); // the camera is on already
        QVERIFY(m_session->checks.isEmpty());
        // The request goes to the teacher t1, not to the student, and names s1 in actorId as plain
        // text. The local state turns to unmuted straight away.
        remote->setAudioMuted(false, QString());
        QCOMPARE(m_session->checks.size(), 1);
        QCOMPARE(m_session->checks.first().target, QStringLiteral("t1"));
        QCOMPARE(m_session->command(0), (QJsonObject{{"cmd", "unmute"}, {"type", 2}, {"actorId", "s1"}}));
        QVERIFY(!remote->isAudioMuted(QString()));
    }

    void requestTimesOut()
    {
        enterAs(QStringLiteral("a1"), QStringLiteral("assistant"));
        // Set before the request, so that the request starts with the short limit.
        checks()->setRequestTimeoutMs(100);
        QSignalSpy timeout(checks(), &RemoteDeviceCheckSession::signal_deviceCheckRequestTimeout);
        QVERIFY(checks()->requestCheckDevices(QStringLiteral("s1")));
        // An answer from someone else does not stop the clock.
        arrive(m_session.get(), {{"cmd", "checkDevicesAck"}, {"result", 1}, {"devices", QJsonArray()}}, "s2",
               "student");
        // wait() runs the event loop, so the answer from s2 is handled while the clock is running
        // and must not prevent the timeout. Afterwards s1 is told that the request is closed.
        QVERIFY(timeout.wait(5000));
        QCOMPARE(m_session->commands(), (QStringList{"checkDevices", "closeCheckDevices"}));
        QCOMPARE(m_session->checks.last().target, QStringLiteral("s1"));
        QVERIFY(checks()->pendingPeerId().isEmpty());
        QVERIFY(!checks()->remoteDeviceController());
    }

    void assistantClosesAndStudentCloses()
    {
        QVERIFY(acceptedCheck());
        QSignalSpy closed(checks(), &RemoteDeviceCheckSession::signal_deviceCheckClosed);
        checks()->closeCheckDevices();
        QCOMPARE(m_session->commands(), QStringList{"closeCheckDevices"});
        QCOMPARE(m_session->checks.first().target, QStringLiteral("s1"));
        QVERIFY(!checks()->remoteDeviceController());
        // The closed signal tells of a close by the other side; the assistant's own close does not
        // raise it.
        QCOMPARE(closed.count(), 0);
        drain();

        // acceptedCheck() enters the class before it swaps the recorder. Taking the first one out
        // here keeps that second entry off it.
        m_swap.reset();
        QVERIFY(acceptedCheck());
        RemoteDeviceController *remote = checks()->remoteDeviceController();
        const MainWindow mainWindow; // the device test shows only over one
        StepDeviceTestDialog dialog(remote, true, nullptr);
        QVERIFY(dialog.isRemoteTest());
        // Fires inside the dialog's loop and plays the student's close, which must both end exec()
        // and remove the remote controller.
        QTimer::singleShot(0, [&] { arrive(m_session.get(), {{"cmd", "closeCheckDevices"}}, "s1", "student"); });
        dialog.exec();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!checks()->remoteDeviceController());
        // The student closed: no close goes back.
        QVERIFY(!m_session->commands().contains(QStringLiteral("closeCheckDevices")));
    }

    // ---- the teacher's unmute ----

    void teacherUnmutes_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("myRole");
        QTest::addColumn<QString>("sender");
        // The role that comes with the command. enterAs() lists the members with their real roles,
        // so the rows where the two differ show that the claim alone does not permit an unmute.
        QTest::addColumn<QString>("claimedRole");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("unmuted");
        QTest::newRow("an assistant asks the teacher") << "t1"
                                                       << "teacher"
                                                       << "a1"
                                                       << "assistant" << 2 << true;
        QTest::newRow("camera of type 1") << "t1"
                                          << "teacher"
                                          << "a1"
                                          << "assistant" << 1 << true;
        QTest::newRow("type 3 does nothing") << "t1"
                                             << "teacher"
                                             << "a1"
                                             << "assistant" << 3 << false;
        QTest::newRow("a student claiming to be an assistant") << "t1"
                                                               << "teacher"
                                                               << "s1"
                                                               << "assistant" << 2 << false;
        QTest::newRow("an unknown sender") << "t1"
                                           << "teacher"
                                           << "x9"
                                           << "assistant" << 2 << false;
        QTest::newRow("a client that is not the class teacher") << "s2"
                                                                << "student"
                                                                << "a1"
                                                                << "assistant" << 2 << false;
    }

    void teacherUnmutes()
    {
        QFETCH(QString, me);
        QFETCH(QString, myRole);
        QFETCH(QString, sender);
        QFETCH(QString, claimedRole);
        QFETCH(int, type);
        QFETCH(bool, unmuted);
        enterAs(me, myRole);
        DeviceController *devices = localDevices();
        // Both kinds are muted for s1 first, so that an unmute has something to change. The
        // messages this sends to the stream session are cleared before the command arrives.
        devices->setAudioMuted(true, QStringLiteral("s1"));
        devices->muteVideo(true, QStringLiteral("s1"));
        m_session->remoteAudio.clear();
        m_session->remoteVideo.clear();
        arrive(m_session.get(), {{"cmd", "unmute"}, {"type", type}, {"actorId", "s1"}}, sender, claimedRole);
        drain();
        // The sum catches an unmute of the wrong kind or of both; the check below then names the
        // one expected, "s1:0" being s1 with mute off.
        QCOMPARE(m_session->remoteAudio.size() + m_session->remoteVideo.size(), unmuted ? 1 : 0);
        if (unmuted) {
            QCOMPARE(type == 2 ? m_session->remoteAudio : m_session->remoteVideo, QStringList{"s1:0"});
        }
        // Type 1 looks at video, all others at audio. For type 3 no unmute is expected, so the
        // audio must still be muted.
        QCOMPARE(type == 1 ? devices->isVideoMuted(QStringLiteral("s1")) : devices->isAudioMuted(QStringLiteral("s1")),
                 !unmuted);
    }

    // ---- hostile commands ----

    void hostileCommands_data()
    {
        QTest::addColumn<QString>("command");
        // A piece of the log line expected for the row; it has to appear exactly once.
        QTest::addColumn<QString>("logged");
        QTest::newRow("not JSON") << "{\"cmd\": \"devicesInfo\", "
                                  << "no command in";
        QTest::newRow("unknown cmd") << compact({{"cmd", "formatDisk"}}) << "unknown command";
        // The padding alone is 1024 × 1024 characters, so the command is above that size once the
        // rest is added.
        QString big = compact({{"cmd", "devicesInfo"}, {"pad", QString(1024 * 1024, QLatin1Char('x'))}});
        QTest::newRow("1 MB") << big << "refused";
        QStringList ids;
        for (int i = 0; i < 10000; ++i) {
            ids << b64(QString::number(i));
        }
        QJsonObject many = deviceObject(1, {}, {}, "0");
        // Puts the 10,000 encoded ids, "0" to "9999", in place of the empty list. The current id
        // "0" is among them, so the number of ids is the one unusual thing about the object.
        many.insert("ids", ids.join(';'));
        QTest::newRow("10,000 ids") << compact({{"cmd", "devicesInfo"}, {"devices", QJsonArray{many}}}) << "are kept";
        QJsonObject unnamed = deviceObject(1, {"cam-a", "cam-b", "cam-c"}, {"A"}, "cam-a");
        QTest::newRow("fewer names than ids")
            << compact({{"cmd", "devicesInfo"}, {"devices", QJsonArray{unnamed}}}) << "read as empty";
        QTest::newRow("not Base64") << compact({{"cmd", "changeDeviceAck"}, {"type", 1}, {"id", "%%\u00e9**"}})
                                    << "not Base64";
    }

    void hostileCommands()
    {
        QFETCH(QString, command);
        QFETCH(QString, logged);
        RemoteDeviceController *remote = acceptedCheck();
        QVERIFY(remote);
        // Begins after the check is set up, so the counted lines come from the hostile command.
        LogCapture log;
        // Handed in as raw text, because a row that is not valid JSON cannot be built as an
        // object.
        arriveText(m_session.get(), command, QStringLiteral("s1"), QStringLiteral("student"));
        drain();
        QVERIFY(checks()->remoteDeviceController()); // still there
        QVERIFY(remote->cameraCount() <= RemoteDeviceController::MaxDevicesPerKind);
        if (!logged.isEmpty()) {
            // One line per command, not per bad entry: 10,000 ids must not fill the log with
            // thousands of lines.
            QCOMPARE(log.countContaining(logged), 1);
        }
        for (const QString &line : log.lines()) {
            // What is quoted from a command is cut to MaxLoggedChars; twice that leaves room for
            // the text around it. The 1 MB row would exceed this by far if it were logged whole.
            QVERIFY(line.size() < 2 * utility::MaxLoggedChars);
        }
        // The check still works.
        arrive(m_session.get(), {{"cmd", "retest"}, {"type", 1}}, "s1", "student");
        QSignalSpy retest(remote, &RemoteDeviceController::signal_remoteRetest);
        drain();
        QCOMPARE(retest.count(), 1);
    }
};

// The tests open widgets, so they need the application object that this macro creates. The slots
// run in the order they are declared. The moc output is included below because a class with
// Q_OBJECT that is defined in a .cpp file needs it there.
QTEST_MAIN(TestRemoteDeviceCheck)
#include "tst_remotedevicecheck.moc"
