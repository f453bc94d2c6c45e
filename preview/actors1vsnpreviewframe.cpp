/*
 * Keeps the strip of stream tiles in step with the list of holders inherited from the base.
 * Adding, removing or detaching a stream goes to the base first; then the new count is announced
 * and layoutTiles fixes the sizes. sortTiles decides the order and records it in placedTiles,
 * which has to be pruned whenever holders leave. A width change takes another path: the box layout
 * notices it and calls relayoutTiles, which refits tiles and player video. One hover control frame
 * is shared by strip tiles and floating windows, so code that takes a tile away must detach it
 * first.
 */
#include "preview/actors1vsnpreviewframe.h"

#include "widgets/mainwindowbase.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "preview/qyfloatpreviewframe.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/classroomlinks.h"
#include "preview/controlbarvariants.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "stream/playeradapter.h"

#include <QHBoxLayout>

#include <algorithm>

PreviewBoxLayout::PreviewBoxLayout(Actors1vsNPreviewFrame *owner)
    : m_owner(owner)
{}

void PreviewBoxLayout::setGeometry(const QRect &rect)
{
    // The base places the tiles first, so relayoutTiles already sees their new geometry.
    QHBoxLayout::setGeometry(rect);
    if (rect.width() != m_lastWidth) {
        // The width is stored before the call, so a nested setGeometry with the same width does
        // not start another pass.
        m_lastWidth = rect.width();
        m_owner->relayoutTiles();
    }
}

Actors1vsNPreviewFrame::Actors1vsNPreviewFrame()
{
    // As a child of the main window, the control frame is not clipped to the 99 pixel height of
    // the strip.
    controlFrame = new QyPreviewControlFrame(MainWindowBase::instance());
    controlFrame->resize(210, 34);
    controlFrame->hide();
}

Actors1vsNPreviewFrame::~Actors1vsNPreviewFrame()
{
    // The base destructor detaches the floating windows, which would call
    // back into this part after it is gone.
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        if (frame) {
            disconnect(frame.data(), &FloatPreviewFrame::signal_onDetachPreview, this,
                       &Actors1vsNPreviewFrame::onFloatPreviewFrameDetachPreview);
        }
    }
    // The control frame belongs to the main window, which may outlive us.
    delete controlFrame;
}

PreviewVideoHolder *Actors1vsNPreviewFrame::addStream(User *user, QObject *source, int sourceType, StreamType streamTypes)
{
    if (!user || !source) {
        return nullptr;
    }
    PreviewVideoHolder *holder = ActorsPreviewFrame::addStream(user, source, sourceType, streamTypes);
    // The count is announced for any holder the base returns, even if the number of holders stayed
    // the same.
    if (holder) {
        emit signal_previewNumChanged(holders.size());
        layoutTiles();
    }
    return holder;
}

void Actors1vsNPreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    const int before = holders.size();
    ActorsPreviewFrame::removeStream(userId, streamTypes);
    // A call that removes nothing leaves the count equal, so there is neither a signal nor a new
    // layout.
    if (holders.size() != before) {
        prunePlacedTiles();
        emit signal_previewNumChanged(holders.size());
        layoutTiles();
    }
}

// Returns the tile of the first holder of this user whose source type is not 0. The result is also
// null when that holder has no tile.
PreviewFrame *Actors1vsNPreviewFrame::activePreviewFrame(const QString &userId)
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (holder->user() && holder->userId() == userId && holder->sourceType() != 0) {
            return holder->previewFrame();
        }
    }
    return nullptr;
}

void Actors1vsNPreviewFrame::reset()
{
    // Tiles are deleted below: the control frame must let go of them first.
    controlFrame->reset();
    ActorsPreviewFrame::reset();
    controlFrame->setAttachEnabled(true);
    // The list holds plain pointers, so it must not keep tiles that the reset has deleted.
    placedTiles.clear();
    emit signal_previewNumChanged(holders.size());
    layoutTiles();
}

void Actors1vsNPreviewFrame::setupLayout()
{
    // A second call would build a second strip, so an existing box layout ends it here.
    if (boxLayout) {
        return;
    }
    auto *frameLayout = new QHBoxLayout(this);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("actorsStrip"));
    // The equal stretches on both sides share the spare width, which leaves the strip centred at
    // the width its tiles ask for.
    frameLayout->addStretch(1);
    frameLayout->addWidget(strip);
    frameLayout->addStretch(1);
    // The argument is the frame to notify, not a parent widget; the strip takes ownership of the
    // layout in setLayout below.
    auto *layout = new PreviewBoxLayout(this);
    layout->setSpacing(4);
    layout->setContentsMargins(0, 0, 0, 0);
    strip->setLayout(layout);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    strip->setFixedHeight(99);
    boxLayout = layout;
}

// Tiles have the same size in full screen and in normal mode, so both switches only run the common
// layout again.
void Actors1vsNPreviewFrame::showFullScreen()
{
    layoutTiles();
}

void Actors1vsNPreviewFrame::showNormal()
{
    layoutTiles();
}

FloatPreviewFrame *Actors1vsNPreviewFrame::moveToPlatform(const QString &userId, StreamType streamTypes)
{
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->setHandsUpEnabled(false);
        }
    }
    // The tile goes away below: the control frame must let go of it first.
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        controlFrame->detach(holder);
    }
    // On a null result no window was made, and the window settings below are skipped.
    FloatPreviewFrame *window = ActorsPreviewFrame::moveToPlatform(userId, streamTypes);
    if (!window) {
        return nullptr;
    }
    window->setBorderWidth(0);
    // Only the exact text 16:9 selects the wide window; a missing setting or any other value gives
    // 4:3.
    if (Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"), QStringLiteral("4:3"))
        == QLatin1String("16:9")) {
        window->setAspectRatio(16, 9);
    } else {
        window->setAspectRatio(4, 3);
    }
    // The window shows the user in a preview frame of its own, so the current user state is passed
    // to it here.
    if (window->previewFrame()) {
        window->previewFrame()->updateUserState(UserManager::instance()->getUserState(userId));
    }
    // Hovering over the floating window runs the same slots as hovering over a tile in the strip.
    connect(window, &FloatPreviewFrame::signal_enter, this, &Actors1vsNPreviewFrame::onEnterPreviewFrame);
    connect(window, &FloatPreviewFrame::signal_left, this, &Actors1vsNPreviewFrame::onLeftPreviewFrame);
    connect(window, &FloatPreviewFrame::signal_onDragingMove, this, &Actors1vsNPreviewFrame::onFloatPreviewFrameDraging);
    connect(window, &FloatPreviewFrame::signal_onAutoAjustPos, controlFrame.data(), &QyPreviewControlFrame::onAttacherRepositioned);
    FloatPreviewAutoAdjustMgr::instance()->addFloatSeatInfo(userId, true, window,
                                                            !classroomlinks::currentUserIsTeacher());
    return window;
}

void Actors1vsNPreviewFrame::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    ActorsPreviewFrame::moveFromPlatform(userId, streamTypes);
    // The holder is looked up after the base has moved the stream back, so the state goes to the
    // tile that now shows the user.
    if (PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->updateUserState(UserManager::instance()->getUserState(userId));
        }
    }
}

void Actors1vsNPreviewFrame::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    if (holder && holder->user() && holder->previewFrame()) {
        holder->previewFrame()->updateUserState(UserManager::instance()->getUserState(holder->userId()));
    }
}

int Actors1vsNPreviewFrame::seatSpacing() const
{
    return 0;
}

// Both values are ignored because layoutTiles fixes the size at 176 x 99.
void Actors1vsNPreviewFrame::setTileHeight(int width, int height)
{
    Q_UNUSED(width)
    Q_UNUSED(height)
}

bool Actors1vsNPreviewFrame::isSingleRow() const
{
    return true;
}

int Actors1vsNPreviewFrame::singleRowSeatCount() const
{
    // Six tiles with the 4 pixel gaps of the strip take 6 * 176 + 5 * 4 = 1076 pixels. Nothing in
    // layoutTiles or sortTiles enforces this number.
    return 6;
}

// Starts by resetting the control frame, since the tiles may move under it. With no holders it
// stops there, and the frame keeps its last height.
void Actors1vsNPreviewFrame::layoutTiles()
{
    controlFrame->reset();
    if (holders.isEmpty()) {
        return;
    }
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            // 176 x 99 is exactly 16:9, as 176 * 9 / 16 = 99.
            tile->setFixedSize(176, 99);
            if (boxLayout) {
                // sortTiles adds tiles without an alignment, so it is set again here. The call has
                // no effect on a tile that is not in the box.
                boxLayout->setAlignment(tile, Qt::AlignVCenter);
            }
        }
    }
    setFixedHeight(99);
}

void Actors1vsNPreviewFrame::relayoutTiles()
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            // The tile is laid out before the player is updated, because the video geometry has to
            // follow the new tile.
            tile->updateLayout();
            if (holder->sourceType() == VideoHolder::PlayerSource) {
                if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
                    player->updateVideoGeometry();
                }
            }
        }
    }
}

void Actors1vsNPreviewFrame::doubleClickedPreview(const PreviewFrame *frame)
{
    ActorsPreviewFrame::doubleClickedPreview(frame);
    if (PreviewVideoHolder *holder = findVideoHolderByFrame(frame)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->setHandsUpEnabled(false);
        }
    }
}

void Actors1vsNPreviewFrame::onEnterPreviewFrame(PreviewFrame *frame)
{
    PreviewVideoHolder *holder = findVideoHolderByFrame(frame);
    // A seat without a source gets no controls.
    if (holder && holder->source()) {
        controlFrame->requestDetach(nullptr);
        controlFrame->attach(holder);
    }
}

// Leaving a tile only requests the detach, whereas the paths that remove or drag a tile call
// detach directly.
void Actors1vsNPreviewFrame::onLeftPreviewFrame(PreviewFrame *frame)
{
    if (PreviewVideoHolder *holder = findVideoHolderByFrame(frame)) {
        controlFrame->requestDetach(holder);
    }
}

void Actors1vsNPreviewFrame::onFloatPreviewFrameDetachPreview(PreviewVideoHolder *holder)
{
    if (holder) {
        controlFrame->detach(holder);
    }
}

void Actors1vsNPreviewFrame::onFloatPreviewFrameDraging(const FloatPreviewFrame *frame)
{
    if (frame && frame->videoHolder()) {
        controlFrame->detach(frame->videoHolder().data());
    }
}

PreviewFrame *Actors1vsNPreviewFrame::createPreviewFrame()
{
    PreviewFrame *tile = ActorsPreviewFrame::createPreviewFrame();
    tile->setCanvasInsetX(0);
    tile->setCanvasInsetY(0);
    tile->setStyleSheet(QStringLiteral("QFrame#qFrameContent {background-color: rgba(0, 0, 0, 2);}"));
    // Unique connections keep each slot from running twice per signal if the same tile is
    // connected again.
    connect(tile, &PreviewFrame::signal_enter, this, &Actors1vsNPreviewFrame::onEnterPreviewFrame, Qt::UniqueConnection);
    connect(tile, &PreviewFrame::signal_left, this, &Actors1vsNPreviewFrame::onLeftPreviewFrame, Qt::UniqueConnection);
    return tile;
}

PreviewControlBar *Actors1vsNPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new SimplePreviewControlBar(this, holder);
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setObjectName(QStringLiteral("simplePreviewControlBar"));
    return bar;
}

PreviewStatusBar *Actors1vsNPreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new QyPreviewStatusBar(this, holder);
    bar->setupUi();
    return bar;
}

FloatPreviewFrame *Actors1vsNPreviewFrame::createFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets)
{
    auto *frame = new QyFloatPreviewFrame(anchor, dropTargets);
    connectFloatPreviewFrame(frame);
    // This connection is the one the destructor cuts for windows that are still open.
    connect(frame, &FloatPreviewFrame::signal_onDetachPreview, this,
            &Actors1vsNPreviewFrame::onFloatPreviewFrameDetachPreview);
    return frame;
}

void Actors1vsNPreviewFrame::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    const int before = holders.size();
    if (holder) {
        // Detaching comes before the base call, which may delete the holder; after that call the
        // pointer must not be dereferenced.
        controlFrame->detach(holder);
    }
    ActorsPreviewFrame::detachVideoHolder(holder, deleteHolder);
    if (holders.size() != before) {
        prunePlacedTiles();
        emit signal_previewNumChanged(holders.size());
        layoutTiles();
    }
}

// Keeps the strip order of the remaining tiles. sortTiles later passes these pointers to the
// layout, so tiles without a holder must not stay in the list.
void Actors1vsNPreviewFrame::prunePlacedTiles()
{
    // Tiles that left the strip are deleted later; only their addresses are compared here.
    QList<QWidget *> kept;
    for (QWidget *tile : qAsConst(placedTiles)) {
        for (PreviewVideoHolder *holder : qAsConst(holders)) {
            if (holder->previewFrame() == tile) {
                kept.append(tile);
                break;
            }
        }
    }
    placedTiles = kept;
}

QWidget *Actors1vsNPreviewFrame::floatArea() const
{
    return classroomlinks::sliderFrame();
}

// Students are split by their position in the sorted roster: even indexes go left of the teacher,
// odd ones right. With ids 1 to 5 all shown, the left pass gives 5, 3, 1, then the teacher
// follows, then 2, 4. The roster counts, not the tiles: if only 1 and 3 of students 1, 2, 3 are
// shown, both stand on the left. A null holder just sorts again.
void Actors1vsNPreviewFrame::sortTiles(PreviewVideoHolder *holder)
{
    if (holder && holder->user() && holder->user()->isStudent()) {
        User *user = holder->user();
        UserManager *users = UserManager::instance();
        // Only roster students and teachers are placed below, so a student who is missing from the
        // roster is added first or the tile would get no place.
        if (!users->findStudent(user->id())) {
            users->addStudent(user->id(), user->name(), QString(), QString());
        }
    }
    // This is a copy of the list, so sorting it leaves the order in the user manager alone. The
    // sort is stable: equal numbers keep their roster order.
    QList<User *> roster = UserManager::instance()->students();
    // Ids above 2^31 are still numbers: read them in 64 bits.
    std::stable_sort(roster.begin(), roster.end(),
                     [](User *a, User *b) { return numericId(a->id()) < numericId(b->id()); });

    QList<PreviewVideoHolder *> order;
    for (int i = 0; i < roster.size(); i += 2) {
        const QString id = roster.at(i)->id();
        for (PreviewVideoHolder *candidate : qAsConst(holders)) {
            if (candidate->user() && candidate->userId() == id) {
                // Prepending puts later students further out. If a student has several holders,
                // they end up in reverse order on this side.
                order.prepend(candidate);
            }
        }
    }
    for (PreviewVideoHolder *candidate : qAsConst(holders)) {
        if (candidate->user() && candidate->user()->isTeacher()) {
            order.append(candidate);
        }
    }
    for (int i = 1; i < roster.size(); i += 2) {
        const QString id = roster.at(i)->id();
        for (PreviewVideoHolder *candidate : qAsConst(holders)) {
            if (candidate->user() && candidate->userId() == id) {
                order.append(candidate);
            }
        }
    }

    // Before setupLayout there is no box to fill, but the roster entry made above remains.
    if (!boxLayout) {
        return;
    }
    // The old tiles are taken out so that adding them again gives the new order. removeWidget
    // neither deletes nor hides a tile.
    for (QWidget *tile : qAsConst(placedTiles)) {
        boxLayout->removeWidget(tile);
    }
    placedTiles.clear();
    for (PreviewVideoHolder *placed : qAsConst(order)) {
        if (PreviewFrame *tile = placed->previewFrame()) {
            boxLayout->addWidget(tile, 0);
            placedTiles.append(tile);
        }
    }
}

// Returns null once the main window has deleted the control frame.
QyPreviewControlFrame *Actors1vsNPreviewFrame::hoverControlFrame() const
{
    return controlFrame;
}
