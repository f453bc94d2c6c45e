#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <vector>

// Small helpers the benchmark programs share.
namespace benchtools {

// Puts the program on the X display rather than on the offscreen platform
// the benchmarks' entry chooses, when there is a display and no platform is
// named: for benchmarks whose canvases are native windows. Call it while the
// program's static objects are made, before the entry makes the application.
inline bool preferDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    return true;
}

// CPU time of the whole process (every thread), in seconds.
inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until the condition holds; false after the time-out.
template<typename Condition> bool waitFor(Condition condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for ms milliseconds.
inline void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Runs rounds round pairs of a case and its floor, each side going first
// every other round, so that a shared machine's load weighs on both alike.
template<typename Case, typename Floor> void interleavedRounds(int rounds, Case caseRound, Floor floorRound)
{
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            caseRound();
            floorRound();
        } else {
            floorRound();
            caseRound();
        }
    }
}

} // namespace benchtools
