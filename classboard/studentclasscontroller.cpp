#include "classboard/studentclasscontroller.h"

#include "app/clientcontext.h"

bool StudentClassController::isClientRecordEnabled() const
{
    ClientContext *context = ClientContext::instance();
    return context && context->configParam(QStringLiteral("enableStudentRecord")) == QLatin1String("true");
}
