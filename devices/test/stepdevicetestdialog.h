#pragma once

#include "stream/streamtypes.h"

#include <QDialog>
#include <QPointer>

class DeviceController;

// The step-by-step device test. The class board makes it on its device
// controller (or, on an assistant's client, on the remote controller of a
// student's devices), calls setup and runs it with exec. A remote device
// check that ends closes it, and closing a remote one ends the check.
class StepDeviceTestDialog : public QDialog
{
    Q_OBJECT

public:
    StepDeviceTestDialog(DeviceController *devices, bool inClassRoomTest, QWidget *parent);

    DeviceController *deviceController() const { return m_devices.data(); }
    bool isInClassRoomTest() const { return m_inClassRoomTest; }
    // The assistant's view of a student's devices.
    bool isRemoteTest() const { return m_remote; }

    virtual void setup();
    // Puts the dialog under the control of the assistant that checks this
    // client's devices; nothing when no such check runs.
    void setControlledByRemoteAssistant();
    bool isControlledByRemoteAssistant() const { return m_controlledByAssistant; }

    int exec() override;

public slots:
    void onRemoteDevicesCheckClosed(const QString &actorId);
    void onRemoteCheckTypeChanged(StreamDeviceType deviceType);

signals:
    // The assistant moved the test to another device kind.
    void signal_deviceTypeChanged(StreamDeviceType deviceType);

private:
    QPointer<DeviceController> m_devices;
    bool m_inClassRoomTest = false;
    bool m_remote = false;
    bool m_controlledByAssistant = false;
    StreamDeviceType m_currentDeviceType = 0;
};
