/*
 * Builds the layouts of a seat grid once and then moves tiles in and out of them. Rows 0 and 2
 * form the left column and rows 1 and 3 the right, which lets the parity of a seat's index choose
 * its side.
 */
#include "preview/seatgrid.h"

#include "preview/actors1vsnpreviewframe.h"
#include "preview/previewframe.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

QVBoxLayout *newColumn()
{
    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

SeatGrid::SeatGrid(Actors1vsNPreviewFrame *frame)
{
    gridPanel = new QFrame(frame);
    gridPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    gridPanel->hide();
    QVBoxLayout *leftColumn = newColumn();
    middleColumn = newColumn();
    QVBoxLayout *rightColumn = newColumn();
    for (int i = 0; i < 4; ++i) {
        auto *row = new QHBoxLayout();
        row->setSpacing(4);
        row->setContentsMargins(0, 0, 0, 0);
        rows.append(row);
    }
    leftColumn->addLayout(rows.at(0));
    leftColumn->addLayout(rows.at(2));
    rightColumn->addLayout(rows.at(1));
    rightColumn->addLayout(rows.at(3));
    auto *gridLayout = new PreviewBoxLayout(frame);
    gridLayout->setSpacing(4);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // The stretches at both ends keep the three columns together in the middle of the panel.
    gridLayout->addStretch();
    gridLayout->addLayout(leftColumn);
    gridLayout->addLayout(middleColumn);
    gridLayout->addLayout(rightColumn);
    gridLayout->addStretch();
    gridPanel->setLayout(gridLayout);
}

void SeatGrid::placeTeacher(PreviewFrame *tile)
{
    middleColumn->addWidget(tile);
}

void SeatGrid::removeTeacher(PreviewFrame *tile)
{
    middleColumn->removeWidget(tile);
}

// The index picks the row by its remainder: seat 5 goes to row 1, right of seat 1, and seat 6 to
// row 2, left of seat 2. Seats have to be placed in ascending order, since a tile goes to the
// outer end of its row whatever its index.
void SeatGrid::placeSeat(PreviewFrame *tile, int index)
{
    // Odd rows grow to the right, even rows to the left.
    QHBoxLayout *row = rows.at(index % 4);
    if (index % 4 % 2 == 1) {
        row->addWidget(tile);
    } else {
        row->insertWidget(0, tile);
    }
}

void SeatGrid::removeSeat(PreviewFrame *tile)
{
    // The index is not needed: removing a widget from a row that does not hold it changes nothing.
    for (QHBoxLayout *row : qAsConst(rows)) {
        row->removeWidget(tile);
    }
}
