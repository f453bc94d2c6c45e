/*
 * Helpers for frames that seat students: limiting their number, starting a seat's stream, finding
 * a seat by its tile, switching its media and placing the page arrows. They keep no state of their
 * own and work on the seats and holders passed in.
 */
#include "preview/seatinfo.h"

#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"

#include <QWidget>
#include <QtDebug>

// With a maximum of 16, a count of 20 gives 16 and a count of 9 stays 9. The frame must not be
// null, as its class name goes into the log.
int admittedStudentCount(const QObject *frame, int count, int maximum)
{
    qInfo().noquote() << QStringLiteral("%1::setStudents:").arg(QLatin1String(frame->metaObject()->className()))
                      << count;
    if (count > maximum) {
        qInfo().noquote() << "-- exceed out the max number:" << maximum;
        return maximum;
    }
    return count;
}

PreviewFrame *playSeatStream(PreviewVideoHolder *holder, QObject *source, int sourceType, StreamType streamTypes)
{
    // Source and stream types have to be set before onRendered starts the player. A holder without
    // a tile keeps both, and the caller gets null.
    holder->setSource(sourceType, source);
    holder->setStreamTypes(unsigned(streamTypes));
    PreviewFrame *tile = holder->previewFrame();
    if (tile) {
        // The seat was drawn before its stream came: the player starts here.
        holder->onRendered();
        tile->setHandsUpEnabled(true);
    }
    return tile;
}

int seatIndexOfTile(const QList<SeatInfo *> &seats, const PreviewFrame *tile)
{
    if (!tile) {
        return -1;
    }
    for (int i = 0; i < seats.size(); ++i) {
        if (seats.at(i)->tile == tile) {
            return i;
        }
    }
    return -1;
}

void setSeatMediaActive(SeatInfo *seat, PreviewVideoHolder *holder, bool shown)
{
    // Recorded even when there is no user or player to switch.
    seat->shown = shown;
    if (!holder || !holder->user()) {
        return;
    }
    if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
        const int types = int(holder->streamTypes());
        // A seat out of view keeps bit 2 of its types and drops the rest: types 3 plays 2, types 1
        // plays 0.
        player->setPlayMedia(shown ? types : (types & 2));
    }
}

void showVisibleSeatTiles(const QList<SeatInfo *> &seats, PreviewFrame *teacherTile)
{
    for (SeatInfo *seat : seats) {
        if (seat->tile->isVisible()) {
            seat->tile->show();
        }
    }
    if (teacherTile) {
        teacherTile->show();
    }
}

void placeSeatPageArrows(const QList<SeatInfo *> &seats, const std::function<bool(int)> &inRow, int pageSize,
                         QWidget *previous, QWidget *next)
{
    int total = 0;
    for (const SeatInfo *seat : seats) {
        // Seats that are Up count towards the total wherever they are; the loop below adds the
        // seated ones of this row.
        total += seat->state == SeatInfo::Up ? 1 : 0;
    }
    bool wantPrevious = false;
    bool wantNext = false;
    bool sawVisible = false;
    QPoint first;
    QSize size;
    QPoint last;
    for (int i = 0; i < seats.size(); ++i) {
        const SeatInfo *seat = seats.at(i);
        if (seat->state != SeatInfo::InSeat || !inRow(i)) {
            continue;
        }
        ++total;
        // A hidden tile before the first visible one calls for the previous arrow, one after it
        // for the next. With six seats and 2 to 5 visible, only previous is wanted.
        if (!seat->tile->isVisible()) {
            (sawVisible ? wantNext : wantPrevious) = true;
            continue;
        }
        const QPoint at = seat->tile->mapToGlobal(QPoint(0, 0));
        if (!sawVisible) {
            sawVisible = true;
            first = at;
            size = seat->tile->size();
        }
        last = at;
    }
    if (sawVisible && total > pageSize) {
        // Centres the arrows on the tile's height, in screen coordinates: a tile at y 100, 90
        // high, with an arrow of 30 gives 100 + 45 - 15 = 130.
        const int y = first.y() + size.height() / 2 - previous->height() / 2;
        previous->move(first.x(), y);
        next->move(last.x() + size.width() - next->width(), y);
        previous->setVisible(wantPrevious);
        next->setVisible(wantNext);
        return;
    }
    // Also reached when no tile is visible, as there is then no position to use.
    previous->hide();
    next->hide();
}
