#pragma once

#include "devices/test/devicekindstateview.h"

#include <QPointer>

class PlayerAdapter;

// The camera's test page: the chosen camera's picture in a preview frame.
// In a remote test the frame borrows the player of the student's stream and
// gives it back its own frame when the page goes.
class CameraTestNormalStateView : public DeviceKindNormalStateView
{
    Q_OBJECT

public:
    explicit CameraTestNormalStateView(StepDeviceTestDialog *host);
    ~CameraTestNormalStateView() override;

    void setupUi() override;

    QFrame *previewFrame() const { return m_previewFrame; }

protected:
    void stopTest() override;
    void restartTest(const QString &deviceId) override;

private:
    QFrame *m_previewFrame = nullptr;
    QPointer<QWidget> m_savedRenderWidget;
    QPointer<PlayerAdapter> m_borrowedPlayer;
    bool m_remote = false;
};

class CameraTestExceptionStateView : public DeviceTestExceptionStateView
{
    Q_OBJECT

public:
    explicit CameraTestExceptionStateView(StepDeviceTestDialog *host);

    void setupUi() override;
};
