/*
 * Looks up each value in the client context anew on every call, so a change of user or class shows
 * in the next command without any notice to this code.
 */
#include "im/sessionvalues.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"

namespace sessionvalues {

QString userId()
{
    return currentContextUser() ? currentContextUser()->id() : QString();
}

QString userName()
{
    return currentContextUser() ? currentContextUser()->name() : QString();
}

QString userRole()
{
    return currentContextUser() ? currentContextUser()->type() : QString();
}

QString roomId()
{
    const ClassEntry *entry = currentContextClass();
    return entry ? entry->lessonId() : QString();
}

} // namespace sessionvalues
