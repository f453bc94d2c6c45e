#include "widgets/pictures/program/animationtimeline.h"

int AnimationTimeline::shownMs(int delayMs)
{
    return delayMs < 11 ? 100 : delayMs;
}

AnimationTimeline::AnimationTimeline(std::function<bool(const QImage &, int)> write)
    : m_write(std::move(write))
{}

bool AnimationTimeline::add(QImage frame, int delayMs)
{
    if (m_failed) {
        return false;
    }
    if (!frame.isNull() && !m_held.isNull()) {
        // The held frame ends where this one starts: it takes a delay of its
        // own if that leaves it one the engine shows as written; else this
        // frame is left out, the held one showing for both.
        const qint64 heldCs = centiseconds(m_endMs) - m_heldStartCs;
        if (heldCs >= ShortestDelayCs) {
            if (!m_ready.isNull() && !write(m_ready, m_readyCs)) {
                return false;
            }
            m_ready = std::move(m_held);
            m_readyCs = heldCs;
            m_heldStartCs += heldCs;
            m_held = std::move(frame);
        }
    } else if (!frame.isNull()) {
        m_held = std::move(frame);
    }
    m_endMs += shownMs(delayMs);
    return true;
}

bool AnimationTimeline::finish()
{
    if (m_failed || m_held.isNull()) {
        return !m_failed;
    }
    const qint64 heldCs = centiseconds(m_endMs) - m_heldStartCs;
    if (heldCs < ShortestDelayCs && !m_ready.isNull()) {
        // Too short for a delay of its own: the frame before shows for it.
        m_readyCs += heldCs;
    } else {
        if (!m_ready.isNull() && !write(m_ready, m_readyCs)) {
            return false;
        }
        m_ready = std::move(m_held);
        m_readyCs = qMax<qint64>(heldCs, ShortestDelayCs);
    }
    m_held = QImage();
    const bool written = write(m_ready, m_readyCs);
    m_ready = QImage();
    return written;
}

bool AnimationTimeline::write(const QImage &frame, qint64 delayCs)
{
    // A frame longer than a delay holds is written again for the rest;
    // every part at least ShortestDelayCs.
    while (!m_failed && delayCs > 0) {
        qint64 part = qMin<qint64>(delayCs, LongestDelayCs);
        if (delayCs - part > 0 && delayCs - part < ShortestDelayCs) {
            part -= ShortestDelayCs;
        }
        m_failed = !m_write(frame, int(part));
        delayCs -= part;
    }
    return !m_failed;
}
