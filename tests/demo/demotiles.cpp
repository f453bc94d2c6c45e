#include "demotiles.h"

#include "xcanvases.h"
#include "xwindows.h"

#include <QImage>
#include <QPair>
#include <QTest>

namespace demotiles {

namespace {

// The row the tiles are read along: a third of the way down, above the
// hands-up mark in the middle and below the status icons at the top.
int readingRow(const QRect &tile)
{
    return tile.top() + tile.height() / 3;
}

// The brightest green level along the reading row's outer quarters (a small
// tile's hands-up mark, in the middle, reaches the row): the stand-in's bars
// reach above 180; under a hands-up mark's dark veil they stay far below.
int brightest(const QImage &screen, const QRect &rect)
{
    int level = 0;
    const int y = readingRow(rect);
    const int quarter = rect.width() / 4;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        if (x < rect.left() + quarter || x > rect.right() - quarter) {
            level = qMax(level, qGreen(screen.pixel(x, y)));
        }
    }
    return level;
}

// The light and dark bars across the tile's reading row. The stand-in paints
// bars 32 frame pixels wide, so the count is the frame's width / 32, or one
// more when the bars' phase cuts one at each edge.
int barsOf(const QImage &screen, const QRect &tile)
{
    const int y = readingRow(tile);
    const int left = tile.left() + 2;
    const int right = tile.right() - 2;
    int low = 255;
    int high = 0;
    for (int x = left; x <= right; ++x) {
        low = qMin(low, qGreen(screen.pixel(x, y)));
        high = qMax(high, qGreen(screen.pixel(x, y)));
    }
    if (high - low < 30) {
        return 0;
    }
    const int middle = (low + high) / 2;
    int bars = 1;
    for (int x = left + 1; x <= right; ++x) {
        bars += (qGreen(screen.pixel(x, y)) > middle) != (qGreen(screen.pixel(x - 1, y)) > middle) ? 1 : 0;
    }
    return bars;
}

QString ownerOf(int bars)
{
    static const QList<QPair<int, QString>> widths = {{128, QStringLiteral("Mia")},
                                                      {256, QStringLiteral("Leo")},
                                                      {384, QStringLiteral("Zoe")},
                                                      {512, QStringLiteral("Demo Teacher")},
                                                      {320, QStringLiteral("own camera")}};
    for (const auto &width : widths) {
        if (bars == width.first / 32 || bars == width.first / 32 + 1) {
            return width.second;
        }
    }
    return QString();
}

} // namespace

QList<Tile> movingTiles(qint64 client)
{
    const QList<QRect> canvases = xcanvases::childWindowsOf(client, QSize(64, 48));
    const QImage first = xwindows::grabScreen();
    QTest::qWait(300);
    const QImage second = xwindows::grabScreen();
    QList<Tile> tiles;
    for (const QRect &canvas : canvases) {
        const QRect rect = canvas.intersected(first.rect());
        if (rect.isEmpty() || first.copy(rect) == second.copy(rect)) {
            continue;
        }
        const QString owner = ownerOf(barsOf(second, rect));
        if (owner != QLatin1String("own camera")) {
            tiles.append({rect, owner, brightest(second, rect) < 130});
        }
    }
    return tiles;
}

bool miasHandShows(qint64 client, bool withDemoTeacher)
{
    QStringList bright{QStringLiteral("Leo"), QStringLiteral("Zoe")};
    if (withDemoTeacher) {
        bright << QStringLiteral("Demo Teacher");
    }
    int veiled = 0;
    for (const Tile &tile : movingTiles(client)) {
        if (tile.veiled) {
            ++veiled;
        } else if (tile.owner == QLatin1String("Mia")) {
            return false;
        } else {
            bright.removeOne(tile.owner);
        }
    }
    return bright.isEmpty() && veiled == 1;
}

} // namespace demotiles
