/*
 * Scales an image so that its marked parts stretch and the rest keeps its size. The constructor
 * reads the marker lines into stretch ranges per axis; setImageSize turns the ranges into column
 * and row segments through layOut and paints each cell of that grid into a cached image, which
 * draw then copies. A size must therefore be set before draw has anything to show.
 */
#include "preview/ninepatch.h"

#include <QPainter>

namespace {

// Alpha must be 255 and the colour pure black, so a half-transparent or dark grey border pixel
// does not mark anything.
bool isMarker(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 0;
}

} // namespace

NinePatch::NinePatch(QImage *image)
    : m_image(image)
{
    // Three pixels is the least that leaves one inner pixel between the two border lines.
    if (!m_image || m_image->width() < 3 || m_image->height() < 3) {
        throw new ExceptionNot9Patch();
    }
    const int innerWidth = m_image->width() - 2;
    const int innerHeight = m_image->height() - 2;
    m_stretchX = markedRanges(innerWidth, [this](int i) { return isMarker(m_image->pixel(i + 1, 0)); });
    m_stretchY = markedRanges(innerHeight, [this](int i) { return isMarker(m_image->pixel(0, i + 1)); });
    if (m_stretchX.isEmpty() && m_stretchY.isEmpty()) {
        throw new ExceptionNot9Patch();
    }
    // One marked axis is enough to be accepted; the unmarked one becomes a single range over its
    // full inner length, so layOut gets at least one range.
    if (m_stretchX.isEmpty()) {
        m_stretchX.append({0, innerWidth});
    }
    if (m_stretchY.isEmpty()) {
        m_stretchY.append({0, innerHeight});
    }
}

template<typename Marker> QVector<NinePatch::Range> NinePatch::markedRanges(int length, Marker marker)
{
    QVector<Range> ranges;
    int start = -1;
    // Runs one step past the end, where marked is false, so that a range touching the last pixel
    // is closed too.
    for (int i = 0; i <= length; ++i) {
        const bool marked = i < length && marker(i);
        if (marked && start < 0) {
            start = i;
        } else if (!marked && start >= 0) {
            ranges.append({start, i - start});
            start = -1;
        }
    }
    return ranges;
}

int NinePatch::totalLength(const QVector<Range> &ranges)
{
    int total = 0;
    for (const Range &range : ranges) {
        total += range.length;
    }
    return total;
}

// Cuts one axis into fixed and stretched segments. With source 10, ranges {2,2} and {6,2} and
// target 17, the fixed parts take 6 and the stretch gets 11: the first range ends at 11*2/4 = 5,
// the last takes the remaining 6, and the targets add up to 17.
QVector<NinePatch::Segment> NinePatch::layOut(int sourceLength, const QVector<Range> &stretches, int targetLength)
{
    const int stretchSource = totalLength(stretches);
    const int stretchTarget = targetLength - (sourceLength - stretchSource);
    QVector<Segment> segments;
    int source = 0;
    int target = 0;
    int stretchedSoFar = 0;
    int stretchSourceSoFar = 0;
    for (int i = 0; i < stretches.size(); ++i) {
        const Range &range = stretches.at(i);
        if (range.start > source) {
            const int fixed = range.start - source;
            segments.append({source, fixed, target, fixed});
            source += fixed;
            target += fixed;
        }
        // Cumulative rounding, so the stretched parts add up exactly.
        stretchSourceSoFar += range.length;
        const int end = i + 1 == stretches.size()
                            ? stretchTarget
                            : int(qint64(stretchTarget) * stretchSourceSoFar / qMax(1, stretchSource));
        const int length = end - stretchedSoFar;
        stretchedSoFar = end;
        segments.append({source, range.length, target, length});
        source += range.length;
        target += length;
    }
    if (source < sourceLength) {
        segments.append({source, sourceLength - source, target, sourceLength - source});
    }
    return segments;
}

void NinePatch::setImageSize(int width, int height)
{
    if (width == m_width && height == m_height) {
        return;
    }
    const int innerWidth = m_image->width() - 2;
    const int innerHeight = m_image->height() - 2;
    // The checks come before any member changes, so a throw leaves the last rendered image and its
    // size in place.
    const bool widthTooSmall = width < innerWidth - totalLength(m_stretchX);
    const bool heightTooSmall = height < innerHeight - totalLength(m_stretchY);
    if (widthTooSmall && heightTooSmall) {
        throw new ExceptionIncorrectWidthAndHeight();
    }
    if (widthTooSmall) {
        throw new ExceptionIncorrectWidth();
    }
    if (heightTooSmall) {
        throw new ExceptionIncorrectHeight();
    }

    QImage rendered(qMax(width, 0), qMax(height, 0), QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    if (!rendered.isNull()) {
        const QVector<Segment> columns = layOut(innerWidth, m_stretchX, width);
        const QVector<Segment> rows = layOut(innerHeight, m_stretchY, height);
        QPainter painter(&rendered);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Segment &row : rows) {
            for (const Segment &column : columns) {
                // At exactly the fixed size the stretch segments have length 0 and there is
                // nothing to paint for them.
                if (row.targetLength <= 0 || column.targetLength <= 0) {
                    continue;
                }
                // The +1 skips the marker border, because segments count from the first inner
                // pixel.
                painter.drawImage(QRect(column.target, row.target, column.targetLength, row.targetLength), *m_image,
                                  QRect(column.source + 1, row.source + 1, column.sourceLength, row.sourceLength));
            }
        }
    }
    m_rendered = rendered;
    m_width = width;
    m_height = height;
}

void NinePatch::draw(QPainter &painter, int x, int y) const
{
    painter.drawImage(x, y, m_rendered);
}
