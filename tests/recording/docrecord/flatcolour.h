#pragma once

#include <QtGlobal>

#include <libyuv/convert.h>

#include <cstdint>
#include <vector>

// What a picture of one flat colour becomes in I420, and the tolerance a
// converted and sent frame is compared with.
namespace flatcolour {

// Y, U and V of the 32-bit colour argb (blue first in memory).
inline std::vector<uint8_t> yuvOf(quint32 argb)
{
    const quint32 block[4] = {argb, argb, argb, argb};
    uint8_t y[4];
    uint8_t u;
    uint8_t v;
    libyuv::ARGBToI420(reinterpret_cast<const uint8_t *>(block), 8, y, 2, &u, 1, &v, 1, 2, 2);
    return {y[0], u, v};
}

inline bool near(int value, int expected)
{
    return qAbs(value - expected) <= 2;
}

} // namespace flatcolour
