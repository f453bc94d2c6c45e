#pragma once

#include "platform/vedramedia/vedramediasdk.h"
#include "stream/vm/vmi420frame.h"

#include <QSize>

#include <memory>

class ICapureImage;

// One step of the external-frame path of a screen capture: pulls the
// source's 32-bit picture, converts it to planar I420 and pushes it into the
// capture as the picture of its virtual camera. Both buffers are kept from
// step to step and re-made only when the frame size changes.
class VmExternalFramePump
{
public:
    VmExternalFramePump();
    ~VmExternalFramePump();

    // Pulls a frame of size from source and pushes it into capture. False
    // when the source drew nothing (every 500th such step is logged).
    bool step(ICapureImage *source, QSize size, VedraMediaSdk::ILiveCapture *capture);

    int argbBytes() const { return m_argbSize; }
    int i420Bytes() const { return m_i420.bytes(); }

    // Bytes of an I420 frame of that size: the luma plane and two chroma
    // planes of ((width + 1) / 2) × ((height + 1) / 2).
    static int i420Size(int width, int height);

private:
    std::unique_ptr<unsigned char[]> m_argbFrame;
    int m_argbSize = 0;
    VmI420Frame m_i420;
};
