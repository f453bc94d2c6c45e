// The step-by-step device test as a user meets it: a real dialog over the
// real main window on an X display, the vm service on the VedraMedia
// stand-in's devices, and the report server fake that receives the verdicts.
#include "app/appcontexthost.h"
#include "devicetestscene.h"
#include "scheduledtimers.h"

#include "devices/test/devicechangepopupview.h"
#include "devices/test/devicestateview.h"
#include "devices/test/devicetestpages.h"
#include "foundation/systeminfomanager.h"
#include "widgets/micpopups.h"
#include "report/reportcatalogue.h"

#include <QComboBox>
#include <QListWidget>
#include <QScreen>
#include <QSlider>
#include <QtTest>

using namespace devicetest;

namespace {

constexpr int Camera = 1;
constexpr int Microphone = 2;
constexpr int Speaker = 3;

// The dialog shown (not modal) with its start step run.
std::unique_ptr<StepDeviceTestDialog> openDialog(DeviceController *devices, bool inClassRoom, QWidget *anchor)
{
    auto dialog = std::make_unique<StepDeviceTestDialog>(devices, inClassRoom, anchor);
    dialog->setup();
    dialog->show();
    // Started, and the first page laid out on the screen.
    if (!QTest::qWaitFor([&] { return dialog->currentPage() && dialog->currentPage()->isVisible(); }, 5000)) {
        return nullptr;
    }
    QCoreApplication::processEvents();
    return dialog;
}

QStringList reportedVerdicts(ReportServerFixture &reports)
{
    QStringList verdicts;
    for (const HttpFakeRequest &request : reports.takeRequests()) {
        if (queryValue(request, QStringLiteral("subopt")) != QLatin1String("device_test")) {
            continue;
        }
        verdicts << QStringLiteral("%1:%2:%3:%4")
                        .arg(queryValue(request, QStringLiteral("device_type")),
                             queryValue(request, QStringLiteral("device_id")),
                             queryValue(request, QStringLiteral("test_result")),
                             queryValue(request, QStringLiteral("sdk_result")));
    }
    return verdicts;
}

int linkLines(QWidget *dialog)
{
    return dialog->findChildren<QLabel *>(QStringLiteral("deviceLinkLine")).size();
}

template<typename Page> Page *pageOf(StepDeviceTestDialog *dialog)
{
    return qobject_cast<Page *>(dialog->currentPage());
}

} // namespace

class TestStepDeviceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceTestScene> m_scene;

    QWidget *anchor() const { return m_scene->mainWindow.get(); }

private slots:
    void initTestCase()
    {
        m_scene = std::make_unique<DeviceTestScene>();
        QVERIFY(m_scene->isReady());
    }

    void init()
    {
        QVERIFY(DeviceTestScene::enterClass());
        m_scene->reports->takeRequests();
    }

    void cleanup()
    {
        endService();
        leave();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() { m_scene.reset(); }

    // Sequential runs over the testable sets: the tabs and link lines, the
    // order, the summary's buttons, the verdicts kept per id and reported.
    void sequentialRuns_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("answers"); // per device in test order: ok, bad
        QTest::addColumn<int>("links");
        QTest::addColumn<int>("first");
        QTest::addColumn<QStringList>("verdicts"); // reported type:id:result:sdk
        QTest::addColumn<QStringList>("buttons");

        QTest::newRow("camera only") << QStringList{"camera"} << QStringList{"ok"} << 0 << Camera
                                     << QStringList{"1:camera-0:1:1"} << QStringList{text("deviceChecked")};
        QTest::newRow("speaker and microphone")
            << QStringList{"microphone", "speaker"} << QStringList{"ok", "ok"} << 1 << Speaker
            << QStringList{"3:speaker-0:1:1", "2:microphone-0:1:1"} << QStringList{text("deviceChecked")};
        QTest::newRow("all confirmed") << QStringList{"camera", "microphone", "speaker"}
                                       << QStringList{"ok", "ok", "ok"} << 2 << Speaker
                                       << QStringList{"3:speaker-0:1:1", "2:microphone-0:1:1", "1:camera-0:1:1"}
                                       << QStringList{text("deviceChecked")};
        QTest::newRow("camera fails") << QStringList{"camera", "microphone", "speaker"}
                                      << QStringList{"ok", "ok", "bad"} << 2 << Speaker
                                      << QStringList{"3:speaker-0:1:1", "2:microphone-0:1:1", "1:camera-0:2:1"}
                                      << QStringList{text("deviceNeedRetest"), text("deviceNotNeedRetest")};
    }

    void sequentialRuns()
    {
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, answers);
        QFETCH(int, links);
        QFETCH(int, first);
        QFETCH(QStringList, verdicts);
        QFETCH(QStringList, buttons);

        ScriptedDevices devices(kinds);
        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        QCOMPARE(linkLines(dialog.get()), links);
        QCOMPARE(dialog->currentDeviceType(), first);
        QCOMPARE(bool(dialog->tab(Speaker)), kinds.contains("speaker"));
        QCOMPARE(bool(dialog->tab(Microphone)), kinds.contains("microphone"));
        QVERIFY(dialog->tab(first)->isSelected());
        QVERIFY(!dialog->tab(first)->isEnabled()); // progress only
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("closeButton"))->isHidden());
        for (const QString &answer : answers) {
            QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
            QPushButton *button = actionButton(dialog.get(), answer == "ok" ? "deviceIsOk" : "deviceIsException");
            QVERIFY(button);
            button->click();
            if (answer == "bad" && dialog->pageState() == DeviceTestPageStates::Exception) {
                QCOMPARE(actionTexts(dialog.get()), (QStringList{text("recheckDevices"), text("checkNextDevice")}));
                actionButton(dialog.get(), "checkNextDevice")->click();
            }
        }
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Finished);
        QCOMPARE(actionTexts(dialog.get()), buttons);
        for (const QString &verdict : verdicts) {
            const QStringList parts = verdict.split(':');
            QCOMPARE(devices.testResult(parts.at(1)), parts.at(2).toInt());
        }
        // The reports leave in parallel: their order at the server is free.
        QStringList reported = reportedVerdicts(*m_scene->reports);
        reported.sort();
        verdicts.sort();
        QCOMPARE(reported, verdicts);
    }

    // A device the service lists as failed is reported with SDK result 2; a
    // kind without any device shows its exception page at once and is
    // reported with 4 and 4.
    void failedAndMissingDevices()
    {
        ScriptedDevices devices({"camera", "microphone"});
        devices.refreshDevices();
        QVERIFY(unplug(&devices, 2, "microphone-0"));
        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        QCOMPARE(dialog->currentDeviceType(), Microphone);
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Exception);
        QVERIFY(pageOf<MicrophoneTestExceptionStateView>(dialog.get()));
        QCOMPARE(dialog->tab(Microphone)->state(), 2);
        actionButton(dialog.get(), "checkNextDevice")->click();
        QCOMPARE(dialog->currentDeviceType(), Camera);
        // The camera fails while the user looks at it.
        devices.onCameraStateChanged(QStringLiteral("camera-0"), StreamDeviceWorkingStates::Error);
        QVERIFY(devices.isCurrentCameraFailed());
        actionButton(dialog.get(), "deviceIsException")->click();
        QStringList reported = reportedVerdicts(*m_scene->reports);
        reported.sort();
        QCOMPARE(reported, (QStringList{"1:camera-0:2:2", "2::4:4"}));
    }

    // The window opens centred over its anchor with its background layer
    // 7 pixels round it; a drag anywhere on it carries the layer along.
    void centredAndDraggedWithItsBackground()
    {
        ScriptedDevices devices({"speaker"});
        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        const QRect over(anchor()->mapToGlobal(QPoint(0, 0)), anchor()->size());
        QTRY_COMPARE(dialog->frameGeometry().center(), over.center());
        const auto background = [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget != dialog.get() && widget->parentWidget() == dialog.get() && widget->isVisible()) {
                    return widget->geometry();
                }
            }
            return QRect();
        };
        QTRY_COMPARE(background(), dialog->geometry().adjusted(-7, -7, 7, 7));

        const QPoint grab(20, 20);
        QTest::mousePress(dialog.get(), Qt::LeftButton, Qt::NoModifier, grab);
        QMouseEvent drag(QEvent::MouseMove, grab + QPoint(60, 40), dialog->mapToGlobal(grab + QPoint(60, 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        const QPoint before = dialog->pos();
        QApplication::sendEvent(dialog.get(), &drag);
        QTest::mouseRelease(dialog.get(), Qt::LeftButton, Qt::NoModifier, grab + QPoint(60, 40));
        QTRY_COMPARE(dialog->pos(), before + QPoint(60, 40));
        QTRY_COMPARE(background(), dialog->geometry().adjusted(-7, -7, 7, 7));
    }

    // Escape never ends the test; a system mute is undone while it runs.
    void escapeAndSystemMutes()
    {
        ScriptedDevices devices({"microphone", "speaker"});
        QSignalSpy hub(StreamContextSignal::instance(), &StreamContextSignal::signal_speakerMuteChanged);
        // Without the dialog a system mute stays.
        VedraMediaSdk::Test::changeVolume(VedraMediaSdk::VolumeSpeaker, 40, true);
        QTRY_VERIFY_WITH_TIMEOUT(hub.count() == 1, 5000);
        QCoreApplication::processEvents();
        QVERIFY(StreamContext::isSpeakerMuted());

        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QVERIFY(!StreamContext::isSpeakerMuted()); // the start restored the audio
        // The stand-in mutes at once; the dialog's answer follows the event.
        VedraMediaSdk::Test::changeVolume(VedraMediaSdk::VolumeSpeaker, 40, true);
        QVERIFY(StreamContext::isSpeakerMuted());
        QTRY_VERIFY_WITH_TIMEOUT(!StreamContext::isSpeakerMuted(), 5000);
        VedraMediaSdk::Test::changeVolume(VedraMediaSdk::VolumeApplication, 40, true);
        QVERIFY(StreamContext::isAppAudioMuted());
        QTRY_VERIFY_WITH_TIMEOUT(!StreamContext::isAppAudioMuted(), 5000);
    }

    // "Re-test" turns the summary into single-device mode at the first
    // device that needs it; tabs choose the device from then on.
    void retestSwitchesToSingleDevice()
    {
        ScriptedDevices devices({"camera", "microphone", "speaker"});
        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        actionButton(dialog.get(), "deviceIsOk")->click();
        actionButton(dialog.get(), "deviceIsException")->click(); // the microphone
        actionButton(dialog.get(), "checkNextDevice")->click();
        actionButton(dialog.get(), "deviceIsOk")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Finished);
        QVERIFY(dialog->tab(Speaker)->isShowResult());
        QCOMPARE(dialog->tab(Microphone)->state(), 2);
        actionButton(dialog.get(), "deviceNeedRetest")->click();
        QVERIFY(dialog->isInClassRoomTest());
        QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("closeButton"))->isVisible());
        QCOMPARE(dialog->currentDeviceType(), Microphone);
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
        for (int type : {Camera, Microphone, Speaker}) {
            QVERIFY(dialog->tab(type)->isEnabled());
            QVERIFY(!dialog->tab(type)->isShowResult());
        }
        QTest::mouseClick(dialog->tab(Camera), Qt::LeftButton);
        QCOMPARE(dialog->currentDeviceType(), Camera);
        QVERIFY(pageOf<CameraTestNormalStateView>(dialog.get()));
        actionButton(dialog.get(), "deviceIsOk")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::SimpleOk);
        QVERIFY(actionTexts(dialog.get()).isEmpty());
    }

    // In single-device mode a confirmed camera that is replaced (unplugged,
    // another one chosen) is tested again.
    void confirmedDeviceChanged()
    {
        ScriptedDevices devices({"camera"});
        devices.setInClassRoom(true);
        devices.refreshDevices();
        QVERIFY(plug(&devices, 1, "camera-1", "Second camera"));
        auto dialog = openDialog(&devices, true, anchor());
        QVERIFY(dialog);
        actionButton(dialog.get(), "deviceIsOk")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::SimpleOk);
        QCOMPARE(devices.testResult(QStringLiteral("camera-0")), DeviceTestResults::Ok);
        QVERIFY(unplug(&devices, 1, "camera-0"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->pageState(), DeviceTestPageStates::Normal, 5000);
        QCOMPARE(dialog->cameraId(), QStringLiteral("camera-1"));
        QCOMPARE(dialog->tab(Camera)->state(), 0);
    }

    // exec: refused unseen while another modal dialog is registered; the
    // devices-tested flag after each ending; close saves the choice and
    // names the devices in the next media report.
    void execEndings()
    {
        ScriptedDevices devices({"camera", "microphone", "speaker"});
        devices.refreshDevices();
        QWidget other;
        m_scene->mainWindow->setModalDialog(&other);
        {
            StepDeviceTestDialog dialog(&devices, false, anchor());
            dialog.setup();
            QCOMPARE(dialog.exec(), 0);
            QVERIFY(!dialog.isVisible());
        }
        m_scene->mainWindow->setModalDialog(nullptr);

        // Sequential, all confirmed: tested.
        {
            StepDeviceTestDialog dialog(&devices, false, anchor());
            dialog.setup();
            QTimer driver;
            connect(&driver, &QTimer::timeout, &dialog, [&] {
                if (QPushButton *button = actionButton(&dialog, "deviceIsOk")) {
                    button->click();
                } else if (QPushButton *done = actionButton(&dialog, "deviceChecked")) {
                    done->click();
                }
            });
            driver.start(20);
            dialog.exec();
            QVERIFY(devices.devicesTested());
        }
        QVERIFY(m_scene->mainWindow->canShowModalDialog());

        // Sequential, left before the summary (the check was closed): not tested.
        {
            StepDeviceTestDialog dialog(&devices, false, anchor());
            dialog.setup();
            QTimer::singleShot(50, &dialog, [&] { dialog.close(); });
            dialog.exec();
            QVERIFY(!devices.devicesTested());
        }

        // Single-device mode, the close button: tested, the choice saved.
        devices.setCurrentCamera(QStringLiteral("camera-0"));
        QVERIFY(plug(&devices, 1, "camera-1", "Kamera «B»"));
        {
            StepDeviceTestDialog dialog(&devices, true, anchor());
            dialog.setup();
            QTimer::singleShot(50, &dialog, [&] {
                devices.setCurrentCamera(QStringLiteral("camera-1"));
                QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
            });
            dialog.exec();
            QVERIFY(devices.devicesTested());
        }
        QCOMPARE(SystemInfoManager::instance()->cameraName(), QStringLiteral("Kamera «B»"));
        reportMediaDeviceInfo();
        bool named = false;
        for (const HttpFakeRequest &request : m_scene->reports->takeRequests()) {
            named = named || queryValue(request, QStringLiteral("cam")) == QStringLiteral("Kamera «B»");
        }
        QVERIFY(named);
        // A new client context reads the saved choice back.
        uninitializeClientContext();
        QVERIFY(initializeClientContext());
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("lastCameraId")), QStringLiteral("camera-1"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
    }

    // The muted page's texts by role and microphone state; the unmute
    // button for a teacher, which brings the test back.
    void mutedPage_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("micEnabled");
        QTest::addColumn<QString>("key");
        QTest::newRow("teacher camera") << "teacher" << Camera << true << "camera_is_muted";
        QTest::newRow("student camera") << "student" << Camera << true << "camera_is_muted_student";
        QTest::newRow("teacher microphone") << "teacher" << Microphone << true << "mic_is_muted";
        QTest::newRow("student microphone") << "student" << Microphone << true << "mic_is_muted_student";
        QTest::newRow("student microphone off") << "student" << Microphone << false << "mic_is_disabled_student";
    }

    void mutedPage()
    {
        QFETCH(QString, role);
        QFETCH(int, type);
        QFETCH(bool, micEnabled);
        QFETCH(QString, key);
        QVERIFY(DeviceTestScene::enterClass(role));
        ScriptedDevices devices({type == Camera ? "camera" : "microphone"});
        devices.refreshDevices();
        devices.setMicrophoneEnabled(micEnabled);
        if (type == Camera) {
            devices.muteVideo(true, QString());
        } else {
            devices.setAudioMuted(true, QString());
        }
        auto dialog = openDialog(&devices, true, anchor());
        QVERIFY(dialog);
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Muted);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("deviceMutedHintLabel"))->text(),
                 text(key.toLatin1().constData()));
        auto *unmute = dialog->findChild<QPushButton *>(QStringLiteral("unmuteDeviceButton"));
        QCOMPARE(bool(unmute), role == QLatin1String("teacher"));
        if (unmute && micEnabled) {
            unmute->click();
            QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
        }
    }

    // The summary rows: a camera confirmed but switched off afterwards is
    // muted and needs nothing; an untested speaker needs a re-test.
    void summaryRows()
    {
        ScriptedDevices devices({"camera", "speaker"});
        devices.refreshDevices();
        ScriptedDevices cameraOnly({"camera"});
        cameraOnly.refreshDevices();
        auto dialog = openDialog(&cameraOnly, false, anchor());
        QVERIFY(dialog);
        actionButton(dialog.get(), "deviceIsOk")->click();
        QCOMPARE(dialog->cameraResult(), DeviceTestResults::Ok);
        cameraOnly.muteVideo(true, QString());
        DeviceTestFinishedStateView page(dialog.get());
        page.setupUi();
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("deviceTestFinished_stateLabel"))->text(),
                 text("device_is_muted"));
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("deviceTestFinished_markLabel"))
                    ->styleSheet()
                    .contains(QLatin1String("icon_device_exception_hover")));
        QVERIFY(!page.findChild<QLabel *>(QStringLiteral("deviceRetestPromptLabel")));

        StepDeviceTestDialog fresh(&devices, false, anchor());
        DeviceTestFinishedStateView untested(&fresh);
        untested.setupUi();
        const QList<QLabel *> states = untested.findChildren<QLabel *>(QStringLiteral("deviceTestFinished_stateLabel"));
        QCOMPARE(states.size(), 2);
        QVERIFY(states.first()->text().isEmpty()); // the speaker, first
        QVERIFY(untested.findChild<QLabel *>(QStringLiteral("deviceRetestPromptLabel")));
    }

    // Another device is offered once per page, in a pop-up under the list
    // whose right edge is 6 px right of it; then the verdict stands.
    void offerOtherDeviceOnce()
    {
        ScriptedDevices devices({"microphone"});
        devices.refreshDevices();
        QVERIFY(plug(&devices, 2, "microphone-1", "Mic B"));
        QVERIFY(plug(&devices, 2, "microphone-2", "Mic C"));
        auto dialog = openDialog(&devices, false, anchor());
        QVERIFY(dialog);
        auto *combo = dialog->currentPage()->findChild<QComboBox *>(QStringLiteral("deviceComboBox"));
        QCOMPARE(combo->count(), 3);
        actionButton(dialog.get(), "deviceIsException")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Normal);
        auto *popup = dialog->currentPage()->findChild<DeviceChangePopupView *>();
        QVERIFY(popup);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("deviceChangePopHintLabel"))->text(),
                 QStringLiteral("There are 3 Microphones, please click to try another one"));
        const QRect box(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        QCOMPARE(popup->frameGeometry().right(), box.right() + 6);
        QCOMPARE(popup->frameGeometry().top(), box.bottom() + 1);
        actionButton(dialog.get(), "deviceIsException")->click();
        QCOMPARE(dialog->pageState(), DeviceTestPageStates::Exception);
        QCOMPARE(reportedVerdicts(*m_scene->reports).size(), 2);
    }

    // The camera page draws the stand-in's picture into a preview sized by
    // the stream service.
    void cameraPreview_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QSize>("size");
        QTest::newRow("vm") << "vm" << QSize(156, 117);
        QTest::newRow("agora") << "agora" << QSize(210, 118);
    }

    void cameraPreview()
    {
        QFETCH(QString, service);
        QFETCH(QSize, size);
        ClientContext::instance()->setStreamService(service);
        VedraMediaSdk::Test::setCapturePicture(VedraMediaSdk::MediaCamera, 76, 84, 255); // red
        ScriptedDevices devices({"camera"});
        auto dialog = openDialog(&devices, true, anchor());
        QVERIFY(dialog);
        auto *page = pageOf<CameraTestNormalStateView>(dialog.get());
        QVERIFY(page);
        QCOMPARE(page->previewFrame()->size(), size);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QRect rect(page->previewFrame()->mapToGlobal(QPoint(0, 0)), size);
                const QImage grab = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
                                        .toImage();
                const QColor centre = grab.pixelColor(grab.rect().center());
                return centre.red() > 200 && centre.green() < 80 && centre.blue() < 80;
            }(),
            5000);
    }

    // The speaker slider follows a volume changed outside the client
    // without writing it back; moving it sets and keeps the volume.
    void speakerSliderFollowsSystemVolume()
    {
        ScriptedDevices devices({"speaker"});
        ClientContext::instance()->setLocalData(QStringLiteral("systemVolume"), QStringLiteral("50"));
        auto dialog = openDialog(&devices, true, anchor());
        QVERIFY(dialog);
        auto *page = pageOf<SpeakerTestNormalStateView>(dialog.get());
        QVERIFY(page);
        // Followed at the page's 500 ms polling: its schedule, which a late
        // tick on a busy machine does not change, as it would a measured span.
        QVERIFY(page->isPolling());
        QVERIFY(scheduledTimerIntervals(page).contains(500));
        VedraMediaSdk::Test::changeVolume(VedraMediaSdk::VolumeSpeaker, 23, false);
        QTRY_COMPARE_WITH_TIMEOUT(page->volumeSlider()->value(), 23, 30000);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("50"));
        page->volumeSlider()->setValue(70);
        QCOMPARE(streamSystemVolume(), 70);
        QCOMPARE(ClientContext::instance()->localData(QStringLiteral("systemVolume")), QStringLiteral("70"));
    }

    // The exception page of a missing microphone lists the shipped
    // solutions and moves on when a microphone is plugged.
    void exceptionPageMovesOnWhenPlugged()
    {
        ScriptedDevices devices({"microphone"});
        devices.setInClassRoom(true);
        devices.refreshDevices();
        QVERIFY(unplug(&devices, 2, "microphone-0"));
        auto dialog = openDialog(&devices, true, anchor());
        QVERIFY(dialog);
        auto *page = pageOf<MicrophoneTestExceptionStateView>(dialog.get());
        QVERIFY(page);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("deviceNegativeEffectLabel"))->text(),
                 text("micNotFoundNegativeEffectHint"));
        QVERIFY(page->solutionList()->count() > 1);
        QVERIFY(plug(&devices, 2, "microphone-5", "USB mic"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->pageState(), DeviceTestPageStates::Normal, 5000);
        QVERIFY(pageOf<MicrophoneTestNormalStateView>(dialog.get()));
        QCOMPARE(dialog->microphoneId(), QStringLiteral("microphone-5"));
    }

    // A hundred page switches across the three devices leave no device test
    // running in the stand-in, no live capture and no page timer.
    void soakPageSwitches()
    {
        ScriptedDevices devices({"camera", "microphone", "speaker"});
        const int capturesBefore = VedraMediaSdk::Test::liveCaptures();
        {
            auto dialog = openDialog(&devices, true, anchor());
            QVERIFY(dialog);
            const int order[] = {Camera, Microphone, Speaker};
            for (int i = 0; i < 100; ++i) {
                QTest::mouseClick(dialog->tab(order[i % 3]), Qt::LeftButton);
                QCOMPARE(dialog->currentDeviceType(), order[i % 3]);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                QCOMPARE(dialog->findChildren<DeviceTestStateView *>().size(), 1);
            }
            // The last page is the camera's, the 100th switch: no timer page left.
            QVERIFY(dialog->findChildren<MicrophoneTestNormalStateView *>().isEmpty());
            QVERIFY(dialog->findChildren<SpeakerTestNormalStateView *>().isEmpty());
            dialog->close();
        }
        StreamContext::stopDeviceTest();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_COMPARE_WITH_TIMEOUT(VedraMediaSdk::Test::overlayTargets(), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(VedraMediaSdk::Test::liveCaptures(), capturesBefore, 5000);
        qInfo("soak: 100 switches, live captures before %d after %d, overlay targets %d", capturesBefore,
              VedraMediaSdk::Test::liveCaptures(), VedraMediaSdk::Test::overlayTargets());
    }
};

QTEST_MAIN(TestStepDeviceTest)
#include "tst_stepdevicetest.moc"
