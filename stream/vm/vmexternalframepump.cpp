#include "stream/vm/vmexternalframepump.h"

#include "stream/sdkbase/icapureimage.h"

#include <QDebug>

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
    return VmI420Frame::sizeFor(width, height);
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
    m_i420.push(m_argbFrame.get(), w, h, capture);
    return true;
}
