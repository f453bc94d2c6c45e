/*
 * Lays out a class as one row of video tiles for a student taking part: the teacher, the students
 * who are up, the student's own tile and a page of the others. Each student seat is a record
 * pairing a tile with a state, and streams and moves to or from the platform change that state
 * through setSeatState. updateSixSeats then works out from the states, the page start and the own
 * seat index which tiles are shown, so it has to run after a state change. setupLayout builds the
 * tiles once, and reset destroys them so that the next call builds a new set.
 */
#include "preview/actorssmallclasspreviewframestudentflexible.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "preview/classroomlinks.h"
#include "widgets/classboardview.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/qypreviewcontrolframe.h"
#include "foundation/clock.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/previewstatusbar.h"
#include "preview/seatinfo.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

namespace {

// Without a current class this is false, so updateSixSeats then uses the ordinary first page.
bool isExperienceLesson()
{
    const ClassEntry *entry = currentContextClass();
    return entry && entry->isExperienceLesson();
}

} // namespace

ActorsSmallClassPreviewFrameStudentFlexible::ActorsSmallClassPreviewFrameStudentFlexible()
    : SmallClassSeatRowFrame(UiResourceManager::instance()->getString(QStringLiteral("seatUpPlatformTextStudent")),
                             true)
{
    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(rowPanel);
}

// Seat records and holders are held by raw pointer, so reset has to run here to delete them.
ActorsSmallClassPreviewFrameStudentFlexible::~ActorsSmallClassPreviewFrameStudentFlexible()
{
    reset();
}

PreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::newTile()
{
    PreviewFrame *tile = newSeatTile(QSize(tileWidth, tileHeight));
    // The tile's video canvas lives in the layer window and shows and hides
    // with the tile.
    tile->setCanvasFollowsVisibility(true);
    return tile;
}

// Both setStudents and addStream call this, whichever comes first. Later calls return at once
// until reset clears setupDone.
void ActorsSmallClassPreviewFrameStudentFlexible::setupLayout()
{
    if (setupDone) {
        return;
    }
    ownSeatIndex = -1;
    // Set before the tiles are built: arrangeSeats ends in updatePageButtons, which processes
    // events, and a call arriving from there must not build a second set.
    setupDone = true;
    createTeacherTile();
    createSeats();
    arrangeSeats();
}

void ActorsSmallClassPreviewFrameStudentFlexible::createTeacherTile()
{
    teacherTile = newTile();
    teacherSlot->addWidget(teacherTile);
}

// Builds every seat up front, before anyone is known to take one. A seat is claimed later through
// its assigned flag, by setStudents or takeFreeSeat.
void ActorsSmallClassPreviewFrameStudentFlexible::createSeats()
{
    const int count = maxStudents(16);
    for (int i = 0; i < count; ++i) {
        auto *seat = new SeatInfo;
        seat->tile = newTile();
        seats.append(seat);
    }
    // One fewer than the full row is enough. If the student's own seat is up, places() gives the
    // full count but that seat already uses one; otherwise places() is itself one lower.
    createPlaceholders(sixSeatCount - 1, QSize(tileWidth, tileHeight), true);
}

// Sorts the tiles into the row's slots by seat state. The own tile is skipped because it stays in
// ownSlot, where setStudents or addStream put it.
void ActorsSmallClassPreviewFrameStudentFlexible::arrangeSeats()
{
    layoutMode = 1;
    teacherSlot->addWidget(teacherTile);
    for (int i = 0; i < seats.size(); ++i) {
        if (isOwnSeat(i)) {
            continue;
        }
        SeatInfo *seat = seats.at(i);
        if (seat->state == SeatInfo::Up) {
            upSlot->addWidget(seat->tile);
        } else if (seat->state == SeatInfo::InSeat) {
            videoSlot->addWidget(seat->tile);
        } else {
            absentSlot->addWidget(seat->tile);
            seat->shown = false;
            seat->tile->hide();
        }
    }
    rowPanel->show();
    updateSixSeats(0);
    // Must follow updateSixSeats, which sets the shown flags read here.
    for (SeatInfo *seat : qAsConst(seats)) {
        setSeatMediaActive(seat, seat->shown);
    }
    if (ClassBoardView *board = classroomlinks::classBoard()) {
        board->contentFrameResized();
    }
    // Kept last because it processes events, during which the frame may be reset and the seats
    // deleted.
    updatePageButtons();
}

// arrangeSeats sets mode 1 itself, so a click lays out the same row again instead of switching to
// another layout.
void ActorsSmallClassPreviewFrameStudentFlexible::onChangeLayoutClick()
{
    arrangeSeats();
}

void ActorsSmallClassPreviewFrameStudentFlexible::placeAbsentTile(PreviewFrame *tile)
{
    absentSlot->addWidget(tile);
}

PreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::seatTile(int index) const
{
    return index >= 0 && index < seats.size() ? seats.at(index)->tile : nullptr;
}

// An ownSeatIndex of -1 means the student has no seat yet, and then no index matches.
bool ActorsSmallClassPreviewFrameStudentFlexible::isOwnSeat(int index) const
{
    return ownSeatIndex >= 0 && index == ownSeatIndex;
}

// The own tile is shown on every page, so paging and the arrows leave it out.
bool ActorsSmallClassPreviewFrameStudentFlexible::isPagedSeat(int index) const
{
    return !isOwnSeat(index);
}

// ---- students and streams ---------------------------------------------------

void ActorsSmallClassPreviewFrameStudentFlexible::setStudents(const QList<User *> &students)
{
    // A new list replaces the old one completely: reset drops the tiles and holders, and
    // setupLayout builds fresh ones before seats are filled.
    if (studentCount > 0) {
        reset();
    }
    setupLayout();
    const int maximum = maxStudents(16);
    studentCount = admittedStudentCount(this, students.size(), maximum);
    const QString me = currentContextUserId();
    // Students beyond the maximum, or beyond the seats built, get no holder and no tile.
    for (int i = 0; i < students.size() && i < maximum && i < seats.size(); ++i) {
        User *user = students.at(i);
        PreviewFrame *tile = seats.at(i)->tile;
        newSeatHolder(user, tile);
        seats.at(i)->assigned = true;
        // The test for an empty id keeps a student without an id from being taken for the current
        // user when no user id is known.
        if (user && user->id() == me && !me.isEmpty()) {
            if (ownSeatIndex < 0) {
                ownSlot->addWidget(tile);
                ownSeatIndex = i;
                ownTile = tile;
            }
        } else {
            placeAbsentTile(tile);
        }
    }
}

// Claims the first unassigned seat, or returns null when all are taken. Assigned is separate from
// the state: a listed student without a stream has an assigned seat that is still empty.
// removeTempSeat releases a claim.
PreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::takeFreeSeat()
{
    for (SeatInfo *seat : qAsConst(seats)) {
        if (!seat->assigned) {
            seat->assigned = true;
            return seat->tile;
        }
    }
    return nullptr;
}

PreviewVideoHolder *ActorsSmallClassPreviewFrameStudentFlexible::addStream(User *user, QObject *source,
                                                                           int sourceType, StreamType streamTypes)
{
    // Null is also returned further down when a student without a holder finds the class full or
    // no seat free, so callers must check the result.
    if (!user || !source) {
        return nullptr;
    }
    setupLayout();
    PreviewVideoHolder *holder = holderOfUser(user->id());
    if (user->isTeacher()) {
        holder = attachTeacher(user, source, sourceType, streamTypes);
        teacherId = user->id();
    } else {
        if (!holder) {
            // The limit applies to newcomers only. A student who already has a holder gets past it
            // even in a full class.
            if (studentCount >= maxStudents(16)) {
                return nullptr;
            }
            PreviewFrame *tile = takeFreeSeat();
            if (!tile) {
                return nullptr;
            }
            UserManager::instance()->addStudent(user->id(), user->name(), QString(), QString());
            holder = new PreviewVideoHolder(user, 0, nullptr, tile, 0, true);
            holder->setPreviewFrame(tile);
            // A tile freed by an earlier newcomer keeps its bars: they now serve this holder.
            buildTile(tile, holder);
            if (auto *status = tile->findChild<PreviewStatusBar *>(QStringLiteral("previewStatusBar"))) {
                status->setVideoHolder(holder);
            }
            if (auto *bar = tile->findChild<PreviewControlBar *>(QStringLiteral("simplePreviewControlBar"))) {
                bar->setVideoHolder(holder);
            }
            holder->onRendered();
            holders.append(holder);
            ++studentCount;
            // removeStream looks for the id in this list to decide whether the seat is given back
            // when the stream goes.
            studentIds.append(user->id());
            if (user->id() == currentContextUserId() && ownSeatIndex < 0) {
                ownSlot->addWidget(tile);
                ownSeatIndex = seatIndexOfTile(tile);
                ownTile = tile;
            }
        } else if (holder->isSeat()) {
            holder->setShownElsewhere(false);
        }
        holder->setUser(user);
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->hideSeat();
            setTileBarsVisible(tile, true);
        }
        moveToFirstEmptySeat(holder);
        setSeatState(holder, SeatInfo::InSeat, true);
        renumberSeats();
    }
    playSeatStream(holder, source, sourceType, streamTypes);
    // Direction 0 recomputes the row without turning the page.
    updateSixSeats(0);
    return holder;
}

void ActorsSmallClassPreviewFrameStudentFlexible::moveToFirstEmptySeat(PreviewVideoHolder *holder)
{
    // The result holds the two swapped indices, with a negative first one when nothing moved. The
    // own index has to follow the swap: if it was 4 and seats 4 and 2 change places, it becomes 2.
    const auto [a, b] = swapToFirstEmptySeat(holder);
    if (a < 0) {
        return;
    }
    if (ownSeatIndex == a) {
        ownSeatIndex = b;
    } else if (ownSeatIndex == b) {
        ownSeatIndex = a;
    }
}

// Brings the seats into display order, with the own seat at index 0. This changes indices, so one
// read before the call may refer to another seat afterwards.
void ActorsSmallClassPreviewFrameStudentFlexible::renumberSeats()
{
    moveEmptySeatsLast();
    // Looked up by tile because the reordering above may have made ownSeatIndex stale. With the
    // own seat at 3, the order A, B, C, own, D becomes own, A, B, C, D.
    const int own = ownTile ? seatIndexOfTile(ownTile) : -1;
    if (own > 0) {
        seats.move(own, 0);
    }
    if (own >= 0) {
        ownSeatIndex = 0;
    }
    // The row shows the seats in their new order.
    regroupRowSlots();
}

void ActorsSmallClassPreviewFrameStudentFlexible::removeVideoHolder(PreviewVideoHolder *holder)
{
    detachVideoHolder(holder, true);
    setSeatState(holder, SeatInfo::Empty, true);
    updateSixSeats(0);
}

void ActorsSmallClassPreviewFrameStudentFlexible::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    Actors1vsNPreviewFrame::detachVideoHolder(holder, deleteHolder);
    updateSixSeats(0);
}

void ActorsSmallClassPreviewFrameStudentFlexible::removeStream(const QString &userId, StreamType streamTypes)
{
    PreviewVideoHolder *holder = holderOfUser(userId);
    if (holder) {
        // Read before renumberSeats moves the seat, since the page correction below needs the old
        // position.
        const int idx = seatIndexOfTile(holder->previewFrame());
        if (idx >= 0) {
            seats.at(idx)->tile->hide();
            seats.at(idx)->shown = false;
        }
        setSeatState(holder, SeatInfo::Empty, false);
        renumberSeats();
        // Seats behind the emptied one close up by one, so the page start moves with them. If the
        // page began at seat 3 and that seat empties, setSeatState moves the start on to 4 when
        // that is the next in use, and this brings it back to 3, where that student now sits.
        if (idx >= 0 && idx < pageStart) {
            --pageStart;
        }
    }
    Actors1vsNPreviewFrame::removeStream(userId, streamTypes);
    // The base call may already have dropped the holder. The contains check compares the pointer
    // without reading through it, so it is valid even then.
    if (studentIds.contains(userId) && holder && holders.contains(holder)) {
        removeTempSeat(holder);
    }
    if (userId == teacherId && teacherTile) {
        teacherTile->removeShareScreenName();
        teacherTile->showSeat();
        teacherTile->setSeatText(QString());
    }
    updateSixSeats(0);
}

// Gives back the seat of a student who joined after the list was set. The tile and its bars stay
// for the next newcomer, and addStream binds them to the new holder.
void ActorsSmallClassPreviewFrameStudentFlexible::removeTempSeat(PreviewVideoHolder *holder)
{
    const QString userId = holder->userId();
    qInfo().noquote() << "ActorsSmallClassPreviewFrameStudentFlexible::removeTempSeat:" << userId;
    studentIds.removeOne(userId);
    --studentCount;
    const int idx = seatIndexOfTile(holder->previewFrame());
    if (idx >= 0) {
        seats.at(idx)->assigned = false;
    }
    // The holder leaves the list and the control frame before it is deleted, so neither keeps a
    // pointer to it.
    holders.removeOne(holder);
    controlFrame->detach(holder);
    holder->reset();
    delete holder;
}

// ---- seat states and the page -------------------------------------------------

void ActorsSmallClassPreviewFrameStudentFlexible::setSeatState(PreviewVideoHolder *holder, int state, bool shown)
{
    // Records the state and a provisional visibility. Which tiles really appear is decided by the
    // updateSixSeats call that follows, as it clears and recomputes the shown flags.
    if (!holder) {
        return;
    }
    PreviewFrame *tile = holder->previewFrame();
    // The seat is found by its tile. The teacher's tile belongs to no seat record, so for the
    // teacher's holder no state changes and just the slots are regrouped.
    for (int index = 0; tile && index < seats.size(); ++index) {
        SeatInfo *seat = seats.at(index);
        if (seat->tile != tile) {
            continue;
        }
        seat->state = state;
        if (state == SeatInfo::Up || state == SeatInfo::Empty) {
            tile->showSeat();
            // A page must not start at a seat that has left the paged students. It moves on to the
            // next seat in use or, if there is none, is searched again from the beginning.
            if (pageStart == index && !isOwnSeat(index)) {
                const int next = nextSeatInUse(index);
                pageStart = next >= 0 ? next : findPageStart(0, sixSeatCount - 1, 0);
            }
        } else {
            tile->hideSeat();
        }
        if (state == SeatInfo::Up) {
            // hideNewestUpSeat compares these times to choose which seat gives way when too many
            // are up.
            seat->upTime = Clock::nowMs();
        }
        showSeatPicture(tile, state);
        tile->setVisible(shown);
        seat->shown = shown;
    }
    regroupRowSlots();
}

// Counts the student places that updateSixSeats can share out. While the own seat is not up, its
// tile takes one place outside this count; once up, it is counted among the up seats. With a
// sixSeatCount of 6 that gives 5 or 6.
int ActorsSmallClassPreviewFrameStudentFlexible::places() const
{
    const bool ownUp = ownSeatIndex >= 0 && ownSeatIndex < seats.size() && seats.at(ownSeatIndex)->state == SeatInfo::Up;
    return ownUp ? sixSeatCount : sixSeatCount - 1;
}

// Rewrites the flags of all up seats together, replacing what the caller set by seat order. The
// student who went up last is hidden, not the one who sits furthest back.
void ActorsSmallClassPreviewFrameStudentFlexible::hideNewestUpSeat()
{
    SeatInfo *newest = nullptr;
    for (SeatInfo *seat : qAsConst(seats)) {
        if (seat->state == SeatInfo::Up && seat->upTime > 0 && (!newest || seat->upTime > newest->upTime)) {
            newest = seat;
        }
    }
    if (!newest) {
        return;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        if (seat->state == SeatInfo::Up) {
            seat->shown = seat != newest;
        }
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::updateSixSeats(int direction)
{
    if (layoutMode != 1 || seats.isEmpty()) {
        return;
    }
    // The own seat is shown anyway, so a page starting there would waste its first position.
    if (pageStart == ownSeatIndex) {
        ++pageStart;
    }
    // All flags are cleared and worked out again from the states, so nothing from the previous
    // page stays visible.
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->shown = false;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        seat->shown = false;
        seat->tile->fitOverlays();
    }
    const int placeCount = places();
    int up = 0;
    int inSeat = 0;
    for (SeatInfo *seat : qAsConst(seats)) {
        if (seat->state == SeatInfo::InSeat) {
            ++inSeat;
        } else if (seat->state == SeatInfo::Up) {
            ++up;
            seat->shown = up <= placeCount;
            if (up > placeCount) {
                hideNewestUpSeat();
            }
        }
    }
    if (up < placeCount) {
        // Up seats are served first, and students in their seats share what is left. With 5 places
        // and 2 up, a page holds 3 of them.
        const int free = placeCount - up;
        if (direction == -1 || direction == 1) {
            pageStart = findPageStart(pageStart, free, direction);
        }
        // Goes back to the first page when everyone fits in one row or the start has run past the
        // last student. Index 1 is the seat after the own one, which renumberSeats puts at 0; an
        // experience lesson starts at 0.
        if (up + inSeat <= sixSeatCount || pageStart >= up + inSeat) {
            pageStart = isExperienceLesson() ? 0 : 1;
        }
        int k = 0;
        for (int i = qMax(pageStart, 0); i < seats.size(); ++i) {
            if (seats.at(i)->state == SeatInfo::InSeat) {
                ++k;
                seats.at(i)->shown = k <= free;
            }
        }
        // Fills up a short last page so that the row keeps its width. With 8 students seated at 0
        // to 7, none up, 5 places and a page start of 6, seats 6 and 7 are shown and 3
        // placeholders follow. If everyone fits on one page, no placeholders are used.
        if (k < free && up + inSeat > sixSeatCount) {
            for (int i = 0; i < free - k && i < placeholders.size(); ++i) {
                placeholders.at(i)->shown = true;
            }
        }
    } else {
        // Up seats take every place, so seated students are hidden, apart from the own tile.
        for (int i = 0; i < seats.size(); ++i) {
            if (seats.at(i)->state != SeatInfo::Up) {
                seats.at(i)->shown = isOwnSeat(i);
            }
        }
    }
    // Applied last so that it overrides both the paging and hideNewestUpSeat: students see their
    // own tile whatever the page.
    if (ownSeatIndex >= 0 && ownSeatIndex < seats.size()) {
        seats.at(ownSeatIndex)->shown = true;
    }
    showRowSeats();
}

void ActorsSmallClassPreviewFrameStudentFlexible::onPrePreviewPageClick()
{
    qInfo().noquote() << "ActorsSmallClassPreviewFrameStudentFlexible::onPrePreviewPageClick:" << pageStart;
    if (pageStart != 0) {
        updateSixSeats(-1);
    }
}

// Needs no check for the last page, because updateSixSeats returns to the first page when the
// start runs too far.
void ActorsSmallClassPreviewFrameStudentFlexible::onNextPreviewPageClick()
{
    qInfo().noquote() << "ActorsSmallClassPreviewFrameStudentFlexible::onNextPreviewPageClick:" << pageStart;
    updateSixSeats(1);
}

void ActorsSmallClassPreviewFrameStudentFlexible::updatePageButtons()
{
    if (!prevPageButton) {
        return;
    }
    // The tiles get their final geometry first. The frame may be reset or
    // deleted by what runs meanwhile: then the seats read below are gone.
    QPointer<ActorsSmallClassPreviewFrameStudentFlexible> self(this);
    // The guarded pointer notices deletion but not a reset, which leaves the frame alive with its
    // seats deleted. reset raises this counter, so a changed value reveals that case.
    const int before = generation;
    QCoreApplication::processEvents();
    // The pointer is tested first, since reading generation from a deleted frame would be invalid.
    if (!self || generation != before) {
        return;
    }
    placeSeatPageArrows(
        seats, [this](int index) { return isPagedSeat(index); }, places(), prevPageButton, nextPageButtonWidget);
}

void ActorsSmallClassPreviewFrameStudentFlexible::setTileHeight(int width, int height)
{
    // The width is ignored and derived from the height at 16:9 in whole pixels, rounded down: a
    // height of 117 gives 208, and 100 gives 177.
    Q_UNUSED(width)
    tileHeight = height;
    tileWidth = height * 16 / 9;
    applyTileSizes();
}

void ActorsSmallClassPreviewFrameStudentFlexible::applyTileSizes()
{
    const QSize tileSize(tileWidth, tileHeight);
    // There is no teacher tile before setupLayout or after reset. The stored size is still used by
    // newTile when the tiles are built.
    if (teacherTile) {
        teacherTile->setFixedSize(tileSize);
        teacherTile->fitOverlays();
    }
    resizeRowTiles(tileSize);
}

int ActorsSmallClassPreviewFrameStudentFlexible::seatSpacing() const
{
    return 10;
}

bool ActorsSmallClassPreviewFrameStudentFlexible::isSingleRow() const
{
    return layoutMode == 1;
}

// ---- moves --------------------------------------------------------------------

FloatPreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::moveToPlatform(const QString &userId,
                                                                               StreamType streamTypes)
{
    // Looked up before the base call, because the tile it holds decides below whether the teacher
    // or a student went up.
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (!holder) {
        return nullptr;
    }
    FloatPreviewFrame *window = Actors1vsNPreviewFrame::moveToPlatform(userId, streamTypes);
    if (!window) {
        return nullptr;
    }
    if (teacherTile && holder->previewFrame() == teacherTile) {
        showTeacherUp();
    } else {
        setSeatState(holder, SeatInfo::Up, true);
    }
    updateSixSeats(0);
    playAllMedia(window);
    return window;
}

void ActorsSmallClassPreviewFrameStudentFlexible::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    // Both counts are taken before the base call, which may change them, to learn whether the up
    // seats filled the row. If 5 of 5 places were up, one return frees a single place, and
    // starting the page at the returning student's seat gives it to that student.
    const int placeCount = places();
    const int up = upSeatCount();
    Actors1vsNPreviewFrame::moveFromPlatform(userId, streamTypes);
    if (up == placeCount) {
        if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
            const int index = seatIndexOfTile(holder->previewFrame());
            if (index >= 0) {
                pageStart = index;
            }
        }
    }
    updateSixSeats(0);
}

void ActorsSmallClassPreviewFrameStudentFlexible::onPreviewToPrimary(PreviewVideoHolder *holder)
{
    if (!holder) {
        return;
    }
    setSeatState(holder, SeatInfo::Up, true);
    updateSixSeats(0);
    if (teacherTile && holder->previewFrame() == teacherTile) {
        showTeacherUp();
    }
    if (PreviewFrame *tile = holder->previewFrame()) {
        tile->setHandsUpEnabled(false);
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    if (holder) {
        // The tile is hidden at first; updateSixSeats shows it again if the seat falls on the
        // current page or is the student's own.
        setSeatState(holder, SeatInfo::InSeat, false);
        updateSixSeats(0);
    }
    Actors1vsNPreviewFrame::onPreviewFromPrimary(holder);
}

void ActorsSmallClassPreviewFrameStudentFlexible::showShareScreenOnTeacher(const QString &sharerName)
{
    SmallClassSeatRowFrame::showShareScreenOnTeacher(sharerName);
    if (teacherTile) {
        setTileBarsVisible(teacherTile, true);
    }
}

// ---- lookups and teardown ---------------------------------------------------

void ActorsSmallClassPreviewFrameStudentFlexible::reset()
{
    // Raised before anything is torn down, so that an updatePageButtons call still processing
    // events sees the change and leaves the seats alone.
    ++generation;
    controlFrame->reset();
    if (teacherTile) {
        teacherSlot->removeWidget(teacherTile);
        teacherTile->hide();
        // Deleted later rather than at once, because reset can run while events are being
        // processed, possibly one of the tile's own.
        teacherTile->deleteLater();
    }
    if (ownSeatIndex >= 0 && ownSeatIndex < seats.size()) {
        ownSlot->removeWidget(ownTile);
        ownTile->hide();
        seats.at(ownSeatIndex)->shown = false;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        // The slot holding a tile depends on its state, so it is removed from all four; removing a
        // widget from a layout that does not contain it does nothing.
        upSlot->removeWidget(seat->tile);
        videoSlot->removeWidget(seat->tile);
        absentSlot->removeWidget(seat->tile);
        ownSlot->removeWidget(seat->tile);
        seat->tile->hide();
        seat->shown = false;
        seat->tile->deleteLater();
    }
    dropPlaceholderTiles();
    hidePageButtons();
    // Works on a copy with the member already cleared, so code called meanwhile does not find
    // holders that are being deleted. Each one also leaves the holders list, or the loop further
    // down would delete it twice.
    const QList<PreviewVideoHolder *> floating = floatHolders;
    floatHolders.clear();
    for (PreviewVideoHolder *holder : floating) {
        holders.removeOne(holder);
        holder->reset();
        delete holder;
    }
    const QList<QPointer<FloatPreviewFrame>> windows = floatFrames;
    floatFrames.clear();
    for (const QPointer<FloatPreviewFrame> &window : windows) {
        // A window may have been destroyed already, in which case its guarded pointer is null.
        if (window) {
            qInfo().noquote() << "Clean Leaked FloatPreviewFrame";
            window->detachPreview();
            window->close();
            window->deleteLater();
        }
    }
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        holder->reset();
        delete holder;
    }
    holders.clear();
    studentIds.clear();
    emit signal_previewNumChanged(0);
    layoutTiles();
    // The records go with their tiles.
    qDeleteAll(seats);
    seats.clear();
    deletePlaceholders();
    // The tiles are only scheduled for deletion, so these pointers are cleared now to keep later
    // calls from using them.
    teacherTile = nullptr;
    teacherHolder = nullptr;
    ownTile = nullptr;
    ownSeatIndex = -1;
    studentCount = 0;
    pageStart = 0;
    // Lets the next setupLayout build a new set of tiles.
    setupDone = false;
    controlFrame->setAttachEnabled(true);
}
