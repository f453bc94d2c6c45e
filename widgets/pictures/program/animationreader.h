#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>

// The frames of an animation (a GIF, an APNG or an animated WebP), read one
// at a time, each composed at the animation's canvas as a browser shows it:
// no more than a frame or two of it are ever held. For the picture program,
// within its bounds.
class AnimationReader
{
public:
    virtual ~AnimationReader() = default;

    // An animation's reader, for bytes of format ("gif", "png" or "webp",
    // as their first bytes tell); null where they hold no more than one
    // frame, or do not announce an animation a reader can go through (the
    // picture is then drawn as a still one).
    static std::unique_ptr<AnimationReader> open(const QByteArray &bytes, const QByteArray &format);

    // What its headers announce, before any frame is decoded: the budget is
    // judged on these.
    QSize canvasSize() const { return m_canvas; }
    qint64 frameCount() const { return m_frames; }
    // How many times it plays through: 0 for ever.
    int plays() const { return m_plays; }

    // The next frame (canvasSize(); ARGB32, premultiplied or not, or RGB32:
    // whichever its decoder gives without a pass of its own) and how long
    // it shows, in ms. false: it does not decode as its headers said (cut,
    // broken, a frame beyond its canvas); frames read before stand.
    virtual bool readFrame(QImage *frame, int *delayMs) = 0;

protected:
    QSize m_canvas;
    qint64 m_frames = 0;
    int m_plays = 0;
};
