#pragma once

#include <QtGlobal>

// The earliest a QTimer::singleShot of the given milliseconds may fire: Qt
// runs a single shot of two seconds or more as a coarse timer, which may come
// up to 5 % early; a shorter one is precise.
constexpr qint64 earliestSingleShot(qint64 ms)
{
    return ms >= 2000 ? ms - ms / 20 : ms;
}
