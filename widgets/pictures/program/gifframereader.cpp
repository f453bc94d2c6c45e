#include "widgets/pictures/program/gifframereader.h"

GifFrameReader::GifFrameReader(const QByteArray &bytes)
    : m_bytes(bytes)
{
    m_buffer.setBuffer(&m_bytes);
    m_buffer.open(QIODevice::ReadOnly);
    m_reader.setDevice(&m_buffer);
    m_reader.setFormat("gif");
    m_reader.setDecideFormatFromContent(false);
    m_canvas = m_reader.size();
    // Counted by a scan of its blocks, nothing decoded.
    m_frames = m_reader.imageCount();
    // Qt's count is the repetitions after the first play (-1: for ever).
    const int loops = m_reader.loopCount();
    m_plays = loops < 0 ? 0 : int(qMin(qint64(loops) + 1, qint64(65536)));
}

bool GifFrameReader::readFrame(QImage *frame, int *delayMs)
{
    QImage image;
    if (!m_reader.read(&image) || image.size() != m_canvas) {
        return false;
    }
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32) {
        image = std::move(image).convertToFormat(QImage::Format_ARGB32);
    }
    *frame = std::move(image);
    *delayMs = m_reader.nextImageDelay();
    return !frame->isNull();
}
