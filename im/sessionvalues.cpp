#include "im/sessionvalues.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"

namespace sessionvalues {

namespace {

const User *user()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->currentUser() : nullptr;
}

} // namespace

QString userId()
{
    return user() ? user()->id() : QString();
}

QString userName()
{
    return user() ? user()->name() : QString();
}

QString userRole()
{
    return user() ? user()->type() : QString();
}

QString roomId()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    return entry ? entry->lessonId() : QString();
}

} // namespace sessionvalues
