// picture_sandbox_skip_restrict: a library put in before the C library
// (LD_PRELOAD) that answers the picture program's landlock_restrict_self
// with a yes and binds nothing; it passes every other call of syscall() on.
// The program must see that nothing holds.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

extern "C" long syscall(long number, ...) noexcept
{
    // A call's arguments are six at most; those not given are read and
    // passed on unused.
    va_list list;
    va_start(list, number);
    long arguments[6];
    for (long &argument : arguments) {
        argument = va_arg(list, long);
    }
    va_end(list);
    if (number == SYS_landlock_restrict_self) {
        return 0;
    }
    using Syscall = long (*)(long, ...);
    static const auto next = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return next(number, arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
}
