#pragma once

#include "widgets/pictures/program/animationreader.h"

struct WebPAnimDecoder;

// An animated WebP's frames through libwebp's animation decoder, which
// composes each at the canvas by the frames' blending and disposal.
class WebpFrameReader final : public AnimationReader
{
public:
    // bytes: a WebP, held by the caller while this reader lives. Its canvas,
    // frame count and loop count are read by libwebp's demuxer; its decoder
    // (two canvases of four bytes a pixel) is made at the first frame only,
    // once the budget has been judged.
    explicit WebpFrameReader(const QByteArray &bytes);
    ~WebpFrameReader() override;
    WebpFrameReader(const WebpFrameReader &) = delete;
    WebpFrameReader &operator=(const WebpFrameReader &) = delete;

    bool readFrame(QImage *frame, int *delayMs) override;

private:
    const QByteArray m_bytes;
    WebPAnimDecoder *m_decoder = nullptr;
    bool m_failed = false;
    int m_lastTimestamp = 0;
};
