#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

class DeviceController;

// The all-in-one device test: one modal window with a row per testable
// device. The class board makes it on its device controller, calls setup
// and runs it with exec; the controller is never owned.
class DeviceTestDialog : public QDialog
{
    Q_OBJECT

public:
    DeviceTestDialog(DeviceController *devices, QWidget *parent);

    DeviceController *deviceController() const { return m_devices.data(); }

    virtual void setup();
    // One row for each of "camera", "microphone", "speaker" given.
    virtual void createDevicePages(const QStringList &devices);

public slots:
    // OK: the devices count as tested.
    void onDeviceSelected();

private:
    QPointer<DeviceController> m_devices;
    QWidget *m_pages = nullptr;
};
