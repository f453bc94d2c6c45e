#pragma once

#include <QList>

class Actors1vsNPreviewFrame;
class PreviewFrame;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;

// The sixteen-seat grid of a small class: the teacher's tile between two
// columns of two rows of four seats, in a panel of the frame's own (made
// hidden). Seat 0 is the left column's seat next to the teacher; later seats
// move outward, odd seats in the right column. The panel and its layouts
// belong to the frame.
class SeatGrid
{
public:
    explicit SeatGrid(Actors1vsNPreviewFrame *frame);

    QFrame *panel() const { return gridPanel; }

    void placeTeacher(PreviewFrame *tile);
    void removeTeacher(PreviewFrame *tile);
    void placeSeat(PreviewFrame *tile, int index);
    // Takes the tile out of whichever row holds it.
    void removeSeat(PreviewFrame *tile);

private:
    QFrame *gridPanel = nullptr;
    QVBoxLayout *middleColumn = nullptr;
    QList<QHBoxLayout *> rows;
};
