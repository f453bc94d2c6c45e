#include "stream/vm/vmi420frame.h"

#include <libyuv/convert.h>

#include <cstring>

int VmI420Frame::sizeFor(int width, int height)
{
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

void VmI420Frame::push(const unsigned char *argb, int width, int height, VedraMediaSdk::ILiveCapture *capture)
{
    if (!argb || width <= 0 || height <= 0) {
        return;
    }
    const int size = sizeFor(width, height);
    if (!m_planes || m_size != size) {
        m_planes.reset(new unsigned char[size_t(size)]);
        m_size = size;
    }
    // No clearing first: the conversion writes every byte of the three planes.
    const int chromaStride = (width + 1) / 2;
    unsigned char *planeY = m_planes.get();
    unsigned char *planeU = planeY + width * height;
    unsigned char *planeV = planeU + chromaStride * ((height + 1) / 2);
    libyuv::ARGBToI420(argb, width * 4, planeY, width, planeU, chromaStride, planeV, chromaStride, width, height);

    VedraMediaSdk::ExternalFrame frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.mediaType = VedraMediaSdk::MediaCamera;
    frame.pixelFormat = VedraMediaSdk::VideoI420;
    frame.width = width;
    frame.height = height;
    frame.planeY = planeY;
    frame.planeU = planeU;
    frame.planeV = planeV;
    // For an odd width the chroma rows are one byte longer than half the width.
    frame.strideY = width;
    frame.strideU = chromaStride;
    frame.strideV = chromaStride;
    if (capture) {
        capture->pushExternalFrame(&frame);
    }
}
