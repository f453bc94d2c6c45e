/*
 * Hands out the registered hooks only while their owner lives, as the QPointer turns null when
 * that object is destroyed.
 */
#include "im/imstreamhooks.h"

#include <QObject>
#include <QPointer>

namespace {
QPointer<QObject> s_owner;
ImStreamHooks *s_hooks = nullptr;
} // namespace

ImStreamHooks *ImStreamHooks::current()
{
    return s_owner ? s_hooks : nullptr;
}

void ImStreamHooks::setCurrent(QObject *owner, ImStreamHooks *hooks)
{
    s_owner = owner;
    s_hooks = owner ? hooks : nullptr;
}
