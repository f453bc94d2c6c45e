#include "classboard/teacherclasscontroller.h"

#include "app/clientcontext.h"

namespace {

bool configFlag(const char *key)
{
    ClientContext *context = ClientContext::instance();
    return context && context->configParam(QLatin1String(key)) == QLatin1String("true");
}

} // namespace

bool TeacherClassController::isServerRecordEnabled() const
{
    return configFlag("enableServerRecord");
}

bool TeacherClassController::isClientRecordEnabled() const
{
    return configFlag("enableClientRecord");
}

int TeacherClassController::recordMode() const
{
    ClientContext *context = ClientContext::instance();
    const int classMode = context ? context->classMode() : 1;
    if (classMode == 3) {
        return 4;
    }
    if (!isRecordEnabled()) {
        return 0;
    }
    if (isClientRecordEnabled()) {
        return 1;
    }
    const QString mode = context ? context->configParam(QStringLiteral("recordMode")) : QString();
    if (mode == QLatin1String("document")) {
        return 2;
    }
    if (mode == QLatin1String("composite") && classMode == 1) {
        return 3;
    }
    return 1;
}
