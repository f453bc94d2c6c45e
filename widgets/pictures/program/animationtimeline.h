#pragma once

#include <QImage>

#include <functional>

// Times an animation's frames for a GIF so that it plays as the engine plays
// the original: each frame for as long as the engine shows it (a delay
// under 11 ms for 100 ms), the animation's time whole. A GIF's delay is
// whole hundredths, and the engine shows a delay of one hundredth or none
// for a tenth of a second: a frame is written with a delay of at least
// ShortestDelayCs, its end at the original's to the nearest hundredth (the
// rounding carried on, never summed), a frame whose time that leaves too
// short shown by the one before it. A frame longer than a GIF's delay holds
// is written as the same frame again. Frames are handed on one at a time, at
// most two held: the last one written waits for the next, so that a last
// frame too short for a delay of its own goes to the one before it.
class AnimationTimeline final
{
public:
    // The shortest delay the engine shows as written: 20 ms.
    static constexpr int ShortestDelayCs = 2;
    // The longest a GIF's delay holds: 16 bits of hundredths.
    static constexpr int LongestDelayCs = 0xffff;

    // How long the engine shows a frame of delayMs: below 11 ms, 100 ms.
    static int shownMs(int delayMs);

    // write: hands on a frame to write and its delay in hundredths (at
    // least ShortestDelayCs, at most LongestDelayCs); false ends the
    // timeline, every later call returning false.
    explicit AnimationTimeline(std::function<bool(const QImage &frame, int delayCs)> write);

    // The animation's next frame and its delay as the original gives it,
    // in ms. A null frame stands for one left out: the frame before it
    // shows for its time too.
    bool add(QImage frame, int delayMs);
    // After its last frame: the frames still held are written.
    bool finish();

    // The animation's time so far as the engine shows the original, in ms.
    qint64 originalMs() const { return m_endMs; }

private:
    bool write(const QImage &frame, qint64 delayCs);
    // The hundredth nearest to ms.
    static qint64 centiseconds(qint64 ms) { return (ms + 5) / 10; }

    std::function<bool(const QImage &, int)> m_write;
    bool m_failed = false;
    // The frame last given a delay of its own, not yet written (null: none).
    QImage m_ready;
    qint64 m_readyCs = 0;
    // The frame after it, whose end is not known yet (null: none).
    QImage m_held;
    // Where the held frame starts in the written GIF, in hundredths.
    qint64 m_heldStartCs = 0;
    // Where the original's frames so far end, in ms.
    qint64 m_endMs = 0;
};
