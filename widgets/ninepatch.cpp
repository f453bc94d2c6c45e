#include "widgets/ninepatch.h"

#include <QBitmap>
#include <QDebug>
#include <QPainter>

#include <cmath>

ExceptionIncorrectWidth::ExceptionIncorrectWidth(int innerWidth, int /*innerHeight*/)
    : NinePatchException("Input incorrect width. Mimimum width = " + std::to_string(innerWidth))
{}

ExceptionIncorrectHeight::ExceptionIncorrectHeight(int /*innerWidth*/, int innerHeight)
    : NinePatchException("Input incorrect heigh. Minimum height = " + std::to_string(innerHeight))
{}

ExceptionIncorrectWidthAndHeight::ExceptionIncorrectWidthAndHeight(int innerWidth, int innerHeight)
    : NinePatchException("Input incorrect width width and height. Minimum width = " + std::to_string(innerWidth) +
                         ". Minimum height = " + std::to_string(innerHeight))
{}

namespace {

bool isMarker(QRgb pixel)
{
    return qAlpha(pixel) >= 128 && qRed(pixel) < 128 && qGreen(pixel) < 128 && qBlue(pixel) < 128;
}

// Runs of markers along one border line of `length` pixels, in inner
// coordinates. Pixel 0 is a corner and never opens a run.
template<typename Marker> QVector<NinePatch::Range> markedRuns(int length, Marker marker)
{
    QVector<NinePatch::Range> ranges;
    int first = 0;
    for (int i = 0; i < length; ++i) {
        if (!marker(i)) {
            continue;
        }
        if (first == 0 && i > 0) {
            first = i;
        }
        const bool nextMarked = i + 1 < length && marker(i + 1);
        if (!nextMarked && first > 0) {
            ranges.append({first - 1, i - first + 1});
            first = 0;
        }
    }
    return ranges;
}

// First and last marker along one border line, pixel 0 excluded; 0 and 0
// when there is none.
template<typename Marker> std::pair<int, int> markedSpan(int length, Marker marker)
{
    int first = 0;
    int last = 0;
    for (int i = 1; i < length; ++i) {
        if (marker(i)) {
            if (first == 0) {
                first = i;
            }
            last = i;
        }
    }
    return {first, last};
}

int totalLength(const QVector<NinePatch::Range> &ranges)
{
    int total = 0;
    for (const NinePatch::Range &range : ranges) {
        total += range.length;
    }
    return total;
}

// A stretched length, rounded up and kept within one pixel of the exact
// running total by the error carried from range to range.
int scaledLength(int length, double factor, double &error)
{
    const double exact = length * factor;
    int scaled = int(std::ceil(exact + 0.5));
    error += scaled - exact;
    if (error >= 1) {
        --scaled;
        error -= 1;
    } else if (error <= -1) {
        ++scaled;
        error += 1;
    }
    return scaled;
}

} // namespace

NinePatch::NinePatch(QImage *image)
    : m_image(image)
{
    if (!m_image || m_image->isNull()) {
        throw new ExceptionNot9Patch();
    }
    const QImage &source = *m_image;
    const int width = source.width();
    const int height = source.height();
    m_horizontalRanges = markedRuns(width, [&](int x) { return isMarker(source.pixel(x, 0)); });
    m_verticalRanges = markedRuns(height, [&](int y) { return isMarker(source.pixel(0, y)); });
    const auto [left, right] = markedSpan(width, [&](int x) { return isMarker(source.pixel(x, height - 1)); });
    const auto [top, bottom] = markedSpan(height, [&](int y) { return isMarker(source.pixel(width - 1, y)); });
    m_contentRect = QRect(left - 1, top - 1, right - left + 1, bottom - top + 1);
    if (m_horizontalRanges.isEmpty() || m_verticalRanges.isEmpty()) {
        throw new ExceptionNot9Patch();
    }
}

int NinePatch::fixedWidth() const
{
    return innerWidth() - totalLength(m_horizontalRanges);
}

int NinePatch::fixedHeight() const
{
    return innerHeight() - totalLength(m_verticalRanges);
}

QRect NinePatch::contentRect(int width, int height) const
{
    return QRect(m_contentRect.x(), m_contentRect.y(), m_contentRect.width() + width - m_image->width() + 2,
                 m_contentRect.height() + height - m_image->height() + 2);
}

void NinePatch::setImageSize(int width, int height)
{
    const bool widthTooSmall = width < fixedWidth();
    const bool heightTooSmall = height < fixedHeight();
    if (widthTooSmall && heightTooSmall) {
        throw new ExceptionIncorrectWidthAndHeight(innerWidth(), innerHeight());
    }
    if (widthTooSmall) {
        throw new ExceptionIncorrectWidth(innerWidth(), innerHeight());
    }
    if (heightTooSmall) {
        throw new ExceptionIncorrectHeight(innerWidth(), innerHeight());
    }
    if (width == m_lastWidth && height == m_lastHeight) {
        return;
    }
    m_lastWidth = width;
    m_lastHeight = height;
    m_drawsAtSize = 0;
    m_rendered = QImage();
}

void NinePatch::render()
{
    // The old rendering goes before the new one is made: two live images of a
    // window's size would take fresh pages from the system at every size.
    m_rendered = QImage();
    m_rendered = QImage(m_lastWidth, m_lastHeight, QImage::Format_ARGB32_Premultiplied);
    if (m_rendered.isNull()) {
        return;
    }
    m_rendered.fill(Qt::transparent);
    QPainter painter(&m_rendered);
    // Pieces never overlap, so each is copied as it is.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    paintPieces(painter, QPoint(0, 0));
}

template<typename Visit> void NinePatch::forEachPiece(Visit visit) const
{
    const int width = m_lastWidth;
    const int height = m_lastHeight;
    // One piece of the inner image (source in inner coordinates) at its place
    // in the rendering: the source position moved by (dx, dy), at the target
    // size. Empty pieces are left out.
    const auto piece = [&visit](const QRect &source, int targetWidth, int targetHeight, int dx, int dy) {
        if (targetWidth <= 0 || targetHeight <= 0 || source.width() <= 0 || source.height() <= 0) {
            return;
        }
        visit(source, QRect(source.x() + dx, source.y() + dy, targetWidth, targetHeight));
    };
    const auto fixed = [&piece](const QRect &source, int dx, int dy) {
        piece(source, source.width(), source.height(), dx, dy);
    };

    const double sx = double(width - fixedWidth()) / totalLength(m_horizontalRanges);
    const double sy = double(height - fixedHeight()) / totalLength(m_verticalRanges);
    double ex = 0;
    double ey = 0;
    int srcX = 0;
    int srcY = 0;
    int dx = 0;
    int dy = 0;

    for (const Range &h : qAsConst(m_horizontalRanges)) {
        srcY = 0;
        dy = 0;
        ey = 0;
        int colW = 0;
        for (const Range &v : qAsConst(m_verticalRanges)) {
            fixed(QRect(srcX, srcY, h.start - srcX, v.start - srcY), dx, dy);
            const int rowH = scaledLength(v.length, sy, ey);
            piece(QRect(srcX, v.start, h.start - srcX, v.length), h.start - srcX, rowH, dx, dy);
            colW = scaledLength(h.length, sx, ex);
            piece(QRect(h.start, srcY, h.length, v.start - srcY), colW, v.start - srcY, dx, dy);
            piece(QRect(h.start, v.start, h.length, v.length), colW, rowH, dx, dy);
            srcY = v.start + v.length;
            dy += rowH - v.length;
        }
        srcX = h.start + h.length;
        dx += colW - h.length;
    }

    // Right edge: the fixed columns after the last stretch range.
    ex = 0;
    ey = 0;
    const int fixedRight = innerWidth() - srcX;
    srcY = 0;
    dy = 0;
    for (const Range &v : qAsConst(m_verticalRanges)) {
        fixed(QRect(srcX, srcY, fixedRight, v.start - srcY), dx, dy);
        const int rowH = scaledLength(v.length, sy, ey);
        piece(QRect(srcX, v.start, fixedRight, v.length), fixedRight, rowH, dx, dy);
        srcY = v.start + v.length;
        dy += rowH - v.length;
    }

    // Bottom edge: the fixed rows after the last stretch range.
    const int fixedBottom = innerHeight() - srcY;
    srcX = 0;
    dx = 0;
    for (const Range &h : qAsConst(m_horizontalRanges)) {
        fixed(QRect(srcX, srcY, h.start - srcX, fixedBottom), dx, dy);
        const int colW = scaledLength(h.length, sx, ex);
        piece(QRect(h.start, srcY, h.length, fixedBottom), colW, fixedBottom, dx, dy);
        srcX = h.start + h.length;
        dx += colW - h.length;
    }

    srcX = innerWidth() - fixedRight;
    fixed(QRect(srcX, srcY, fixedRight, fixedBottom), dx, dy);
}

void NinePatch::paintPieces(QPainter &painter, QPoint origin) const
{
    const QImage &image = *m_image;
    painter.save();
    painter.translate(origin);
    // Rounding may carry the last pieces one pixel past the size.
    painter.setClipRect(QRect(0, 0, m_lastWidth, m_lastHeight), Qt::IntersectClip);
    // Pieces are scaled as the kept rendering scales them: without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    forEachPiece(
        [&](const QRect &source, const QRect &target) { painter.drawImage(target, image, source.translated(1, 1)); });
    painter.restore();
}

QRegion NinePatch::opaqueRegion() const
{
    QRegion region;
    if (m_lastWidth < 0) {
        return region;
    }
    // The source's pixels are what nearest scaling repeats: a piece whose
    // source is wholly in (or out of) the mask is so at any size. Only the
    // others are rendered, each alone at its size (the rounded corners of
    // the usual image, a few pixels square).
    const QImage sourceMask = m_image->createAlphaMask(Qt::ThresholdAlphaDither);
    forEachPiece([&](const QRect &source, const QRect &target) {
        bool anyIn = false;
        bool anyOut = false;
        for (int y = source.top() + 1; y <= source.bottom() + 1; ++y) {
            for (int x = source.left() + 1; x <= source.right() + 1; ++x) {
                (sourceMask.pixelIndex(x, y) ? anyIn : anyOut) = true;
            }
        }
        if (!anyIn) {
            return;
        }
        if (!anyOut) {
            region += target;
            return;
        }
        QImage alone(target.size(), QImage::Format_ARGB32_Premultiplied);
        alone.fill(Qt::transparent);
        {
            QPainter painter(&alone);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(QRect(QPoint(0, 0), target.size()), *m_image, source.translated(1, 1));
        }
        region +=
            QRegion(QBitmap::fromImage(alone.createAlphaMask(Qt::ThresholdAlphaDither))).translated(target.topLeft());
    });
    return region & QRect(0, 0, m_lastWidth, m_lastHeight);
}

void NinePatch::draw(QPainter &painter, int x, int y)
{
    if (m_lastWidth < 0) {
        return;
    }
    if (m_rendered.isNull() && ++m_drawsAtSize < 2) {
        paintPieces(painter, QPoint(x, y));
        return;
    }
    painter.drawImage(x, y, renderedImage());
}

const QImage &NinePatch::renderedImage()
{
    if (m_rendered.isNull() && m_lastWidth >= 0) {
        render();
    }
    return m_rendered;
}

bool NinePatch::paintBackground(QPainter &painter, int width, int height, const char *logPrefix)
{
    try {
        setImageSize(width, height);
    } catch (NinePatchException *error) {
        qDebug().noquote() << logPrefix << error->what();
        delete error;
        return false;
    }
    draw(painter, 0, 0);
    return true;
}

bool NinePatch::paintBackground(QPainter &painter, QImage *image, int width, int height, const char *logPrefix)
{
    try {
        return NinePatch(image).paintBackground(painter, width, height, logPrefix);
    } catch (NinePatchException *error) {
        qDebug().noquote() << logPrefix << error->what();
        delete error;
        return false;
    }
}
