#pragma once

#include <QString>
#include <QtGlobal>

class PreviewFrame;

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
