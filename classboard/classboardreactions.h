#pragma once

#include <QtGlobal>

#include <limits>

class ClassController;

// The waits of the board's reactions around a class: the replay's margin and
// retry, the experience lesson's automatic end and the assistant's request
// time-outs. Production keeps the defaults; tests shorten them.
struct ClassBoardWaits
{
    // Added to the recording's ready time before the replay is asked for.
    qint64 replayMarginMs = 6000;
    // Between failed replay status requests.
    qint64 replayRetryMs = 30000;
    // From an experience lesson's start to its end warning (100 h less 5 s).
    qint64 experienceLessonEndMs = 359995000;
    // From that warning to the end request.
    qint64 experienceEndWarningMs = 5000;
    // A stream-service request of the assistant stays pending this long.
    int streamServiceRequestMs = 20000;
    // One step of the remote device check's countdown.
    int remoteCheckTickMs = 1000;
};

// A Qt timer's interval for a delay in milliseconds: delays computed from
// clock readings may be far beyond an int or negative, and a negative
// single-shot would fire at once.
inline int timerInterval(qint64 ms, int least = 0)
{
    return int(qBound<qint64>(least, ms, std::numeric_limits<int>::max()));
}

// When the replay is asked for: the recording needs readyMs after the
// class end, elapsedMs of which have passed, plus the margin. A class that
// ended longer ago than both has its recording ready: it is asked for at
// once, not a margin later.
inline qint64 replayDelayMs(qint64 readyMs, qint64 elapsedMs, qint64 marginMs)
{
    const qint64 elapsed = qMax<qint64>(0, elapsedMs);
    return elapsed < readyMs ? readyMs - elapsed + marginMs : qMax<qint64>(0, readyMs + marginMs - elapsed);
}

// The controller's room state is "leaving"; false without a controller.
bool isLeaving(const ClassController *controller);
