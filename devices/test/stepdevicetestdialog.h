#pragma once

#include "devices/devicecontroller.h"
#include "devices/test/devicetestwindow.h"
#include "model/streamtypes.h"

#include <QPointer>

class DeviceStateView;
class DeviceTestStateView;
class QFrame;
class QLabel;
class QPushButton;
class QHBoxLayout;

// The page the step device test shows.
using DeviceTestPageState = int;
namespace DeviceTestPageStates {
constexpr DeviceTestPageState Normal = 0;
constexpr DeviceTestPageState Exception = 1;
constexpr DeviceTestPageState SimpleOk = 2;
constexpr DeviceTestPageState Muted = 3;
constexpr DeviceTestPageState Finished = 4;
} // namespace DeviceTestPageStates

// The modal device test that walks the user through speaker, microphone and
// camera one at a time, keeps each verdict per device id in the device
// controller, reports it, and ends with a summary that offers a re-test.
//
// Sequential mode (not in the class room) moves from device to device;
// single-device mode (in the class room, or after "re-test") lets the user
// pick a device by its tab and has a close button.
//
// On an assistant's client, made on the RemoteDeviceController of a remote
// check, it is the assistant's view of a student's devices (remote test):
// the verdicts come from the student and nothing is reported or saved. On a
// student's client it can be put under the control of the assistant that
// checks this client. A remote check that ends closes the dialog, and
// closing it ends the check.
//
// The opener makes it (it has no parent; it is centred over the anchor),
// calls setup and exec, and deletes it afterwards. GUI thread only.
class StepDeviceTestDialog : public DeviceTestWindow
{
    Q_OBJECT

public:
    StepDeviceTestDialog(DeviceController *devices, bool inClassRoomTest, QWidget *anchor);
    ~StepDeviceTestDialog() override;

    virtual void setup();
    // Null when no main window exists, or another modal dialog is registered
    // there: returns 0 unseen.
    int exec() override;

    // ---- what the pages read ----
    // Null once the controller is gone.
    DeviceController *deviceController() const { return m_devices.data(); }
    bool isRemoteTest() const { return m_remote; }
    bool isInClassRoomTest() const { return m_inClassRoomTest; }
    StreamDeviceType currentDeviceType() const { return m_currentDeviceType; }
    DeviceTestPageState pageState() const { return m_pageState; }
    DeviceTestResult cameraResult() const { return m_cameraResult; }
    DeviceTestResult microphoneResult() const { return m_microphoneResult; }
    DeviceTestResult speakerResult() const { return m_speakerResult; }
    QString cameraId() const { return m_cameraId; }
    QString microphoneId() const { return m_microphoneId; }
    QString speakerId() const { return m_speakerId; }
    DeviceTestStateView *currentPage() const { return m_currentPage; }
    // The tab of a device type (1 camera, 2 microphone, 3 speaker); null when
    // that device is not testable.
    DeviceStateView *tab(StreamDeviceType type) const;

    // From the muted page: unmutes the device under test and tests it.
    void unmuteCurrentDeviceToTest();
    // From an exception page: a device of the current kind appeared.
    void onDeviceAdded(StreamDeviceType type, const QString &deviceId);

    // Puts the dialog under the control of the assistant that checks this
    // client's devices; nothing when no such check runs.
    void setControlledByRemoteAssistant();
    bool isControlledByRemoteAssistant() const { return m_controlledByAssistant; }

    void setTabStateFromResult(DeviceStateView *tab, const QString &deviceId);
    void refreshTabStates();

public slots:
    // ---- the user's buttons ----
    void onDeviceTestOk();
    void onDeviceTestException();
    void onRetestDevice();
    void onTestNextDevice();
    void onDeviceTestFinished();
    void onDeviceNeedRetest();
    void onDeviceNotNeedRetest();
    void onSpeakerSelected();
    void onMicrophoneSelected();
    void onCameraSelected();
    // Saves what a local test chose, then closes the window (ending exec).
    bool close();

    // ---- the device controller ----
    void onAudioMutedChanged(bool muted);
    void onVideoMutedChanged(bool muted);
    void onMicrophoneEnabled(bool enabled);
    void onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId, StreamDeviceWorkingState state);

    // ---- the normal pages (the new device id) ----
    void onSpeakerChanged(const QString &speakerId);
    void onMicrophoneChanged(const QString &micId);
    void onCameraChanged(const QString &cameraId);

    // ---- the remote check ----
    void onRemoteDevicesRefreshed();
    void onRemoteDeviceTestResult(StreamDeviceType deviceType, const QString &deviceId, int result);
    void onRemoteRetestDevice(StreamDeviceType deviceType);
    void onRemoteDevicesCheckClosed(const QString &actorId);
    void onCameraChangedByRemoteAsisstant(const QString &cameraId);
    void onMicrophoneChangedByRemoteAsisstant(const QString &micId);
    void onSpeakerChangedByRemoteAsisstant(const QString &speakerId);
    void onRemoteCheckTypeChanged(StreamDeviceType deviceType);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QWidget *anchor() const override;

private:
    void start() override;
    void testDevice(StreamDeviceType type);
    void prepareCurrentDevice();
    void rebuildPage();
    void rebuildActionButtons();
    void updateTabSelection();
    void summarizeDeviceTest();
    void onDeviceMuteChanged(StreamDeviceType type, bool muted);
    // A mute of the user's own device: the page under test follows it, and
    // the device's tab shows it muted or its verdict.
    void followOwnMute(StreamDeviceType type, bool muted);
    void onDeviceNotFound(StreamDeviceType type);
    void onDeviceChangedByAssistant(StreamDeviceType type, const QString &deviceId);
    void switchPageState(DeviceTestPageState state);
    void buildTabRow(QHBoxLayout *row);
    QLabel *makeLinkLine(QHBoxLayout *row);
    // A footer button with its text and look, running `onClicked` when pressed.
    QPushButton *makeActionButton(const char *textKey, const char *objectName,
                                  void (StepDeviceTestDialog::*onClicked)());
    // The SDK result of a verdict: 2 when the controller lists the current
    // device of the kind as failed, else 1.
    int sdkResult(StreamDeviceType type) const;
    void report(StreamDeviceType type, const QString &deviceId, DeviceTestResult result, int sdkResult);
    QString &deviceIdRef(StreamDeviceType type);
    QString currentControllerId(StreamDeviceType type) const;
    StreamDeviceType firstTestableDevice() const;
    bool isOwnDeviceMuted(StreamDeviceType type) const;
    bool isSingleDeviceMode() const { return m_inClassRoomTest; }
    static bool needsRetest(DeviceTestResult result) { return result != 0 && result != 1; }

    StreamDeviceType m_currentDeviceType = 0;
    StreamDeviceType m_previousDeviceType = 0;
    DeviceTestPageState m_pageState = DeviceTestPageStates::Normal;
    DeviceTestPageState m_previousPageState = DeviceTestPageStates::Normal;
    QString m_cameraId;
    QString m_microphoneId;
    QString m_speakerId;
    DeviceTestResult m_cameraResult = 0;
    DeviceTestResult m_microphoneResult = 0;
    DeviceTestResult m_speakerResult = 0;
    bool m_inClassRoomTest = false;
    bool m_finished = false;
    QPointer<DeviceController> m_devices;
    QPointer<QWidget> m_anchor;
    QFrame *m_coreView = nullptr;
    QWidget *m_headerView = nullptr;
    QWidget *m_footerView = nullptr;
    QPushButton *m_closeButton = nullptr;
    QLabel *m_remoteLabel = nullptr;
    DeviceStateView *m_speakerTab = nullptr;
    DeviceStateView *m_microphoneTab = nullptr;
    DeviceStateView *m_cameraTab = nullptr;
    DeviceTestStateView *m_currentPage = nullptr;
    QFrame *m_actionButtonFrame = nullptr;
    QLabel *m_firstLinkLine = nullptr;
    QLabel *m_secondLinkLine = nullptr;
    bool m_remote = false;
    bool m_controlledByAssistant = false;
};
