#include "widgets/pictures/program/syscallfilter.h"

#include <seccomp.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#ifndef __has_feature
#define __has_feature(feature) 0
#endif

namespace syscallfilter {

namespace {

#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr bool SanitizerStopsThreads = true;
#else
constexpr bool SanitizerStopsThreads = false;
#endif

// Calls whose arguments leave nothing outside the process to reach.
const char *const Plain[] = {
    // Descriptors it holds.
    "read", "readv", "pread64", "preadv", "preadv2", "write", "writev", "pwrite64", "close", "close_range", "dup",
    "dup2", "dup3", "lseek", "pipe", "pipe2", "eventfd2",
    // Waiting on them.
    "poll", "ppoll", "select", "pselect6", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "epoll_pwait2",
    // What a file is, and reading folders (fontconfig, the dynamic loader);
    // opening is below.
    "fstat", "stat", "lstat", "newfstatat", "statx", "statfs", "fstatfs", "access", "faccessat", "faccessat2",
    "readlink", "readlinkat", "getdents64", "getcwd", "flock", "fadvise64",
    // Memory.
    "brk", "mmap", "munmap", "mprotect", "mremap", "madvise", "mincore", "membarrier",
    // Threads and their locks.
    "futex", "futex_waitv", "set_robust_list", "get_robust_list", "set_tid_address", "rseq", "exit", "exit_group",
    "sched_yield", "sched_getaffinity", "sched_getparam", "sched_getscheduler", "sched_get_priority_max",
    "sched_get_priority_min",
    // Its own signal handling.
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "rt_sigpending", "rt_sigtimedwait",
    "restart_syscall",
    // Who and when it is.
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid", "getresuid", "getresgid", "getgroups",
    "uname", "sysinfo", "getrusage", "times", "getrlimit", "clock_gettime", "clock_getres", "clock_nanosleep",
    "gettimeofday", "time", "nanosleep", "getrandom", "getcpu",
    // The processor bound's signal comes as SIGXCPU; the out-of-memory
    // ending leaves with _exit.
};

// Owns the libseccomp context.
class Filter final
{
public:
    Filter()
        : m_context(seccomp_init(SCMP_ACT_ERRNO(EPERM)))
    {}
    ~Filter()
    {
        if (m_context) {
            seccomp_release(m_context);
        }
    }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    bool valid() const { return m_context != nullptr; }
    const QString &error() const { return m_error; }

    // A call this machine's kernel or libseccomp does not know is passed
    // over: it fails as every call not named does.
    bool allow(const char *name, std::initializer_list<scmp_arg_cmp> where = {})
    {
        return add(SCMP_ACT_ALLOW, name, where);
    }
    bool fail(const char *name, int error) { return add(SCMP_ACT_ERRNO(unsigned(error)), name, {}); }

    bool install()
    {
        // Every thread the process has, not only the caller's; the calls
        // looked up in a tree rather than one after another, as every call
        // the program makes passes the filter.
        return check(seccomp_attr_set(m_context, SCMP_FLTATR_CTL_TSYNC, 1), "TSYNC") &&
               check(seccomp_attr_set(m_context, SCMP_FLTATR_CTL_OPTIMIZE, 2), "OPTIMIZE") &&
               check(seccomp_load(m_context), "seccomp_load");
    }

private:
    bool add(uint32_t action, const char *name, std::initializer_list<scmp_arg_cmp> where)
    {
        const int number = seccomp_syscall_resolve_name(name);
        if (number == __NR_SCMP_ERROR) {
            return true;
        }
        return check(seccomp_rule_add_array(m_context, action, number, unsigned(where.size()), where.begin()), name);
    }

    bool check(int result, const char *what)
    {
        if (result == 0) {
            return true;
        }
        m_error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(-result)));
        return false;
    }

    scmp_filter_ctx m_context;
    QString m_error;
};

scmp_arg_cmp argumentIs(unsigned index, scmp_datum_t value)
{
    return scmp_arg_cmp{index, SCMP_CMP_EQ, value, 0};
}

// The argument's bits in mask are exactly value.
scmp_arg_cmp bitsAre(unsigned index, scmp_datum_t mask, scmp_datum_t value)
{
    return scmp_arg_cmp{index, SCMP_CMP_MASKED_EQ, mask, value};
}

} // namespace

bool install(QString *error)
{
    Filter filter;
    if (!filter.valid()) {
        *error = QStringLiteral("seccomp_init failed");
        return false;
    }
    bool ok = true;
    for (const char *name : Plain) {
        ok = ok && filter.allow(name);
    }

    // Opening only to read: no file written, created or truncated.
    // (O_TMPFILE holds O_DIRECTORY's bit, which reading a folder sets.)
    const scmp_datum_t writing =
        SanitizerStopsThreads ? 0 : O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);
    ok = ok && filter.allow("open", {bitsAre(1, writing, 0)}) && filter.allow("openat", {bitsAre(2, writing, 0)});
    ok = ok && filter.fail("openat2", ENOSYS);

    // Threads, and no other kind of task: a thread of this process, in its
    // namespaces.
    const scmp_datum_t task = CLONE_THREAD | CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                              CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_VFORK | CLONE_PARENT;
    ok = ok && filter.allow("clone",
                            {bitsAre(0, SanitizerStopsThreads ? 0 : task, SanitizerStopsThreads ? 0 : CLONE_THREAD)});
    ok = ok && filter.fail("clone3", ENOSYS);

    // Signals to itself only (Landlock's scope holds them too where the
    // kernel offers it).
    const scmp_datum_t self = scmp_datum_t(::getpid());
    ok = ok && filter.allow("kill", {argumentIs(0, self)}) && filter.allow("tgkill", {argumentIs(0, self)}) &&
         filter.allow("tkill", {argumentIs(0, self)});

    // Its own limits, to read only: the client moves its processor time
    // before each picture, which a taken-over decoder would raise.
    ok = ok && filter.allow("prlimit64", {argumentIs(0, 0), argumentIs(2, 0)});

    // Commands on its own descriptors; none that has the kernel send a
    // signal to a process it names (F_SETOWN, F_SETSIG, leases, notify).
    for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_DUPFD, F_DUPFD_CLOEXEC, F_GETLK, F_SETLK, F_SETLKW,
                              F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW, F_GET_SEALS, F_GETPIPE_SZ}) {
        ok = ok && filter.allow("fcntl", {argumentIs(1, scmp_datum_t(command))});
    }
    for (const unsigned long request : {FIONREAD, FIONBIO, FIOCLEX, FIONCLEX, TCGETS}) {
        ok = ok && filter.allow("ioctl", {argumentIs(1, scmp_datum_t(request))});
    }
    if (SanitizerStopsThreads) {
        ok = ok && filter.allow("ptrace") && filter.allow("wait4") && filter.allow("prctl");
    } else {
        ok = ok && filter.allow("prctl", {argumentIs(0, PR_SET_NAME)}) &&
             filter.allow("prctl", {argumentIs(0, PR_GET_NAME)});
    }
    if (!ok) {
        *error = filter.error();
        return false;
    }
    if (!filter.install()) {
        *error = filter.error();
        return false;
    }
    return true;
}

} // namespace syscallfilter
