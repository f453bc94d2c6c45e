#include "preview/seatinfo.h"

#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"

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
    seat->shown = shown;
    if (!holder || !holder->user()) {
        return;
    }
    if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
        const int types = int(holder->streamTypes());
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
