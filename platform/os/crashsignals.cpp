#include "platform/os/crashsignals.h"

#include <atomic>
#include <exception>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

// sigaction() and signal() below stand in for the C library's in the whole
// process, a sanitizer's runtime included, which calls them while it starts:
// what they run must not be instrumented for a runtime that is not ready yet.
#if defined(__has_attribute) && __has_attribute(disable_sanitizer_instrumentation)
#define LUMORA_UNINSTRUMENTED __attribute__((disable_sanitizer_instrumentation))
#elif defined(__SANITIZE_THREAD__)
#define LUMORA_UNINSTRUMENTED __attribute__((no_sanitize_thread))
#else
#define LUMORA_UNINSTRUMENTED
#endif

namespace {

constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Room for the report's frames, its information block and a stack overflow's
// remains on the main thread.
constexpr std::size_t AlternateStackSize = 256 * 1024;

std::uint64_t s_processStartUs = 0;

// The start of a small kernel file, zero-terminated, read without the heap;
// false when nothing could be read.
bool readKernelText(const char *path, char *buffer, std::size_t size)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const ssize_t got = ::read(fd, buffer, size - 1);
    ::close(fd);
    if (got <= 0) {
        return false;
    }
    buffer[got] = '\0';
    return true;
}

// The decimal number the text starts with; 0 when it starts with no digit.
std::uint64_t leadingDecimal(const char *text)
{
    std::uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + std::uint64_t(*text - '0');
    }
    return value;
}

// The 22nd field of /proc/self/stat is the start time in clock ticks since boot.
std::uint64_t readProcessStartUs()
{
    char text[1024];
    if (!readKernelText("/proc/self/stat", text, sizeof text)) {
        return 0;
    }
    const char *field = std::strrchr(text, ')'); // the name may hold spaces
    if (!field) {
        return 0;
    }
    // After ")" come the fields from the 3rd on; the 22nd is 20 spaces further.
    for (int spaces = 0; *field && spaces < 20; ++field) {
        if (*field == ' ') {
            ++spaces;
        }
    }
    const std::uint64_t ticks = leadingDecimal(field);
    const long perSecond = ::sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? ticks * 1000000 / std::uint64_t(perSecond) : 0;
}

// Room for the report's frames and its information block. A page below it
// stays inaccessible, so that a report overrunning it faults instead of
// writing into whatever lies beneath.
void *mapAlternateStack()
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    void *memory =
        ::mmap(nullptr, AlternateStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    ::mprotect(memory, page, PROT_NONE);
    return static_cast<char *>(memory) + page;
}

void unmapAlternateStack(void *stack)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    ::munmap(static_cast<char *>(stack) - page, AlternateStackSize + page);
}

bool hasAlternateStack()
{
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

bool installAlternateStack(void *memory)
{
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = AlternateStackSize;
    return ::sigaltstack(&stack, nullptr) == 0;
}

// The stack of a thread the program started; released when the thread ends.
// The installing thread's stack is never released: it serves until the end.
struct ThreadAlternateStack
{
    void *memory = nullptr;

    ~ThreadAlternateStack()
    {
        if (!memory) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) == 0) {
            unmapAlternateStack(memory);
        }
    }
};

thread_local ThreadAlternateStack t_alternateStack;

// --- the guard against later handlers ---

using SigactionFunction = int (*)(int, const struct sigaction *, struct sigaction *);
using SignalFunction = sighandler_t (*)(int, sighandler_t);

std::atomic<bool> s_guarded{false};

LUMORA_UNINSTRUMENTED bool isCrashSignal(int signal)
{
    for (int crashSignal : CrashSignals) {
        if (crashSignal == signal) {
            return true;
        }
    }
    return false;
}

// The next definition after ours: the C library's, or a sanitizer's in front
// of it. When this library is searched after the C library (a shared library
// loaded after it), nothing follows ours and the C library's own is taken.
template<typename Function>
LUMORA_UNINSTRUMENTED Function nextDefinition(const char *name, std::atomic<Function> &cache)
{
    Function function = cache.load(std::memory_order_acquire);
    if (!function) {
        function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        if (!function) {
            if (void *libc = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
                function = reinterpret_cast<Function>(::dlsym(libc, name));
                ::dlclose(libc);
            }
        }
        cache.store(function, std::memory_order_release);
    }
    return function;
}

std::atomic<SigactionFunction> s_nextSigaction{nullptr};
std::atomic<SignalFunction> s_nextSignal{nullptr};

LUMORA_UNINSTRUMENTED int callSigaction(int signal, const struct sigaction *action, struct sigaction *previous)
{
    if (SigactionFunction next = nextDefinition("sigaction", s_nextSigaction)) {
        return next(signal, action, previous);
    }
    errno = ENOSYS;
    return -1;
}

} // namespace

// A program that links these in defines sigaction and signal itself; its
// definitions come first in the process's symbol lookup, so calls from the
// libraries it loads reach them as well. Direct system calls do not.
extern "C" LUMORA_UNINSTRUMENTED int sigaction(int number, const struct sigaction *action,
                                               struct sigaction *previous) noexcept
{
    if (action && s_guarded.load(std::memory_order_acquire) && isCrashSignal(number)) {
        if (previous) {
            std::memset(previous, 0, sizeof *previous);
            previous->sa_handler = SIG_DFL;
        }
        return 0;
    }
    return callSigaction(number, action, previous);
}

extern "C" LUMORA_UNINSTRUMENTED sighandler_t signal(int number, sighandler_t handler) noexcept
{
    if (s_guarded.load(std::memory_order_acquire) && isCrashSignal(number)) {
        return SIG_DFL;
    }
    if (SignalFunction next = nextDefinition("signal", s_nextSignal)) {
        return next(number, handler);
    }
    errno = ENOSYS;
    return SIG_ERR;
}

namespace platform::os {

bool installCrashHandlers(CrashSignalHandler signalHandler, TerminateHandler terminateHandler)
{
    s_processStartUs = readProcessStartUs();
    if (!hasAlternateStack()) {
        if (void *memory = mapAlternateStack()) {
            installAlternateStack(memory);
        }
    }
    struct sigaction action
    {};
    action.sa_sigaction = signalHandler;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER: a crash inside the report reaches the handler again, whose
    // re-entry guard then ends the process at once.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    bool all = true;
    for (int signal : CrashSignals) {
        all = callSigaction(signal, &action, nullptr) == 0 && all;
    }
    std::set_terminate(terminateHandler);
    s_guarded.store(true, std::memory_order_release);
    return all;
}

bool installTerminationHandler(void (*handler)(int signal))
{
    struct sigaction action
    {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    const bool term = callSigaction(SIGTERM, &action, nullptr) == 0;
    return callSigaction(SIGINT, &action, nullptr) == 0 && term;
}

bool ensureAlternateSignalStack()
{
    if (hasAlternateStack()) {
        return true;
    }
    void *memory = mapAlternateStack();
    if (!memory) {
        return false;
    }
    if (!installAlternateStack(memory)) {
        unmapAlternateStack(memory);
        return false;
    }
    t_alternateStack.memory = memory;
    return true;
}

bool crashSignalsGuarded()
{
    return s_guarded.load(std::memory_order_acquire);
}

void allowDescendantsToReadMemory()
{
    // Yama accepts a tracer that descends from the declared one; declaring
    // ourselves admits our descendants. Without Yama this fails harmlessly.
    ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(::getpid()), 0, 0, 0);
}

bool executablePath(char *buffer, std::size_t size)
{
    if (size == 0) {
        return false;
    }
    const ssize_t length = ::readlink("/proc/self/exe", buffer, size - 1);
    if (length <= 0) {
        return false;
    }
    buffer[length] = '\0';
    return true;
}

std::uint32_t currentThreadId()
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

std::uint64_t bootClockNowUs()
{
    timespec now{};
    if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return 0;
    }
    return std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
}

std::uint64_t processStartUs()
{
    return s_processStartUs;
}

std::uint64_t availableMemoryBytes()
{
    char text[4096];
    if (!readKernelText("/proc/meminfo", text, sizeof text)) {
        return 0;
    }
    const char *key = "MemAvailable:";
    const char *line = std::strstr(text, key);
    if (!line) {
        return 0;
    }
    line += std::strlen(key);
    while (*line == ' ') {
        ++line;
    }
    return leadingDecimal(line) * 1024;
}

bool isExecutable(const char *path)
{
    return ::access(path, X_OK) == 0;
}

bool openAnswerPipe(AnswerPipe &pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.readFd = fds[0];
    pipe.writeFd = fds[1];
    return true;
}

// The C library's vfork under its second name, which sanitizers leave alone:
// AddressSanitizer's vfork clears the shadow of the stack from the thread's
// stack bottom up to the caller, a range that is nonsense on the alternate
// signal stack, and the clearing itself faults.
extern "C" __attribute__((returns_twice)) pid_t __vfork();

int startWithAnswerPipe(const char *path, char *const argv[], const AnswerPipe &pipe)
{
    // vfork runs no fork handlers and copies nothing, so it is safe while the
    // crashed thread may hold the heap's locks. The child only clears the
    // write end's close-on-exec flag in its own descriptor table and execs.
    const pid_t child = __vfork();
    if (child == 0) {
        ::fcntl(pipe.writeFd, F_SETFD, 0);
        ::execve(path, argv, environ);
        ::_exit(127);
    }
    return child > 0 ? static_cast<int>(child) : -1;
}

void waitForAnswer(AnswerPipe &pipe)
{
    if (pipe.writeFd >= 0) {
        ::close(pipe.writeFd);
        pipe.writeFd = -1;
    }
    char answer;
    while (::read(pipe.readFd, &answer, 1) < 0 && errno == EINTR) {
    }
    closeAnswerPipe(pipe);
}

void closeAnswerPipe(AnswerPipe &pipe)
{
    if (pipe.readFd >= 0) {
        ::close(pipe.readFd);
    }
    if (pipe.writeFd >= 0) {
        ::close(pipe.writeFd);
    }
    pipe = AnswerPipe();
}

void waitWhile(bool (*condition)())
{
    const timespec step{0, 5 * 1000 * 1000};
    while (condition()) {
        ::nanosleep(&step, nullptr);
    }
}

void endProcessNow(int exitCode)
{
    ::_exit(exitCode);
}

void endWithSignal(int signal)
{
    // The guard swallows signal() and sigaction() from everyone else, this
    // handler's own reset included; only the next definition puts the
    // default back.
    struct sigaction fallback
    {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    callSigaction(signal, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace platform::os
