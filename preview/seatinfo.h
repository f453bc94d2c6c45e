#pragma once

#include "model/streamtypes.h"

#include <QList>

#include <functional>
#include <QString>
#include <QtGlobal>

class PreviewFrame;
class PreviewVideoHolder;
class QObject;
class QWidget;

// One seat of a small-class seat grid. The frame that made it owns it.
struct SeatInfo
{
    enum State { Empty = 1, InSeat = 2, Up = 3 };

    PreviewFrame *tile = nullptr;
    int state = Empty;
    // The six-seat row shows this seat on the current page.
    bool shown = false;
    QString userId;
    // Position key of the six-seat row, rewritten by renumbering.
    int order = 0;
    // The student's audio mute state when her video went up.
    bool audioMutedBefore = false;
    // Clock time (ms) of the last move to Up.
    qint64 upTime = 0;
    bool assigned = false;
};

// The student count a seat frame takes for a new list of `count` students:
// `count` capped at `maximum`, both logged under the frame's class name.
int admittedStudentCount(const QObject *frame, int count, int maximum);

// Hands the holder its stream; one with a tile starts playing into it.
// Returns that tile, or null.
PreviewFrame *playSeatStream(PreviewVideoHolder *holder, QObject *source, int sourceType, StreamType streamTypes);

// The index in `seats` of the seat that shows `tile`, or -1.
int seatIndexOfTile(const QList<SeatInfo *> &seats, const PreviewFrame *tile);

// A seat shown on the page plays every stream type its holder asks for; a
// hidden one keeps only the audio, so the class still hears that student.
void setSeatMediaActive(SeatInfo *seat, PreviewVideoHolder *holder, bool shown);

// Shows again the seat tiles that are visible and the teacher's tile, so
// their canvases in the video layer follow them.
void showVisibleSeatTiles(const QList<SeatInfo *> &seats, PreviewFrame *teacherTile);

// Puts the page arrows of a paging seat row beside its tiles: the previous
// arrow at the first shown seat, the next at the last, both centred on the
// tiles' height, each shown only where hidden seats lie that way. The row
// pages when the seats up plus the row's occupied seats (those `inRow`
// accepts by index) exceed `pageSize`; otherwise both arrows hide.
void placeSeatPageArrows(const QList<SeatInfo *> &seats, const std::function<bool(int)> &inRow, int pageSize,
                         QWidget *previous, QWidget *next);
