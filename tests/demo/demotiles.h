#pragma once

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>

// The demo members' video tiles on the client's screen, told apart by the
// stand-in's test picture: each demo member's camera has a frame width of its
// own (demo/demo-class), so its moving bars count differently across a tile.
namespace demotiles {

// A tile that plays: where it is, whose camera it shows (empty when its bars
// name nobody) and whether a raised hand's dark veil lies over it.
struct Tile
{
    QRect rect;
    QString owner;
    bool veiled = false;
};

// The client's tiles whose pictures move (two screen grabs 300 ms apart),
// the client's own camera left out.
QList<Tile> movingTiles(qint64 client);

// Whether the screen shows Mia's raised hand: every other demo member's tile
// that plays (Leo's, Zoe's, and the demo teacher's when there is one) is
// bright and named, none bright is Mia's, and one tile lies under the
// hands-up veil (whose mark may leave its bars unnamed).
bool miasHandShows(qint64 client, bool withDemoTeacher);

} // namespace demotiles
