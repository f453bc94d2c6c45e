#pragma once

#include "devices/test/devicekindstateview.h"

class VolumeIndication;

// The microphone's test page: the input level of the chosen microphone,
// polled every 500 ms in a local test, reported by the student's client in a
// remote one.
class MicrophoneTestNormalStateView : public DeviceKindNormalStateView
{
    Q_OBJECT

public:
    explicit MicrophoneTestNormalStateView(StepDeviceTestDialog *host);
    ~MicrophoneTestNormalStateView() override;

    void setupUi() override;

    // In a trial lesson on the Agora service the test needs the stream sent.
    static void setAgoraSendStreamEnabled(bool enabled);
    VolumeIndication *levelBar() const { return m_levelBar; }
    bool isPolling() const { return m_levelTimerId >= 0; }

public slots:
    void onRemoteMicVolumeChanged(int level);

protected:
    void timerEvent(QTimerEvent *event) override;
    void stopTest() override;
    void restartTest(const QString &deviceId) override;

private:
    static bool isTrialLesson();

    int m_levelTimerId = -1;
    VolumeIndication *m_levelBar = nullptr;
};

class MicrophoneTestExceptionStateView : public DeviceTestExceptionStateView
{
    Q_OBJECT

public:
    explicit MicrophoneTestExceptionStateView(StepDeviceTestDialog *host);

    void setupUi() override;
};
