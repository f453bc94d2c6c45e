#include "im/sessionvalues.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "foundation/textutils.h"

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

QString quoted(const QString &text)
{
    return utility::jsonQuoted(text);
}

QString quotedNumber(int value)
{
    return QLatin1Char('"') + QString::number(value) + QLatin1Char('"');
}

} // namespace sessionvalues
