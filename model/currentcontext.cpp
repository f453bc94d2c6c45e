/*
 * Each read asks for the context anew and tests it for null, so a caller keeps no pointer that
 * uninitialize() could leave dangling. The two user reads build on currentContextUser(), whose
 * null covers both a missing context and a missing user.
 */
#include "model/currentcontext.h"

#include "model/user.h"

int currentContextClassMode(int whenNone)
{
    const ClientContext *context = ClientContext::instance();
    return context ? context->classMode() : whenNone;
}

QString currentContextConfig(const QString &key)
{
    const ClientContext *context = ClientContext::instance();
    return context ? context->configParam(key) : QString();
}

QString currentContextLocalData(const QString &key)
{
    const ClientContext *context = ClientContext::instance();
    return context ? context->localData(key) : QString();
}

ClassController *currentContextController()
{
    const ClientContext *context = ClientContext::instance();
    return context ? context->classController() : nullptr;
}

QString currentContextUserId()
{
    const User *user = currentContextUser();
    return user ? user->id() : QString();
}

bool currentContextUserIsTeacher()
{
    const User *user = currentContextUser();
    // The null test must stay first.
    return user && user->isTeacher();
}
