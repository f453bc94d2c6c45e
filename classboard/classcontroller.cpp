#include "classboard/classcontroller.h"

#include "app/classentry.h"
#include "app/clientcontext.h"
#include "app/commandcontroller.h"
#include "devices/devicecontroller.h"
#include "classboard/user.h"
#include "stream/streamcontext.h"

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

namespace {

bool backupMixInLargeClass()
{
    ClientContext *context = ClientContext::instance();
    return context && context->classMode() == 3 &&
           context->configParam(QStringLiteral("backupMixStream")) == QLatin1String("true");
}

QString currentUserId()
{
    ClientContext *context = ClientContext::instance();
    const User *user = context ? context->currentUser() : nullptr;
    return user ? user->id() : QString();
}

} // namespace

QString ClassController::cameraStreamId() const
{
    return StreamContext::makeStreamId(currentUserId(), backupMixInLargeClass() ? 1 : 3);
}

QString ClassController::screenStreamId() const
{
    return StreamContext::makeStreamId(currentUserId(), backupMixInLargeClass() ? 4 : 6);
}

QString ClassController::makeRecordStreamId() const
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    return (context ? context->appId() : QString()) + QLatin1Char('_') + (entry ? entry->lessonId() : QString()) +
           QLatin1Char('_') + currentUserId();
}

QString ClassController::mixRecordStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_7");
}

QString ClassController::screenRecordStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_4");
}

QString ClassController::cameraRecordStreamId() const
{
    return makeRecordStreamId() + QStringLiteral("_1");
}
