// The step device test during a remote device check, on both ends: the
// assistant's view of a student's devices and the student's dialog under
// the assistant's control. The peer's commands arrive through the stream
// session as the protocol carries them; what the dialogs send is recorded.
#include "devicetestscene.h"

#include "model/classcontroller.h"
#include "devices/assistantdevicecheckcontroller.h"
#include "devices/remotedevicechecksession.h"
#include "devices/remotedevicecontroller.h"
#include "devices/test/devicestateview.h"
#include "devices/test/devicetestpages.h"
#include "stream/playeradapter.h"

#include <QComboBox>
#include <QJsonArray>
#include <QScreen>
#include <QSlider>
#include <QtTest>

using namespace devicetest;

namespace {

// These numbers are the "type" in the commands, the argument to tab() and the first argument of
// deviceObject. The microphone, 2, is written as a literal where it is needed.
constexpr int Camera = 1;
constexpr int Speaker = 3;
// publishRemote, the player and stopRemote must all be given this same address, or the player
// would not get the pictures published here.
const QString StudentStream = QStringLiteral("rtmp://127.0.0.1/live/s1_1");

// Shows the dialog without exec(), so the test goes on running and can drive it. qWaitFor
// processes events until a page is visible; after 5 seconds without one the result is null, which
// callers must check before use.
std::unique_ptr<StepDeviceTestDialog> openDialog(DeviceController *devices, QWidget *anchor)
{
    auto dialog = std::make_unique<StepDeviceTestDialog>(devices, true, anchor);
    dialog->setup();
    dialog->show();
    if (!QTest::qWaitFor([&] { return dialog->currentPage() && dialog->currentPage()->isVisible(); }, 5000)) {
        return nullptr;
    }
    return dialog;
}

// Searches the page shown at the moment of the call. After a change of device type, call it again
// instead of keeping the pointer, as the box belongs to one page.
QComboBox *choice(StepDeviceTestDialog *dialog)
{
    return dialog->currentPage()->findChild<QComboBox *>(QStringLiteral("deviceComboBox"));
}

} // namespace

// Only one end of the check runs in a test at a time: assistantChecks or studentIsChecked puts the
// process in that role, and the other end exists just as the commands passed to arrive(). What
// this end sends is read back from m_session.
class TestRemoteDeviceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceTestScene> m_scene;
    std::unique_ptr<RecordingSession> m_session;
    // Made from a raw pointer to m_session, so it must go first. The declaration order ensures
    // that on destruction, and the explicit resets below keep to it.
    std::unique_ptr<SessionSwap> m_swap;

    QWidget *anchor() const { return m_scene->mainWindow.get(); }

    // The old swap ends before the assignment to m_session destroys the session it was given.
    // Commands recorded so far are lost with that session, so each call starts with an empty
    // record.
    void swapSession()
    {
        m_swap.reset();
        m_session = std::make_unique<RecordingSession>();
        m_swap = std::make_unique<SessionSwap>(m_session.get());
    }

    // filter() matches parts of a name, not whole names, so pass a command name that no other
    // command contains when the count matters.
    QStringList sent(const QString &cmd) const { return m_session->commands().filter(cmd); }

    // Assistant a1 checks student s1, whose client answered with its camera,
    // microphone and speakers; the student's name as the registry knows it.
    RemoteDeviceController *assistantChecks(const QString &studentName)
    {
        if (!enter(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("smallClass"))) {
            return nullptr;
        }
        // Registered before the check starts, since the dialog's label takes the student's name
        // from here.
        UserManager::instance()->addUser(
            compact({{"id", "s1"}, {"name", studentName}, {"type", "student"}, {"token", "tok"}}));
        swapSession();
        if (!checks()->requestCheckDevices(QStringLiteral("s1"))) {
            return nullptr;
        }
        // Nothing tested yet on the student's side.
        QJsonArray devices;
        // Each object is copied out of the list, so that a test result can be added to it. The
        // last id is the device in use: spk-0 is the one the assistant's speaker page shows first.
        for (QJsonObject device : {deviceObject(1, {"cam-0", "cam-1"}, {"Cam 0", "Cam 1"}, "cam-0"),
                                   deviceObject(2, {"mic-0"}, {"Mic 0"}, "mic-0"),
                                   deviceObject(3, {"spk-0", "spk-1"}, {"Speaker 0", "Speaker 1"}, "spk-0")}) {
            device.insert("testResult", 0);
            devices.append(device);
        }
        arrive(m_session.get(), {{"cmd", "checkDevicesAck"}, {"result", 1}, {"devices", devices}}, "s1", "student");
        drain();
        // Drops what the request itself recorded, so that command(0) in a test is the first
        // command its dialog sends.
        m_session->checks.clear();
        return checks()->remoteDeviceController();
    }

    // Student s1 on the stand-in's devices, a second camera plugged, checked
    // by assistant a1.
    DeviceController *studentIsChecked()
    {
        // Starting the service replaces the current session.
        m_swap.reset();
        // The swap and its session go before the class is entered, and swapSession follows only
        // after it. A recording session installed earlier would be replaced by the starting
        // service and record nothing.
        m_session.reset();
        if (!DeviceTestScene::enterClass()) {
            return nullptr;
        }
        DeviceController *devices = ClientContext::instance()->classController()->deviceController();
        devices->setInClassRoom(true);
        devices->refreshDevices();
        // Plugged before the check is accepted, so that the assistant's later choice of camera-1
        // names a camera the student has.
        if (!plug(devices, 1, "camera-1", "Second camera")) {
            return nullptr;
        }
        swapSession();
        checks()->acceptCheckDevices(QStringLiteral("a1"), QStringLiteral("assistant"));
        m_session->checks.clear();
        return devices;
    }

private slots:
    void initTestCase()
    {
        m_scene = std::make_unique<DeviceTestScene>();
        QVERIFY(m_scene->isReady());
        RemoteDeviceCheckSession::initialize();
    }

    void init() { checks()->start(); }

    // Runs after failed tests too, so every step must cope with a half-built state; resetting an
    // empty pointer does nothing. The check is stopped, cancelled and drained while the recording
    // session is still in place. Then the swap goes before its session, and the service and the
    // class go last.
    void cleanup()
    {
        checks()->stop();
        checks()->cancelCheckDevices(true);
        drain();
        m_swap.reset();
        m_session.reset();
        endService();
        leave();
    }

    void cleanupTestCase() { m_scene.reset(); }

    // The student's name in the remote label: plain text, cut after 20
    // characters without splitting a character in two.
    void remoteLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Ten letters, a space and nine letters make 20 characters. The added "t" is the 21st, so
        // the first 20 stay and "..." follows; the next row, with exactly 20, stays whole.
        QTest::newRow("21 characters") << "Abcdefghij Klmnopqrs" + QString("t") << "Abcdefghij Klmnopqrs...";
        QTest::newRow("20 characters") << "Abcdefghij Klmnopqrs"
                                       << "Abcdefghij Klmnopqrs";
        // At 19 characters this is under the limit, so nothing is cut and the tags must come
        // through as typed.
        QTest::newRow("markup") << "<b>x</b><img src=a>"
                                << "<b>x</b><img src=a>";
        // Each emoji takes two QString units, so 19 digits and two emojis make 23. A cut at 20
        // would keep half of the first emoji; the whole pair is dropped instead, leaving 19 digits
        // and the dots.
        QTest::newRow("pair at the cut") << QString("1234567890123456789") + QString::fromUtf8("😀😀")
                                         << QString("1234567890123456789...");
    }

    void remoteLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        RemoteDeviceController *remote = assistantChecks(name);
        QVERIFY(remote);
        auto dialog = openDialog(remote, anchor());
        QVERIFY(dialog);
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("remoteLabel"));
        QVERIFY(label->isVisible());
        // text() returns the string as it was set, whatever the format, so comparing the text
        // alone would not show whether markup is rendered.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text("remoteDeviceTest").arg(shown));
    }

    // The assistant's view: no verdict buttons, the student's verdicts for
    // the device shown (and only for the id shown), the start moving the
    // student's test, one command per slider drag.
    void assistantSide()
    {
        RemoteDeviceController *remote = assistantChecks(QStringLiteral("Student One"));
        QVERIFY(remote);
        auto dialog = openDialog(remote, anchor());
        QVERIFY(dialog);
        QCOMPARE(dialog->currentDeviceType(), Speaker);
        // Opening the dialog already tells the student which device to show; no click is needed.
        QCOMPARE(m_session->command(0), (QJsonObject{{"cmd", "changeType"}, {"type", Speaker}}));
        QVERIFY(actionTexts(dialog.get()).isEmpty());

        // The page shows spk-0, so a verdict on spk-1 must change neither the page nor the tab's
        // mark. The same command with spk-0 then changes both.
        arrive(m_session.get(), {{"cmd", "testResult"}, {"type", Speaker}, {"id", b64("spk-1")}, {"result", 1}}, "s1",
               "student");
        drain();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
        QCOMPARE(dialog->tab(Speaker)->state(), 0);
        arrive(m_session.get(), {{"cmd", "testResult"}, {"type", Speaker}, {"id", b64("spk-0")}, {"result", 1}}, "s1",
               "student");
        drain();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::SimpleOk);
        QCOMPARE(dialog->tab(Speaker)->state(), 1);
        QVERIFY(m_session->commands().filter("report").isEmpty());

        QTest::mouseClick(dialog->tab(Speaker), Qt::LeftButton); // the same device: no change
        QTest::mouseClick(dialog->tab(2), Qt::LeftButton);
        // Coming back from the microphone tab starts the speaker test afresh: the page is Normal
        // again, although a good verdict had just arrived.
        QTest::mouseClick(dialog->tab(Speaker), Qt::LeftButton);
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
        auto *slider = dialog->currentPage()->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        QCOMPARE(slider->value(), 40); // the student's volume
        // The tab clicks have sent commands of their own; without this, command(0) below would not
        // be the volume.
        m_session->checks.clear();
        // A drag, as the slider drives itself under the mouse.
        slider->setSliderDown(true);
        // Forty positions pass while the slider is held down, from 41 to 80, yet only one command
        // may go out, carrying the final 80.
        for (int value = 41; value <= 80; ++value) {
            slider->setSliderPosition(value);
        }
        slider->setSliderDown(false);
        QCOMPARE(sent("changeSpeakerVolume").size(), 1);
        QCOMPARE(m_session->command(0).value("volume").toInt(), 80);
        QCOMPARE(m_session->command(0).value("speakerId").toString(), b64("spk-0"));

        QVERIFY(!actionButton(dialog.get(), "deviceIsOk")); // none on a remote test
    }

    // The assistant's camera page shows the student's played stream; the
    // player gets its own frame back when the page goes.
    void assistantSeesStudentVideo()
    {
        VedraMediaSdk::Test::reset();
        // Must come before assistantChecks, which installs the recording session; starting the
        // service afterwards would replace it.
        QVERIFY(startVm());
        RemoteDeviceController *remote = assistantChecks(QStringLiteral("Student One"));
        QVERIFY(remote);
        VedraMediaSdk::Test::publishRemote(StudentStream.toStdString(), 320, 180, 15, 500);
        // The player's own frame, which it must get back later. Declared before the player and the
        // dialog, it outlives both.
        QWidget seat;
        seat.resize(160, 90);
        std::unique_ptr<PlayerAdapter> player(StreamContext::createPlayerAdapter());
        QVERIFY(player);
        player->setStreamUrl(StudentStream, 3);
        player->setVideoFrame(&seat);
        player->playStream();
        remote->setRemotePlayer(player.get());
        auto dialog = openDialog(remote, anchor());
        QVERIFY(dialog);
        QTest::mouseClick(dialog->tab(Camera), Qt::LeftButton);
        auto *page = qobject_cast<CameraTestNormalStateView *>(dialog->currentPage());
        QVERIFY(page);
        QCOMPARE(player->frame(), page->previewFrame());
        // Grabs the screen itself, so the picture must really be visible there. Every fourth pixel
        // of the middle row is sampled, and more than a quarter of the samples must be brighter
        // than 60: for a width of 320, over 20 of 80. An empty grab counts as not lit, and the
        // grab is repeated for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRect rect(page->previewFrame()->mapToGlobal(QPoint(0, 0)), page->previewFrame()->size());
                const QImage grab = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                                        .toImage();
                int lit = 0;
                for (int x = 0; x < grab.width(); x += 4) {
                    lit += qGray(grab.pixel(x, grab.height() / 2)) > 60 ? 1 : 0;
                }
                return lit > grab.width() / 16;
            }(),
            5000);
        QTest::mouseClick(dialog->tab(Speaker), Qt::LeftButton);
        QCOMPARE(player->frame(), &seat);
        VedraMediaSdk::Test::stopRemote(StudentStream.toStdString());
    }

    // The student's dialog under the assistant's control: locked choice and
    // tabs, the assistant's device and type choices, the assistant's volume
    // for the current speaker only and within range, the student's verdict
    // sent to the assistant.
    void studentSide()
    {
        DeviceController *devices = studentIsChecked();
        QVERIFY(devices);
        auto dialog = openDialog(devices, anchor());
        QVERIFY(dialog);
        QVERIFY(dialog->isControlledByRemoteAssistant());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("remoteLabel"))->text(),
                 text("deviceTestControlledByRemoteAssistant"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("remoteLabel"))->isVisible());
        for (int type : {1, 2, 3}) {
            QVERIFY(!dialog->tab(type)->isEnabled());
        }
        QVERIFY(!choice(dialog.get())->isEnabled());
        auto *slider = dialog->currentPage()->findChild<QSlider *>(QStringLiteral("volumeSlider"));
        QVERIFY(!slider->isEnabled());

        const QString speaker = devices->currentSpeakerId();
        // This id is not the current speaker's, so the volume of 12 must be ignored.
        arrive(m_session.get(), {{"cmd", "changeSpeakerVolume"}, {"speakerId", b64("speaker-9")}, {"volume", 12}}, "a1",
               "assistant");
        drain();
        QVERIFY(slider->value() != 12);
        // With the right id the command moves the slider, although it is disabled for the user,
        // and also sets and stores the system volume.
        arrive(m_session.get(), {{"cmd", "changeSpeakerVolume"}, {"speakerId", b64(speaker)}, {"volume", 37}}, "a1",
               "assistant");
        drain();
        QCOMPARE(slider->value(), 37);
        QCOMPARE(streamSystemVolume(), 37);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("37"));
        // Values outside 0 to 100 are brought to the nearer end: 250 becomes 100, and -5 below
        // becomes 0.
        arrive(m_session.get(), {{"cmd", "changeSpeakerVolume"}, {"speakerId", b64(speaker)}, {"volume", 250}}, "a1",
               "assistant");
        drain();
        QCOMPARE(streamSystemVolume(), 100);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("100"));
        arrive(m_session.get(), {{"cmd", "changeSpeakerVolume"}, {"speakerId", b64(speaker)}, {"volume", -5}}, "a1",
               "assistant");
        drain();
        QCOMPARE(streamSystemVolume(), 0);

        arrive(m_session.get(), {{"cmd", "changeType"}, {"type", Camera}}, "a1", "assistant");
        drain();
        QCOMPARE(dialog->currentDeviceType(), Camera);
        // The type change brings up another device's choice, which has to be locked as well.
        QVERIFY(!choice(dialog.get())->isEnabled());
        arrive(m_session.get(), {{"cmd", "changeDevice"}, {"type", Camera}, {"id", b64("camera-1")}}, "a1",
               "assistant");
        drain();
        // The new camera must reach the controller, the box on the page and the dialog's own id
        // alike.
        QCOMPARE(devices->currentCameraId(), QStringLiteral("camera-1"));
        QCOMPARE(choice(dialog.get())->currentData().toString(), QStringLiteral("camera-1"));
        QCOMPARE(dialog->cameraId(), QStringLiteral("camera-1"));

        m_session->checks.clear();
        actionButton(dialog.get(), "deviceIsOk")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::SimpleOk);
        const QStringList results = sent("testResult");
        QCOMPARE(results.size(), 1);
        // indexOf needs the exact name and gives its place among the recorded commands, which
        // command() takes to return the full object.
        const QJsonObject verdict = m_session->command(m_session->commands().indexOf("testResult"));
        QCOMPARE(verdict.value("type").toInt(), Camera);
        QCOMPARE(verdict.value("id").toString(), b64("camera-1"));
        QCOMPARE(verdict.value("result").toInt(), 1);
    }

    // Closing either dialog ends the check on both sides.
    void closingEndsTheCheck()
    {
        RemoteDeviceController *remote = assistantChecks(QStringLiteral("Student One"));
        QVERIFY(remote);
        {
            StepDeviceTestDialog dialog(remote, true, anchor());
            dialog.setup();
            // exec() blocks, so the close is queued beforehand and runs inside its event loop. The
            // dialog as context drops the timer if the dialog goes first.
            QTimer::singleShot(100, &dialog, [&] { dialog.close(); });
            dialog.exec();
        }
        QVERIFY(sent("closeCheckDevices").size() == 1);
        // The controller is gone with the check, so remote must not be used from here on.
        QVERIFY(!checks()->remoteDeviceController());

        // Installs a new recording session, so the close command recorded in the first half cannot
        // disturb the last check below.
        DeviceController *devices = studentIsChecked();
        QVERIFY(devices);
        {
            StepDeviceTestDialog dialog(devices, true, anchor());
            dialog.setup();
            QTimer::singleShot(100, &dialog, [&] {
                arrive(m_session.get(), {{"cmd", "closeCheckDevices"}}, "a1", "assistant");
            });
            dialog.exec(); // the assistant's close ends it
        }
        QVERIFY(!checks()->assistantController());
        QVERIFY(sent("closeCheckDevices").isEmpty()); // nothing goes back to who closed
    }
};

QTEST_MAIN(TestRemoteDeviceTest)
#include "tst_remotedevicetest.moc"
