/*
 * Splits an animated PNG into frames and composes them on one canvas. The constructor walks all
 * chunks once, noting where each frame's compressed data lie instead of copying them. Each
 * readFrame() then applies the previous frame's disposal, rebuilds the next frame as a small PNG
 * for Qt to decode, and draws it over the canvas. Since each canvas builds on the last, frames can
 * be read forwards only, once.
 */
#include "widgets/pictures/program/apngreader.h"

#include "widgets/pictures/pictureprotocol.h"

#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <cstring>
#include <utility>

namespace {

const char signature[] = "\x89PNG\r\n\x1a\n";
// Counted without the terminating zero that the array above also holds.
const int signatureBytes = 8;

quint32 bigEndianAt(const QByteArray &bytes, qint64 at)
{
    // Reads unchecked: the caller must know that the bytes from at onwards are there.
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 bigEndian16At(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    // The checksum covers the type and the data but not the length, so those two are joined before
    // it is taken.
    const QByteArray typed = QByteArray(type, 4) + data;
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(typed.constData()), uInt(typed.size()));
    return bigEndian(quint32(data.size())) + typed + bigEndian(quint32(crc));
}

// The chunks before the first image data that a frame's colours depend on.
bool isColourChunk(const char *type)
{
    for (const char *kept : {"PLTE", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT"}) {
        if (std::memcmp(type, kept, 4) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

ApngReader::ApngReader(const QByteArray &bytes)
    : m_bytes(bytes)
{
    list();
    // The canvas and the announced frame count stay set after a failure, so the budget can still
    // be judged on them, while the empty list makes the first readFrame() fail.
    if (!m_whole) {
        m_list.clear();
    }
}

void ApngReader::list()
{
    const QByteArray &bytes = m_bytes;
    if (bytes.size() < signatureBytes || std::memcmp(bytes.constData(), signature, signatureBytes) != 0) {
        return;
    }
    qint64 at = signatureBytes;
    quint32 sequence = 0;
    bool seenImageData = false;
    bool firstFrameInImageData = false;
    QByteArray previousType;
    // The frame whose data come next; -1 before the first control.
    int current = -1;
    for (;;) {
        // 12 bytes is the smallest chunk: length, type and checksum, four bytes each, with no
        // data.
        if (at + 12 > bytes.size()) {
            return; // cut short before IEND
        }
        const quint32 length = bigEndianAt(bytes, at);
        // The sum is taken in 64 bits, so a huge length cannot wrap round and pass as fitting.
        if (length > 0x7fffffffu || at + 12 + qint64(length) > bytes.size()) {
            return;
        }
        const char *type = bytes.constData() + at + 4;
        const qint64 data = at + 8;
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
        // A fuzzer's mutations would otherwise never get past the checksum.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), uInt(length + 4));
        if (quint32(crc) != bigEndianAt(bytes, data + length)) {
            return;
        }
#endif
        at = data + length + 4;
        const QByteArray chunkType(type, 4);
        // What the chunk before this one was, for the run of IDAT.
        const QByteArray previous = std::exchange(previousType, chunkType);
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13 || !m_header.isEmpty()) {
                return;
            }
            const quint32 width = bigEndianAt(bytes, data);
            const quint32 height = bigEndianAt(bytes, data + 4);
            if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
                return;
            }
            m_canvas = QSize(int(width), int(height));
            // The five bytes for bit depth, colour type, compression, filter and interlace. They
            // are reused unchanged in each rebuilt frame, with the frame's own width and height
            // put before them.
            m_header = bytes.mid(int(data + 8), 5);
        } else if (m_header.isEmpty()) {
            return; // IHDR comes first
        } else if (std::memcmp(type, "acTL", 4) == 0) {
            if (length != 8 || seenImageData || m_frames != 0) {
                return;
            }
            m_frames = bigEndianAt(bytes, data);
            const quint32 plays = bigEndianAt(bytes, data + 4);
            // Capped before the conversion, as a larger unsigned value could turn negative in an
            // int.
            m_plays = int(qMin<quint32>(plays, 65536u));
            // Beyond the budget, its frames are not listed: the announcement
            // decides.
            if (m_frames <= 1 || m_frames > pictureprotocol::MaximumAnimationFrames) {
                return;
            }
        } else if (std::memcmp(type, "fcTL", 4) == 0) {
            // Frame controls and fdAT chunks share this one counter, so a chunk lost, repeated or
            // moved between them shows as a mismatch.
            if (length != 26 || m_frames == 0 || bigEndianAt(bytes, data) != sequence++) {
                return;
            }
            if (current >= 0 && m_list.at(current).data.isEmpty()) {
                return; // a frame without data
            }
            if (m_list.size() >= m_frames) {
                return; // more frames than announced
            }
            const quint32 width = bigEndianAt(bytes, data + 4);
            const quint32 height = bigEndianAt(bytes, data + 8);
            const quint32 x = bigEndianAt(bytes, data + 12);
            const quint32 y = bigEndianAt(bytes, data + 16);
            // Widened before adding: an offset near the 32-bit limit plus a width would otherwise
            // wrap to a small number and seem to lie within the canvas.
            if (width == 0 || height == 0 || quint64(x) + width > quint64(m_canvas.width()) ||
                quint64(y) + height > quint64(m_canvas.height())) {
                return;
            }
            Frame frame;
            frame.area = QRect(int(x), int(y), int(width), int(height));
            const quint16 numerator = bigEndian16At(bytes, data + 20);
            const quint16 denominator = bigEndian16At(bytes, data + 22);
            // A denominator of 0 means hundredths of a second: 3/0 gives 30 ms. The division
            // rounds down, so 1/30 gives 33 ms.
            frame.delayMs = int(qint64(numerator) * 1000 / (denominator == 0 ? 100 : denominator));
            frame.dispose = quint8(bytes.at(int(data + 24)));
            frame.blend = quint8(bytes.at(int(data + 25)));
            if (frame.dispose > DisposePrevious || frame.blend > BlendOver) {
                return;
            }
            // The default image, as the first frame, fills the canvas.
            if (!seenImageData && frame.area != QRect(QPoint(0, 0), m_canvas)) {
                return;
            }
            m_list.append(frame);
            current = m_list.size() - 1;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // One run of IDAT: the default image, the first frame where a
            // control came before it. A PNG without an animation control
            // before it is a still one: the rest of it is not read here.
            if (m_frames == 0 || (seenImageData && previous != "IDAT")) {
                return;
            }
            seenImageData = true;
            // Without a control before it, the default image is no part of the animation, and its
            // data are passed over.
            if (current == 0) {
                m_list[0].data.append({int(data), int(length)});
                firstFrameInImageData = true;
            }
        } else if (std::memcmp(type, "fdAT", 4) == 0) {
            // The first frame takes its data from IDAT or from fdAT, never from both. The sequence
            // number is compared last, so the counter moves on only for a chunk that passed the
            // other tests.
            if (length < 4 || current < 0 || !seenImageData || (current == 0 && firstFrameInImageData) ||
                bigEndianAt(bytes, data) != sequence++) {
                return;
            }
            m_list[current].data.append({int(data + 4), int(length - 4)});
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            // The last frame's data are tested here because the check for an empty frame otherwise
            // runs when the next control arrives.
            m_whole = m_frames > 1 && m_list.size() == m_frames && !m_list.last().data.isEmpty();
            return;
        } else if (!seenImageData && isColourChunk(type)) {
            // Copied with its length, type and checksum, hence 8 bytes before the data and 12 more
            // than its length, so it can go into each rebuilt PNG as it stands.
            m_colourChunks += bytes.mid(int(data - 8), int(length + 12));
        }
    }
}

QImage ApngReader::decoded(const Frame &frame) const
{
    qint64 dataBytes = 0;
    for (const QPair<int, int> &span : frame.data) {
        dataBytes += span.second;
    }
    // The rebuilt PNG must fit a 32-bit signed size; the 1024 leaves room for the signature and
    // the chunks added around the data.
    if (dataBytes > 0x7fffffffLL - 1024 - m_colourChunks.size()) {
        return QImage();
    }
    QByteArray png;
    // 25 is the IHDR chunk, 13 bytes of contents and 12 around them; each 12 after it frames the
    // IDAT and the empty IEND.
    png.reserve(int(signatureBytes + 25 + m_colourChunks.size() + 12 + dataBytes + 12));
    png.append(signature, signatureBytes);
    png += chunk("IHDR", bigEndian(quint32(frame.area.width())) + bigEndian(quint32(frame.area.height())) + m_header);
    png += m_colourChunks;
    QByteArray data;
    data.reserve(int(dataBytes));
    for (const QPair<int, int> &span : frame.data) {
        data.append(m_bytes.constData() + span.first, span.second);
    }
    png += chunk("IDAT", data);
    // Dropped before decoding, so that the joined data are not held twice while the image is
    // built.
    data.clear();
    png += chunk("IEND", QByteArray());
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.size() != frame.area.size()) {
        return QImage();
    }
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

bool ApngReader::readFrame(QImage *frame, int *delayMs)
{
    // Covers both the end of the animation and a list emptied because its chunks did not hold up.
    if (m_next >= m_list.size()) {
        return false;
    }
    const Frame &next = m_list.at(m_next);
    if (m_next == 0) {
        m_composed = QImage(m_canvas, QImage::Format_ARGB32_Premultiplied);
        if (m_composed.isNull()) {
            return false;
        }
        m_composed.fill(Qt::transparent);
    } else {
        // Disposal waits until the next frame is asked for, since the caller must first get the
        // canvas with the earlier frame still on it.
        const Frame &before = m_list.at(m_next - 1);
        // The first frame has nothing before it to go back to: it clears.
        if (before.dispose == DisposeBackground || (before.dispose == DisposePrevious && m_next == 1)) {
            QPainter painter(&m_composed);
            // Source mode overwrites the pixels; painting transparent over them in the default
            // mode would change nothing.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(before.area, Qt::transparent);
        } else if (before.dispose == DisposePrevious) {
            m_composed = m_saved;
        }
    }
    const QImage image = decoded(next);
    if (image.isNull()) {
        return false;
    }
    // Has to be taken after the earlier frame's disposal and before this frame is drawn. The first
    // frame needs no copy, as its area is cleared instead.
    if (next.dispose == DisposePrevious && m_next > 0) {
        m_saved = m_composed.copy();
    }
    {
        // The inner block ends the painter before the canvas is handed out.
        QPainter painter(&m_composed);
        painter.setCompositionMode(next.blend == BlendSource ? QPainter::CompositionMode_Source
                                                             : QPainter::CompositionMode_SourceOver);
        painter.drawImage(next.area.topLeft(), image);
    }
    *frame = m_composed;
    *delayMs = next.delayMs;
    // Advances after success alone; a frame that failed leaves the caller's frame and delay
    // untouched.
    ++m_next;
    return true;
}
