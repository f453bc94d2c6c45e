#include "classboard/classcontroller.h"

#include "app/classentry.h"
#include "app/commandcontroller.h"

ClassController::ClassController()
    : m_exitCommand(std::make_unique<CommandController>())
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
