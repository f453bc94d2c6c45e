#include "classboard/classcontroller.h"

#include "app/classentry.h"
#include "app/commandcontroller.h"
#include "devices/devicecontroller.h"

ClassController::ClassController()
    : m_exitCommand(std::make_unique<CommandController>())
    , m_deviceController(std::make_unique<DeviceController>())
{}

ClassController::~ClassController() = default;

const ClassEntry *ClassController::currentClass() const
{
    return m_currentClass.data();
}

void ClassController::setCurrentClass(ClassEntry *entry)
{
    m_currentClass = entry;
}

int ClassController::recordMode() const
{
    return isRecordEnabled() ? 1 : 0;
}
