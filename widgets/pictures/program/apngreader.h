#pragma once

#include "widgets/pictures/program/animationreader.h"

#include <QList>
#include <QRect>

// An animated PNG's frames. Qt reads an APNG's default image only: each
// frame is rebuilt here as a PNG of its own (the header at the frame's
// size, the chunks its colours depend on, its data), which Qt's PNG reader
// decodes, and composed at the canvas by the frame's dispose and blend
// operations. Every chunk's checksum, every frame's place within the
// canvas and every sequence number is checked while the chunks are listed,
// before a pixel is decoded; an APNG that breaks any of them reads no frame.
class ApngReader final : public AnimationReader
{
public:
    // bytes: a PNG. frameCount() is what its animation control announces
    // (0: none); an APNG whose chunks do not hold up, or that announces
    // more than pictureprotocol::MaximumAnimationFrames, reads no frame.
    explicit ApngReader(const QByteArray &bytes);

    bool readFrame(QImage *frame, int *delayMs) override;

    // Whether the chunks were listed whole and hold exactly the frames the
    // animation control announced (false also for a PNG of one image).
    bool isWhole() const { return m_whole; }

private:
    enum Dispose : quint8 { DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2 };
    enum Blend : quint8 { BlendSource = 0, BlendOver = 1 };
    struct Frame
    {
        QRect area;
        int delayMs = 0;
        quint8 dispose = DisposeNone;
        quint8 blend = BlendSource;
        // Where the frame's compressed data lie in the bytes (offset,
        // length): IDAT contents, or fdAT contents past their sequence
        // number.
        QList<QPair<int, int>> data;
    };

    void list();
    // The frame as a PNG of its own, decoded; null where it does not.
    QImage decoded(const Frame &frame) const;

    const QByteArray m_bytes;
    bool m_whole = false;
    QByteArray m_header;       // IHDR's contents past width and height
    QByteArray m_colourChunks; // PLTE, tRNS and the colour space's, whole
    QList<Frame> m_list;
    int m_next = 0;
    QImage m_composed; // the canvas as the last frame left it
    QImage m_saved;    // the canvas before a frame that disposes to it
};
