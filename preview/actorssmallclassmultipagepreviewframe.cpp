/*
 * Lays out a class as one teacher tile in the middle with pages of student seats on both sides.
 * One page's worth of seat tiles is lent to whichever holders are on the current page, while a
 * longer list of seat records keeps who sits where and in what state. A user's index in that list
 * decides page and slot, so the tiles follow the records. Students off the page keep their streams
 * in their holders, but the players are stopped. Sizes, arrows and the panel's visibility are
 * settled by a delayed timer, and a reset takes tiles and records down for a later rebuild.
 */
#include "preview/actorssmallclassmultipagepreviewframe.h"

#include "model/clientcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/qypreviewcontrolframe.h"
#include "devices/devicecontroller.h"
#include "preview/classroomlinks.h"
#include "preview/floatpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/previewpagewidget.h"
#include "preview/previewstatusbar.h"
#include "preview/seatinfo.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

// The fallback of 32 applies when there is no client context. The value sizes the record list in
// createSeats and caps the students in setStudents and addStream, so these agree as long as it
// does not change in between.
int maxStudents()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->smallClassMaxStudent() : 32;
}

using classroomlinks::currentUser;
using classroomlinks::deviceController;

// The spacing of 4 is the same gap that setTileHeight subtracts before halving the height. Change
// both together, or two stacked seats no longer match the teacher tile's height.
QVBoxLayout *newColumn()
{
    auto *column = new QVBoxLayout();
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

} // namespace

// Builds the empty skeleton of columns, rows and arrows. Tiles wait for setupLayout, and the panel
// stays hidden until timerEvent has sized them.
ActorsSmallClassMultiPagePreviewFrame::ActorsSmallClassMultiPagePreviewFrame()
    : seatUpImage(QStringLiteral(":/bkg/images/preview/up_platform"))
    , seatImage(QStringLiteral(":/bkg/qy_images/bg_student_seat_large"))
{
    // The text is picked once for the life of the frame. With no current user the non-assistant
    // text is taken.
    const User *me = currentUser();
    seatUpText = UiResourceManager::instance()->getString(me && me->isAssistant()
                                                              ? QStringLiteral("seatUpPlatformTextStudent")
                                                              : QStringLiteral("seatUpPlatformText"));
    seatPanel = new QFrame(this);
    seatPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    seatPanel->hide();
    leftColumn = newColumn();
    middleColumn = newColumn();
    rightColumn = newColumn();
    // A row's index is a slot number modulo 4: rows 0 and 2 stack to the left of the teacher, rows
    // 1 and 3 to the right. createSeats and reset both rely on this mapping.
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
    auto *panelLayout = new PreviewBoxLayout(this);
    panelLayout->setSpacing(4);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The stretches at both ends keep the three columns centred when the frame is wider than they
    // are.
    panelLayout->addStretch();
    panelLayout->addLayout(leftColumn);
    panelLayout->addLayout(middleColumn);
    panelLayout->addLayout(rightColumn);
    panelLayout->addStretch();
    seatPanel->setLayout(panelLayout);
    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setSpacing(4);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(seatPanel);

    prevPageButton = new PreviewPageWidget(MainWindowBase::instance());
    prevPageButton->initButton(true);
    nextPageButtonWidget = new PreviewPageWidget(MainWindowBase::instance());
    nextPageButtonWidget->initButton(false);
    connect(prevPageButton, &PreviewPageWidget::signal_pageClick, this,
            &ActorsSmallClassMultiPagePreviewFrame::onPrePreviewPageClick);
    connect(nextPageButtonWidget, &PreviewPageWidget::signal_pageClick, this,
            &ActorsSmallClassMultiPagePreviewFrame::onNextPreviewPageClick);
}

ActorsSmallClassMultiPagePreviewFrame::~ActorsSmallClassMultiPagePreviewFrame()
{
    // Must run before the arrows are deleted, because reset hides them.
    reset();
    // The arrows belong to the main window, which may outlive this frame.
    delete prevPageButton;
    delete nextPageButtonWidget;
}

// Works once until reset clears setupDone. setStudents and addStream call it too, so either may
// come first, and both find the tiles in place.
void ActorsSmallClassMultiPagePreviewFrame::setupLayout()
{
    if (setupDone) {
        return;
    }
    createTeacherTile();
    createSeats();
    setupDone = true;
}

void ActorsSmallClassMultiPagePreviewFrame::createTeacherTile()
{
    teacherTile = createPreviewFrame();
    teacherTile->setFixedSize(teacherWidth, teacherHeight);
    teacherTile->showSeat();
    middleColumn->addWidget(teacherTile);
}

// Slots are dealt out row by row: slots 0 to 3 open the four rows, and a slot 4 returns to row 0,
// one place further from the teacher than slot 0.
void ActorsSmallClassMultiPagePreviewFrame::createSeats()
{
    for (int i = 0; i < PageSize; ++i) {
        PreviewFrame *tile = createPreviewFrame();
        tile->setFixedSize(seatWidth, seatHeight);
        tile->showSeat();
        QHBoxLayout *row = rows.at(i % 4);
        // Odd rows grow to the right, even rows to the left: seat 0 is next to the teacher.
        if (i % 4 % 2 == 1) {
            row->addWidget(tile);
        } else {
            row->insertWidget(0, tile);
        }
        seatTiles.append(tile);
    }
    // Tiles exist for one page, records for the whole class. A student off the page therefore has
    // a record but no tile.
    const int count = maxStudents();
    for (int i = 0; i < count; ++i) {
        seats.append(new SeatInfo);
    }
}

// Returns the position in the whole class, not on the page. Freed records hold an empty id, so
// callers need to pass a real one.
int ActorsSmallClassMultiPagePreviewFrame::seatIndexOf(const QString &userId) const
{
    for (int i = 0; i < seats.size(); ++i) {
        if (seats.at(i)->userId == userId) {
            return i;
        }
    }
    return -1;
}

// Turns a class-wide index into a tile index on the current page. On page 1, index PageSize + 3
// gives slot 3, while index 3 gives -1. An unknown id has index -1, which fails the lower bound
// even on page 0.
int ActorsSmallClassMultiPagePreviewFrame::pageSlotOf(const QString &userId) const
{
    const int index = seatIndexOf(userId);
    if (index >= PageSize * page && index < PageSize * page + PageSize) {
        return index - PageSize * page;
    }
    return -1;
}

int ActorsSmallClassMultiPagePreviewFrame::seatState(const QString &userId) const
{
    const int index = seatIndexOf(userId);
    return index < 0 ? 0 : seats.at(index)->state;
}

QString ActorsSmallClassMultiPagePreviewFrame::seatUserId(int index) const
{
    return index >= 0 && index < seats.size() ? seats.at(index)->userId : QString();
}

// Replaces the class list: makes one holder per student without a stream yet, sorts the holders,
// hands out records in that order and lends tiles to those on the page. The streams come later
// through addStream, which finds these holders by user id.
void ActorsSmallClassMultiPagePreviewFrame::setStudents(const QList<User *> &students)
{
    // Before the first list the count is 0, so a teacher whose stream came earlier keeps holder
    // and tile. Once students are counted, a new list clears everything, the teacher included.
    if (studentCount > 0) {
        reset();
    }
    setupLayout();
    const int maximum = maxStudents();
    studentCount = students.size();
    qInfo().noquote() << "ActorsSmallClassMultiPagePreviewFrame::setStudents:" << studentCount;
    if (studentCount > maximum) {
        qInfo().noquote() << "-- exceed out the max number:" << maximum;
        studentCount = maximum;
    }
    QList<PreviewVideoHolder *> studentHolders;
    // The cut comes before the sort, so it follows the order of the list, not the ids: with 40
    // students and a limit of 32, the last 8 listed get no holder.
    for (int i = 0; i < students.size() && i < maximum; ++i) {
        PreviewVideoHolder *holder = createStudentHolder(students.at(i));
        holders.append(holder);
        studentHolders.append(holder);
    }
    // Comparing numbers puts 9 before 10, which comparing text would not. Ids that are not decimal
    // numbers all count as 0, and their order among themselves is not fixed. The sort covers the
    // whole model, including a teacher's holder already in it.
    std::sort(holders.begin(), holders.end(), [](PreviewVideoHolder *a, PreviewVideoHolder *b) {
        return numericId(a->userId()) < numericId(b->userId());
    });
    // Only student holders take records, in id order, never past the last
    // record: a teacher's holder that came first must not take a student's seat.
    int record = 0;
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (!studentHolders.contains(holder) || record >= seats.size()) {
            continue;
        }
        seats.at(record)->userId = holder->userId();
        seats.at(record)->assigned = true;
        ++record;
    }
    // Tiles can be given only now, because pageSlotOf needs the ids written into the records
    // above.
    for (PreviewVideoHolder *holder : qAsConst(studentHolders)) {
        const int slot = pageSlotOf(holder->userId());
        if (slot >= 0) {
            giveSeatTile(holder, slot);
            holder->onRendered();
        }
    }
    refreshLayout();
}

PreviewVideoHolder *ActorsSmallClassMultiPagePreviewFrame::createStudentHolder(User *user)
{
    auto *holder = new PreviewVideoHolder(user, 0, nullptr, nullptr, 0, true);
    // The class board starts every holder it is handed a stream for; one off
    // the page has no tile to play into and keeps its player stopped.
    connect(holder, &VideoHolder::signal_rendered, this, [holder] {
        if (holder->previewFrame()) {
            return;
        }
        if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
            player->stopStream();
        }
    });
    return holder;
}

// Needs a slot from pageSlotOf that is not -1, and the tiles made by setupLayout. The tile may
// have served another student, so its contents are built anew for this holder.
void ActorsSmallClassMultiPagePreviewFrame::giveSeatTile(PreviewVideoHolder *holder, int slot)
{
    PreviewFrame *tile = seatTiles.at(slot);
    holder->setPreviewFrame(tile);
    buildTile(tile, holder);
}

// Reuses the user's holder if there is one, seats it, then attaches the stream. Null comes back
// for a missing user or source, and for a new student when the class is full.
PreviewVideoHolder *ActorsSmallClassMultiPagePreviewFrame::addStream(User *user, QObject *source, int sourceType,
                                                                    StreamType streamTypes)
{
    if (!user || !source) {
        return nullptr;
    }
    setupLayout();
    PreviewVideoHolder *holder = holderOfUser(user->id());
    if (user->isTeacher()) {
        // A single holder serves the teacher's tile. A stream from another teacher takes over that
        // holder through setUser instead of adding a second one.
        if (!teacherHolder) {
            teacherHolder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamTypes), true);
            holders.append(teacherHolder);
        }
        holder = teacherHolder;
        holder->setUser(user);
        if (!holder->previewFrame()) {
            buildTile(teacherTile, holder);
            holder->setPreviewFrame(teacherTile);
        }
        teacherTile->hideSeat();
        setTileBarsVisible(teacherTile, true);
    } else {
        // Only a student without a holder counts against the limit. One from the setStudents list
        // already has a holder and is let in even when the class is full.
        if (!holder) {
            if (studentCount >= maxStudents()) {
                return nullptr;
            }
            UserManager::instance()->addStudent(user->id(), user->name(), QString(), QString());
            holder = createStudentHolder(user);
            holders.append(holder);
            ++studentCount;
            studentIds.append(user->id());
            auto *record = new SeatInfo;
            record->userId = user->id();
            record->assigned = true;
            seats.append(record);
        }
        holder->setShownElsewhere(false);
        holder->setUser(user);
        const int slot = pageSlotOf(user->id());
        if (slot >= 0) {
            giveSeatTile(holder, slot);
            PreviewFrame *tile = holder->previewFrame();
            tile->show();
            tile->hideSeat();
            setTileBarsVisible(tile, true);
        }
        setSeatState(holder, SeatInfo::InSeat);
    }
    // The source is set before onRendered below, so that the notification concerns the new stream
    // and not the one it replaces.
    holder->setSource(sourceType, source);
    holder->setStreamTypes(unsigned(streamTypes));
    if (PreviewFrame *tile = holder->previewFrame()) {
        holder->onRendered();
        tile->setHandsUpEnabled(true);
    } else if (auto *player = qobject_cast<PlayerAdapter *>(source)) {
        // Off the page: the holder keeps the stream but nothing plays it.
        player->stopStream();
    }
    return holder;
}

// Saves the state in the user's record and then paints the tile to match. A user without a record,
// as a teacher normally is, changes nothing here, which is why the platform methods set the
// teacher's picture and text themselves.
void ActorsSmallClassMultiPagePreviewFrame::setSeatState(PreviewVideoHolder *holder, int state)
{
    if (!holder) {
        return;
    }
    const int index = seatIndexOf(holder->userId());
    if (index < 0) {
        return;
    }
    // Saved before the tile is checked, so a student off the page keeps the right state and
    // showPage can paint it when the page comes back.
    seats.at(index)->state = state;
    PreviewFrame *tile = holder->previewFrame();
    // A holder may be showing in a frame that is not part of this panel, such as a floating
    // window. Such a frame must not get the seat placeholder.
    if (!tile || (tile != teacherTile && !seatTiles.contains(tile))) {
        return;
    }
    // Up and Empty both cover the tile with the placeholder, but only Up has the platform picture
    // and text. The other states put the plain picture back, so that an earlier Up leaves no trace
    // on a shared tile.
    if (state == SeatInfo::Up || state == SeatInfo::Empty) {
        tile->showSeat();
    } else {
        tile->hideSeat();
    }
    if (state == SeatInfo::Up) {
        tile->setSeatImage(seatUpImage);
        tile->setSeatText(seatUpText);
    } else {
        tile->setSeatImage(seatImage);
        tile->setSeatText(QString());
    }
}

// Works only for students that addStream added, as those alone are in studentIds. Students from
// the setStudents list return at once and keep their record and their place in the count.
void ActorsSmallClassMultiPagePreviewFrame::removeStudent(const QString &userId)
{
    if (!studentIds.removeOne(userId)) {
        return;
    }
    --studentCount;
    const int index = seatIndexOf(userId);
    if (index >= 0) {
        seats.at(index)->userId.clear();
        seats.at(index)->assigned = false;
        seats.at(index)->state = SeatInfo::Empty;
    }
}

// A listed student's record keeps its id and turns Empty, so the seat stays reserved. A student
// who joined later has just lost the record, and setSeatState then returns early.
void ActorsSmallClassMultiPagePreviewFrame::removeVideoHolder(PreviewVideoHolder *holder)
{
    if (holder && studentIds.contains(holder->userId())) {
        removeStudent(holder->userId());
    }
    setSeatState(holder, SeatInfo::Empty);
    detachVideoHolder(holder, true);
}

// The seat is freed before the base class takes the tile away, while the holder can still be found
// by user id.
void ActorsSmallClassMultiPagePreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    if (PreviewVideoHolder *holder = holderOfUser(userId)) {
        removeStudent(userId);
        setSeatState(holder, SeatInfo::Empty);
    }
    User *removed = UserManager::instance()->findUser(userId);
    if (removed && removed->isTeacher()) {
        teacherUp = false;
    }
    Actors1vsNPreviewFrame::removeStream(userId, streamTypes);
    // On an assistant's client, the sharer's name is taken off the departed teacher's tile before
    // the placeholder shows.
    const User *me = currentUser();
    if (me && me->isAssistant() && removed && removed->isTeacher() && teacherTile) {
        teacherTile->removeShareScreenName();
        teacherTile->showSeat();
    }
}

FloatPreviewFrame *ActorsSmallClassMultiPagePreviewFrame::moveToPlatform(const QString &userId,
                                                                          StreamType streamTypes)
{
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (!holder) {
        return nullptr;
    }
    // Set before the base class lifts the video, while the holder still has its seat tile to
    // paint.
    setSeatState(holder, SeatInfo::Up);
    FloatPreviewFrame *window = Actors1vsNPreviewFrame::moveToPlatform(userId, streamTypes);
    if (window && holder->user() && holder->user()->isTeacher() && teacherTile) {
        teacherTile->showSeat();
        teacherTile->setSeatImage(seatUpImage);
        teacherTile->setSeatText(seatUpText);
    }
    return window;
}

// The reverse order of moveToPlatform: the video must be back in the strip before its seat is
// uncovered.
void ActorsSmallClassMultiPagePreviewFrame::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    Actors1vsNPreviewFrame::moveFromPlatform(userId, streamTypes);
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        setSeatState(holder, SeatInfo::InSeat);
    }
}

// A student is unmuted on going to the primary view, and onPreviewFromPrimary mutes the same id
// again, so the two must stay paired. A holder without a user is treated as a student's.
void ActorsSmallClassMultiPagePreviewFrame::onPreviewToPrimary(PreviewVideoHolder *holder)
{
    if (!holder) {
        return;
    }
    setSeatState(holder, SeatInfo::Up);
    User *user = holder->user();
    if (user && user->isTeacher()) {
        if (teacherTile) {
            teacherTile->setSeatImage(seatUpImage);
            teacherTile->setSeatText(seatUpText);
        }
        teacherUp = true;
    } else if (DeviceController *devices = deviceController()) {
        devices->setAudioMuted(false, holder->userId());
    }
    if (PreviewFrame *tile = holder->previewFrame()) {
        tile->setHandsUpEnabled(false);
    }
}

void ActorsSmallClassMultiPagePreviewFrame::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    if (holder) {
        setSeatState(holder, SeatInfo::InSeat);
        User *user = holder->user();
        if (user && user->isTeacher()) {
            teacherUp = false;
        } else if (DeviceController *devices = deviceController()) {
            devices->setAudioMuted(true, holder->userId());
        }
    }
    Actors1vsNPreviewFrame::onPreviewFromPrimary(holder);
}

void ActorsSmallClassMultiPagePreviewFrame::showShareScreenOnTeacher(const QString &sharerName)
{
    if (teacherTile) {
        teacherTile->showShareScreenOnSeat(sharerName);
    }
}

void ActorsSmallClassMultiPagePreviewFrame::hideShareScreenOnTeacher()
{
    if (teacherTile) {
        teacherTile->hideSeat();
    }
}

void ActorsSmallClassMultiPagePreviewFrame::onPrePreviewPageClick()
{
    if (page == 0) {
        return;
    }
    --page;
    qInfo().noquote() << "ActorsSmallClassMultiPagePreviewFrame::onPrePreviewPageClick:" << page;
    showPage();
    updatePageButtons();
}

// There is no upper bound here: the method relies on updatePageButtons to hide this arrow on the
// last page.
void ActorsSmallClassMultiPagePreviewFrame::onNextPreviewPageClick()
{
    ++page;
    qInfo().noquote() << "ActorsSmallClassMultiPagePreviewFrame::onNextPreviewPageClick:" << page;
    showPage();
    updatePageButtons();
}

// Moves the shared seat tiles from the old page's students to the new page's. Call it after page
// has changed, since pageSlotOf reads it. The teacher's holder is skipped in both passes.
void ActorsSmallClassMultiPagePreviewFrame::showPage()
{
    // Tiles leave the students who are now off the page first, so that the
    // students coming onto the page find them free.
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if ((holder->user() && holder->user()->isTeacher()) || pageSlotOf(holder->userId()) != -1) {
            continue;
        }
        // The player stops before its holder loses the tile, so it does not go on playing with
        // nowhere to draw.
        if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
            player->stopStream();
        }
        PreviewFrame *tile = holder->previewFrame();
        holder->setPreviewFrame(nullptr);
        if (tile) {
            tile->setHandsUpEnabled(false);
            if (QWidget *bar = tile->findChild<QWidget *>(QStringLiteral("simplePreviewControlBar"))) {
                bar->hide();
            }
            tile->releaseRenderWidget();
            tile->reset();
        }
    }
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (holder->user() && holder->user()->isTeacher()) {
            continue;
        }
        const int slot = pageSlotOf(holder->userId());
        if (slot >= 0) {
            giveSeatTile(holder, slot);
            PreviewFrame *tile = holder->previewFrame();
            if (auto *status = tile->findChild<PreviewStatusBar *>(QStringLiteral("previewStatusBar"))) {
                // The bars found here belong to a tile that may have served someone else, so they
                // are pointed at the new holder.
                status->setVideoHolder(holder);
            }
            if (auto *bar = tile->findChild<PreviewControlBar *>(QStringLiteral("simplePreviewControlBar"))) {
                bar->setVideoHolder(holder);
                bar->show();
            }
            holder->onRendered();
            // Must come before show, because the canvas follows its tile only on an explicit show.
            tile->setCanvasFollowsVisibility(true);
            tile->show();
            tile->setHandsUpEnabled(holder->source() != nullptr);
            tile->updateUserState(UserManager::instance()->getUserState(holder->userId()));
        }
        // Runs last so that the saved state has the final word on the placeholder: a student on
        // the platform gets the platform picture back after paging away and returning.
        const int index = seatIndexOf(holder->userId());
        if (index >= 0) {
            setSeatState(holder, seats.at(index)->state);
        }
    }
}

// The arrows depend on page, studentCount and the frame's position, so this runs after a page
// change and again from the layout timer.
void ActorsSmallClassMultiPagePreviewFrame::updatePageButtons()
{
    if (studentCount <= PageSize) {
        prevPageButton->hide();
        nextPageButtonWidget->hide();
        return;
    }
    if (page == 0) {
        prevPageButton->hide();
    } else {
        // The arrows are placed in screen coordinates, centred on the teacher's height: a height
        // of 180 and an arrow of 60 give y = 60 within the frame.
        prevPageButton->move(mapToGlobal(QPoint(0, (teacherHeight - prevPageButton->height()) / 2)));
        prevPageButton->show();
    }
    // The division gives the index of the last page: 2 * PageSize students end on page 1, and one
    // more student opens page 2.
    if (page >= (studentCount - 1) / PageSize) {
        nextPageButtonWidget->hide();
    } else {
        nextPageButtonWidget->move(mapToGlobal(
            QPoint(width() - nextPageButtonWidget->width(), (teacherHeight - nextPageButtonWidget->height()) / 2)));
        nextPageButtonWidget->show();
    }
}

// Gathers bursts of changes into one layout pass. While a timer is pending, further calls neither
// add another nor put it off. setFixedHeight may itself lead back here through resizeEvent, and
// the check on layoutTimerId still leaves a single timer.
void ActorsSmallClassMultiPagePreviewFrame::refreshLayout()
{
    setFixedHeight(teacherHeight);
    if (layoutTimerId == 0) {
        layoutTimerId = startTimer(500, Qt::CoarseTimer);
    }
}

// Killing the timer makes it fire once, and clearing the id lets refreshLayout start the next.
// After a reset there are no tiles, so setupDone holds the work back. The tiles get their sizes
// before the panel shows, to avoid a visible jump.
void ActorsSmallClassMultiPagePreviewFrame::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != layoutTimerId) {
        Actors1vsNPreviewFrame::timerEvent(event);
        return;
    }
    killTimer(layoutTimerId);
    layoutTimerId = 0;
    if (setupDone) {
        applyTileSizes();
        updatePageButtons();
        seatPanel->show();
        showTilesAgain();
    }
}

void ActorsSmallClassMultiPagePreviewFrame::showTilesAgain()
{
    // The video canvases live in another window: they follow their tiles
    // only when a tile is shown explicitly, not when the panel around it is.
    QList<PreviewFrame *> tiles = seatTiles;
    // The list is a copy, so adding the teacher's tile leaves seatTiles with seats alone.
    if (teacherTile) {
        tiles.append(teacherTile);
    }
    for (PreviewFrame *tile : qAsConst(tiles)) {
        tile->setCanvasFollowsVisibility(true);
        tile->show();
    }
}

void ActorsSmallClassMultiPagePreviewFrame::applyTileSizes()
{
    if (teacherTile) {
        teacherTile->setFixedSize(teacherWidth, teacherHeight);
        teacherTile->fitOverlays();
    }
    for (PreviewFrame *tile : qAsConst(seatTiles)) {
        tile->setFixedSize(seatWidth, seatHeight);
        tile->fitOverlays();
    }
}

void ActorsSmallClassMultiPagePreviewFrame::resizeEvent(QResizeEvent *event)
{
    Actors1vsNPreviewFrame::resizeEvent(event);
    refreshLayout();
}

void ActorsSmallClassMultiPagePreviewFrame::reset()
{
    // The base class goes first because its holders still refer to the tiles that are taken down
    // below.
    Actors1vsNPreviewFrame::reset();
    setupDone = false;
    if (layoutTimerId != 0) {
        killTimer(layoutTimerId);
        layoutTimerId = 0;
    }
    // The records are plain objects owned by this list, so nothing else frees them.
    qDeleteAll(seats);
    seats.clear();
    // Later: a reset may come from inside a tile's own signal.
    if (teacherTile) {
        middleColumn->removeWidget(teacherTile);
        teacherTile->hide();
        teacherTile->deleteLater();
        teacherTile = nullptr;
    }
    for (int i = 0; i < seatTiles.size(); ++i) {
        rows.at(i % 4)->removeWidget(seatTiles.at(i));
        seatTiles.at(i)->hide();
        seatTiles.at(i)->deleteLater();
    }
    seatTiles.clear();
    prevPageButton->hide();
    nextPageButtonWidget->hide();
    seatPanel->hide();
    teacherHolder = nullptr;
    studentCount = 0;
    studentIds.clear();
    page = 0;
    teacherUp = false;
}

int ActorsSmallClassMultiPagePreviewFrame::seatSpacing() const
{
    return 4;
}

// The height alone decides all sizes, at 16:9. A height of 180 gives a teacher tile of 320 x 180
// and seats of 156 x 88, as two seats and the gap of 4 make up 180. The tiles themselves change
// only when the layout timer fires.
void ActorsSmallClassMultiPagePreviewFrame::setTileHeight(int width, int height)
{
    Q_UNUSED(width)
    teacherHeight = height;
    teacherWidth = height * 16 / 9;
    seatHeight = (height - 4) / 2;
    seatWidth = seatHeight * 16 / 9;
    refreshLayout();
}

bool ActorsSmallClassMultiPagePreviewFrame::isSingleRow() const
{
    return false;
}

// Empty on purpose: createSeats fixes the place of a tile in its row, and paging changes the
// student in it, not the tile.
void ActorsSmallClassMultiPagePreviewFrame::layoutTiles() {}

void ActorsSmallClassMultiPagePreviewFrame::relayoutTiles()
{
    Actors1vsNPreviewFrame::relayoutTiles();
    refreshLayout();
}

void ActorsSmallClassMultiPagePreviewFrame::onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame)
{
    if (frame && frame->videoHolder()) {
        // The control frame lets go of the holder before the base class handles the double-click,
        // while the window still has it.
        controlFrame->detach(frame->videoHolder().data());
    }
    Actors1vsNPreviewFrame::onDoubleClickFloatPreviewFrame(frame);
}

PreviewControlBar *ActorsSmallClassMultiPagePreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    PreviewControlBar *bar = Actors1vsNPreviewFrame::createControlBar(holder);
    if (bar) {
        bar->setFixedHeight(24);
    }
    return bar;
}

// The order on screen comes from the seat records, so tiles must not be moved when a holder is
// added.
void ActorsSmallClassMultiPagePreviewFrame::sortTiles(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}

void ActorsSmallClassMultiPagePreviewFrame::onFloatPreviewsChanged() {}

int ActorsSmallClassMultiPagePreviewFrame::maxFloatPreviews() const
{
    return 5;
}
