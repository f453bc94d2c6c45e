#pragma once

#include <QRgb>
#include <QtGlobal>

#include <array>
#include <vector>

class QImage;

// A frame's own palette of at most Colours colours, chosen from its visible
// pixels by splitting their colours (counted in cells of 5 bits a channel)
// where that takes away the most squared error, each colour the mean of
// its part; and the nearest of them to any colour, found among the few a
// cell of the colour cube can be nearest to and kept while the palette
// stands. A frame that the last palette fits about as well as the frame it
// was made for keeps it. Costs a pass over (a grid of) the frame and work
// in its distinct colours.
//
// A frame whose visible pixels are all opaque and of at most Colours
// colours (any frame of a GIF whose frames share a table, a flat drawing)
// has those colours exactly, found exactly: nothing is lost and nothing
// diffused. The last such palette stays where it holds them all.
class FramePalette final
{
public:
    static constexpr int Colours = 255;

    FramePalette();

    // frame: ARGB32, premultiplied or not, or RGB32. A pixel of alpha 0
    // takes no part; the others count by their unpremultiplied colour.
    // The last palette stays where it fits the frame about as well as it
    // fitted its own.
    void build(const QImage &frame);

    // The palette's colours (unused ones black), as red, green, blue.
    const std::array<quint8, 3 * 256> &table() const { return m_table; }
    // The index of the colour nearest to red, green, blue (each 0-255).
    int nearest(int red, int green, int blue);

    // Whether the palette holds the last frame's colours exactly; each of
    // its opaque pixels is then at indexOf().
    bool isExact() const { return m_exact; }
    // The index of an opaque colour of the last frame (alpha ignored), only
    // while isExact().
    int indexOf(QRgb colour) const { return m_exactIndices[heldAt(colour | 0xff000000u)]; }

private:
    struct Tally;
    struct Part;

    // Where the frame is of few opaque colours: makes or keeps the exact
    // palette of them, and true.
    bool buildExact(const QImage &frame);
    static size_t slotOf(QRgb colour) { return size_t((colour * 2654435761u) >> 23); }
    // The exact palette's slot of the colour (alpha set), or the empty slot
    // where it is not held.
    size_t heldAt(QRgb colour) const
    {
        size_t at = slotOf(colour);
        while (m_exactKeys[at] != 0 && m_exactKeys[at] != colour) {
            at = (at + 1) % m_exactKeys.size();
        }
        return at;
    }
    // The nearest colours found for another palette go.
    void nextStamp();
    std::vector<Tally> tally(const QImage &frame);
    // The squared error of the cells' means against their nearest colours,
    // each by its count.
    double fit(const std::vector<Tally> &cells);
    // A new palette for the cells (whose order it changes).
    void split(std::vector<Tally> &cells);
    int search(int red, int green, int blue);
    const std::vector<quint8> &candidates(int cell);

    std::array<quint8, 3 * 256> m_table{};
    int m_count = 0;
    // The error a pixel of the frame the palette was made for (fit()); -1
    // for none.
    double m_fitted = -1;
    // By a colour of 6 bits a channel, its nearest index, valid where its
    // stamp is this palette's.
    std::vector<quint8> m_nearest;
    std::vector<quint16> m_nearestStamp;
    // By a cell of 3 bits a channel, the indices that can be nearest to a
    // colour inside it, made when first asked for.
    std::array<std::vector<quint8>, 512> m_candidates;
    std::array<quint16, 512> m_candidatesStamp{};
    quint16 m_stamp = 0;
    std::vector<quint32> m_histogram;
    // The exact palette's colours (alpha set; 0 for an empty slot) and
    // their indices, by slotOf().
    bool m_exact = false;
    std::array<QRgb, 512> m_exactKeys{};
    std::array<quint8, 512> m_exactIndices{};
};
