#include "preview/actorssmallclasspreviewframestudentflexible.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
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

int maxStudents()
{
    ClientContext *context = ClientContext::instance();
    return context ? context->smallClassMaxStudent() : 16;
}

QString currentUserId()
{
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    return me ? me->id() : QString();
}

bool isExperienceLesson()
{
    ClientContext *context = ClientContext::instance();
    const ClassEntry *entry = context ? context->currentClass() : nullptr;
    return entry && entry->isExperienceLesson();
}

QHBoxLayout *newRow()
{
    auto *row = new QHBoxLayout();
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

} // namespace

ActorsSmallClassPreviewFrameStudentFlexible::ActorsSmallClassPreviewFrameStudentFlexible()
    : seatEmptyImage(QStringLiteral(":/bkg/images/preview/seat_take_place"))
    , seatUpImage(QStringLiteral(":/bkg/images/preview/up_platform"))
    , seatImage(QStringLiteral(":/bkg/qy_images/bg_student_seat_large"))
    , seatUpText(UiResourceManager::instance()->getString(QStringLiteral("seatUpPlatformTextStudent")))
{
    sixSeatCount = singleRowSeatCount();
    rowPanel = new QFrame(this);
    rowPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rowPanel->hide();
    sixRow = newRow();
    teacherSlot = newRow();
    ownSlot = newRow();
    upSlot = newRow();
    videoSlot = newRow();
    absentSlot = newRow();
    placeholderSlot = newRow();
    sixRow->addStretch();
    sixRow->addLayout(teacherSlot);
    sixRow->addLayout(ownSlot);
    sixRow->addLayout(upSlot);
    sixRow->addLayout(videoSlot);
    sixRow->addLayout(absentSlot);
    sixRow->addLayout(placeholderSlot);
    sixRow->addStretch();
    rowPanel->setLayout(sixRow);
    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(rowPanel);

    prevPageButton = new PreviewPageWidget(MainWindowBase::instance());
    prevPageButton->initButton(true);
    prevPageButton->hide();
    nextPageButtonWidget = new PreviewPageWidget(MainWindowBase::instance());
    nextPageButtonWidget->initButton(false);
    nextPageButtonWidget->hide();
    connect(prevPageButton, &PreviewPageWidget::signal_pageClick, this,
            &ActorsSmallClassPreviewFrameStudentFlexible::onPrePreviewPageClick);
    connect(nextPageButtonWidget, &PreviewPageWidget::signal_pageClick, this,
            &ActorsSmallClassPreviewFrameStudentFlexible::onNextPreviewPageClick);
}

ActorsSmallClassPreviewFrameStudentFlexible::~ActorsSmallClassPreviewFrameStudentFlexible()
{
    reset();
    // The arrows belong to the main window, which may outlive this frame.
    delete prevPageButton;
    delete nextPageButtonWidget;
}

PreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::newTile()
{
    PreviewFrame *tile = createPreviewFrame();
    tile->setFixedSize(tileWidth, tileHeight);
    tile->showSeat();
    // The tile's video canvas lives in the layer window and shows and hides
    // with the tile.
    tile->setCanvasFollowsVisibility(true);
    return tile;
}

void ActorsSmallClassPreviewFrameStudentFlexible::setupLayout()
{
    if (setupDone) {
        return;
    }
    ownSeatIndex = -1;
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

void ActorsSmallClassPreviewFrameStudentFlexible::createSeats()
{
    const int count = maxStudents();
    for (int i = 0; i < count; ++i) {
        auto *seat = new SeatInfo;
        seat->tile = newTile();
        seats.append(seat);
    }
    for (int i = 0; i < sixSeatCount - 1; ++i) {
        auto *placeholder = new SeatInfo;
        placeholder->tile = newTile();
        placeholder->tile->setSeatImage(seatEmptyImage);
        placeholder->tile->setStyleSheet(QStringLiteral("background:transparent;"));
        placeholder->tile->hide();
        placeholders.append(placeholder);
        placeholderSlot->addWidget(placeholder->tile);
    }
}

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
    for (SeatInfo *seat : qAsConst(seats)) {
        setSeatMediaActive(seat, seat->shown);
    }
    if (ClassBoardView *board = classroomlinks::classBoard()) {
        board->contentFrameResized();
    }
    updatePageButtons();
}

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

bool ActorsSmallClassPreviewFrameStudentFlexible::isOwnSeat(int index) const
{
    return ownSeatIndex >= 0 && index == ownSeatIndex;
}

// ---- students and streams ---------------------------------------------------

void ActorsSmallClassPreviewFrameStudentFlexible::setStudents(const QList<User *> &students)
{
    if (studentCount > 0) {
        reset();
    }
    setupLayout();
    const int maximum = maxStudents();
    studentCount = students.size();
    qInfo().noquote() << "ActorsSmallClassPreviewFrameStudentFlexible::setStudents:" << studentCount;
    if (studentCount > maximum) {
        qInfo().noquote() << "-- exceed out the max number:" << maximum;
        studentCount = maximum;
    }
    const QString me = currentUserId();
    for (int i = 0; i < students.size() && i < maximum && i < seats.size(); ++i) {
        User *user = students.at(i);
        PreviewFrame *tile = seats.at(i)->tile;
        auto *holder = new PreviewVideoHolder(user, 0, nullptr, tile, 0, true);
        holder->setPreviewFrame(tile);
        buildTile(tile, holder);
        holder->onRendered();
        seats.at(i)->assigned = true;
        holders.append(holder);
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
    if (!user || !source) {
        return nullptr;
    }
    setupLayout();
    PreviewVideoHolder *holder = holderOfUser(user->id());
    if (user->isTeacher()) {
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
        teacherId = user->id();
        setTileBarsVisible(teacherTile, true);
    } else {
        if (!holder) {
            if (studentCount >= maxStudents()) {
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
            studentIds.append(user->id());
            if (user->id() == currentUserId() && ownSeatIndex < 0) {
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
    holder->setSource(sourceType, source);
    holder->setStreamTypes(unsigned(streamTypes));
    if (PreviewFrame *tile = holder->previewFrame()) {
        // The seat was drawn before its stream came: the player starts here.
        holder->onRendered();
        tile->setHandsUpEnabled(true);
    }
    updateSixSeats(0);
    return holder;
}

void ActorsSmallClassPreviewFrameStudentFlexible::moveToFirstEmptySeat(PreviewVideoHolder *holder)
{
    const int a = seatIndexOfTile(holder->previewFrame());
    if (a < 0 || seats.at(a)->state != SeatInfo::Empty) {
        return;
    }
    int b = -1;
    for (int i = 0; i < seats.size(); ++i) {
        if (seats.at(i)->state == SeatInfo::Empty) {
            b = i;
            break;
        }
    }
    if (a >= 1 && b >= 1 && a != b) {
        seats.swapItemsAt(a, b);
        if (ownSeatIndex == a) {
            ownSeatIndex = b;
        } else if (ownSeatIndex == b) {
            ownSeatIndex = a;
        }
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::renumberSeats()
{
    QList<SeatInfo *> taken;
    QList<SeatInfo *> empty;
    for (SeatInfo *seat : qAsConst(seats)) {
        (seat->state == SeatInfo::Empty ? empty : taken).append(seat);
    }
    seats = taken + empty;
    const int own = ownTile ? seatIndexOfTile(ownTile) : -1;
    if (own > 0) {
        seats.move(own, 0);
    }
    if (own >= 0) {
        ownSeatIndex = 0;
    }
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
        const int idx = seatIndexOfTile(holder->previewFrame());
        if (idx >= 0) {
            seats.at(idx)->tile->hide();
            seats.at(idx)->shown = false;
        }
        setSeatState(holder, SeatInfo::Empty, false);
        renumberSeats();
        if (idx >= 0 && idx < pageStart) {
            --pageStart;
        }
    }
    Actors1vsNPreviewFrame::removeStream(userId, streamTypes);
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
    holders.removeOne(holder);
    controlFrame->detach(holder);
    holder->reset();
    delete holder;
}

// ---- seat states and the page -------------------------------------------------

void ActorsSmallClassPreviewFrameStudentFlexible::setSeatState(PreviewVideoHolder *holder, int state, bool shown)
{
    if (!holder) {
        return;
    }
    PreviewFrame *tile = holder->previewFrame();
    for (int index = 0; tile && index < seats.size(); ++index) {
        SeatInfo *seat = seats.at(index);
        if (seat->tile != tile) {
            continue;
        }
        seat->state = state;
        if (state == SeatInfo::Up || state == SeatInfo::Empty) {
            tile->showSeat();
            if (pageStart == index && !isOwnSeat(index)) {
                int next = -1;
                for (int i = index + 1; i < seats.size(); ++i) {
                    if (seats.at(i)->state == SeatInfo::InSeat && !isOwnSeat(i)) {
                        next = i;
                        break;
                    }
                }
                pageStart = next >= 0 ? next : findPageStart(0, sixSeatCount - 1, 0);
            }
        } else {
            tile->hideSeat();
        }
        if (state == SeatInfo::Up) {
            seat->upTime = Clock::nowMs();
            tile->setSeatImage(seatUpImage);
            tile->setSeatText(seatUpText);
        } else {
            tile->setSeatImage(seatImage);
            tile->setSeatText(QString());
        }
        tile->setVisible(shown);
        seat->shown = shown;
    }
    regroupSixSeats();
}

void ActorsSmallClassPreviewFrameStudentFlexible::regroupSixSeats()
{
    for (int i = 0; i < seats.size(); ++i) {
        if (isOwnSeat(i)) {
            continue;
        }
        PreviewFrame *tile = seats.at(i)->tile;
        const int state = seats.at(i)->state;
        if (state == SeatInfo::InSeat) {
            upSlot->removeWidget(tile);
            absentSlot->removeWidget(tile);
            videoSlot->removeWidget(tile);
            videoSlot->addWidget(tile);
        } else if (state == SeatInfo::Up) {
            videoSlot->removeWidget(tile);
            absentSlot->removeWidget(tile);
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

int ActorsSmallClassPreviewFrameStudentFlexible::findPageStart(int start, int count, int direction) const
{
    auto inSeat = [this](int i) { return seats.at(i)->state == SeatInfo::InSeat && !isOwnSeat(i); };
    if (direction == 1) {
        int found = 0;
        for (int i = start + 1; i < seats.size(); ++i) {
            if (inSeat(i) && ++found == count) {
                return i;
            }
        }
        return start;
    }
    if (direction == -1) {
        int found = 0;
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
    for (int i = qMax(start, 0); i < seats.size(); ++i) {
        if (inSeat(i)) {
            return i;
        }
    }
    return start;
}

int ActorsSmallClassPreviewFrameStudentFlexible::places() const
{
    const bool ownUp = ownSeatIndex >= 0 && ownSeatIndex < seats.size() && seats.at(ownSeatIndex)->state == SeatInfo::Up;
    return ownUp ? sixSeatCount : sixSeatCount - 1;
}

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
    if (pageStart == ownSeatIndex) {
        ++pageStart;
    }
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
        const int free = placeCount - up;
        if (direction == -1 || direction == 1) {
            pageStart = findPageStart(pageStart, free, direction);
        }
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
        if (k < free && up + inSeat > sixSeatCount) {
            for (int i = 0; i < free - k && i < placeholders.size(); ++i) {
                placeholders.at(i)->shown = true;
            }
        }
    } else {
        for (int i = 0; i < seats.size(); ++i) {
            if (seats.at(i)->state != SeatInfo::Up) {
                seats.at(i)->shown = isOwnSeat(i);
            }
        }
    }
    if (ownSeatIndex >= 0 && ownSeatIndex < seats.size()) {
        seats.at(ownSeatIndex)->shown = true;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        setSeatMediaActive(seat, seat->shown);
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        seat->tile->setCanvasFollowsVisibility(!seat->shown);
        seat->tile->setVisible(seat->shown);
    }
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholder->tile->setVisible(placeholder->shown);
    }
    QTimer::singleShot(1, this, [this] {
        for (SeatInfo *seat : qAsConst(seats)) {
            seat->tile->setCanvasFollowsVisibility(true);
        }
        onUpdatePreviewShow();
        updatePageButtons();
    });
}

void ActorsSmallClassPreviewFrameStudentFlexible::onUpdatePreviewShow()
{
    showVisibleSeatTiles(seats, teacherTile);
}

void ActorsSmallClassPreviewFrameStudentFlexible::setSeatMediaActive(SeatInfo *seat, bool shown)
{
    ::setSeatMediaActive(seat, findVideoHolderByFrame(seat->tile), shown);
}

void ActorsSmallClassPreviewFrameStudentFlexible::onPrePreviewPageClick()
{
    qInfo().noquote() << "ActorsSmallClassPreviewFrameStudentFlexible::onPrePreviewPageClick:" << pageStart;
    if (pageStart != 0) {
        updateSixSeats(-1);
    }
}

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
    const int before = generation;
    QCoreApplication::processEvents();
    if (!self || generation != before) {
        return;
    }
    placeSeatPageArrows(
        seats, [this](int index) { return !isOwnSeat(index); }, places(), prevPageButton, nextPageButtonWidget);
}

void ActorsSmallClassPreviewFrameStudentFlexible::setTileHeight(int width, int height)
{
    Q_UNUSED(width)
    tileHeight = height;
    tileWidth = height * 16 / 9;
    applyTileSizes();
}

void ActorsSmallClassPreviewFrameStudentFlexible::applyTileSizes()
{
    const QSize tileSize(tileWidth, tileHeight);
    if (teacherTile) {
        teacherTile->setFixedSize(tileSize);
        teacherTile->fitOverlays();
    }
    for (SeatInfo *seat : qAsConst(placeholders) + seats) {
        seat->tile->setFixedSize(tileSize);
        seat->tile->fitOverlays();
    }
}

int ActorsSmallClassPreviewFrameStudentFlexible::seatSpacing() const
{
    return 10;
}

bool ActorsSmallClassPreviewFrameStudentFlexible::isSingleRow() const
{
    return layoutMode == 1;
}

void ActorsSmallClassPreviewFrameStudentFlexible::layoutTiles() {}

void ActorsSmallClassPreviewFrameStudentFlexible::sortTiles(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}

PreviewControlBar *ActorsSmallClassPreviewFrameStudentFlexible::createControlBar(PreviewVideoHolder *holder)
{
    PreviewControlBar *bar = Actors1vsNPreviewFrame::createControlBar(holder);
    if (bar) {
        bar->setFixedHeight(24);
    }
    return bar;
}

// ---- moves --------------------------------------------------------------------

FloatPreviewFrame *ActorsSmallClassPreviewFrameStudentFlexible::moveToPlatform(const QString &userId,
                                                                               StreamType streamTypes)
{
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (!holder) {
        return nullptr;
    }
    FloatPreviewFrame *window = Actors1vsNPreviewFrame::moveToPlatform(userId, streamTypes);
    if (!window) {
        return nullptr;
    }
    if (teacherTile && holder->previewFrame() == teacherTile) {
        teacherTile->showSeat();
        teacherTile->setSeatImage(seatUpImage);
        teacherTile->setSeatText(seatUpText);
    } else {
        setSeatState(holder, SeatInfo::Up, true);
    }
    updateSixSeats(0);
    if (window->videoHolder()) {
        PreviewVideoHolder *floating = window->videoHolder().data();
        if (auto *player = qobject_cast<PlayerAdapter *>(floating->source())) {
            player->setPlayMedia(int(floating->streamTypes()));
        }
    }
    return window;
}

void ActorsSmallClassPreviewFrameStudentFlexible::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    const int placeCount = places();
    int up = 0;
    for (SeatInfo *seat : qAsConst(seats)) {
        up += seat->state == SeatInfo::Up ? 1 : 0;
    }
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
        teacherTile->showSeat();
        teacherTile->setSeatImage(seatUpImage);
        teacherTile->setSeatText(seatUpText);
    }
    if (PreviewFrame *tile = holder->previewFrame()) {
        tile->setHandsUpEnabled(false);
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    if (holder) {
        setSeatState(holder, SeatInfo::InSeat, false);
        updateSixSeats(0);
    }
    Actors1vsNPreviewFrame::onPreviewFromPrimary(holder);
}

void ActorsSmallClassPreviewFrameStudentFlexible::showShareScreenOnTeacher(const QString &sharerName)
{
    if (teacherTile) {
        teacherTile->showShareScreenOnSeat(sharerName);
        setTileBarsVisible(teacherTile, true);
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::hideShareScreenOnTeacher()
{
    if (teacherTile) {
        teacherTile->hideSeat();
    }
}

void ActorsSmallClassPreviewFrameStudentFlexible::onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame)
{
    if (frame && frame->videoHolder()) {
        controlFrame->detach(frame->videoHolder().data());
    }
    Actors1vsNPreviewFrame::onDoubleClickFloatPreviewFrame(frame);
}

// ---- lookups and teardown ---------------------------------------------------

int ActorsSmallClassPreviewFrameStudentFlexible::seatIndexOfTile(const PreviewFrame *tile) const
{
    return ::seatIndexOfTile(seats, tile);
}

void ActorsSmallClassPreviewFrameStudentFlexible::reset()
{
    ++generation;
    controlFrame->reset();
    if (teacherTile) {
        teacherSlot->removeWidget(teacherTile);
        teacherTile->hide();
        teacherTile->deleteLater();
    }
    if (ownSeatIndex >= 0 && ownSeatIndex < seats.size()) {
        ownSlot->removeWidget(ownTile);
        ownTile->hide();
        seats.at(ownSeatIndex)->shown = false;
    }
    for (SeatInfo *seat : qAsConst(seats)) {
        upSlot->removeWidget(seat->tile);
        videoSlot->removeWidget(seat->tile);
        absentSlot->removeWidget(seat->tile);
        ownSlot->removeWidget(seat->tile);
        seat->tile->hide();
        seat->shown = false;
        seat->tile->deleteLater();
    }
    for (SeatInfo *placeholder : qAsConst(placeholders)) {
        placeholderSlot->removeWidget(placeholder->tile);
        placeholder->tile->hide();
        placeholder->tile->deleteLater();
    }
    prevPageButton->hide();
    nextPageButtonWidget->hide();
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
    qDeleteAll(placeholders);
    placeholders.clear();
    teacherTile = nullptr;
    teacherHolder = nullptr;
    ownTile = nullptr;
    ownSeatIndex = -1;
    studentCount = 0;
    pageStart = 0;
    setupDone = false;
    controlFrame->setAttachEnabled(true);
}
