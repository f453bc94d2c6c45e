/*
 * Keeps the application name behind a read-write lock and the debug flag in an atomic, so threads
 * can read both while one sets them.
 */
#include "foundation/globals.h"

#include <QReadWriteLock>

#include <atomic>

namespace {

struct AppNameHolder
{
    QReadWriteLock lock;
    QString name;
};

AppNameHolder &appNameHolder()
{
    // Built on first use, so a call made during static initialisation finds it ready.
    static AppNameHolder holder;
    return holder;
}

std::atomic<bool> &debugFlag()
{
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

QString globalAppName()
{
    AppNameHolder &holder = appNameHolder();
    QReadLocker locker(&holder.lock);
    return holder.name;
}

void setGlobalAppName(const QString &name)
{
    AppNameHolder &holder = appNameHolder();
    QWriteLocker locker(&holder.lock);
    holder.name = name;
}

bool globalDebugFlag()
{
    return debugFlag().load(std::memory_order_relaxed);
}

void setGlobalDebugFlag(bool on)
{
    debugFlag().store(on, std::memory_order_relaxed);
}
