#include "foundation/crashthreads.h"

#include "platform/os/crashsignals.h"

#include <QThread>

void prepareThreadForCrashes()
{
    platform::os::ensureAlternateSignalStack();
}

void prepareThreadForCrashes(QThread *thread)
{
    // started() is emitted on the new thread before its event loop or run()
    // starts; a connection without a context object runs right there.
    QObject::connect(thread, &QThread::started, [] { prepareThreadForCrashes(); });
}
