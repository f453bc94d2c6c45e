/*
 * Accepts a GIF only in one fixed layout and names the first departure from it. isOurGif moves a
 * Reader from the header to the trailer and hands each frame's compressed data, one sub-block
 * after another, to a LzwWalk made for that frame, which adds up lengths instead of making pixels.
 * The Reader's plain reads test no bounds, so a has() must cover them first. Size and frame
 * budgets are tested before a frame's codes are walked, so an oversized picture is refused early.
 */
#include "widgets/pictures/pictureanimationcheck.h"

#include "widgets/pictures/pictureprotocol.h"

#include <QtEndian>

#include <array>
#include <cstring>

namespace pictureanimationcheck {

namespace {

constexpr int tableBytes = 3 * 256;
// No global table, a colour resolution of 8 bits.
constexpr quint8 screenFlags = 0x77;
// Disposal to the background (2), the transparent flag.
constexpr quint8 controlFlags = (2 << 2) | 1;
constexpr quint8 transparentIndex = 255;
// A table of 256 colours of its own, no interlacing.
constexpr quint8 descriptorFlags = 0x87;
// With 8-bit codes, 0 to 255 stand for single pixels, 256 clears the table, 257 ends the data, and
// the first codes are 9 bits wide.
constexpr int codeSize = 8;

// Holds the array by reference, so the array must outlive it. Only expect() tests the bounds
// itself, and it moves on only where the text matches; before byte(), number(), skip() or a read
// at here(), the caller must have asked has() for the whole length.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    {}

    bool has(qint64 count) const { return m_at + count <= m_bytes.size(); }
    bool atEnd() const { return m_at >= m_bytes.size(); }
    quint8 byte() { return quint8(m_bytes.at(int(m_at++))); }
    quint16 number()
    {
        const quint16 value = qFromLittleEndian<quint16>(m_bytes.constData() + m_at);
        m_at += 2;
        return value;
    }
    bool expect(const char *text, int length)
    {
        if (!has(length) || std::memcmp(m_bytes.constData() + m_at, text, size_t(length)) != 0) {
            return false;
        }
        m_at += length;
        return true;
    }
    void skip(qint64 count) { m_at += count; }
    const char *here() const { return m_bytes.constData() + m_at; }

private:
    const QByteArray &m_bytes;
    qint64 m_at = 0;
};

// Walks a frame's LZW codes as a decoder does, counting the pixels each
// gives rather than making them. Fed the data sub-block by sub-block.
class LzwWalk
{
public:
    explicit LzwWalk(qint64 pixels)
        : m_expected(pixels)
    {}

    // false: a code no decoder can take, more pixels than the descriptor's,
    // or bytes past the end code. The walk's state is held in locals while
    // it runs: this is the check's one loop over every code.
    bool feed(const quint8 *bytes, int count)
    {
        // A code may straddle two sub-blocks, so the bits left over, the table's size and the
        // previous code carry from one call to the next.
        quint64 bits = m_bits;
        int held = m_held;
        int width = m_width;
        int next = m_next;
        int previous = m_previous;
        qint64 pixels = m_pixels;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            if (m_ended) {
                // Only the rest of the end code's own byte may follow it.
                ok = false;
                break;
            }
            // Codes are packed lowest bit first. At most 11 bits are left from before, so with a
            // new byte no more than 19 are held.
            bits |= quint64(bytes[i]) << held;
            held += 8;
            while (held >= width) {
                const int code = int(bits & ((1u << width) - 1));
                bits >>= width;
                held -= width;
                // Clear and end are rare: their branch is well predicted.
                // The rest is written so that the compiler selects rather
                // than branches on codes that, in a picture of noise, come
                // at random.
                if (code == clear || code == end) {
                    if (code == end) {
                        m_ended = true;
                        break;
                    }
                    // A clear empties the table: the next new entry is 258 again, codes are 9 bits
                    // wide, and with no previous code the following one must be a literal.
                    width = codeSize + 1;
                    next = end + 1;
                    previous = -1;
                    continue;
                }
                const bool literal = code < clear;
                const bool known = code < next;
                // A code equal to next names the entry this very step is about to make: the
                // previous string plus its own first pixel, so one longer. After a clear and one
                // literal, code 258 gives 2 pixels, 3 in all. Once the table is full no such entry
                // can come.
                if (previous < 0 ? !literal : !(known || (code == next && next < tableSize))) {
                    ok = false;
                    break;
                }
                // With no previous code, -1 is masked to 4095, an index inside the array; the
                // value read is not used then, as the code is a literal and no entry is made.
                const int grown = m_length[size_t(previous & (tableSize - 1))] + 1;
                const int length = literal ? 1 : known ? m_length[size_t(code)] : grown;
                if (previous >= 0 && next < tableSize) {
                    m_length[size_t(next)] = quint16(grown);
                    ++next;
                    // Entry 511 brings next to 512, so the following code is 10 bits wide. At 4096
                    // the width stays at 12 and the table takes no more entries until a clear.
                    width += (next == (1 << width) && width < 12) ? 1 : 0;
                }
                pixels += length;
                if (pixels > m_expected) {
                    ok = false;
                    break;
                }
                previous = code;
            }
        }
        m_bits = bits;
        m_held = held;
        m_width = width;
        m_next = next;
        m_previous = previous;
        m_pixels = pixels;
        return ok;
    }
    bool whole() const { return m_ended && m_pixels == m_expected; }

private:
    static constexpr int clear = 1 << codeSize;
    static constexpr int end = clear + 1;
    static constexpr int tableSize = 4096;

    const qint64 m_expected;
    qint64 m_pixels = 0;
    // Entries from next on may be left from before a clear; they are written anew before a code
    // can name them. The longest string is 3839 pixels, which fits 16 bits.
    std::array<quint16, tableSize> m_length = makeLiteralLengths();
    // Starts as after a clear, so a frame's data passes with or without a leading clear code.
    int m_width = codeSize + 1;
    int m_next = end + 1;
    int m_previous = -1;
    quint64 m_bits = 0;
    int m_held = 0;
    bool m_ended = false;

    static std::array<quint16, tableSize> makeLiteralLengths()
    {
        std::array<quint16, tableSize> lengths{};
        for (int code = 0; code < clear; ++code) {
            lengths[size_t(code)] = 1;
        }
        return lengths;
    }
};

bool fail(QString *why, const QString &reason)
{
    if (why) {
        *why = reason;
    }
    return false;
}

} // namespace

bool isOurGif(const QByteArray &gif, const QSize &size, QString *why)
{
    if (gif.size() > pictureprotocol::MaximumAnimationBytes) {
        return fail(why, QStringLiteral("more bytes than the budget"));
    }
    Reader reader(gif);
    if (!reader.expect("GIF89a", 6)) {
        return fail(why, QStringLiteral("not a GIF89a"));
    }
    if (!reader.has(7)) {
        return fail(why, QStringLiteral("cut inside its screen"));
    }
    const int width = reader.number();
    const int height = reader.number();
    if (QSize(width, height) != size || size.isEmpty()) {
        return fail(why, QStringLiteral("a screen of %1 x %2").arg(width).arg(height));
    }
    // Widened first: two 16-bit sides can multiply to more than an int holds.
    if (qint64(width) * height > pictureprotocol::MaximumAnimationFramePixels) {
        return fail(why, QStringLiteral("a screen larger than the writer's frames"));
    }
    if (reader.byte() != screenFlags || reader.byte() != 0 || reader.byte() != 0) {
        return fail(why, QStringLiteral("a screen not of ours"));
    }
    // Sixteen bytes to match, two of loop count, which may be anything, and a closing zero: 19.
    // Where the text does not match nothing is consumed, and a second such extension fails the
    // frame's test below.
    if (reader.has(19) && reader.expect("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16)) {
        reader.skip(2);
        if (reader.byte() != 0) {
            return fail(why, QStringLiteral("a loop extension not of ours"));
        }
    }
    const qint64 screenPixels = qint64(width) * height;
    qint64 frames = 0;
    for (;;) {
        if (!reader.has(1)) {
            return fail(why, QStringLiteral("no trailer"));
        }
        // Tried before the frame's length test, which a lone trailer byte could not pass.
        if (reader.expect(";", 1)) {
            break;
        }
        // This one test covers the reads up to the code size: 8 bytes of control extension, 10 of
        // descriptor, 768 of table and 1, together 787.
        if (!reader.has(8 + 10 + tableBytes + 1) || !reader.expect("\x21\xf9\x04", 3)) {
            return fail(why, QStringLiteral("frame %1 without our control extension").arg(frames + 1));
        }
        const quint8 flags = reader.byte();
        reader.skip(2); // the delay
        if (flags != controlFlags || reader.byte() != transparentIndex || reader.byte() != 0) {
            return fail(why, QStringLiteral("frame %1's control extension not of ours").arg(frames + 1));
        }
        if (reader.byte() != ',') {
            return fail(why, QStringLiteral("frame %1 without its descriptor").arg(frames + 1));
        }
        // The writer puts every frame over the whole screen: what the
        // engine composes is the screen once a frame, whatever its frames
        // would say of their own pixels.
        const int x = reader.number();
        const int y = reader.number();
        const int frameWidth = reader.number();
        const int frameHeight = reader.number();
        if (x != 0 || y != 0 || frameWidth != width || frameHeight != height) {
            return fail(why, QStringLiteral("frame %1 not over the whole screen").arg(frames + 1));
        }
        if (reader.byte() != descriptorFlags) {
            return fail(why, QStringLiteral("frame %1's descriptor not of ours").arg(frames + 1));
        }
        reader.skip(tableBytes);
        if (reader.byte() != codeSize) {
            return fail(why, QStringLiteral("frame %1's code size not of ours").arg(frames + 1));
        }
        // Counted before its data is walked, so that a frame over the budget costs no decoding;
        // from here messages name it by frames, not frames + 1.
        ++frames;
        if (frames > pictureprotocol::MaximumAnimationFrames ||
            frames * screenPixels > pictureprotocol::MaximumAnimationAnsweredPixels) {
            return fail(why, QStringLiteral("more frames or pixels than the budget"));
        }
        LzwWalk walk(screenPixels);
        for (;;) {
            if (!reader.has(1)) {
                return fail(why, QStringLiteral("frame %1's data cut short").arg(frames));
            }
            const int length = reader.byte();
            if (length == 0) {
                break;
            }
            if (!reader.has(length)) {
                return fail(why, QStringLiteral("frame %1's data cut short").arg(frames));
            }
            if (!walk.feed(reinterpret_cast<const quint8 *>(reader.here()), length)) {
                return fail(why, QStringLiteral("frame %1's codes do not decode to its pixels").arg(frames));
            }
            reader.skip(length);
        }
        // The closing empty sub-block may come before the end code or before the last pixel, which
        // feed() alone does not notice.
        if (!walk.whole()) {
            return fail(why, QStringLiteral("frame %1's codes do not decode to its pixels").arg(frames));
        }
    }
    if (frames == 0) {
        return fail(why, QStringLiteral("no frame"));
    }
    if (!reader.atEnd()) {
        return fail(why, QStringLiteral("bytes after the trailer"));
    }
    return true;
}

} // namespace pictureanimationcheck
