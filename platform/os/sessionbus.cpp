#include "platform/os/sessionbus.h"

#include <QDBusConnection>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace platform::os {

namespace {

const char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// libdbus's own fallback before it autolaunches: the user's bus socket in the
// runtime folder.
bool hasUserBusSocket()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        return false;
    }
    struct stat status;
    return ::stat(QByteArray(runtime + "/bus").constData(), &status) == 0 && S_ISSOCK(status.st_mode) &&
           status.st_uid == ::getuid();
}

} // namespace

bool settleMissingSessionBus()
{
    if (qEnvironmentVariableIsSet(kAddressVariable) || hasUserBusSocket()) {
        return false;
    }
    // An address no transport takes: the connection fails at once, and Qt
    // keeps the failed connection as the process's session bus, which its
    // later users (the accessibility bridge at the first window, web pages'
    // notification icon) get as it is, without a new attempt.
    qputenv(kAddressVariable, "disabled:");
    QDBusConnection::sessionBus();
    qunsetenv(kAddressVariable);
    return true;
}

} // namespace platform::os
