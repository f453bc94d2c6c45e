/*
 * Shows one list of seat records in either of two layouts and moves the same tiles between them: a
 * single row that pages through the students, or a grid of seats around a larger teacher tile.
 * setupLayout loads the saved mode, buildSeats makes the tiles for it, and addStream then seats a
 * student by way of setSeatState, renumberSeats and updateSixSeats. A seat's state picks its slot
 * in the row, while its shown flag tells whether the present page includes it. pageStart is an
 * index into the seat list, not a page number. reset undoes the set-up, so that setStudents can
 * start over.
 */
#include "preview/actorssmallclasspreviewframeflexible.h"

#include "devices/devicecontroller.h"
#include "model/classcontroller.h"
#include "model/clientcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/classroomlinks.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/seatinfo.h"
#include "preview/smallclasschangelayoutbtn.h"
#include "preview/videoholder.h"
#include "report/reportcatalogue.h"
#include "stream/playeradapter.h"
#include "widgets/classboardview.h"
#include "widgets/confirmdialog.h"
#include "widgets/mainwindowbase.h"
#include "widgets/uiresourcemanager.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace {

using classroomlinks::currentUser;
using classroomlinks::deviceController;

} // namespace

ActorsSmallClassPreviewFrameFlexible::ActorsSmallClassPreviewFrameFlexible()
    : SmallClassSeatRowFrame(UiResourceManager::instance()->getString(QStringLiteral("seatUpPlatformText")), false)
    , grid(this)
{
    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setSpacing(4);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    // Both panels stay in this layout; changeSeatlayout shows one and hides the other.
    frameLayout->addWidget(rowPanel);
    frameLayout->addWidget(grid.panel());
}

ActorsSmallClassPreviewFrameFlexible::~ActorsSmallClassPreviewFrameFlexible()
{
    // reset still moves and hides the button, so the button is deleted after it.
    reset();
    // It belongs to the main window, which may outlive this frame.
    delete layoutButton;
}

// ---- set-up ---------------------------------------------------------------

void ActorsSmallClassPreviewFrameFlexible::setupLayout()
{
    if (setupDone) {
        return;
    }
    ClientContext *context = ClientContext::instance();
    // Only a stored "0" selects the grid; a missing context or another value gives the row.
    // changeSeatlayout stores the mode as a number, which reads back correctly only while
    // SixteenSeats has the value 0.
    layoutMode = context && context->localData(QStringLiteral("smallClassLayout")) == QLatin1String("0") ? SixteenSeats
                                                                                                         : SixSeats;
    // The button outlives reset, so a later set-up reuses it together with its connection.
    if (!layoutButton) {
        layoutButton = new SmallclassChangeLayoutBtn(MainWindowBase::instance());
        layoutButton->setup(54, 56);
        connect(layoutButton, &SmallclassChangeLayoutBtn::signal_pageClick, this,
                &ActorsSmallClassPreviewFrameFlexible::onChangeLayoutClick);
    }
    // The tab names the other layout from its first frame on: it may reach
    // the screen before the seats that set it again are built.
    layoutButton->setOfferSixSeat(layoutMode == SixteenSeats);
    // It exists off screen until onUpdateBtnPos places it.
    layoutButton->move(-10000, -10000);
    layoutButton->show();
    setupDone = true;
}

void ActorsSmallClassPreviewFrameFlexible::buildSeats()
{
    // The teacher's tile stands for the whole set: it is made together with the seats, and reset
    // clears both.
    if (teacherTile) {
        return;
    }
    seatsBuilt = true;
    createTeacherTile();
    createSeats();
    // False keeps the mode that setupLayout loaded, but the tiles exist by now, so the whole
    // arrangement still runs: sorting, slots, visibility and page arrows.
    changeSeatlayout(false);
    prevPageButton->move(0, 0);
    nextPageButtonWidget->move(200, 200);
    if (layoutButton) {
        layoutButton->show();
    }
}

void ActorsSmallClassPreviewFrameFlexible::createTeacherTile()
{
    teacherTile = createPreviewFrame();
    if (layoutMode == SixSeats) {
        teacherTile->setFixedSize(rowTileWidth, rowTileHeight);
    } else {
        teacherTile->setFixedSize(teacherWidth, teacherHeight);
    }
    teacherTile->showSeat();
    teacherTile->setCanvasFollowsVisibility(true);
    placeTeacherTile();
}

void ActorsSmallClassPreviewFrameFlexible::placeTeacherTile()
{
    if (layoutMode == SixSeats) {
        teacherSlot->addWidget(teacherTile);
    } else {
        grid.placeTeacher(teacherTile);
    }
}

void ActorsSmallClassPreviewFrameFlexible::createSeats()
{
    const QSize seatSize = layoutMode == SixSeats ? QSize(rowTileWidth, rowTileHeight) : QSize(seatWidth, seatHeight);
    const int count = maxStudents(16);
    // Each possible student gets a record and a tile in advance. setStudents and takeFreeSeat only
    // assign them, and reset deletes them.
    for (int i = 0; i < count; ++i) {
        auto *seat = new SeatInfo;
        seat->tile = newSeatTile(seatSize);
        // The tile's video canvas lives in the layer window and shows and
        // hides with the tile.
        seat->tile->setCanvasFollowsVisibility(true);
        seats.append(seat);
        placeSeatTile(seat->tile, i);
        // eventFilter watches the tile's moves to release the hover bar.
        seat->tile->installEventFilter(this);
    }
    // A page with at least one student on it needs at most sixSeatCount - 1 fillers.
    createPlaceholders(sixSeatCount - 1, seatSize, false);
}

void ActorsSmallClassPreviewFrameFlexible::placeSeatTile(PreviewFrame *tile, int index)
{
    // In the row a new tile waits among the absent ones and its index plays no part; regrouping
    // moves it once its state changes.
    if (layoutMode == SixSeats) {
        absentSlot->addWidget(tile);
        return;
    }
    grid.placeSeat(tile, index);
}

// The index follows the present order of the list, so after a sort or a renumbering the same
// number can give another tile.
PreviewFrame *ActorsSmallClassPreviewFrameFlexible::seatTile(int index) const
{
    return index >= 0 && index < seats.size() ? seats.at(index)->tile : nullptr;
}

void ActorsSmallClassPreviewFrameFlexible::detachTileFromSixRow(PreviewFrame *tile)
{
    // The slot depends on the seat's last state, so the tile is taken out of all three; removing a
    // widget from a layout that lacks it does nothing.
    upSlot->removeWidget(tile);
    videoSlot->removeWidget(tile);
    absentSlot->removeWidget(tile);
}

// ---- the two layouts ----------------------------------------------------------

void ActorsSmallClassPreviewFrameFlexible::changeSeatlayout(bool toggle)
{
    ClientContext *context = ClientContext::instance();
    if (toggle) {
        layoutMode = layoutMode == SixSeats ? SixteenSeats : SixSeats;
        qInfo().noquote() << "ActorsSmallClassPreviewFrameFlexible::changeSeatlayout  change to" << layoutMode;
        // Saved at once, so that the next setupLayout opens in the chosen layout.
        if (context) {
            context->setLocalData(QStringLiteral("smallClassLayout"), QString::number(layoutMode));
            context->saveLocalData();
        }
    }
    if (ClassBoardView *board = classroomlinks::classBoard()) {
        board->contentFrameResized();
    }
    if (teacherTile) {
        if (layoutMode == SixSeats) {
            // The same widgets serve both layouts, so they leave the grid before the row's slots
            // take them. The holders are not touched.
            grid.removeTeacher(teacherTile);
            for (SeatInfo *seat : qAsConst(seats)) {
                grid.removeSeat(seat->tile);
            }
            // Sorts by the number that renumberSeats last gave, since the grid had the list sorted
            // by user id. Whole records are swapped, so tile and student stay together. Orders 2,
            // 0, 1 become 0, 2, 1 in the first round and 0, 1, 2 in the second.
            for (int j = 0; j < seats.size(); ++j) {
                for (int k = j + 1; k < seats.size(); ++k) {
                    if (seats.at(k)->order < seats.at(j)->order) {
                        seats.swapItemsAt(j, k);
                    }
                }
            }
            teacherSlot->addWidget(teacherTile);
            for (SeatInfo *seat : qAsConst(seats)) {
                if (seat->state == SeatInfo::Up) {
                    upSlot->addWidget(seat->tile);
                } else if (seat->state == SeatInfo::InSeat) {
                    videoSlot->addWidget(seat->tile);
                } else {
                    absentSlot->addWidget(seat->tile);
                    seat->tile->hide();
                    seat->shown = false;
                }
            }
            grid.panel()->hide();
            rowPanel->show();
            if (layoutButton) {
                layoutButton->setOfferSixSeat(false);
            }
            updateSixSeats(0);
            // This has to follow updateSixSeats, which has just decided the shown flags that are
            // passed on here.
            for (SeatInfo *seat : qAsConst(seats)) {
                setSeatMediaActive(seat, seat->shown);
            }
        } else {
            teacherSlot->removeWidget(teacherTile);
            for (SeatInfo *seat : qAsConst(seats)) {
                detachTileFromSixRow(seat->tile);
            }
            // Taken seats by id as text, free seats after them.
            auto before = [](const SeatInfo *a, const SeatInfo *b) {
                // With a free seat on either side, the answer is true only if a is taken and b is
                // free; two free seats count as equal. Ids compare as text, so "10" comes before
                // "9".
                if (a->userId.isEmpty() || b->userId.isEmpty()) {
                    return !a->userId.isEmpty() && b->userId.isEmpty();
                }
                return a->userId < b->userId;
            };
            // The order values are left as they are, so a switch back to the row restores its
            // sequence unless the seats were renumbered meanwhile.
            for (int j = 0; j < seats.size(); ++j) {
                for (int k = j + 1; k < seats.size(); ++k) {
                    if (before(seats.at(k), seats.at(j))) {
                        seats.swapItemsAt(j, k);
                    }
                }
            }
            grid.placeTeacher(teacherTile);
            for (int i = 0; i < seats.size(); ++i) {
                // The cell follows the index after the sort, so this loop cannot be merged with
                // the one above.
                placeSeatTile(seats.at(i)->tile, i);
                seats.at(i)->tile->show();
                seats.at(i)->shown = true;
            }
            showAllSeats();
            rowPanel->hide();
            grid.panel()->show();
            if (layoutButton) {
                layoutButton->setOfferSixSeat(true);
            }
            for (SeatInfo *seat : qAsConst(seats)) {
                setSeatMediaActive(seat, true);
            }
        }
        updatePageButtons();
    } else {
        // Without tiles there is nothing to move; the panel of the current mode is shown all the
        // same.
        rowPanel->setVisible(layoutMode == SixSeats);
        grid.panel()->setVisible(layoutMode == SixteenSeats);
    }
    reportUserOperation(
        QStringLiteral("common"), QStringLiteral("54"), QStringLiteral("layout_change"),
        ReportParams{{QStringLiteral("tolayout"), layoutMode == SixSeats ? QStringLiteral("5") : QStringLiteral("16")}},
        QStringLiteral("teacher_layout_change_16_5"), 0);
}

void ActorsSmallClassPreviewFrameFlexible::onChangeLayoutClick()
{
    // Only the step from the row to the grid asks first; the way back is immediate.
    if (layoutMode == SixSeats) {
        // exec runs its own event loop, in which this frame or the dialog can be deleted. The two
        // QPointers turn null in that case.
        QPointer<ActorsSmallClassPreviewFrameFlexible> self(this);
        QPointer<ConfirmDialog> dialog = ConfirmDialog::create(this, 2, true);
        if (!dialog) {
            return;
        }
        dialog->setText(UiResourceManager::instance()->getString(QStringLiteral("changelayouttip")));
        dialog->exec();
        // The class may have ended while the question was open.
        if (!self) {
            return;
        }
        // A dialog that has vanished counts as a refusal.
        const bool ok = dialog && dialog->isOkClicked();
        if (dialog) {
            dialog->deleteLater();
        }
        if (!ok) {
            return;
        }
    }
    changeSeatlayout(true);
    // The two layouts use different tile sizes, so they are applied after the mode has changed.
    applyTileSizes();
}

// ---- students and streams ---------------------------------------------------

void ActorsSmallClassPreviewFrameFlexible::setStudents(const QList<User *> &students)
{
    // reset also clears setupDone and the tiles, so the two calls below build everything anew.
    if (studentCount > 0) {
        reset();
    }
    // This comes first because it loads layoutMode, which decides the size and the place of each
    // tile that buildSeats makes.
    setupLayout();
    buildSeats();
    const int maximum = maxStudents(16);
    studentCount = admittedStudentCount(this, students.size(), maximum);
    for (int i = 0; i < students.size() && i < maximum && i < seats.size(); ++i) {
        User *user = students.at(i);
        newSeatHolder(user, seats.at(i)->tile);
        if (user) {
            seats.at(i)->userId = user->id();
        }
        // Set even for a null user, so that takeFreeSeat does not hand this seat to a newcomer.
        // The state is left alone until addStream makes it InSeat.
        seats.at(i)->assigned = true;
    }
}

// Gives the first unassigned seat in list order and marks it before returning, so the next call
// cannot hand out the same tile. Null means that each seat is assigned.
PreviewFrame *ActorsSmallClassPreviewFrameFlexible::takeFreeSeat(const QString &userId)
{
    for (SeatInfo *seat : qAsConst(seats)) {
        if (!seat->assigned) {
            seat->userId = userId;
            seat->assigned = true;
            return seat->tile;
        }
    }
    return nullptr;
}

PreviewVideoHolder *ActorsSmallClassPreviewFrameFlexible::addStream(User *user, QObject *source, int sourceType,
                                                                    StreamType streamTypes)
{
    if (!user || !source) {
        return nullptr;
    }
    setupLayout();
    buildSeats();
    PreviewVideoHolder *holder = holderOfUser(user->id());
    if (user->isTeacher()) {
        holder = attachTeacher(user, source, sourceType, streamTypes);
    } else {
        if (!holder) {
            if (studentCount >= maxStudents(16)) {
                return nullptr;
            }
            PreviewFrame *tile = takeFreeSeat(user->id());
            if (!tile) {
                return nullptr;
            }
            UserManager::instance()->addStudent(user->id(), user->name(), QString(), QString());
            holder = newSeatHolder(user, tile);
            ++studentCount;
            // Being in this list marks her as a late student, whose seat and holder removeStream
            // gives up. Students from setStudents are not in it and keep theirs.
            studentIds.append(user->id());
        } else if (holder->isSeat()) {
            holder->setShownElsewhere(false);
        }
        holder->setUser(user);
        if (PreviewFrame *tile = holder->previewFrame()) {
            if (layoutMode == SixteenSeats) {
                tile->show();
            }
            tile->hideSeat();
            setTileBarsVisible(tile, true);
        }
        // The order numbers are written last, so that they record the seat's place after the move
        // and with its new state.
        moveToFirstEmptySeat(holder);
        setSeatState(holder, SeatInfo::InSeat, true);
        renumberSeats();
    }
    playSeatStream(holder, source, sourceType, streamTypes);
    // While moveFromPlatform is running, the refresh is left to that method, which may first
    // choose a new pageStart.
    if (!returningFromPlatform) {
        updateSixSeats(0);
    }
    return holder;
}

void ActorsSmallClassPreviewFrameFlexible::moveToFirstEmptySeat(PreviewVideoHolder *holder)
{
    swapToFirstEmptySeat(holder);
}

void ActorsSmallClassPreviewFrameFlexible::renumberSeats()
{
    // The order values must match the indexes afterwards, because changeSeatlayout sorts by them
    // when it returns to the row.
    moveEmptySeatsLast();
    for (int i = 0; i < seats.size(); ++i) {
        seats.at(i)->order = i;
    }
    // The row shows the seats in their new order.
    regroupSixSeats();
}

void ActorsSmallClassPreviewFrameFlexible::removeStudent(const QString &userId)
{
    if (!studentIds.removeOne(userId)) {
        return;
    }
    --studentCount;
    for (SeatInfo *seat : qAsConst(seats)) {
        // The record and its tile stay in the list as a free seat, which takeFreeSeat can give out
        // again.
        if (seat->userId == userId) {
            seat->userId.clear();
            seat->assigned = false;
            seat->state = SeatInfo::Empty;
            break;
        }
    }
}

void ActorsSmallClassPreviewFrameFlexible::removeVideoHolder(PreviewVideoHolder *holder)
{
    // The user id is read before detachVideoHolder, after which the holder is not used.
    if (holder && studentIds.contains(holder->userId())) {
        removeStudent(holder->userId());
    }
    detachVideoHolder(holder, true);
    updateSixSeats(0);
}

void ActorsSmallClassPreviewFrameFlexible::removeStream(const QString &userId, StreamType streamTypes)
{
    PreviewVideoHolder *lateHolder = nullptr;
    if (PreviewVideoHolder *holder = holderOfUser(userId)) {
        // The test comes before removeStudent, which takes the id off the list. The holder is
        // remembered for the clean-up after the base call.
        if (studentIds.contains(userId)) {
            removeStudent(userId);
            lateHolder = holder;
        }
        int idx = -1;
        for (int i = 0; i < seats.size(); ++i) {
            if (holder->previewFrame() && seats.at(i)->tile == holder->previewFrame()) {
                seats.at(i)->tile->hide();
                // This is the seat's place before renumberSeats, which can move it.
                idx = i;
            }
        }
        // The emptied seat stays visible with its placeholder in the grid and is hidden in the
        // row.
        setSeatState(holder, SeatInfo::Empty, layoutMode == SixteenSeats);
        renumberSeats();
        // When the seat that left lay at or before the page start, the seats behind it move up one
        // place and the start follows them. With idx 3 and pageStart 7 the page now starts at 6;
        // it does not go below 0.
        if (idx >= 0 && pageStart >= idx) {
            pageStart = qMax(0, pageStart - 1);
        }
    }
    User *removed = UserManager::instance()->findUser(userId);
    const bool teacherLeft = removed && removed->isTeacher();
    if (teacherLeft) {
        teacherUp = false;
    }
    Actors1vsNPreviewFrame::removeStream(userId, streamTypes);
    // A late student's freed seat may go to the next newcomer: her holder
    // must not stay on that tile beside the newcomer's.
    if (lateHolder && holders.removeOne(lateHolder)) {
        // Reached only if the base call left the holder in the list. removeOne compares just the
        // pointer, so a holder that is already gone is neither used nor deleted twice. The hover
        // bar lets go before the deletion.
        controlFrame->detach(lateHolder);
        lateHolder->reset();
        delete lateHolder;
    }
    const User *me = currentUser();
    // On an assistant's screen the teacher's tile remains after she leaves and goes back to its
    // placeholder, without the sharer's name.
    if (me && me->isAssistant() && teacherLeft && teacherTile) {
        teacherTile->removeShareScreenName();
        teacherTile->showSeat();
    }
    updateSixSeats(0);
    updateLayoutButton();
}

// ---- seat states and the six-seat page --------------------------------------

void ActorsSmallClassPreviewFrameFlexible::setSeatState(PreviewVideoHolder *holder, int state, bool shown)
{
    if (!holder) {
        return;
    }
    const int index = seatIndexOfTile(holder->previewFrame());
    // A holder whose tile is not a seat, such as the teacher's, has no record to change.
    if (index < 0) {
        regroupSixSeats();
        return;
    }
    SeatInfo *seat = seats.at(index);
    seat->state = state;
    if (state == SeatInfo::Up || state == SeatInfo::Empty) {
        seat->tile->showSeat();
        // The page must not begin at a seat that has just stopped being InSeat, so it moves on to
        // the next one in use. qMax turns a negative answer into 0.
        if (pageStart == index) {
            pageStart = qMax(0, nextSeatInUse(index));
        }
    } else {
        seat->tile->hideSeat();
    }
    // In the row this is provisional: updateSixSeats works out the shown flags again from the
    // states.
    seat->tile->setVisible(shown);
    seat->shown = shown;
    showSeatPicture(seat->tile, state);
    regroupSixSeats();
}

void ActorsSmallClassPreviewFrameFlexible::regroupSixSeats()
{
    // The slots hold no seat tiles while the grid is in use, so there is nothing to regroup then.
    if (layoutMode == SixSeats) {
        regroupRowSlots();
    }
}

// Works out which seats the row shows: -1 and 1 turn the page, 0 keeps it where that is possible.
// Students who are up are shown first and take places away from the page; those in their seats
// share what is left. The flags are cleared and set anew, and showRowSeats applies them at the
// end.
void ActorsSmallClassPreviewFrameFlexible::updateSixSeats(int direction)
{
    if (layoutMode != SixSeats || seats.isEmpty()) {
        return;
    }
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->tile->hide();
        placeholder->shown = false;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        seat->tile->fitOverlays();
        seat->shown = false;
    }
    int up = 0;
    int inSeat = 0;
    for (SeatInfo *seat : qAsConst(seats)) {
        if (seat->state == SeatInfo::Up) {
            ++up;
            seat->shown = true;
        } else if (seat->state == SeatInfo::InSeat) {
            ++inSeat;
        }
    }
    const int active = up + inSeat;
    // Everyone fits, so there is just one page and it starts at 0.
    if (active <= sixSeatCount) {
        pageStart = 0;
    }
    if (up < sixSeatCount) {
        // This is the page size for the students in their seats. If sixSeatCount were 6 and two
        // students were up, four places would remain.
        const int free = sixSeatCount - up;
        if (direction == -1 || direction == 1) {
            pageStart = findPageStart(pageStart, free, direction);
        } else if (active <= sixSeatCount || pageStart >= active) {
            // A start beyond the seats in use can be left over after students have gone. The count
            // can serve as an index limit here because renumberSeats keeps empty seats at the end.
            pageStart = 0;
        }
        int k = 0;
        for (int i = qMax(pageStart, 0); i < seats.size(); ++i) {
            if (seats.at(i)->state == SeatInfo::InSeat) {
                // k goes on counting past the end of the page, so a final k below free means that
                // the page is short.
                ++k;
                seats.at(i)->shown = k <= free;
            }
        }
        // Fillers keep a short last page at full length: with free 4 and k 1, three appear. When
        // all students fit on one page there is no padding.
        if (k < free && active > sixSeatCount) {
            for (int i = 0; i < free - k && i < placeholders.size(); ++i) {
                placeholders.at(i)->shown = true;
                placeholders.at(i)->tile->show();
            }
        }
    } else {
        for (SeatInfo *seat : qAsConst(seats)) {
            // Students who are up take the whole row, so nobody in a seat is shown, whatever
            // pageStart says.
            seat->shown = seat->state == SeatInfo::Up;
        }
    }
    showRowSeats();
}

void ActorsSmallClassPreviewFrameFlexible::showAllSeats()
{
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->tile->hide();
        placeholder->shown = false;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        seat->tile->show();
        seat->shown = true;
        seat->tile->fitOverlays();
    }
    // The second pass runs from the event loop and walks the list as it is then, so it finds
    // nothing after a reset. With this frame as context, the timer is dropped if the frame is
    // deleted first.
    QTimer::singleShot(1, this, [this] {
        for (SeatInfo *seat : qAsConst(seats)) {
            seat->tile->show();
        }
    });
}

void ActorsSmallClassPreviewFrameFlexible::refreshSeats()
{
    if (layoutMode == SixSeats) {
        updateSixSeats(0);
    } else {
        showAllSeats();
        QTimer::singleShot(1, this, [this] {
            // Tested when the timer fires, because a reset may have come in between.
            if (teacherTile) {
                teacherTile->fitOverlays();
                teacherTile->show();
            }
            for (SeatInfo *seat : qAsConst(seats)) {
                seat->tile->show();
            }
        });
    }
    const User *me = currentUser();
    if (me && me->isAssistant()) {
        updatePageButtons();
    }
}

void ActorsSmallClassPreviewFrameFlexible::onPrePreviewPageClick()
{
    if (layoutMode == SixSeats && pageStart != 0) {
        updateSixSeats(-1);
    }
}

void ActorsSmallClassPreviewFrameFlexible::onNextPreviewPageClick()
{
    // The limit is fixed, whatever the seat count.
    if (layoutMode == SixSeats && pageStart != 15) {
        updateSixSeats(1);
    }
}

void ActorsSmallClassPreviewFrameFlexible::updatePageButtons()
{
    if (seatsBuilt) {
        onUpdateBtnPos();
    }
    if (layoutMode == SixSeats) {
        placeSeatPageArrows(
            seats, [](int) { return true; }, sixSeatCount, prevPageButton, nextPageButtonWidget);
        return;
    }
    // The grid shows all seats at once and needs no arrows.
    hidePageButtons();
}

void ActorsSmallClassPreviewFrameFlexible::onUpdateBtnPos()
{
    MainWindowBase *window = MainWindowBase::instance();
    if (!layoutButton) {
        return;
    }
    seatsBuilt = true;
    const QRect area = window ? window->geometry() : QRect();
    const int top = mapToGlobal(QPoint(0, 0)).y();
    // The x position is the right edge of the window less the button's width: a window at 100 that
    // is 1200 wide and a button 54 wide give 1246. The height added to the top depends on the
    // layout in use.
    layoutButton->move(area.x() + area.width() - layoutButton->width(),
                       top + (layoutMode == SixSeats ? rowTileHeight + 20 : teacherHeight));
}

void ActorsSmallClassPreviewFrameFlexible::updateLayoutButton()
{
    // The layout can be switched only while no student and no teacher is up and no floating window
    // is open.
    if (layoutButton) {
        layoutButton->setVisible(!hasStudentUp() && !teacherUp && floatFrameCount() == 0);
    }
}

bool ActorsSmallClassPreviewFrameFlexible::hasStudentUp() const
{
    return upSeatCount() > 0;
}

// ---- sizes ------------------------------------------------------------------

void ActorsSmallClassPreviewFrameFlexible::setTileHeight(int width, int height)
{
    Q_UNUSED(width)
    const int w = height * 16 / 9;
    // Only the current layout's sizes change; the other keeps its last ones. Widths follow the
    // height at 16:9, and in the grid two seats with a gap of 4 match the teacher's tile. A height
    // of 162 gives a teacher tile 288 wide and seats 79 high and 140 wide.
    if (layoutMode == SixSeats) {
        rowTileHeight = height;
        rowTileWidth = w;
    } else {
        teacherHeight = height;
        teacherWidth = w;
        seatHeight = (height - 4) / 2;
        seatWidth = seatHeight * 16 / 9;
    }
    // Before the tiles exist the numbers are just stored, and the tiles are later created with
    // them.
    if (setupDone && teacherTile) {
        applyTileSizes();
    }
}

void ActorsSmallClassPreviewFrameFlexible::applyTileSizes()
{
    if (!teacherTile) {
        return;
    }
    const bool six = layoutMode == SixSeats;
    teacherTile->setFixedSize(six ? QSize(rowTileWidth, rowTileHeight) : QSize(teacherWidth, teacherHeight));
    teacherTile->fitOverlays();
    resizeRowTiles(six ? QSize(rowTileWidth, rowTileHeight) : QSize(seatWidth, seatHeight));
}

int ActorsSmallClassPreviewFrameFlexible::seatSpacing() const
{
    return layoutMode == SixSeats ? 10 : 4;
}

bool ActorsSmallClassPreviewFrameFlexible::isSingleRow() const
{
    return layoutMode == SixSeats;
}

void ActorsSmallClassPreviewFrameFlexible::onFloatPreviewsChanged()
{
    updateLayoutButton();
}

int ActorsSmallClassPreviewFrameFlexible::maxFloatPreviews() const
{
    return 5;
}

void ActorsSmallClassPreviewFrameFlexible::resizeEvent(QResizeEvent *event)
{
    Actors1vsNPreviewFrame::resizeEvent(event);
    // The button is not part of this frame's layout, so it has to be moved by hand on a resize.
    onUpdateBtnPos();
}

// ---- moves --------------------------------------------------------------------

void ActorsSmallClassPreviewFrameFlexible::saveAudioMuted(PreviewVideoHolder *holder, bool muted)
{
    // The value lives in the seat record, so a holder without a seat, such as the teacher's, saves
    // nothing and later reads as not muted.
    if (SeatInfo *seat = holder ? seatOfTile(holder->previewFrame()) : nullptr) {
        seat->audioMutedBefore = muted;
    }
}

bool ActorsSmallClassPreviewFrameFlexible::savedAudioMuted(PreviewVideoHolder *holder) const
{
    const SeatInfo *seat = holder ? seatOfTile(holder->previewFrame()) : nullptr;
    return seat && seat->audioMutedBefore;
}

void ActorsSmallClassPreviewFrameFlexible::restoreAudioMuted(PreviewVideoHolder *holder)
{
    DeviceController *devices = deviceController();
    // A student who is muted at this moment stays muted, even if she was not before she went up.
    // Otherwise the saved value returns: muted before and unmuted while up ends as muted again.
    if (!devices || !holder || devices->isAudioMuted(holder->userId())) {
        return;
    }
    devices->setAudioMuted(savedAudioMuted(holder), holder->userId());
}

FloatPreviewFrame *ActorsSmallClassPreviewFrameFlexible::moveToPlatform(const QString &userId, StreamType streamTypes)
{
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (!holder) {
        return nullptr;
    }
    FloatPreviewFrame *window = Actors1vsNPreviewFrame::moveToPlatform(userId, streamTypes);
    if (window) {
        // The teacher's tile has no seat record, so she skips the seat state and the saving of the
        // mute.
        if (teacherTile && holder->previewFrame() == teacherTile) {
            showTeacherUp();
        } else {
            setSeatState(holder, SeatInfo::Up, true);
            updateSixSeats(0);
            if (DeviceController *devices = deviceController()) {
                // Read before the unmuting below; in the other order the saved value would be
                // lost.
                saveAudioMuted(holder, devices->isAudioMuted(userId));
                devices->setAudioMuted(false, userId);
            }
            const User *me = currentUser();
            if (me && me->isAssistant()) {
                playAllMedia(window);
            }
        }
    }
    if (layoutButton && layoutButton->isVisible()) {
        layoutButton->hide();
    }
    return window;
}

void ActorsSmallClassPreviewFrameFlexible::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    returningFromPlatform = true;
    // Counted before the base call, since her return can change the number.
    const int up = upSeatCount();
    Actors1vsNPreviewFrame::moveFromPlatform(userId, streamTypes);
    returningFromPlatform = false;
    const User *me = currentUser();
    if (me && me->id() == userId) {
        return;
    }
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        // The row was full of students who were up, so no page of seated ones was visible.
        // Starting at the returning student's own seat makes sure that she is on the page.
        if (up == sixSeatCount) {
            pageStart = qMax(0, seatIndexOfTile(holder->previewFrame()));
        }
        restoreAudioMuted(holder);
    }
    updateSixSeats(0);
    if (layoutButton && !layoutButton->isVisible() && !hasStudentUp() && !teacherUp && floatFrameCount() == 0) {
        layoutButton->show();
    }
}

void ActorsSmallClassPreviewFrameFlexible::onPreviewToPrimary(PreviewVideoHolder *holder)
{
    if (!holder) {
        return;
    }
    setSeatState(holder, SeatInfo::Up, true);
    if (layoutMode == SixSeats) {
        updateSixSeats(0);
    }
    if (teacherTile && holder->previewFrame() == teacherTile) {
        showTeacherUp();
        teacherUp = true;
    }
    if (layoutButton && layoutButton->isVisible()) {
        layoutButton->hide();
    }
    if (holder->user() && holder->user()->isStudent()) {
        if (DeviceController *devices = deviceController()) {
            // As in moveToPlatform, the mute is saved before it is lifted, and restoreAudioMuted
            // brings it back on return.
            saveAudioMuted(holder, devices->isAudioMuted(holder->userId()));
            devices->setAudioMuted(false, holder->userId());
        }
    }
    // The bar is released only if it is attached to this very holder; on another one it stays.
    if (controlFrame->attachedHolder() == holder) {
        controlFrame->detach(holder);
    }
}

void ActorsSmallClassPreviewFrameFlexible::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    if (holder) {
        // The hover bar cannot attach while the tiles change places; it is allowed again once the
        // row is updated.
        controlFrame->setAttachEnabled(false);
        setSeatState(holder, SeatInfo::InSeat, true);
        if (layoutMode == SixSeats) {
            updateSixSeats(0);
        }
        controlFrame->setAttachEnabled(true);
        // Cleared before the test below, which shows the button only while the teacher is not up.
        if (teacherTile && holder->previewFrame() == teacherTile) {
            teacherUp = false;
        }
        if (layoutButton && !layoutButton->isVisible() && floatFrameCount() == 0 && !focusing && !teacherUp &&
            !hasStudentUp()) {
            layoutButton->show();
        }
        if (holder->user() && holder->user()->isStudent()) {
            restoreAudioMuted(holder);
        }
    }
    // The base class gets the call even for a null holder.
    Actors1vsNPreviewFrame::onPreviewFromPrimary(holder);
}

bool ActorsSmallClassPreviewFrameFlexible::eventFilter(QObject *watched, QEvent *event)
{
    // A Move event in the row means that the seat has changed its place, so the hover bar leaves
    // it. The event itself is still passed on to the base class.
    if (layoutMode == SixSeats && event->type() == QEvent::Move) {
        if (auto *tile = qobject_cast<PreviewFrame *>(watched)) {
            PreviewVideoHolder *holder = findVideoHolderByFrame(tile);
            if (holder && holder->source() && controlFrame->attachedHolder() == holder) {
                qInfo().noquote() << "ActorsSmallClassPreviewFrameFlexible::eventFilter: seat_position changed:"
                                  << holder->userId();
                controlFrame->detach(holder);
            }
        }
    }
    return Actors1vsNPreviewFrame::eventFilter(watched, event);
}

// ---- lookups and teardown ---------------------------------------------------

SeatInfo *ActorsSmallClassPreviewFrameFlexible::seatOfTile(const PreviewFrame *tile) const
{
    const int index = seatIndexOfTile(tile);
    return index < 0 ? nullptr : seats.at(index);
}

void ActorsSmallClassPreviewFrameFlexible::reset()
{
    seatsBuilt = false;
    pageStart = 0;
    returningFromPlatform = false;
    // The hover bar must let go of the tiles before they go.
    controlFrame->reset();
    if (teacherTile) {
        // The tile is in the grid or in the row, depending on the mode, so both let go of it.
        grid.removeTeacher(teacherTile);
        teacherSlot->removeWidget(teacherTile);
        teacherTile->hide();
        teacherTile->deleteLater();
    }
    teacherUp = false;
    teacherTile = nullptr;
    teacherHolder = nullptr;
    for (SeatInfo *seat : qAsConst(seats)) {
        grid.removeSeat(seat->tile);
        detachTileFromSixRow(seat->tile);
        // deleteLater keeps the tile alive for a while, and without this its events would still
        // reach eventFilter.
        seat->tile->removeEventFilter(this);
        seat->tile->hide();
        seat->tile->deleteLater();
    }
    dropPlaceholderTiles();
    studentCount = 0;
    studentIds.clear();
    if (layoutButton) {
        // The button is only put out of sight and kept for the next setupLayout.
        layoutButton->move(-10000, -10000);
        layoutButton->hide();
    }
    hidePageButtons();
    // Runs while the seat records still exist, so code reached through it can still read them.
    Actors1vsNPreviewFrame::reset();
    // The records go with their tiles.
    qDeleteAll(seats);
    seats.clear();
    deletePlaceholders();
    // The next setupLayout then reads the saved layout again.
    setupDone = false;
}
