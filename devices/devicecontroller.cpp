#include "devices/devicecontroller.h"

DeviceController::DeviceController(QObject *parent)
    : QObject(parent)
{}

void DeviceController::setDevicesTested(bool tested)
{
    m_devicesTested = tested;
    if (!tested) {
        m_testResults.clear();
    }
}
