#pragma once

#include "devices/test/devicekindstateview.h"

class QSlider;

// The speaker's test page: the test sound on the chosen speaker and the
// system volume on a slider that follows outside changes every 500 ms. In
// a remote test the slider sets the student's volume once per release;
// while an assistant drives this client's test it follows the assistant.
class SpeakerTestNormalStateView : public DeviceKindNormalStateView
{
    Q_OBJECT

public:
    explicit SpeakerTestNormalStateView(StepDeviceTestDialog *host);
    ~SpeakerTestNormalStateView() override;

    void setupUi() override;
    void disableSelection() override;

    QSlider *volumeSlider() const { return m_volumeSlider; }
    bool isPolling() const { return m_volumeTimerId >= 0; }

public slots:
    void onSpeakerVolumeChanged(int value);
    // The assistant's volume, for the current speaker only; kept in 0..100.
    void onVolumeChangedByRemote(const QString &speakerId, int volume);

protected:
    void timerEvent(QTimerEvent *event) override;
    void stopTest() override;
    void restartTest(const QString &deviceId) override;

private:
    // Moves the slider without writing the value back.
    void showVolume(int volume);

    int m_volumeTimerId = -1;
    QSlider *m_volumeSlider = nullptr;
};

class SpeakerTestExceptionStateView : public DeviceTestExceptionStateView
{
    Q_OBJECT

public:
    explicit SpeakerTestExceptionStateView(StepDeviceTestDialog *host);

    void setupUi() override;
};
