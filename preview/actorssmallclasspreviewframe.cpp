/*
 * Builds a fixed grid of four rows of four seats, two rows in a column on each side of the
 * teacher's tile, and maps seat numbers to tiles. setStudents makes the rows and gives each
 * admitted student a holder; addStream later plays a stream in that holder, or seats a newcomer at
 * index studentCount. setupLayout has to run before a teacher's stream arrives, since her tile
 * goes into the box layout. The id list holds just the newcomers that addStream seated, so a
 * removal lowers the count for them and not for students given to setStudents.
 */
#include "preview/actorssmallclasspreviewframe.h"

#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/seatinfo.h"
#include "preview/videoholder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

// Without a client context the limit is the size of the grid. With one, the limit comes from the
// context and need not match the grid, so a seat index still has to pass seatTile.
int maxStudents()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->smallClassMaxStudent() : ActorsSmallClassPreviewFrame::SeatCount;
}

} // namespace

ActorsSmallClassPreviewFrame::ActorsSmallClassPreviewFrame()
{
    leftColumn = new QVBoxLayout();
    leftColumn->setSpacing(4);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    rightColumn = new QVBoxLayout();
    rightColumn->setSpacing(4);
    rightColumn->setContentsMargins(0, 0, 0, 0);
}

ActorsSmallClassPreviewFrame::~ActorsSmallClassPreviewFrame()
{
    reset();
    // Columns not yet handed to the box layout have no owner.
    if (!boxLayout) {
        delete leftColumn;
        delete rightColumn;
    }
}

void ActorsSmallClassPreviewFrame::setupLayout()
{
    if (boxLayout) {
        return;
    }
    auto *layout = new PreviewBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);
    // Adding a column gives it an owner, which is why the destructor deletes the columns only
    // without a box layout. The order sets the indexes: left is 0, right is 1.
    layout->addLayout(leftColumn);
    layout->addLayout(rightColumn);
    boxLayout = layout;
}

void ActorsSmallClassPreviewFrame::createRows()
{
    if (!rows.isEmpty()) {
        return;
    }
    // Made in this order so that rows 0 and 2 sit on the left, 1 and 3 on the right.
    const Row row0 = createRow(leftColumn, false);
    const Row row2 = createRow(leftColumn, false);
    const Row row1 = createRow(rightColumn, true);
    const Row row3 = createRow(rightColumn, true);
    rows = {row0, row1, row2, row3};
}

ActorsSmallClassPreviewFrame::Row ActorsSmallClassPreviewFrame::createRow(QVBoxLayout *column, bool rightSide)
{
    Row row;
    row.frame = new QFrame(this);
    row.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QHBoxLayout(row.frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    column->addWidget(row.frame);
    // The stretch goes on the outer side, so spare width pushes the tiles toward the teacher.
    if (!rightSide) {
        layout->addStretch();
    }
    for (int i = 0; i < 4; ++i) {
        PreviewFrame *tile = createPreviewFrame();
        tile->setFixedSize(130, 65);
        tile->showSeat();
        layout->addWidget(tile);
        row.tiles.append(tile);
    }
    if (rightSide) {
        layout->addStretch();
    }
    return row;
}

// Seats are dealt to the four rows in turn, and each round of four lies one tile further from the
// teacher. Left rows count from their right end, the one nearest her. Seat 0 is row 0, tile 3;
// seat 1 is row 1, tile 0; seat 6 is row 2 with step 1, so tile 2; seat 15 is row 3, tile 3.
PreviewFrame *ActorsSmallClassPreviewFrame::seatTile(int index) const
{
    // Seats past the grid would index outside a four-tile row.
    if (rows.size() != 4 || index < 0 || index >= SeatCount) {
        return nullptr;
    }
    const int row = index % 4;
    const int step = index / 4;
    const Row &r = rows.at(row);
    return (row == 0 || row == 2) ? r.tiles.at(3 - step) : r.tiles.at(step);
}

void ActorsSmallClassPreviewFrame::setStudents(const QList<User *> &students)
{
    if (studentCount > 0) {
        reset();
    }
    createRows();
    const int maximum = maxStudents();
    studentCount = admittedStudentCount(this, students.size(), maximum);
    for (int i = 0; i < students.size() && i < maximum; ++i) {
        // From index 16 on the tile is null: such a student gets a holder without a tile or bars.
        PreviewFrame *tile = seatTile(i);
        auto *holder = new PreviewVideoHolder(students.at(i), 0, nullptr, tile, 0, true);
        holder->setPreviewFrame(tile);
        if (tile) {
            buildTile(tile, holder);
        }
        holder->onRendered();
        holders.append(holder);
    }
}

PreviewVideoHolder *ActorsSmallClassPreviewFrame::addStream(User *user, QObject *source, int sourceType,
                                                           StreamType streamTypes)
{
    if (!user || !source) {
        return nullptr;
    }
    PreviewVideoHolder *holder = nullptr;
    for (PreviewVideoHolder *candidate : qAsConst(holders)) {
        // The user id alone decides, whatever the stream type, so a holder made by setStudents is
        // found again here.
        if (candidate->userId() == user->id()) {
            holder = candidate;
            break;
        }
    }
    if (user->isTeacher()) {
        if (!holder) {
            holder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamTypes), false);
            holders.append(holder);
        }
        if (!holder->previewFrame()) {
            teacherTile = createPreviewFrame();
            teacherTile->setFixedSize(270, 135);
            // Index 1 lies between the two columns.
            boxLayout->insertWidget(1, teacherTile, 0, Qt::AlignCenter);
            buildTile(teacherTile, holder);
            holder->setPreviewFrame(teacherTile);
        }
    } else {
        if (!holder) {
            // Rows are empty until setStudents has run, and no newcomer is seated before that.
            if (studentCount >= maxStudents() || rows.isEmpty()) {
                return nullptr;
            }
            PreviewFrame *tile = seatTile(studentCount);
            if (!tile) {
                qInfo().noquote() << "ActorsSmallClassPreviewFrame::addStream: no seat for" << user->id()
                                  << "at index" << studentCount;
                return nullptr;
            }
            UserManager::instance()->addStudent(user->id(), user->name(), QString(), QString());
            holder = new PreviewVideoHolder(user, sourceType, source, tile, unsigned(streamTypes), true);
            holder->setPreviewFrame(tile);
            buildTile(tile, holder);
            holders.append(holder);
            ++studentCount;
            studentIds.append(user->id());
        } else if (holder->isSeat()) {
            holder->setShownElsewhere(false);
        }
        holder->setUser(user);
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->hideSeat();
            setTileBarsVisible(tile, true);
        }
    }
    playSeatStream(holder, source, sourceType, streamTypes);
    return holder;
}

void ActorsSmallClassPreviewFrame::removeVideoHolder(PreviewVideoHolder *holder)
{
    if (holder && studentIds.removeOne(holder->userId())) {
        --studentCount;
    }
    detachVideoHolder(holder, true);
}

void ActorsSmallClassPreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        // The id and the exact type mask must both match before the count changes. The base call
        // below runs whether or not a holder matched.
        if (holder->userId() == userId && holder->streamTypes() == unsigned(streamTypes)) {
            if (studentIds.removeOne(userId)) {
                --studentCount;
            }
            break;
        }
    }
    Actors1vsNPreviewFrame::removeStream(userId, streamTypes);
}

void ActorsSmallClassPreviewFrame::reset()
{
    Actors1vsNPreviewFrame::reset();
    if (!rows.isEmpty()) {
        for (int i = 0; i < rows.size(); ++i) {
            QVBoxLayout *column = (i == 0 || i == 2) ? leftColumn : rightColumn;
            // The tiles are children of the row's frame and go with it. deleteLater spares a tile
            // that is still handling an event, while leaving the column and hiding make the row
            // vanish at once.
            column->removeWidget(rows.at(i).frame);
            rows.at(i).frame->hide();
            rows.at(i).frame->deleteLater();
        }
        rows.clear();
    }
    // The base reset deletes the teacher's tile with her holder; a tile
    // that lost its holder meanwhile goes here.
    if (teacherTile) {
        if (boxLayout) {
            boxLayout->removeWidget(teacherTile);
        }
        teacherTile->hide();
        teacherTile->deleteLater();
    }
    // Cleared by hand, because a QPointer turns null only when the deferred deletion really
    // happens.
    teacherTile = nullptr;
    studentCount = 0;
    studentIds.clear();
}

bool ActorsSmallClassPreviewFrame::currentUserIsTeacher() const
{
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    return me && me->isTeacher();
}

void ActorsSmallClassPreviewFrame::showShareScreenOnTeacher(const QString &sharerName)
{
    if (teacherTile && currentUserIsTeacher()) {
        teacherTile->showShareScreenOnSeat(sharerName);
    }
}

void ActorsSmallClassPreviewFrame::hideShareScreenOnTeacher()
{
    if (teacherTile && currentUserIsTeacher()) {
        teacherTile->hideSeat();
    }
}

void ActorsSmallClassPreviewFrame::layoutTiles() {}

// Seats keep the index they were given, so there is nothing to sort.
void ActorsSmallClassPreviewFrame::sortTiles(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}

void ActorsSmallClassPreviewFrame::onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame)
{
    if (frame && frame->videoHolder()) {
        controlFrame->detach(frame->videoHolder().data());
    }
    Actors1vsNPreviewFrame::onDoubleClickFloatPreviewFrame(frame);
}

PreviewControlBar *ActorsSmallClassPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    PreviewControlBar *bar = Actors1vsNPreviewFrame::createControlBar(holder);
    if (bar) {
        bar->setFixedHeight(35);
    }
    return bar;
}
