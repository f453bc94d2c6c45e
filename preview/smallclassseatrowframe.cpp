/*
 * Arranges seat tiles in one row of nested layouts and works out where a page of seats starts. The
 * constructor nests the slots in a fixed order between two stretches, which keeps the tiles
 * centred. regroupRowSlots moves tiles between slots by seat state; showRowSeats turns the shown
 * flags into media and visibility, so those flags must be set before it runs. Paging goes by the
 * order of the seats list, which swapToFirstEmptySeat and moveEmptySeatsLast change, so an index
 * kept across them may name another seat.
 */
#include "preview/smallclassseatrowframe.h"

#include "preview/floatpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/seatinfo.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>

namespace {

QHBoxLayout *newSlot()
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

SmallClassSeatRowFrame::SmallClassSeatRowFrame(const QString &seatUpText, bool withOwnSlot)
    : SmallClassSeatFrame(seatUpText)
    , seatEmptyImage(QStringLiteral(":/bkg/images/preview/seat_take_place"))
{
    sixSeatCount = singleRowSeatCount();
    rowPanel = new QFrame(this);
    rowPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rowPanel->hide();
    sixRow = newSlot();
    teacherSlot = newSlot();
    // Stays null in a row without an own slot, so test it before use.
    ownSlot = withOwnSlot ? newSlot() : nullptr;
    upSlot = newSlot();
    videoSlot = newSlot();
    absentSlot = newSlot();
    placeholderSlot = newSlot();
    sixRow->addStretch();
    sixRow->addLayout(teacherSlot);
    if (ownSlot) {
        sixRow->addLayout(ownSlot);
    }
    sixRow->addLayout(upSlot);
    sixRow->addLayout(videoSlot);
    sixRow->addLayout(absentSlot);
    sixRow->addLayout(placeholderSlot);
    sixRow->addStretch();
    rowPanel->setLayout(sixRow);
    hidePageButtons();
}

bool SmallClassSeatRowFrame::isPagedSeat(int index) const
{
    Q_UNUSED(index)
    return true;
}

void SmallClassSeatRowFrame::createPlaceholders(int count, const QSize &size, bool canvasFollowsVisibility)
{
    for (int i = 0; i < count; ++i) {
        // The record keeps its defaults, Empty and not shown, and the tile stays hidden until
        // showRowSeats finds shown set.
        auto *placeholder = new SeatInfo;
        placeholder->tile = newSeatTile(size);
        if (canvasFollowsVisibility) {
            placeholder->tile->setCanvasFollowsVisibility(true);
        }
        placeholder->tile->setSeatImage(seatEmptyImage);
        placeholder->tile->setStyleSheet(QStringLiteral("background:transparent;"));
        placeholder->tile->hide();
        placeholders.append(placeholder);
        placeholderSlot->addWidget(placeholder->tile);
    }
}

void SmallClassSeatRowFrame::regroupRowSlots()
{
    for (int i = 0; i < seats.size(); ++i) {
        if (!isPagedSeat(i)) {
            continue;
        }
        PreviewFrame *tile = seats.at(i)->tile;
        const int state = seats.at(i)->state;
        if (state == SeatInfo::InSeat) {
            // The tile is taken out and added again even if it is in videoSlot already, so that
            // the slot ends up in the order of seats.
            upSlot->removeWidget(tile);
            absentSlot->removeWidget(tile);
            videoSlot->removeWidget(tile);
            videoSlot->addWidget(tile);
        } else if (state == SeatInfo::Up) {
            videoSlot->removeWidget(tile);
            absentSlot->removeWidget(tile);
            // A tile already in upSlot keeps its place, so seats stay in the order they went up:
            // if C goes up before A, the slot reads C, A.
            if (upSlot->indexOf(tile) < 0) {
                upSlot->addWidget(tile);
            }
        } else {
            videoSlot->removeWidget(tile);
            upSlot->removeWidget(tile);
            absentSlot->removeWidget(tile);
            absentSlot->addWidget(tile);
        }
    }
}

int SmallClassSeatRowFrame::findPageStart(int start, int count, int direction) const
{
    auto inSeat = [this](int i) { return seats.at(i)->state == SeatInfo::InSeat && isPagedSeat(i); };
    if (direction == 1) {
        int found = 0;
        // With eight paged seats all InSeat, count 5 and start 0, this counts indexes 1 to 5 and
        // returns 5. From 5 only 6 and 7 are left, so start comes back and the page stays.
        for (int i = start + 1; i < seats.size(); ++i) {
            if (inSeat(i) && ++found == count) {
                return i;
            }
        }
        return start;
    }
    if (direction == -1) {
        int found = 0;
        // From start 5 with count 5 this counts 4 down to 0 and returns 0. From start 3 only three
        // seats are found, and the loop below falls back to the first seat in use. qMin allows a
        // start past the end of a list that has shrunk.
        for (int i = qMin(start, seats.size()) - 1; i >= 0; --i) {
            if (inSeat(i) && ++found == count) {
                return i;
            }
        }
        for (int i = 0; i < seats.size(); ++i) {
            if (inSeat(i)) {
                return i;
            }
        }
        return 0;
    }
    // Here start itself counts, so a page whose first seat is no longer InSeat moves on to the
    // next one that is.
    for (int i = qMax(start, 0); i < seats.size(); ++i) {
        if (inSeat(i)) {
            return i;
        }
    }
    return start;
}

std::pair<int, int> SmallClassSeatRowFrame::swapToFirstEmptySeat(PreviewVideoHolder *holder)
{
    const int a = seatIndexOfTile(holder->previewFrame());
    // Only a seat that is still Empty is moved, so this call has to come before the newcomer's
    // state is set.
    if (a < 0 || seats.at(a)->state != SeatInfo::Empty) {
        return {-1, -1};
    }
    int b = -1;
    for (int i = 0; i < seats.size(); ++i) {
        if (seats.at(i)->state == SeatInfo::Empty) {
            b = i;
            break;
        }
    }
    // Seat a is Empty itself, so b is found and is never greater than a. With 0 and 1 taken, 2 to
    // 4 Empty and a = 4, b is 2 and {4, 2} is returned. Index 0 takes no part. Only the records
    // trade places; the tiles stay in their slots.
    if (a >= 1 && b >= 1 && a != b) {
        seats.swapItemsAt(a, b);
        return {a, b};
    }
    return {-1, -1};
}

void SmallClassSeatRowFrame::moveEmptySeatsLast()
{
    // Up seats count as taken too and stay mixed with the InSeat ones: Empty A, B, Empty C, D
    // becomes B, D, A, C.
    QList<SeatInfo *> taken;
    QList<SeatInfo *> empty;
    for (SeatInfo *seat : qAsConst(seats)) {
        (seat->state == SeatInfo::Empty ? empty : taken).append(seat);
    }
    seats = taken + empty;
}

int SmallClassSeatRowFrame::seatIndexOfTile(const PreviewFrame *tile) const
{
    return ::seatIndexOfTile(seats, tile);
}

int SmallClassSeatRowFrame::nextSeatInUse(int index) const
{
    for (int i = index + 1; i < seats.size(); ++i) {
        if (seats.at(i)->state == SeatInfo::InSeat && isPagedSeat(i)) {
            return i;
        }
    }
    return -1;
}

void SmallClassSeatRowFrame::setSeatMediaActive(SeatInfo *seat, bool shown)
{
    ::setSeatMediaActive(seat, findVideoHolderByFrame(seat->tile), shown);
}

void SmallClassSeatRowFrame::showRowSeats()
{
    for (SeatInfo *seat : qAsConst(seats)) {
        setSeatMediaActive(seat, seat->shown);
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        // A hidden seat takes its video canvas with it.
        seat->tile->setCanvasFollowsVisibility(!seat->shown);
        seat->tile->setVisible(seat->shown);
    }
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->tile->setVisible(placeholder->shown);
    }
    // The new layout takes effect once control is back in the event loop; canvases and arrows
    // placed at once would use the old tile positions. With this as context, the call is dropped
    // if the frame is deleted first.
    QTimer::singleShot(1, this, [this] {
        for (SeatInfo *seat : qAsConst(seats)) {
            seat->tile->setCanvasFollowsVisibility(true);
        }
        onUpdatePreviewShow();
        updatePageButtons();
    });
}

void SmallClassSeatRowFrame::onUpdatePreviewShow()
{
    showVisibleSeatTiles(seats, teacherTile);
}

void SmallClassSeatRowFrame::playAllMedia(FloatPreviewFrame *window)
{
    if (!window->videoHolder()) {
        return;
    }
    PreviewVideoHolder *floating = window->videoHolder().data();
    // A source that is no PlayerAdapter, or none at all, is left alone.
    if (auto *player = qobject_cast<PlayerAdapter *>(floating->source())) {
        player->setPlayMedia(int(floating->streamTypes()));
    }
}

void SmallClassSeatRowFrame::resizeRowTiles(const QSize &size)
{
    for (SeatInfo *seat : qAsConst(seats)) {
        seat->tile->setFixedSize(size);
        seat->tile->fitOverlays();
    }
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->tile->setFixedSize(size);
        placeholder->tile->fitOverlays();
    }
}

void SmallClassSeatRowFrame::dropPlaceholderTiles()
{
    // The records keep pointers to tiles that are about to be deleted, so deletePlaceholders
    // should follow before anything uses them again.
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholderSlot->removeWidget(placeholder->tile);
        placeholder->tile->hide();
        placeholder->tile->deleteLater();
    }
}

void SmallClassSeatRowFrame::deletePlaceholders()
{
    // Deleting a SeatInfo does not delete its tile, so dropPlaceholderTiles must run first, while
    // the records still lead to the tiles.
    qDeleteAll(placeholders);
    placeholders.clear();
}
