#include "widgets/pictures/program/framepalette.h"

#include <QImage>

#include <algorithm>
#include <utility>
#include <queue>

namespace {

constexpr int histogramBits = 5;
constexpr int histogramCells = 1 << (3 * histogramBits);
constexpr int nearestBits = 6;
constexpr int cellBits = 3;
constexpr qint64 SampledPixels = 512 * 512;
static_assert(SampledPixels * 255 <= 0xffffffffu, "a cell's sums fit in 32 bits");
// A palette is kept for a frame it fits within this factor of the frame
// it was made for, plus this much squared error a pixel.
constexpr double ReuseTolerance = 1.25;
constexpr double ReuseAllowance = 4;

} // namespace

// The colours of one histogram cell, and of a part of them.
struct FramePalette::Tally
{
    double count = 0;
    double sum[3] = {0, 0, 0};
    double squares[3] = {0, 0, 0};
    // The cell's level of each channel, in the histogram's bits.
    quint8 at[3] = {0, 0, 0};

    void add(const Tally &other)
    {
        count += other.count;
        for (int c = 0; c < 3; ++c) {
            sum[c] += other.sum[c];
            squares[c] += other.squares[c];
        }
    }
    void subtract(const Tally &other)
    {
        count -= other.count;
        for (int c = 0; c < 3; ++c) {
            sum[c] -= other.sum[c];
            squares[c] -= other.squares[c];
        }
    }
    // The squared error of the part against its mean.
    double error() const
    {
        if (count <= 0) {
            return 0;
        }
        double total = 0;
        for (int c = 0; c < 3; ++c) {
            total += squares[c] - sum[c] * sum[c] / count;
        }
        return total;
    }
    double spread(int c) const { return count > 0 ? squares[c] - sum[c] * sum[c] / count : 0; }
};

struct FramePalette::Part
{
    int begin = 0;
    int end = 0;
    Tally colours;
    double error = 0;

    bool operator<(const Part &other) const { return error < other.error; }
};

FramePalette::FramePalette()
    : m_nearest(size_t(1) << (3 * nearestBits))
    , m_nearestStamp(size_t(1) << (3 * nearestBits))
    , m_histogram(size_t(histogramCells) * 4)
{}

void FramePalette::build(const QImage &frame)
{
    if (buildExact(frame)) {
        return;
    }
    if (std::exchange(m_exact, false)) {
        // Its colours were not chosen for a frame's fit: the next frame
        // that fits within them is no reason to keep them.
        m_fitted = -1;
    }
    std::vector<Tally> cells = tally(frame);
    // A frame whose colours the palette serves about as well as it served
    // the frame it was made for keeps it (and the nearest colours found for
    // it): an animation's frames mostly share their colours.
    double pixels = 0;
    for (const Tally &cell : cells) {
        pixels += cell.count;
    }
    if (m_count > 0 && pixels > 0 && m_fitted >= 0 &&
        fit(cells) / pixels <= m_fitted * ReuseTolerance + ReuseAllowance) {
        return;
    }
    nextStamp();
    split(cells);
    m_fitted = pixels > 0 ? fit(cells) / pixels : -1;
}

bool FramePalette::buildExact(const QImage &frame)
{
    const bool opaque = frame.format() == QImage::Format_RGB32;
    std::array<QRgb, 512> keys{};
    std::array<quint8, 512> indices{};
    std::array<QRgb, Colours> colours{};
    int count = 0;
    // Most pixels repeat the one before.
    QRgb last = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0, width = frame.width(); x < width; ++x) {
            const QRgb pixel = pixels[x];
            const int alpha = opaque ? 255 : qAlpha(pixel);
            if (alpha == 0) {
                continue;
            }
            const QRgb colour = pixel | 0xff000000u;
            if (alpha != 255) {
                return false;
            }
            if (colour == last) {
                continue;
            }
            last = colour;
            size_t at = slotOf(colour);
            while (keys[at] != 0 && keys[at] != colour) {
                at = (at + 1) % keys.size();
            }
            if (keys[at] == 0) {
                if (count == Colours) {
                    return false;
                }
                keys[at] = colour;
                indices[at] = quint8(count);
                colours[size_t(count++)] = colour;
            }
        }
    }
    if (m_exact && std::all_of(colours.begin(), colours.begin() + count, [&](QRgb colour) {
            return m_exactKeys[heldAt(colour)] == colour;
        })) {
        return true;
    }
    m_exact = true;
    m_exactKeys = keys;
    m_exactIndices = indices;
    m_table.fill(0);
    m_count = count;
    for (int i = 0; i < count; ++i) {
        m_table[size_t(i) * 3] = quint8(qRed(colours[size_t(i)]));
        m_table[size_t(i) * 3 + 1] = quint8(qGreen(colours[size_t(i)]));
        m_table[size_t(i) * 3 + 2] = quint8(qBlue(colours[size_t(i)]));
    }
    nextStamp();
    m_fitted = -1;
    return true;
}

void FramePalette::nextStamp()
{
    if (++m_stamp == 0) {
        std::fill(m_nearestStamp.begin(), m_nearestStamp.end(), quint16(0));
        m_candidatesStamp.fill(0);
        m_stamp = 1;
    }
}

std::vector<FramePalette::Tally> FramePalette::tally(const QImage &frame)
{
    // Count and three sums a cell, of 32 bits (a frame's grid counts at
    // most SampledPixels pixels); only the cells the frame used are read
    // and cleared again. A cell stands for its pixels at their mean.
    std::vector<Tally> cells;
    std::vector<int> used;
    quint32 *const sums = m_histogram.data();
    const bool premultiplied = frame.format() == QImage::Format_ARGB32_Premultiplied;
    const bool opaque = frame.format() == QImage::Format_RGB32;
    // A large frame's colours are counted on a grid of about SampledPixels
    // of its pixels: as many as tell its colours apart, at a fraction of
    // the pass.
    const qint64 pixelCount = qint64(frame.width()) * frame.height();
    int step = 1;
    while (pixelCount / (qint64(step) * step) > SampledPixels) {
        ++step;
    }
    for (int y = 0; y < frame.height(); y += step) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(frame.constScanLine(y));
        for (int x = 0; x < frame.width(); x += step) {
            QRgb pixel = pixels[x];
            const int alpha = opaque ? 255 : qAlpha(pixel);
            if (alpha == 0) {
                continue;
            }
            if (premultiplied && alpha != 255) {
                pixel = qUnpremultiply(pixel);
            }
            const quint32 r = quint32(qRed(pixel));
            const quint32 g = quint32(qGreen(pixel));
            const quint32 b = quint32(qBlue(pixel));
            const quint32 cell = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            quint32 *at = sums + size_t(cell) * 4;
            if (at[0]++ == 0) {
                used.push_back(int(cell));
            }
            at[1] += r;
            at[2] += g;
            at[3] += b;
        }
    }
    cells.reserve(used.size());
    for (const int cell : used) {
        quint32 *at = sums + size_t(cell) * 4;
        Tally colours;
        colours.count = double(at[0]);
        for (int c = 0; c < 3; ++c) {
            colours.sum[c] = double(at[1 + c]);
            colours.squares[c] = colours.sum[c] * colours.sum[c] / colours.count;
        }
        colours.at[0] = quint8(cell >> 10);
        colours.at[1] = quint8((cell >> 5) & 31);
        colours.at[2] = quint8(cell & 31);
        cells.push_back(colours);
        std::fill(at, at + 4, quint32(0));
    }
    return cells;
}

double FramePalette::fit(const std::vector<Tally> &cells)
{
    double error = 0;
    for (const Tally &cell : cells) {
        const int mean[3] = {int(cell.sum[0] / cell.count), int(cell.sum[1] / cell.count),
                             int(cell.sum[2] / cell.count)};
        const quint8 *colour = m_table.data() + size_t(nearest(mean[0], mean[1], mean[2])) * 3;
        double distance = 0;
        for (int c = 0; c < 3; ++c) {
            distance += double(mean[c] - colour[c]) * (mean[c] - colour[c]);
        }
        error += cell.count * distance;
    }
    return error;
}

void FramePalette::split(std::vector<Tally> &cells)
{
    // The part whose split takes away the most error is split first, where
    // that error is least: along its widest channel, between two of the
    // histogram's levels of it, at the point that leaves the least error on
    // both sides.
    std::priority_queue<Part> parts;
    std::vector<Part> done;
    if (!cells.empty()) {
        Part all;
        all.end = int(cells.size());
        for (const Tally &cell : cells) {
            all.colours.add(cell);
        }
        all.error = all.end > 1 ? all.colours.error() : -1;
        parts.push(all);
    }
    std::array<Tally, 32> levels;
    while (!parts.empty() && int(parts.size() + done.size()) < Colours) {
        Part part = parts.top();
        parts.pop();
        if (part.error <= 0) {
            done.push_back(part);
            continue;
        }
        // Distinct cells differ in some channel's level.
        int low[3] = {31, 31, 31};
        int high[3] = {0, 0, 0};
        for (int i = part.begin; i < part.end; ++i) {
            for (int c = 0; c < 3; ++c) {
                low[c] = qMin(low[c], int(cells[size_t(i)].at[c]));
                high[c] = qMax(high[c], int(cells[size_t(i)].at[c]));
            }
        }
        int channel = -1;
        for (int c = 0; c < 3; ++c) {
            if (high[c] > low[c] && (channel < 0 || part.colours.spread(c) > part.colours.spread(channel))) {
                channel = c;
            }
        }
        levels.fill(Tally());
        for (int i = part.begin; i < part.end; ++i) {
            levels[cells[size_t(i)].at[channel]].add(cells[size_t(i)]);
        }
        Tally left;
        Tally leftAtSplit;
        int splitLevel = low[channel] + 1;
        double least = -1;
        for (int level = low[channel]; level < high[channel]; ++level) {
            left.add(levels[size_t(level)]);
            if (levels[size_t(level)].count == 0) {
                continue;
            }
            Tally right = part.colours;
            right.subtract(left);
            const double error = left.error() + right.error();
            if (least < 0 || error < least) {
                least = error;
                splitLevel = level + 1;
                leftAtSplit = left;
            }
        }
        const auto middle = std::partition(cells.begin() + part.begin, cells.begin() + part.end,
                                           [&](const Tally &cell) { return cell.at[channel] < splitLevel; });
        Part first;
        first.begin = part.begin;
        first.end = int(middle - cells.begin());
        first.colours = leftAtSplit;
        Part second;
        second.begin = first.end;
        second.end = part.end;
        second.colours = part.colours;
        second.colours.subtract(leftAtSplit);
        for (Part *half : {&first, &second}) {
            half->error = half->end - half->begin > 1 ? qMax(half->colours.error(), 0.0) : -1;
            parts.push(*half);
        }
    }
    while (!parts.empty()) {
        done.push_back(parts.top());
        parts.pop();
    }
    m_table.fill(0);
    m_count = int(done.size());
    for (size_t i = 0; i < done.size(); ++i) {
        const Tally &colours = done[i].colours;
        for (int c = 0; c < 3; ++c) {
            m_table[i * 3 + size_t(c)] = quint8(qBound(0.0, colours.sum[c] / colours.count + 0.5, 255.0));
        }
    }
}

const std::vector<quint8> &FramePalette::candidates(int cell)
{
    std::vector<quint8> &list = m_candidates[size_t(cell)];
    if (m_candidatesStamp[size_t(cell)] == m_stamp) {
        return list;
    }
    m_candidatesStamp[size_t(cell)] = m_stamp;
    list.clear();
    // A colour can be nearest to some point of the cell only where its
    // nearest distance to the cell is within the least of every colour's
    // farthest distance to it.
    constexpr int span = 1 << (8 - cellBits);
    const int low[3] = {(cell >> (2 * cellBits)) * span, ((cell >> cellBits) & ((1 << cellBits) - 1)) * span,
                        (cell & ((1 << cellBits) - 1)) * span};
    std::array<int, 256> nearestDistance{};
    int bound = -1;
    for (int i = 0; i < m_count; ++i) {
        int least = 0;
        int most = 0;
        for (int c = 0; c < 3; ++c) {
            const int value = m_table[size_t(i * 3 + c)];
            const int high = low[c] + span - 1;
            const int below = value < low[c] ? low[c] - value : value > high ? value - high : 0;
            const int far = qMax(qAbs(value - low[c]), qAbs(value - high));
            least += below * below;
            most += far * far;
        }
        nearestDistance[size_t(i)] = least;
        if (bound < 0 || most < bound) {
            bound = most;
        }
    }
    for (int i = 0; i < m_count; ++i) {
        if (nearestDistance[size_t(i)] <= bound) {
            list.push_back(quint8(i));
        }
    }
    return list;
}

int FramePalette::search(int red, int green, int blue)
{
    const int cell =
        (red >> (8 - cellBits)) << (2 * cellBits) | (green >> (8 - cellBits)) << cellBits | blue >> (8 - cellBits);
    int best = 0;
    int bestDistance = -1;
    for (const quint8 index : candidates(cell)) {
        const int dr = red - m_table[size_t(index) * 3];
        const int dg = green - m_table[size_t(index) * 3 + 1];
        const int db = blue - m_table[size_t(index) * 3 + 2];
        const int distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = index;
        }
    }
    return best;
}

int FramePalette::nearest(int red, int green, int blue)
{
    constexpr int shift = 8 - nearestBits;
    const size_t key = size_t((red >> shift) << (2 * nearestBits) | (green >> shift) << nearestBits | blue >> shift);
    if (m_nearestStamp[key] != m_stamp) {
        // Looked up at the middle of its cell, so that the answer does not
        // hang on which colour of the cell came first.
        constexpr int middle = 1 << (shift - 1);
        m_nearest[key] = quint8(search((red >> shift << shift) + middle, (green >> shift << shift) + middle,
                                       (blue >> shift << shift) + middle));
        m_nearestStamp[key] = m_stamp;
    }
    return m_nearest[key];
}
