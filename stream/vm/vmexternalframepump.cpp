#include "stream/vm/vmexternalframepump.h"

#include "stream/sdkbase/icapureimage.h"

#include <QDebug>

#include <libyuv/convert.h>

#include <cstring>

namespace {

// Steps of every pump in the process that found no picture; every 500th
// such step is logged.
int pumpTicks = 0;

} // namespace

VmExternalFramePump::VmExternalFramePump() = default;

VmExternalFramePump::~VmExternalFramePump() = default;

int VmExternalFramePump::i420Size(int width, int height)
{
    return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

bool VmExternalFramePump::step(ICapureImage *source, QSize size, VedraMediaSdk::ILiveCapture *capture)
{
    const int len = size.width() * size.height() * 4;
    if (len <= 0) {
        return false;
    }
    if (!m_argbFrame) {
        m_argbFrame.reset(new unsigned char[size_t(len)]);
        m_argbSize = len;
        qInfo().noquote() << QStringLiteral("VmScreenCaptureAdapter::timerEvent:init memsize:") + QString::number(len);
    }
    if (m_argbSize != len) {
        m_argbFrame.reset(new unsigned char[size_t(len)]);
        m_argbSize = len;
        qInfo().noquote() << QStringLiteral("VmScreenCaptureAdapter::timerEvent:change memsize:") +
                                 QString::number(len);
    }
    std::memset(m_argbFrame.get(), 0, size_t(m_argbSize));
    void *data = m_argbFrame.get();
    int w = size.width();
    int h = size.height();
    const bool drawn = source->image(&data, &w, &h);
    ++pumpTicks;
    // A source may answer with another size than it announced; only a frame
    // that fits the buffer can be converted.
    if (!drawn || data != m_argbFrame.get() || w <= 0 || h <= 0 || w * h * 4 > m_argbSize) {
        if (pumpTicks % 500 == 1) {
            qWarning("VmScreenCaptureAdapter::timerEvent:mix captrue size not match");
        }
        return false;
    }
    const int n = i420Size(w, h);
    if (!m_i420Frame || m_i420Size != n) {
        m_i420Frame.reset(new unsigned char[size_t(n)]);
        m_i420Size = n;
    }
    // No clearing first: the conversion writes every byte of the three planes.
    const int chromaStride = (w + 1) / 2;
    unsigned char *planeY = m_i420Frame.get();
    unsigned char *planeU = planeY + w * h;
    unsigned char *planeV = planeU + chromaStride * ((h + 1) / 2);
    libyuv::ARGBToI420(m_argbFrame.get(), w * 4, planeY, w, planeU, chromaStride, planeV, chromaStride, w, h);

    VedraMediaSdk::ExternalFrame frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.mediaType = VedraMediaSdk::MediaCamera;
    frame.pixelFormat = VedraMediaSdk::VideoI420;
    frame.width = w;
    frame.height = h;
    frame.planeY = planeY;
    frame.planeU = planeU;
    frame.planeV = planeV;
    // The strides the planes were written with: for an odd width the chroma
    // rows are one byte longer than half the width.
    frame.strideY = w;
    frame.strideU = chromaStride;
    frame.strideV = chromaStride;
    if (capture) {
        capture->pushExternalFrame(&frame);
    }
    return true;
}
