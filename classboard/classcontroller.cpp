#include "classboard/classcontroller.h"

#include "app/classentry.h"
#include "app/commandcontroller.h"

ClassController::ClassController()
    : m_exitCommand(std::make_unique<CommandController>())
{}

ClassController::~ClassController() = default;

void ClassController::setCurrentClass(ClassEntry *entry)
{
    m_currentClass = entry;
}

int ClassController::recordMode() const
{
    return isRecordEnabled() ? 1 : 0;
}
