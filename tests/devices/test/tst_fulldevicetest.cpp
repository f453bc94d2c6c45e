// The full device test as a user meets it: a real dialog over the real main
// window on an X display, on the vm service of the VedraMedia stand-in or on
// a service whose device tests the test chooses.
#include "app/appcontexthost.h"
#include "devicetestscene.h"
#include "recordingstreamcontext.h"
#include "scheduledtimers.h"

#include "devices/test/deviceselectwidget.h"
#include "devices/test/devicetestdialog.h"
#include "widgets/micpopups.h"

#include <QComboBox>
#include <QMovie>
#include <QSlider>
#include <QVBoxLayout>
#include <QtTest>

using namespace devicetest;

namespace {

// A service with the device tests the test names; it records the speaker
// tests it is asked for.
class ChosenTestsContext : public RecordingStreamContext
{
public:
    explicit ChosenTestsContext(const QStringList &tests) { m_supportedDeviceTests = tests; }
    void _testSpeaker(const QString &speakerId, const QString &audioFile) override
    {
        calls << QStringLiteral("testSpeaker:%1:%2").arg(speakerId, QFileInfo(audioFile).fileName());
    }
    StreamDeviceMap _getAudioPlayerDevices() override { return speakers; }

    StreamDeviceMap speakers{{QStringLiteral("spk-a"), QStringLiteral("Speaker A")},
                             {QStringLiteral("spk-b"), QStringLiteral("Speaker B")}};
};

std::unique_ptr<DeviceTestDialog> openDialog(DeviceController *devices, QWidget *parent)
{
    auto dialog = std::make_unique<DeviceTestDialog>(devices, parent);
    dialog->setup();
    dialog->show();
    if (!QTest::qWaitFor([&] { return dialog->isRefreshing(); }, 5000)) {
        return nullptr;
    }
    return dialog;
}

QStringList entries(DeviceSelectWidget *chooser)
{
    QStringList all;
    for (int i = 0; i < chooser->comboBox()->count(); ++i) {
        all << chooser->comboBox()->itemData(i).toString() + QLatin1Char('=') + chooser->comboBox()->itemText(i);
    }
    return all;
}

void choose(DeviceSelectWidget *chooser, const QString &id)
{
    chooser->comboBox()->setCurrentIndex(chooser->comboBox()->findData(id));
}

} // namespace

class TestFullDeviceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceTestScene> m_scene;

    QWidget *parentWidget() const { return m_scene->mainWindow.get(); }

private slots:
    void initTestCase()
    {
        m_scene = std::make_unique<DeviceTestScene>();
        QVERIFY(m_scene->isReady());
    }

    void init() { QVERIFY(DeviceTestScene::enterClass()); }

    void cleanup()
    {
        endService();
        leave();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() { m_scene.reset(); }

    // A row for each kind the user may use and the service can test; a kind
    // without devices shows its placeholder entry.
    void rowsByKind_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("tests");
        QTest::addColumn<QString>("firstRow");
        QTest::addColumn<bool>("listen");
        QTest::newRow("no camera") << QStringList{"camera", "microphone", "speaker"}
                                   << QStringList{"microphone", "speaker", "speakerListen"} << "microphoneSelectWidget"
                                   << true;
        QTest::newRow("no listening") << QStringList{"camera", "speaker"}
                                      << QStringList{"camera", "microphone", "speaker"} << "cameraSelectWidget"
                                      << false;
    }

    void rowsByKind()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, tests);
        QFETCH(QString, firstRow);
        QFETCH(bool, listen);
        endService();
        ChosenTestsContext stream(tests);
        const CurrentStream current(&stream, nullptr);
        ScriptedDevices devices(kinds);
        auto dialog = openDialog(&devices, parentWidget());
        QVERIFY(dialog);
        QWidget *pages = dialog->findChild<QWidget *>(QStringLiteral("cameraSelectWidget"));
        pages = pages ? pages->parentWidget() : dialog->microphoneChooser()->parentWidget();
        QCOMPARE(pages->layout()->itemAt(0)->widget()->objectName(), firstRow);
        QCOMPARE(bool(dialog->cameraChooser()), kinds.contains("camera") && tests.contains("camera"));
        QCOMPARE(bool(dialog->microphoneChooser()), kinds.contains("microphone") && tests.contains("microphone"));
        QCOMPARE(bool(dialog->findChild<QPushButton *>(QStringLiteral("listenButton"))), listen);
        QVERIFY(dialog->volumeSlider());
        QCOMPARE(dialog->volumeSlider()->maximum(), 100);
        if (dialog->cameraChooser()) {
            QCOMPARE(entries(dialog->cameraChooser()), QStringList{"c1=Cam"});
        }
        if (dialog->microphoneChooser()) {
            QCOMPARE(entries(dialog->microphoneChooser()), QStringList{"microphoneId_none=No microphone detected"});
        }
        stream.speakers.clear();
        devices.reloadDevices();
        dialog->onRecheckDevices();
        QCOMPARE(entries(dialog->speakerChooser()), QStringList{"speakerId_none=No speaker detected"});
    }

    // The listen button plays the tune on the chosen speaker and stops it
    // the second time; a speaker change restarts it unless the camera check
    // is on.
    void listenAndSpeakerChange()
    {
        endService();
        ChosenTestsContext stream({"speaker", "speakerListen"});
        const CurrentStream current(&stream, nullptr);
        ScriptedDevices devices({"speaker"});
        devices.refreshDevices();
        devices.setCurrentSpeaker(QStringLiteral("spk-a"));
        auto dialog = openDialog(&devices, parentWidget());
        QVERIFY(dialog);
        auto *listen = dialog->findChild<QPushButton *>(QStringLiteral("listenButton"));
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("listenButtonText"));
        auto *icon = dialog->findChild<QLabel *>(QStringLiteral("listenIcon"));
        stream.calls.clear();
        QTest::mouseClick(listen, Qt::LeftButton);
        QVERIFY(dialog->isPlaying());
        QCOMPARE(stream.calls.filter("testSpeaker"), QStringList{"testSpeaker:spk-a:speaker_test.wav"});
        QCOMPARE(label->text(), text("clickToStopListen"));
        QCOMPARE(icon->movie()->state(), QMovie::Running);

        choose(dialog->speakerChooser(), QStringLiteral("spk-b"));
        QCOMPARE(stream.calls.filter("testSpeaker").last(), QStringLiteral("testSpeaker:spk-b:speaker_test.wav"));
        devices.setCameraCheckEnabled(true);
        const int before = stream.calls.filter("testSpeaker").size();
        choose(dialog->speakerChooser(), QStringLiteral("spk-a"));
        QCOMPARE(devices.currentSpeakerId(), QStringLiteral("spk-a"));
        QCOMPARE(stream.calls.filter("testSpeaker").size(), before);
        choose(dialog->speakerChooser(), QStringLiteral("spk-a")); // the current one: nothing
        QCOMPARE(stream.calls.filter("testSpeaker").size(), before);

        QTest::mouseClick(listen, Qt::LeftButton);
        QVERIFY(!dialog->isPlaying());
        QCOMPARE(stream.calls.filter("testSpeaker").last(), QStringLiteral("testSpeaker::"));
        QCOMPARE(label->text(), text("clickToListen"));
        QVERIFY(!icon->movie());
        QCOMPARE(icon->styleSheet(), QStringLiteral("image: url(':/icon/images/icon_listen');"));
    }

    // The slider sets and stores the volume; a change made outside moves
    // it within a refresh and is not stored.
    void volumeSlider()
    {
        ScriptedDevices devices({"camera", "microphone", "speaker"});
        ClientContext::instance()->setLocalData(QStringLiteral("systemVolume"), QStringLiteral("50"));
        auto dialog = openDialog(&devices, parentWidget());
        QVERIFY(dialog);
        // Followed at the dialog's 500 ms polling: its schedule, which a late
        // tick on a busy machine does not change, as it would a measured span.
        QVERIFY(scheduledTimerIntervals(dialog.get()).contains(500));
        VedraMediaSdk::Test::changeVolume(VedraMediaSdk::VolumeSpeaker, 31, false);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->volumeSlider()->value(), 31, 30000);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("50"));
        dialog->volumeSlider()->setValue(64);
        QCOMPARE(streamSystemVolume(), 64);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("64"));
        // The level meter shows the microphone's level.
        VedraMediaSdk::Test::setMicrophoneLevel(80);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->levelMeter()->level() > 0, 3000);
    }

    // Camera hints: a render failure, an open failure, a removed camera.
    void cameraHints()
    {
        ScriptedDevices devices({"camera"});
        devices.setInClassRoom(true);
        auto dialog = openDialog(&devices, parentWidget());
        QVERIFY(dialog);
        DeviceSelectWidget *camera = dialog->cameraChooser();
        dialog->onStreamDeviceError(1, QStringLiteral("render"));
        QCOMPARE(camera->hintText(), text("avSdkRenderFail"));
        dialog->onStreamDeviceError(2, QStringLiteral("open"));
        QCOMPARE(camera->hintText(), text("cameraOpenFail"));
        dialog->onStreamDeviceError(9, QStringLiteral("other"));
        QCOMPARE(camera->hintText(), text("cameraOpenFail"));
        QVERIFY(unplug(&devices, 1, "camera-0"));
        QTRY_COMPARE_WITH_TIMEOUT(camera->hintText(), text("cameraRemoved"), 5000);
        QCOMPARE(entries(camera), QStringList{"cameraId_none=No camera detected"});
    }

    // OK saves the choices; any ending marks the devices tested; no main
    // window able to show it: refused unseen.
    void endings()
    {
        ScriptedDevices devices({"camera", "microphone", "speaker"});
        devices.refreshDevices();
        QWidget other;
        m_scene->mainWindow->setModalDialog(&other);
        {
            DeviceTestDialog dialog(&devices, parentWidget());
            dialog.setup();
            QCOMPARE(dialog.exec(), 0);
            QVERIFY(!devices.devicesTested());
        }
        m_scene->mainWindow->setModalDialog(nullptr);
        {
            DeviceTestDialog dialog(&devices, parentWidget());
            dialog.setup();
            QTimer::singleShot(100, &dialog, [&] { dialog.reject(); });
            dialog.exec();
            QVERIFY(devices.devicesTested());
            QVERIFY(!dialog.isRefreshing());
        }
        devices.setDevicesTested(false);
        QVERIFY(plug(&devices, 2, "microphone-7", "Headset"));
        {
            DeviceTestDialog dialog(&devices, parentWidget());
            dialog.setup();
            // The user picks the headset once the dialog lists it (on a busy
            // machine that may take longer than a glance), then OK.
            QTimer user;
            connect(&user, &QTimer::timeout, &dialog, [&] {
                if (dialog.microphoneChooser()->comboBox()->findData(QStringLiteral("microphone-7")) < 0) {
                    return;
                }
                user.stop();
                choose(dialog.microphoneChooser(), QStringLiteral("microphone-7"));
                dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
            });
            user.start(20);
            dialog.exec();
            QVERIFY(devices.devicesTested());
        }
        uninitializeClientContext();
        QVERIFY(initializeClientContext());
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastMicId")), QStringLiteral("microphone-7"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }
};

QTEST_MAIN(TestFullDeviceTest)
#include "tst_fulldevicetest.moc"
