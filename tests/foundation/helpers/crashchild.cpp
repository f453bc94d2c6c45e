// Installs the crash catcher and then crashes in the way its first argument
// names: null-write, abort, pure-virtual, uncaught, two-threads, silent,
// kill-then-crash <program>, or exit (no crash).
#include "foundation/crashcatcher.h"
#include "foundation/systemhelpers.h"

#include <QFileInfo>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

__attribute__((noinline)) void writeThroughNull()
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
    } else if (mode == QLatin1String("exit")) {
        return 0;
    }
    return 2; // the crash did not happen
}
