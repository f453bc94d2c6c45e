// The device controller over the stream stand-ins: display order, the
// choice kept across restarts (read back by a new process), refresh and
// selection, the use rules, device events and errors, and the mutes it
// records and sends.
#include "app/appcontexthost.h"
#include "devicetestkit.h"
#include "recordingstreamcontext.h"
#include "reportserverfixture.h"

#include "agoratestfixture.h"

#include "model/classcontroller.h"
#include "devices/devicecontroller.h"
#include "devices/userdevice.h"
#include "stream/streamcontextsignal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace devicetest;

namespace {

// The tests spell camera ids with and without this prefix. On the "vm" service a bare "camera-1"
// in storage is read back as "@device:pnp:camera-1" and becomes bare "camera-1" again at the first
// refresh; on "agora" the current id keeps the prefix.
const QString Prefix = QStringLiteral("@device:pnp:");

// Asked anew at every use rather than kept, because useVirtualDeviceNames tears the client context
// down and builds it again during the run.
ClientContext *context()
{
    return ClientContext::instance();
}

StreamDeviceMap serviceDevices(int kind)
{
    return kind == 1   ? StreamContext::getCameraDevices()
           : kind == 2 ? StreamContext::getMicDevices()
                       : StreamContext::getAudioPlayerDevices();
}

// The stand-in tells the service from the library's thread; these return
// once the running service lists the change (at once without a service).
void plug(int kind, const char *id, const char *name)
{
    VedraMediaSdk::Test::plugDevice(kind, id, name);
    if (StreamContext::current()) {
        // A failed QVERIFY in a helper returns from the helper alone: the test is marked failed,
        // but its caller runs on. The wait keeps the event loop turning, so news from the
        // library's thread can arrive meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return serviceDevices(kind).contains(QLatin1String(id)); }, 5000));
    }
}

// Waits for the service's list, not for a controller. A test that needs the controller's reaction
// has to wait for that itself, as deviceEvents does with QTRY_COMPARE.
void unplug(int kind, const char *id)
{
    VedraMediaSdk::Test::unplugDevice(kind, id);
    if (StreamContext::current()) {
        QVERIFY(QTest::qWaitFor([&] { return !serviceDevices(kind).contains(QLatin1String(id)); }, 5000));
    }
}

// One pass over what is already queued, without waiting for more. The tests call it after plugging
// and before they build a controller, so that late notices of the set-up do not mix with what they
// measure.
void settleEvents()
{
    QCoreApplication::processEvents();
}

// A stream context whose device tests the test chooses.
class TestsOnlyContext : public RecordingStreamContext
{
public:
    // The list is set at construction, before the context is made the current one, so a controller
    // built afterwards meets the row's choice from its first question on.
    explicit TestsOnlyContext(const QStringList &tests) { m_supportedDeviceTests = tests; }
};

} // namespace

class TestDeviceController : public QObject
{
    Q_OBJECT

private:
    // Owns the application folder and the report fakes. It is made in initTestCase, since the
    // helpers and the client context work on its folder, and released in cleanupTestCase.
    std::unique_ptr<ReportServerFixture> m_fixture;

    // Writes "vdnames.txt" (version line, then the fragments) and lets a new
    // client context read it; none removes it.
    void useVirtualDeviceNames(const QStringList &fragments)
    {
        const QString path = m_fixture->app().filePath(QStringLiteral("vdnames.txt"));
        // Removed first in any case, so that an empty list leaves no file behind from the row
        // before.
        QFile::remove(path);
        if (!fragments.isEmpty()) {
            // The fragments "snap" and "virtual" give the text "3\r\nsnap\r\nvirtual", with no
            // line break at the end.
            QVERIFY(m_fixture->app().writeFile(
                QStringLiteral("vdnames.txt"),
                (QStringLiteral("3\r\n") + fragments.join(QStringLiteral("\r\n"))).toUtf8()));
        }
        // The running context keeps the names it read earlier, so it has to be replaced after the
        // file is written. A context pointer fetched before this line must not be used after it.
        uninitializeClientContext();
        QVERIFY(initializeClientContext());
        // Shows that the version line is not taken for a fragment and that no carriage return
        // sticks to a name; a wrong list here would make the order checks meaningless.
        QCOMPARE(context()->virtualDeviceNames(), fragments);
    }

    // Writes all three keys at once: an id left out is stored as an empty string, so storing a
    // camera also wipes the microphone and the speaker. Call it before building the controller,
    // which takes its first ids from this data.
    static void storeChoice(const QString &camera, const QString &mic = QString(), const QString &speaker = QString())
    {
        context()->setLocalData(QStringLiteral("lastCameraId"), camera);
        context()->setLocalData(QStringLiteral("lastMicId"), mic);
        context()->setLocalData(QStringLiteral("lastSpeakerId"), speaker);
    }

    // Runs the probe program on the fixture's application folder; its
    // answer is the controller's three current ids after a refresh.
    QJsonObject runProbe(const QStringList &arguments)
    {
        // A separate process shares no memory with this one, so a choice that comes back can have
        // travelled through the stored data alone.
        QProcess probe;
        // Sends the probe's error output to this test's own, which leaves its standard output to
        // the answer.
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Set up before the start, so that a probe that ends quickly cannot finish unnoticed.
        QSignalSpy finished(&probe, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
        // The folder goes first, then the caller's arguments. A choosing run gets the folder,
        // "vm", "choose", "camera-1", "microphone-1" and "speaker-1"; a reading run gets the
        // folder and the service.
        probe.start(QStringLiteral(DEVICES_PROBE), QStringList{m_fixture->app().path()} + arguments);
        // The probe reports to this process's report fakes: keep the loop running.
        if (!finished.wait(60000) || probe.exitCode() != 0) {
            // Callers then compare an empty string with the id they expect and fail there. A
            // program that cannot be started ends here too, after the full minute, because
            // QProcess sends no finished signal for it.
            return {};
        }
        // The answer is the last line, so whatever the probe prints before it is ignored. Without
        // trimmed() the closing line break would make the last piece empty.
        const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
        return QJsonDocument::fromJson(lines.last()).object();
    }

private slots:
    void initTestCase()
    {
        // Done before any service runs: Qt can carry custom argument types through queued signals
        // and signal spies once they are registered.
        StreamContextSignal::registerMetaTypes();
        m_fixture = std::make_unique<ReportServerFixture>(
            QJsonObject{{QStringLiteral("streamServerUrl"), QStringLiteral("rtmp://127.0.0.1/live")},
                        {QStringLiteral("appId"), QStringLiteral("app")}});
        QVERIFY(m_fixture->isReady());
    }

    void init()
    {
        VedraMediaSdk::Test::reset();
        // Local data outlives a controller. A "camera-1" left over here would make selection()
        // start on the second camera instead of camera-0.
        storeChoice(QString());
        leave();
    }

    void cleanup()
    {
        endService();
        agora::standin::reset();
    }

    void cleanupTestCase()
    {
        leave();
        m_fixture.reset();
    }

    void displayOrder_data()
    {
        // The pair is split at "=", so neither the id nor the name in a row may contain that
        // character.
        QTest::addColumn<QStringList>("cameras"); // id=name pairs
        QTest::addColumn<QStringList>("fragments");
        QTest::addColumn<QStringList>("order");
        // By id "a-obs" sorts first, but its lower-cased name "obs virtual camera" contains
        // "virtual", so with that fragment it moves behind "b-usb".
        const QStringList two{"a-obs=OBS Virtual Camera", "b-usb=USB Webcam"};
        QTest::newRow("virtual goes last though its id sorts first")
            << two << QStringList{"virtual"} << QStringList{"b-usb", "a-obs"};
        QTest::newRow("no fragments: sorted ids") << two << QStringList{} << QStringList{"a-obs", "b-usb"};
        // The device name is lower-cased and the fragment is not, so "Virtual" is not found in
        // "obs virtual camera" and the order stays by id. Fragments have to be written in lower
        // case to work.
        QTest::newRow("fragments match lower-cased names case-sensitively")
            << two << QStringList{"Virtual"} << QStringList{"a-obs", "b-usb"};
        // "b" is the one name that matches nothing and goes first. The rest keep their id order a,
        // c, d; that "snap" stands before "virtual" in the list does not bring "d" forward.
        QTest::newRow("several virtual keep their sorted order")
            << QStringList{"a=Virtual One", "b=Real", "c=Virtual Two", "d=Snap Cam"} << QStringList{"snap", "virtual"}
            << QStringList{"b", "a", "c", "d"};
        QTest::newRow("one camera as it is")
            << QStringList{"z=OBS Virtual"} << QStringList{"virtual"} << QStringList{"z"};
    }

    void displayOrder()
    {
        QFETCH(QStringList, cameras);
        QFETCH(QStringList, fragments);
        QFETCH(QStringList, order);
        // Has to come before the service and the controller, because it replaces the client
        // context beneath them.
        useVirtualDeviceNames(fragments);
        QVERIFY(startVm());
        unplug(VedraMediaSdk::DeviceCamera, "camera-0");
        for (const QString &camera : cameras) {
            const QStringList parts = camera.split(QLatin1Char('='));
            // The temporary strings behind both c_str() pointers live until the end of this
            // statement, so the pointers hold for the whole call, including the wait inside plug.
            plug(VedraMediaSdk::DeviceCamera, parts.at(0).toStdString().c_str(), parts.at(1).toStdString().c_str());
        }
        settleEvents();
        DeviceController devices;
        devices.refreshDevices();
        QCOMPARE(devices.cameraIds(), order);
        QCOMPARE(devices.cameraCount(), cameras.size());
        // Takes the names file away again and renews the context, so that later tests run without
        // fragments.
        useVirtualDeviceNames({});
    }

    // The stored camera in each form on each service, as a new controller
    // reads it and as its first refresh leaves it.
    void storedCameraForms_data()
    {
        // The columns follow one controller in time: what lies in local data, the id right after
        // construction, the id after the first refresh, and what local data holds then.
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("restored");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("storedAfter");
        // An empty stored id is still given the prefix, so before the refresh the current id is
        // the bare prefix, which names no device. The refresh then takes the first camera and
        // saves it.
        QTest::newRow("vm fresh install") << "vm"
                                          << "" << Prefix << "camera-0"
                                          << "camera-0";
        QTest::newRow("vm stored without prefix") << "vm"
                                                  << "camera-1" << Prefix + "camera-1"
                                                  << "camera-1"
                                                  << "camera-1";
        // The controller takes over "camera-9" unchecked when it is built; that the camera is gone
        // shows at the refresh, which falls back to camera-0 and overwrites the stored id.
        QTest::newRow("vm stored camera gone") << "vm"
                                               << "camera-9" << Prefix + "camera-9"
                                               << "camera-0"
                                               << "camera-0";
        QTest::newRow("agora fresh install") << "agora"
                                             << "" << Prefix << Prefix + "camA" << Prefix + "camA";
        // The current id gains the prefix while local data keeps the bare "camB": the refresh
        // found the same camera and did not save it again.
        QTest::newRow("agora stored without prefix") << "agora"
                                                     << "camB" << Prefix + "camB" << Prefix + "camB"
                                                     << "camB";
        // A stored id that already has the prefix does not get a second one.
        QTest::newRow("agora stored with prefix")
            << "agora" << Prefix + "camB" << Prefix + "camB" << Prefix + "camB" << Prefix + "camB";
    }

    void storedCameraForms()
    {
        QFETCH(QString, service);
        QFETCH(QString, stored);
        QFETCH(QString, restored);
        QFETCH(QString, current);
        QFETCH(QString, storedAfter);
        if (service == QLatin1String("vm")) {
            QVERIFY(startVm());
            plug(VedraMediaSdk::DeviceCamera, "camera-1", "Second Camera");
        } else {
            QVERIFY(agoratest::start());
            // The engine lists bare ids, while the rows expect the prefixed form as the current
            // id.
            agoratest::engine()->setDevices(agora::rtc::VIDEO_CAPTURE_DEVICE,
                                            {{QStringLiteral("camA"), QStringLiteral("Camera A")},
                                             {QStringLiteral("camB"), QStringLiteral("Camera B")}});
        }
        settleEvents();
        // After the service is up and before the controller exists, since the controller's first
        // id comes from here.
        storeChoice(stored);
        DeviceController devices;
        // Checked before any refresh, so this is the stored id alone, not yet compared with the
        // devices present.
        QCOMPARE(devices.currentCameraId(), restored);
        devices.refreshDevices();
        QCOMPARE(devices.currentCameraId(), current);
        QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), storedAfter);
    }

    // A choice made in one process is the current device of the next.
    void choiceSurvivesRestart_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("camera");
        QTest::newRow("vm") << "vm"
                            << "camera-1";
        QTest::newRow("agora") << "agora" << Prefix + "camB";
    }

    void choiceSurvivesRestart()
    {
        QFETCH(QString, service);
        QFETCH(QString, camera);
        // The probes share this test's home folder, so they share the local data.
        const QJsonObject first = runProbe(
            {service, QStringLiteral("choose"), camera, QStringLiteral("microphone-1"), QStringLiteral("speaker-1")});
        // The choosing process's own answer is checked too, which tells a choice that was refused
        // from one that was not kept.
        QCOMPARE(first.value("camera").toString(), camera);
        // Started without "choose", so any id it reports other than the default comes from what
        // the first process saved.
        const QJsonObject second = runProbe({service});
        QCOMPARE(second.value("camera").toString(), camera);
        if (service == QLatin1String("vm")) {
            QCOMPARE(second.value("microphone").toString(), QStringLiteral("microphone-1"));
            QCOMPARE(second.value("speaker").toString(), QStringLiteral("speaker-1"));
        }
    }

    void refreshSignals()
    {
        // Starting point: stored camera and speaker are present, the stored microphone is not. The
        // spies are set after construction, so their counts begin with the first refresh.
        QVERIFY(startVm());
        storeChoice(QStringLiteral("camera-0"), QStringLiteral("microphone-0"), QStringLiteral("speaker-0"));
        context()->setLocalData(QStringLiteral("lastMicId"), QStringLiteral("microphone-9")); // unplugged since
        DeviceController devices;
        // Set so that the refresh has something to take back; the flag is expected to fall because
        // a device had to be replaced.
        devices.setDevicesTested(true);
        QSignalSpy camera(&devices, &DeviceController::signal_cameraChanged);
        QSignalSpy mic(&devices, &DeviceController::signal_microphoneChanged);
        QSignalSpy speaker(&devices, &DeviceController::signal_speakerChanged);
        QSignalSpy status(&devices, &DeviceController::signal_streamDeviceStatusUpdated);

        // The stored microphone is gone: replaced, saved, the test asked again.
        devices.refreshDevices();
        QCOMPARE(speaker.count(), 1);
        QCOMPARE(camera.count(), 1); // from the restored "@device:pnp:camera-0" to the service's id
        QCOMPARE(camera.last().at(0).toString(), QStringLiteral("camera-0"));
        QCOMPARE(mic.count(), 1);
        QCOMPARE(mic.last().at(0).toString(), QStringLiteral("microphone-0"));
        QVERIFY(!devices.devicesTested());
        QCOMPARE(context()->localData(QStringLiteral("lastMicId")), QStringLiteral("microphone-0"));
        QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), QStringLiteral("camera-0"));

        // Nothing changed: the speaker is announced all the same.
        devices.setDevicesTested(true);
        // The status spy alone is cleared. The other counts run on from the first refresh: two
        // speaker signals mean one more, while one camera and one microphone signal mean none were
        // added.
        status.clear();
        devices.refreshDevices();
        QCOMPARE(speaker.count(), 2);
        QCOMPARE(camera.count(), 1);
        QCOMPARE(mic.count(), 1);
        QCOMPARE(status.count(), 2); // camera and microphone states
        QVERIFY(devices.devicesTested());
    }

    // A list reload (Agora's general device event) replaces a vanished
    // speaker for this run only, and a vanished camera for good.
    void listReload()
    {
        QVERIFY(agoratest::start());
        using agora::rtc::MEDIA_DEVICE_TYPE;
        agoratest::engine()->setDevices(agora::rtc::VIDEO_CAPTURE_DEVICE,
                                        {{QStringLiteral("camA"), QStringLiteral("Camera A")},
                                         {QStringLiteral("camB"), QStringLiteral("Camera B")}});
        agoratest::engine()->setDevices(agora::rtc::AUDIO_PLAYOUT_DEVICE,
                                        {{QStringLiteral("spkA"), QStringLiteral("Speaker A")},
                                         {QStringLiteral("spkB"), QStringLiteral("Speaker B")}});
        // Both stored devices are the second of their lists, so falling back to the first is
        // visible as a change.
        storeChoice(QStringLiteral("camB"), QString(), QStringLiteral("spkB"));
        DeviceController devices;
        devices.refreshDevices();
        // The state signal waited for below is sent inside the class room; deviceEvents has the
        // case outside, where a change passes without it.
        devices.setInClassRoom(true);
        QCOMPARE(devices.currentSpeakerId(), QStringLiteral("spkB"));
        QSignalSpy state(&devices, &DeviceController::signal_deviceStateChanged);

        // A second list replaces the first, so camB is gone from the engine here, and spkB with
        // the next call. The controller is told by the event raised after both.
        agoratest::engine()->setDevices(agora::rtc::VIDEO_CAPTURE_DEVICE,
                                        {{QStringLiteral("camA"), QStringLiteral("Camera A")}});
        agoratest::engine()->setDevices(agora::rtc::AUDIO_PLAYOUT_DEVICE,
                                        {{QStringLiteral("spkA"), QStringLiteral("Speaker A")}});
        agoratest::engine()->raiseDeviceStateChanged(MEDIA_DEVICE_TYPE(-1), QStringLiteral("General-device-guid"), 0);
        QVERIFY(state.wait(5000));
        QCOMPARE(state.last().at(0).toInt(), 0);
        QCOMPARE(state.last().at(2).toInt(), 5);
        QCOMPARE(devices.currentCameraId(), Prefix + QStringLiteral("camA"));
        QCOMPARE(devices.currentSpeakerId(), QStringLiteral("spkA"));
        // The pair shows the difference: the camera's replacement is written to local data, while
        // the speaker's leaves "spkB" there for a later run to find again.
        QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), Prefix + QStringLiteral("camA"));
        QCOMPARE(context()->localData(QStringLiteral("lastSpeakerId")), QStringLiteral("spkB"));
    }

    void selection()
    {
        QVERIFY(startVm());
        plug(VedraMediaSdk::DeviceCamera, "camera-1", "Second Camera");
        settleEvents();
        DeviceController devices;
        devices.refreshDevices();
        QCOMPARE(devices.currentCameraId(), QStringLiteral("camera-0"));
        QSignalSpy camera(&devices, &DeviceController::signal_cameraChanged);
        QSignalSpy state(&devices, &DeviceController::signal_deviceStateChanged);

        // A marker stands in for the id, because a needless save of "camera-0" over "camera-0"
        // could not be seen. Choosing the camera that is already current must leave it untouched.
        context()->setLocalData(QStringLiteral("lastCameraId"), QStringLiteral("marker"));
        devices.setCurrentCamera(QStringLiteral("camera-0"));
        QCOMPARE(camera.count() + state.count(), 0);
        QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), QStringLiteral("marker"));

        // Error code 2 is a capture failure and marks the current camera as failed.
        devices.onDeviceError(2, QStringLiteral("capture failed"));
        QVERIFY(devices.isCurrentCameraFailed());
        // Leaving a failed camera is announced as a device state, kind 1 with state 1 for the new
        // camera, instead of as a camera change. The failure does not pass on to the new camera,
        // and the choice is saved.
        devices.setCurrentCamera(QStringLiteral("camera-1"));
        QCOMPARE(camera.count(), 0);
        QCOMPARE(state.count(), 1);
        QCOMPARE(state.first(), (QVariantList{1, QStringLiteral("camera-1"), 1}));
        QVERIFY(!devices.isCurrentCameraFailed());
        QCOMPARE(devices.cameraState(QString()), 1);
        QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), QStringLiteral("camera-1"));

        // The same kind of switch without a failure before it gives the ordinary camera signal.
        devices.setCurrentCamera(QStringLiteral("camera-0"));
        QCOMPARE(camera.count(), 1);
    }

    // canUseCamera, canUseMicrophone and needsDeviceTest over role, class,
    // configuration, voice watch and the service's device tests.
    void useRules_data()
    {
        // The last two columns are the expected answers, the ones before them the conditions. Rows
        // that differ in one condition belong together: the large class student may use nothing
        // until co-hosting is on.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("lianMai");
        QTest::addColumn<QString>("backupMix");
        QTest::addColumn<bool>("voiceWatch");
        QTest::addColumn<QStringList>("tests");
        QTest::addColumn<bool>("camera");
        QTest::addColumn<bool>("microphone");
        const QStringList all{"camera", "microphone", "speaker"};
        QTest::newRow("student 1v1") << "student"
                                     << "1v1" << false << "" << false << all << true << true;
        QTest::newRow("teacher large class") << "teacher"
                                             << "largeClass" << false << "" << false << all << true << true;
        QTest::newRow("student large class") << "student"
                                             << "largeClass" << false << "" << false << all << false << false;
        QTest::newRow("student large class co-hosting") << "student"
                                                        << "largeClass" << true << "" << false << all << true << true;
        QTest::newRow("student co-hosting, backup mix")
            << "student"
            << "largeClass" << true << "true" << false << all << true << true;
        // The backup mix stops an assistant where it does not stop a student, and voice watch does
        // not make up for it in a large class.
        QTest::newRow("assistant co-hosting, backup mix")
            << "assistant"
            << "largeClass" << true << "true" << true << all << false << false;
        QTest::newRow("student interactive lesson") << "student"
                                                    << "IBL" << false << "" << false << all << false << false;
        QTest::newRow("assistant 1v1 without voice watch") << "assistant"
                                                           << "1v1" << false << "" << false << all << false << false;
        // Voice watch opens the microphone and not the camera, and does so in a 1v1 class; the
        // small class row below is refused both.
        QTest::newRow("assistant 1v1 with voice watch") << "assistant"
                                                        << "1v1" << false << "" << true << all << false << true;
        QTest::newRow("assistant small class with voice watch")
            << "assistant"
            << "smallClass" << false << "" << true << all << false << false;
        // The role would allow both devices here, but a device the service cannot test counts as
        // not usable.
        QTest::newRow("service tests the camera only")
            << "student"
            << "1v1" << false << "" << false << QStringList{"camera"} << true << false;
        QTest::newRow("service tests nothing") << "teacher"
                                               << "1v1" << false << "" << false << QStringList{} << false << false;
    }

    void useRules()
    {
        QFETCH(QString, role);
        QFETCH(QString, category);
        QFETCH(bool, lianMai);
        QFETCH(QString, backupMix);
        QFETCH(bool, voiceWatch);
        QFETCH(QStringList, tests);
        QFETCH(bool, camera);
        QFETCH(bool, microphone);
        QVERIFY(enter(QStringLiteral("u1"), role, category, lianMai));
        context()->setConfigParam(QStringLiteral("backupMixStream"), backupMix);
        TestsOnlyContext stream(tests);
        // Declared after the stream and before the controller. Locals go in reverse order, so the
        // controller is destroyed first and the stream last.
        const CurrentStream current(&stream, nullptr);
        DeviceController devices;
        devices.setVoiceWatch(voiceWatch);
        QCOMPARE(devices.canUseCamera(), camera);
        QCOMPARE(devices.canUseMicrophone(), microphone);
        // The speaker depends on the service's tests alone; role, class and voice watch do not
        // enter into it.
        QCOMPARE(devices.canUseSpeaker(), tests.contains(QStringLiteral("speaker")));

        // A fresh controller always asks; tested devices ask only for a
        // kind it may use whose device is missing. The stream's table has
        // camera "c1" and no microphone or speaker.
        devices.refreshDevices();
        QVERIFY(devices.needsDeviceTest());
        devices.setDevicesTested(true);
        // The camera drops out because "c1" is present. A large class student is asked for the
        // speaker although the microphone is barred; with the camera as the one tested kind
        // nothing is missing and the answer is no.
        QCOMPARE(devices.needsDeviceTest(), microphone || tests.contains(QStringLiteral("speaker")));
        // Suppression wins over a missing device.
        devices.setDeviceTestSuppressed(true);
        QVERIFY(!devices.needsDeviceTest());
        context()->setConfigParam(QStringLiteral("backupMixStream"), QString());
    }

    // The stand-ins' device events as the controller turns them into
    // selections, failures, signals and reports.
    void deviceEvents_data()
    {
        // Each tag picks one branch of the chain in deviceEvents. A new row needs its own branch,
        // or it passes having checked nothing but the set-up.
        QTest::addColumn<QString>("event");
        QTest::newRow("a still-listed camera unplugged gives 0") << "stillListed";
        QTest::newRow("the current camera gone selects the default") << "currentGone";
        QTest::newRow("outside the class room: reported, no signal") << "outside";
        QTest::newRow("camera error with a current camera") << "errorWithCamera";
        QTest::newRow("camera error without a camera") << "errorWithoutCamera";
        QTest::newRow("enabling the camera check") << "cameraCheck";
    }

    void deviceEvents()
    {
        QFETCH(QString, event);
        QVERIFY(enter(QStringLiteral("s1"), QStringLiteral("student"), QStringLiteral("1v1")));
        QVERIFY(startVm());
        plug(VedraMediaSdk::DeviceCamera, "camera-1", "Second Camera");
        plug(VedraMediaSdk::DeviceSpeaker, "speaker-1", "Second Speaker");
        settleEvents();
        // The second camera is the current one, so a fall back to camera-0 can be told from no
        // reaction.
        storeChoice(QStringLiteral("camera-1"), QStringLiteral("microphone-0"), QStringLiteral("speaker-1"));
        DeviceController devices;
        devices.refreshDevices();
        devices.setInClassRoom(event != QLatin1String("outside"));
        QSignalSpy state(&devices, &DeviceController::signal_deviceStateChanged);
        QSignalSpy error(&devices, &DeviceController::signal_deviceError);
        // Empties the record of reports, so that what is searched later was sent by the event and
        // not by the set-up.
        m_fixture->takeRequests();

        if (event == QLatin1String("stillListed")) {
            // Camera-0 is reported as gone while the service still lists it: the controller
            // returns 0, keeps its selection and sends nothing.
            QCOMPARE(devices.onCameraStateChanged(QStringLiteral("camera-0"), 2), 0);
            QCOMPARE(devices.currentCameraId(), QStringLiteral("camera-1"));
            QCOMPARE(state.count(), 0);
        } else if (event == QLatin1String("currentGone")) {
            devices.onDeviceError(2, QStringLiteral("camera-1 broke")); // a capture error on the current camera
            unplug(VedraMediaSdk::DeviceCamera, "camera-1");
            QTRY_COMPARE(devices.currentCameraId(), QStringLiteral("camera-0"));
            // The signal names the camera that went, not the one selected in its place.
            QCOMPARE(state.last(), (QVariantList{1, QStringLiteral("camera-1"), 2}));
            // The failure noted before the unplugging belonged to camera-1 and must not be carried
            // over to camera-0.
            QVERIFY(!devices.isCurrentCameraFailed());
            QCOMPARE(context()->localData(QStringLiteral("lastCameraId")), QStringLiteral("camera-0"));
        } else if (event == QLatin1String("outside")) {
            unplug(VedraMediaSdk::DeviceCamera, "camera-1");
            QTRY_COMPARE(devices.currentCameraId(), QStringLiteral("camera-0"));
            QCOMPARE(state.count(), 0);
            // Other reports may be among the requests, so all are searched; the three values have
            // to stand in the same one.
            bool reported = false;
            for (const HttpFakeRequest &request : m_fixture->takeRequests()) {
                reported = reported || (queryValue(request, "subopt") == QLatin1String("device_changed") &&
                                        queryValue(request, "code") == QLatin1String("1004") &&
                                        queryValue(request, "new_state") == QLatin1String("2"));
            }
            QVERIFY(reported);
        } else if (event == QLatin1String("errorWithCamera")) {
            // Without the check a failure is recorded but not announced as a state, as the last
            // branch shows.
            devices.setCameraCheckEnabled(true);
            devices.onDeviceError(2, QStringLiteral("no frames"));
            QVERIFY(devices.isCurrentCameraFailed());
            QCOMPARE(state.count(), 1);
            QCOMPARE(state.first(), (QVariantList{1, QStringLiteral("camera-1"), 4}));
            devices.onDeviceError(2, QStringLiteral("no frames"));
            QCOMPARE(state.count(), 1); // once failed, not announced again
            // The error signal is sent for both errors, the state signal for the first alone.
            QCOMPARE(error.count(), 2);
            QCOMPARE(devices.cameraState(QString()), 4);
        } else if (event == QLatin1String("errorWithoutCamera")) {
            // Taking the camera that is not current first leaves camera-1 selected until it goes
            // too; then nothing is left to fall back to and the current id becomes empty.
            unplug(VedraMediaSdk::DeviceCamera, "camera-0");
            unplug(VedraMediaSdk::DeviceCamera, "camera-1");
            QTRY_VERIFY(devices.currentCameraId().isEmpty());
            // The unplugging sent state signals of its own, which would spoil the count of none
            // below.
            state.clear();
            devices.setCameraCheckEnabled(true);
            devices.onDeviceError(2, QStringLiteral("no camera"));
            // With no camera there is nothing to mark as failed: the error is still passed on, but
            // the state reads 3 for missing and not 4 for failed.
            QCOMPARE(state.count(), 0);
            QVERIFY(!devices.isCurrentCameraFailed());
            QCOMPARE(error.count(), 1);
            QCOMPARE(devices.cameraState(QString()), 3);
        } else if (event == QLatin1String("cameraCheck")) {
            devices.onDeviceError(2, QStringLiteral("no frames"));
            QCOMPARE(state.count(), 0); // the check was off
            // Switching the check on makes up for the failure recorded while it was off, so a user
            // of the signal does not miss it.
            devices.setCameraCheckEnabled(true);
            QCOMPARE(state.count(), 1);
            QCOMPARE(state.first(), (QVariantList{1, QStringLiteral("camera-1"), 4}));
            devices.retryCurrentCamera();
            QVERIFY(!devices.isCurrentCameraFailed());
        }
    }

    // Mutes recorded per member and what is sent for them.
    void mutes()
    {
        QVERIFY(enter(QStringLiteral("t1"), QStringLiteral("teacher"), QStringLiteral("smallClass")));
        RecordingSession session;
        RecordingStreamContext stream; // makes the own stream ids
        const CurrentStream current(&stream, &session);
        // The class's own controller, not a local one, because screen sharing is switched on the
        // class controller it belongs to.
        DeviceController *devices = context()->classController()->deviceController();
        devices->setInClassRoom(true);
        // The test puts the stream context in place itself, so it also gives the controller this
        // notice by hand, before the first mute.
        devices->onStreamContextInitialized();
        QSignalSpy audio(devices, &DeviceController::signal_audioMuted);
        QSignalSpy video(devices, &DeviceController::signal_videoMuted);
        QSignalSpy status(devices, &DeviceController::signal_streamDeviceStatusUpdated);

        devices->setAudioMuted(true, QStringLiteral("s9"));
        devices->setAudioMuted(true, QStringLiteral("s9"));
        // Two equal mutes give one command to the session: a repeat of the recorded state is not
        // sent again.
        QCOMPARE(session.remoteAudio, QStringList{"s9:1"});
        QVERIFY(devices->isAudioMuted(QStringLiteral("s9")));
        QCOMPARE(devices->microphoneState(QStringLiteral("s9")), 2);

        // An empty id stands for the own user. The second call changes nothing, so there is one
        // signal and one status.
        devices->muteVideo(true, QString());
        devices->muteVideo(true, QString());
        QCOMPARE(video.count(), 1);
        QCOMPARE(session.statuses.size(), 1); // the own camera's status on the own stream
        QVERIFY(session.statuses.first().endsWith(QStringLiteral(":1:2")));

        // A peer's mute of somebody else changes nothing here.
        emit session.signal_audioMuted(QStringLiteral("s9"), false);
        emit session.signal_audioMuted(QStringLiteral("s2"), true);
        // "s9" was muted from here; the peer's unmute does not overwrite that record, nor does the
        // mute of "s2" touch the own microphone.
        QVERIFY(devices->isAudioMuted(QStringLiteral("s9")));
        QVERIFY(!devices->isAudioMuted(QString()));
        QCOMPARE(audio.count(), 0);
        // Of the own user it does.
        emit session.signal_audioMuted(QStringLiteral("t1"), true);
        QCOMPARE(audio.count(), 1);
        QVERIFY(devices->isAudioMuted(QString()));

        // Type 3 carries the audio bit: only the audio state changes.
        status.clear();
        emit session.signal_streamDeviceStatusUpdated(compact({{"actorId", "s3"}, {"streamType", 3}, {"status", 4}}));
        QCOMPARE(devices->microphoneState(QStringLiteral("s3")), 4);
        // The camera of "s3", of whom nothing was heard before, stays at 1, so the 4 went to the
        // microphone alone.
        QCOMPARE(devices->cameraState(QStringLiteral("s3")), 1);
        QCOMPARE(status.count(), 1);
        // Text that cannot be parsed still leads to a signal, with an empty user and zeros, so
        // receivers have to cope with such values.
        emit session.signal_streamDeviceStatusUpdated(QStringLiteral("not json"));
        QCOMPARE(status.last(), (QVariantList{QString(), 0, 0}));

        // While sharing, a microphone change goes out on both streams.
        context()->classController()->setSharingScreen(true);
        session.statuses.clear();
        // The own microphone was muted by the session's signal above, so this is a real change; a
        // repeat would send nothing.
        devices->setAudioMuted(false, QString());
        QCOMPARE(session.statuses.size(), 2);
        QVERIFY(session.statuses.at(0).startsWith(devices->cameraStreamId() + QLatin1Char(':')));
        QVERIFY(session.statuses.at(1).startsWith(devices->screenStreamId() + QLatin1Char(':')));
        // Were both ids equal, the two prefix checks above would pass even with both statuses on
        // one stream.
        QVERIFY(devices->cameraStreamId() != devices->screenStreamId());
        context()->classController()->setSharingScreen(false);

        // The small class's "super" mode mutes whom it never saw.
        QVERIFY(!devices->isAudioMuted(QStringLiteral("never-seen")));
        // The same unknown member now counts as muted without any record being made: the answer
        // follows the configuration at the time of asking.
        context()->setConfigParam(QStringLiteral("smallClassMode"), QStringLiteral("super"));
        QVERIFY(devices->isAudioMuted(QStringLiteral("never-seen")));
        context()->setConfigParam(QStringLiteral("smallClassMode"), QString());
    }

    // A muted microphone reads 2, and a reported failure 4 does not displace that, while state 1
    // does. For the camera, lifting a mute that was not set leaves a failure standing.
    void userDeviceStates()
    {
        UserDevice record;
        record.setAudioMuted(true);
        QCOMPARE(record.audioState(), 2);
        record.setAudioState(4);
        QCOMPARE(record.audioState(), 2);
        record.setAudioState(1);
        QCOMPARE(record.audioState(), 1);
        record.setVideoState(4);
        record.setVideoMuted(false);
        QCOMPARE(record.videoState(), 4);
    }

    void playSound()
    {
        DeviceController devices;
        // A missing file is answered with false at once, which lets a caller tell that no sound
        // will be heard.
        QVERIFY(!devices.playSound(m_fixture->app().filePath(QStringLiteral("missing.wav"))));
        QCOMPARE(DeviceController::speakerTestSoundPath(),
                 QCoreApplication::applicationDirPath() + QStringLiteral("/speaker_test.wav"));
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc code has to be included
// after it; without that the program does not link.
QTEST_MAIN(TestDeviceController)
#include "tst_devicecontroller.moc"
