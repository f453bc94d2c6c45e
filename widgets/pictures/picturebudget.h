#pragma once

#include <QByteArray>
#include <QtGlobal>

// How many times its nominal time the picture path grants a picture: the
// program's processor time (program/processlimits.h) and the client's clock
// bound (PictureProcess) alike. 1, except in a build that lets its tests
// play a faster or a slower machine (CMake's LUMORA_TEST_BUDGET_SCALE, off in
// Release builds), where $LUMORA_PICTURE_BUDGET_SCALE sets it, from 0.1 to
// 10: with 4 the program does four times the work within its bounds, as on
// a machine four times faster than this one; with 0.25 a quarter, as on one
// four times slower. A test of a bound feeds a picture far beyond it, or
// accepts any outcome within it, under either.
namespace picturebudget {

#ifdef LUMORA_TEST_BUDGET_SCALE
inline double scale()
{
    // Read once: the program reads it before its sandbox closes.
    static const double value = [] {
        bool ok = false;
        const double read = qgetenv("LUMORA_PICTURE_BUDGET_SCALE").toDouble(&ok);
        return ok && read >= 0.1 && read <= 10 ? read : 1.0;
    }();
    return value;
}
#else
constexpr double scale()
{
    return 1.0;
}
#endif

// A nominal budget in ms, scaled.
inline qint64 scaledMs(qint64 nominalMs)
{
    return qint64(double(nominalMs) * scale() + 0.5);
}

} // namespace picturebudget
