/*
 * Reads an animated WebP in two stages: the constructor asks the demuxer for the canvas, frame
 * count and loop count, and readFrame makes the decoder at its first call, then takes one composed
 * canvas from it per call. Any failure after the canvas check sets m_failed, and running out of
 * frames counts as one, so later calls return false at once.
 */
#include "widgets/pictures/program/webpframereader.h"

#include <webp/demux.h>

#include <QtGlobal>

#include <cstring>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "libwebp's BGRA bytes are ARGB32 words only on a little-endian machine");

WebpFrameReader::WebpFrameReader(const QByteArray &bytes)
    : m_bytes(bytes)
{
    WebPData data = {reinterpret_cast<const uint8_t *>(m_bytes.constData()), size_t(m_bytes.size())};
    WebPDemuxer *demuxer = WebPDemux(&data);
    if (!demuxer) {
        return;
    }
    if (WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) {
        m_canvas = QSize(int(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH)),
                         int(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT)));
        m_frames = WebPDemuxGetI(demuxer, WEBP_FF_FRAME_COUNT);
        // Bounded while still unsigned, so the cast to int cannot turn negative: 70000 would
        // become 65536.
        m_plays = int(qMin<uint32_t>(WebPDemuxGetI(demuxer, WEBP_FF_LOOP_COUNT), 65536u));
    }
    WebPDemuxDelete(demuxer);
}

WebpFrameReader::~WebpFrameReader()
{
    WebPAnimDecoderDelete(m_decoder);
}

bool WebpFrameReader::readFrame(QImage *frame, int *delayMs)
{
    if (m_failed || m_canvas.isEmpty()) {
        return false;
    }
    if (!m_decoder) {
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) {
            m_failed = true;
            return false;
        }
        // Bytes in memory order B, G, R, A: a QImage's ARGB32 words on this
        // little-endian machine, premultiplied.
        options.color_mode = MODE_bgrA;
        options.use_threads = 0;
        WebPData data = {reinterpret_cast<const uint8_t *>(m_bytes.constData()), size_t(m_bytes.size())};
        m_decoder = WebPAnimDecoderNew(&data, &options);
        if (!m_decoder) {
            m_failed = true;
            return false;
        }
    }
    uint8_t *pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderHasMoreFrames(m_decoder) || !WebPAnimDecoderGetNext(m_decoder, &pixels, &timestamp)) {
        m_failed = true;
        return false;
    }
    QImage image(m_canvas, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        m_failed = true;
        return false;
    }
    // The decoder's rows follow each other without padding, so at a width of 10 row 3 starts at
    // byte 120. They are copied because the decoder owns the canvas and reuses it for the next
    // frame.
    const int rowBytes = m_canvas.width() * 4;
    for (int y = 0; y < m_canvas.height(); ++y) {
        std::memcpy(image.scanLine(y), pixels + qint64(y) * rowBytes, size_t(rowBytes));
    }
    *frame = std::move(image);
    // Each frame's timestamp is the time its showing ends.
    *delayMs = qMax(0, timestamp - m_lastTimestamp);
    // Timestamps add up over the animation: ends at 100 and 250 give delays of 100 and 150.
    m_lastTimestamp = timestamp;
    return true;
}
