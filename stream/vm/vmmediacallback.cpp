/*
 * Filters the library's frames by media type and converts the accepted ones into a single buffer
 * that a reader borrows under the mutex. OnMediaCallBack checks the atomic switch first, then
 * updates picture and size under one lock, and signals after releasing it. A reader answers the
 * signal by bracketing its access with lockFrame and unlockFrame, passing the size the signal
 * carried.
 */
#include "stream/vm/vmmediacallback.h"

#include <QDebug>

#include <libyuv/convert_argb.h>

VmMediaCallback::VmMediaCallback(int mediaType, QObject *parent)
    : QObject(parent)
    , m_mediaType(mediaType)
{}

VmMediaCallback::~VmMediaCallback() = default;

void VmMediaCallback::setOutputEnabled(bool enabled)
{
    m_outputEnabled = enabled;
}

void VmMediaCallback::lockFrame(const unsigned char **frame, int width, int height)
{
    m_mutex.lock();
    // The pointer is good only until unlockFrame, because a later frame of another size may
    // reallocate the buffer.
    if (frame && !m_frame.empty() && width == m_width && height == m_height) {
        *frame = m_frame.data();
    }
}

void VmMediaCallback::unlockFrame()
{
    m_mutex.unlock();
}

void VmMediaCallback::OnMediaCallBack(int mediaType, int videoFormat, int width, int height, int rotation,
                                      const uint8_t *planeY, const uint8_t *planeU, const uint8_t *planeV, int strideY,
                                      int strideU, int strideV, int64_t timestampMs, void *userData)
{
    Q_UNUSED(rotation)
    Q_UNUSED(timestampMs)
    Q_UNUSED(userData)
    if (!m_outputEnabled || mediaType != m_mediaType || width <= 0 || height <= 0) {
        return;
    }
    if (!m_formatLogged.exchange(true)) {
        qInfo().noquote() << QStringLiteral("VmMediaCallback::OnMediaCallBack: videoFormat=") +
                                 QString::number(videoFormat);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (width != m_width || height != m_height) {
            m_width = width;
            m_height = height;
            m_frame.assign(size_t(width) * size_t(height) * 4, 0);
        }
        if (videoFormat == VedraMediaSdk::VideoI420 && planeY && planeU && planeV) {
            libyuv::I420ToARGB(planeY, strideY, planeU, strideU, planeV, strideV, m_frame.data(), width * 4, width,
                               height);
        } else {
            qWarning("VmMediaCallback::OnMediaCallBack: output video format not support");
        }
    }
    // Emitted outside the lock's scope, so a directly connected slot can call lockFrame without
    // deadlocking.
    emit signal_dataOutput(width, height);
}
