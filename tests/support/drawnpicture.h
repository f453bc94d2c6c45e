#pragma once

#include <QHash>
#include <QImage>
#include <QRect>

// Measures of whether a small picture (an icon, a button's picture) shows a
// drawn thing or only a placeholder: a plain square or disc is one colour, a
// ring one colour around a hole.
namespace drawnpicture {

// A colour's group: each channel in steps of 32, so that a colour's noise
// stays with it and only colours a user tells apart fall in different groups.
inline int groupOf(QRgb pixel)
{
    return (qRed(pixel) / 32) << 6 | (qGreen(pixel) / 32) << 3 | (qBlue(pixel) / 32);
}

// The colours that fill some part of the area: an opaque pixel whose eight
// neighbours are of its group. The blend along the edge between two colours
// is a line of pixels and fills nothing.
inline int solidColours(const QImage &picture, const QRect &area)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect inside = area & image.rect();
    const auto groupAt = [&](int x, int y) {
        const QRgb pixel = image.pixel(x, y);
        return qAlpha(pixel) >= 250 ? groupOf(pixel) : -1;
    };
    QHash<int, bool> filled;
    for (int y = inside.top() + 1; y < inside.bottom(); ++y) {
        for (int x = inside.left() + 1; x < inside.right(); ++x) {
            const int group = groupAt(x, y);
            if (group < 0 || filled.contains(group)) {
                continue;
            }
            bool all = true;
            for (int dy = -1; dy <= 1 && all; ++dy) {
                for (int dx = -1; dx <= 1 && all; ++dx) {
                    all = groupAt(x + dx, y + dy) == group;
                }
            }
            if (all) {
                filled.insert(group, true);
            }
        }
    }
    return filled.size();
}

// Whether the middle of the area is drawn in another colour than the area's
// commonest one: a mark on a ground, where a plain patch has its ground and
// a ring its hole.
inline bool drawnInTheMiddle(const QImage &picture, const QRect &area)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect inside = area & image.rect();
    QHash<int, int> groups;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) >= 250) {
                ++groups[groupOf(pixel)];
            }
        }
    }
    int ground = -1;
    int most = 0;
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (group.value() > most) {
            most = group.value();
            ground = group.key();
        }
    }
    const QRgb middle = image.pixel(inside.center());
    return qAlpha(middle) >= 250 && groupOf(middle) != ground;
}

} // namespace drawnpicture
