#pragma once

#include "preview/smallclassseatframe.h"

class QFrame;
class QHBoxLayout;

// The six-seat row of a small class, shared by the teacher's and the
// student's frame: one row of equal tiles in slots (teacher, [own seat,]
// seats up, seats in use, absent seats, placeholders), showing a page of the
// seats in use from `pageStart`. A seat the row does not show keeps playing
// its student's audio only.
class SmallClassSeatRowFrame : public SmallClassSeatFrame
{
    Q_OBJECT

public:
    const QList<SeatInfo *> &seatRecords() const { return seats; }
    const QList<SeatInfo *> &placeholderRecords() const { return placeholders; }
    int pageStartIndex() const { return pageStart; }

public slots:
    // Shows again the visible seat tiles and the teacher's, so that their
    // canvases in the video layer follow them.
    void onUpdatePreviewShow();

protected:
    // withOwnSlot: the row keeps a slot for the user's own seat after the teacher.
    SmallClassSeatRowFrame(const QString &seatUpText, bool withOwnSlot);

    // Whether seat `index` is paged in the row (the own seat stays put).
    virtual bool isPagedSeat(int index) const;
    virtual void updatePageButtons() = 0;

    // `count` placeholders that fill a short last page, in their slot.
    void createPlaceholders(int count, const QSize &size, bool canvasFollowsVisibility);
    // Puts every paged seat's tile in the slot of its state.
    void regroupRowSlots();
    // The seat in use where a page starts: `count` seats in use after
    // `start` (direction 1), before it (-1), or the first from `start` (0).
    int findPageStart(int start, int count, int direction) const;
    // A newcomer given a free seat past an empty one trades places with the
    // first empty seat; returns the two indexes swapped, or {-1, -1}.
    std::pair<int, int> swapToFirstEmptySeat(PreviewVideoHolder *holder);
    // Seats in use first, empty seats after them, each group in its order.
    void moveEmptySeatsLast();
    int seatIndexOfTile(const PreviewFrame *tile) const;
    // The first paged seat in use after `index`, or -1.
    int nextSeatInUse(int index) const;
    void setSeatMediaActive(SeatInfo *seat, bool shown);
    // Gives every seat the media and visibility its `shown` asks for, then,
    // once the row has laid out, lets the canvases follow and places the arrows.
    void showRowSeats();
    // The stream of a student who went up plays everything again.
    static void playAllMedia(FloatPreviewFrame *window);
    void resizeRowTiles(const QSize &size);
    // Takes the placeholders out of their slot; they go later.
    void dropPlaceholderTiles();
    void deletePlaceholders();

    QList<SeatInfo *> placeholders;
    QFrame *rowPanel = nullptr;
    QHBoxLayout *sixRow = nullptr;
    QHBoxLayout *teacherSlot = nullptr;
    QHBoxLayout *ownSlot = nullptr;
    QHBoxLayout *upSlot = nullptr;
    QHBoxLayout *videoSlot = nullptr;
    QHBoxLayout *absentSlot = nullptr;
    QHBoxLayout *placeholderSlot = nullptr;
    int pageStart = 0;
    int sixSeatCount = 6;
    QString seatEmptyImage;
};
