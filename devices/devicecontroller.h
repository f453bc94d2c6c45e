#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// Local control of the class's camera, microphone and speaker, as far as the
// device tests go: whether they were tested in this run and whether a test
// may be offered. Owned by the class controller; GUI thread only.
class DeviceController : public QObject
{
    Q_OBJECT

public:
    explicit DeviceController(QObject *parent = nullptr);

    bool devicesTested() const { return m_devicesTested; }
    // Clearing the flag also forgets each device's test result.
    void setDevicesTested(bool tested);
    // While set, no device test is needed.
    void setDeviceTestSuppressed(bool suppressed) { m_deviceTestSuppressed = suppressed; }
    bool isDeviceTestSuppressed() const { return m_deviceTestSuppressed; }

    // Whether the user should test the devices before the class.
    bool needsDeviceTest() const { return !m_deviceTestSuppressed && !m_devicesTested; }

    // The outcome of one device's test ("camera", "microphone", "speaker").
    void setDeviceTestResult(const QString &device, bool ok) { m_testResults.insert(device, ok); }
    bool hasDeviceTestResult(const QString &device) const { return m_testResults.contains(device); }

private:
    bool m_devicesTested = false;
    bool m_deviceTestSuppressed = false;
    QHash<QString, bool> m_testResults;
};
