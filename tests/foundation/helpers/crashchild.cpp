// Installs the crash catcher and then crashes in the way its first argument
// names: null-write, abort, pure-virtual, uncaught, two-threads, silent,
// kill-then-crash <program>, worker-overflow, later-handler, or exit (no crash).
#include "foundation/crashcatcher.h"
#include "foundation/crashthreads.h"
#include "foundation/systemhelpers.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace {

// UndefinedBehaviorSanitizer would stop the program at this write before the
// crash catcher sees it, and ThreadSanitizer would report the two threads'
// writes as a race; the fault itself must stay a real SIGSEGV at address 0.
__attribute__((noinline, no_sanitize("undefined", "thread"))) void writeThroughNull()
{
    volatile int *volatile target = nullptr;
    *target = 42;
}

// Two threads crash at the same moment, so that one report runs while the
// other thread crashes.
void crashOnTwoThreads()
{
    std::atomic<int> ready{0};
    auto crashWhenBothReady = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        writeThroughNull();
    };
    std::thread other(crashWhenBothReady);
    crashWhenBothReady();
    other.join();
}

// Recurses until the thread's stack is gone.
__attribute__((noinline)) int exhaustStack(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0) {
        return 0;
    }
    return exhaustStack(depth + 1) + frame[0];
}

void overflowOnWorker()
{
    std::thread worker([] {
        prepareThreadForCrashes();
        exhaustStack(0);
    });
    worker.join();
}

void otherHandler(int)
{
    ::_exit(5); // a handler that displaced the catcher would end here
}

// Later code, ours or a library's, tries to take the crash signals over. The
// library's calls are made through the process's symbol lookup as a shared
// library's are.
bool installLaterHandlers()
{
    struct sigaction other
    {};
    other.sa_handler = otherHandler;
    sigemptyset(&other.sa_mask);
    struct sigaction previous
    {};
    if (::sigaction(SIGSEGV, &other, &previous) != 0 || previous.sa_handler != SIG_DFL) {
        return false;
    }
    using Sigaction = int (*)(int, const struct sigaction *, struct sigaction *);
    using Signal = sighandler_t (*)(int, sighandler_t);
    auto librarySigaction = reinterpret_cast<Sigaction>(::dlsym(RTLD_DEFAULT, "sigaction"));
    auto librarySignal = reinterpret_cast<Signal>(::dlsym(RTLD_DEFAULT, "signal"));
    if (!librarySigaction || !librarySignal || librarySigaction(SIGSEGV, &other, nullptr) != 0) {
        return false;
    }
    librarySignal(SIGSEGV, otherHandler);
    ::signal(SIGSEGV, SIG_DFL);
    // Other signals stay free to take.
    return ::signal(SIGUSR1, otherHandler) != SIG_ERR;
}

} // namespace

struct Base
{
    virtual ~Base();
    virtual void hook() = 0;
};

// While ~Base runs the object is a Base again, whose hook is pure. External
// linkage and the volatile keep the compiler from resolving the call.
Base::~Base()
{
    Base *volatile self = this;
    self->hook();
}

struct Derived : Base
{
    void hook() override {}
};

int main(int argc, char *argv[])
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString application = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    installCrashCatcher(0, application, QStringLiteral("Skelvane"), true, mode == QLatin1String("silent"));
    // A second installation changes nothing.
    installCrashCatcher(7, QStringLiteral("Other"), QStringLiteral("Other"), false, mode != QLatin1String("silent"));

    if (mode == QLatin1String("null-write") || mode == QLatin1String("silent")) {
        writeThroughNull();
    } else if (mode == QLatin1String("abort")) {
        std::abort();
    } else if (mode == QLatin1String("pure-virtual")) {
        Base *volatile object = new Derived;
        delete object;
    } else if (mode == QLatin1String("uncaught")) {
        throw std::runtime_error("nobody catches this");
    } else if (mode == QLatin1String("two-threads")) {
        crashOnTwoThreads();
    } else if (mode == QLatin1String("kill-then-crash") && argc > 2) {
        if (killProcessByName(QString::fromLocal8Bit(argv[2])) != 1) {
            return 3;
        }
        writeThroughNull();
    } else if (mode == QLatin1String("worker-overflow")) {
        overflowOnWorker();
    } else if (mode == QLatin1String("later-handler")) {
        if (!installLaterHandlers()) {
            return 4;
        }
        writeThroughNull();
    } else if (mode == QLatin1String("exit")) {
        return 0;
    }
    return 2; // the crash did not happen
}
