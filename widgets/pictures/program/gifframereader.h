#pragma once

#include "widgets/pictures/program/animationreader.h"

#include <QBuffer>
#include <QImageReader>

// A GIF's frames through Qt's own reader, which composes each at the
// logical screen by the frames' disposal.
class GifFrameReader final : public AnimationReader
{
public:
    // bytes: a GIF, held by the caller while this reader lives.
    explicit GifFrameReader(const QByteArray &bytes);

    bool readFrame(QImage *frame, int *delayMs) override;

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QImageReader m_reader;
};
