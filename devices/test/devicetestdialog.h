#pragma once

#include "devices/test/devicetestwindow.h"
#include "model/streamtypes.h"

#include <QPointer>
#include <QStringList>

class DeviceController;
class DeviceSelectWidget;
class QLabel;
class QMovie;
class QSlider;
class VolumeIndication;

// The all-in-one device test: one modal window with a chooser per testable
// device, the microphone's live level, the speaker's test sound and volume,
// and OK and re-check buttons. While it runs the camera is previewed in the
// device controller's test preview widget and the microphone captured by the
// stream service's device test; level and volume are refreshed every 500 ms.
// The class board makes it on its device controller (never owned), calls
// setup and exec and deletes it afterwards. GUI thread only.
class DeviceTestDialog : public DeviceTestWindow
{
    Q_OBJECT

public:
    DeviceTestDialog(DeviceController *devices, QWidget *parent);
    ~DeviceTestDialog() override;

    virtual void setup();
    // One row for each of "camera", "microphone", "speaker" listed that the
    // stream service can test.
    virtual void createDevicePages(const QStringList &devices);
    // 0 unseen when no main window exists or another modal dialog is
    // registered there. Any ending marks the devices tested.
    int exec() override;

    DeviceController *deviceController() const { return m_devices.data(); }
    DeviceSelectWidget *cameraChooser() const { return m_cameraSelect; }
    DeviceSelectWidget *microphoneChooser() const { return m_microphoneSelect; }
    DeviceSelectWidget *speakerChooser() const { return m_speakerSelect; }
    VolumeIndication *levelMeter() const { return m_volumeIndication; }
    QSlider *volumeSlider() const { return m_volumeSlider; }
    bool isPlaying() const { return m_playing; }
    bool isRefreshing() const { return m_timerId >= 0; }

public slots:
    void playSpeakerToListen();
    // OK: saves the choices and closes.
    void onDeviceSelected();
    void onRecheckDevices();
    void onCameraChanged(const QString &cameraId);
    void onMicrophoneChanged(const QString &micId);
    void onSpeakerChanged(const QString &speakerId);
    void onSpeakerVolumeChanged(int value);
    void onAudioMutedChanged(bool muted);
    void onVideoMutedChanged(bool muted);
    void onDeviceStateChanged(StreamDeviceType deviceType, const QString &deviceId, StreamDeviceWorkingState state);
    void onStreamDeviceError(int errorCode, const QString &errorString);
    void onMicrophoneEnabled(bool enabled);
    void onCameraEnabled(bool enabled);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void start() override;
    void refreshChoosers();
    void refillCamera();
    void refillMicrophone();
    void refillSpeaker();
    // The slider shows the system volume without writing it back.
    void showSystemVolume();
    void restartInputTest();
    void restartSound();
    void updateCameraHint();
    QString usableMicrophoneId();
    QString usableCameraId();
    QWidget *makeVolumeRow(const QString &prefix);
    QWidget *makeListenRow();

    QWidget *m_pagesWidget = nullptr;
    DeviceSelectWidget *m_cameraSelect = nullptr;
    DeviceSelectWidget *m_microphoneSelect = nullptr;
    DeviceSelectWidget *m_speakerSelect = nullptr;
    VolumeIndication *m_volumeIndication = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QPointer<DeviceController> m_devices;
    int m_timerId = -1;
    bool m_playing = false;
    QLabel *m_listenIcon = nullptr;
    QMovie *m_playingMovie = nullptr;
};
