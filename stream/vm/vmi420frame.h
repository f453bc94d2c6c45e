#pragma once

#include "platform/vedramedia/vedramediasdk.h"

#include <memory>

// The planar I420 picture that a live capture takes as its external frame:
// converted from a packed 32-bit picture into planes kept from push to push,
// made anew only when the picture's size changes.
class VmI420Frame
{
public:
    // Bytes of an I420 picture of that size: the luma plane and two chroma
    // planes of ((width + 1) / 2) × ((height + 1) / 2) bytes each.
    static int sizeFor(int width, int height);

    // Converts width × height pixels of argb (rows packed, blue first in
    // memory) and hands them to capture when there is one, with the strides
    // the planes were written with. Nothing for an empty size.
    void push(const unsigned char *argb, int width, int height, VedraMediaSdk::ILiveCapture *capture);

    // Bytes of the planes now kept.
    int bytes() const { return m_size; }

private:
    std::unique_ptr<unsigned char[]> m_planes;
    int m_size = 0;
};
