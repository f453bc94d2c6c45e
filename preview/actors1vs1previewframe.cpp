/*
 * Lays out a one-to-one preview as two fixed seats, teacher above student, each a video holder
 * paired with a tile. setupLayout must run first, since addStream returns null until the seats
 * exist. addStream puts a member's source into the seat for their role; removeStream and reset
 * empty seats through detachVideoHolder, which keeps holder, member and tile for the next stream.
 * Both tiles share one hover control frame, driven by their enter and leave signals. The Cobalt
 * variant adds a strip under each tile and moves the control bar into it.
 */
#include "preview/actors1vs1previewframe.h"

#include "widgets/mainwindowbase.h"
#include "model/user.h"
#include "preview/cobaltpreviewstatusbar.h"
#include "preview/qypreviewcontrolframe.h"
#include "preview/qypreviewstatusbar.h"
#include "preview/controlbarvariants.h"
#include "preview/defaultpreviewstatusbar.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "stream/playeradapter.h"
#include "widgets/uiresourcemanager.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QtDebug>

Actors1vs1PreviewFrame::Actors1vs1PreviewFrame()
{
    controlFrame = new QyPreviewControlFrame(MainWindowBase::instance());
    controlFrame->resize(210, 34);
    controlFrame->hide();
}

Actors1vs1PreviewFrame::~Actors1vs1PreviewFrame()
{
    // The control frame belongs to the main window, which may outlive us.
    delete controlFrame;
}

PreviewVideoHolder *Actors1vs1PreviewFrame::addStream(User *user, QObject *source, int sourceType, StreamType streamTypes)
{
    if (!user || !source || sourceType == 4 || !teacherSeat || !studentSeat) {
        return nullptr;
    }
    const bool teacher = user->isTeacher();
    // Any member who is not a teacher uses the student seat.
    PreviewVideoHolder *seat = teacher ? teacherSeat : studentSeat;
    PreviewFrame *tile = teacher ? teacherTile : studentTile;
    if (seat->previewFrame() != tile) {
        controlFrame->detach(seat);
    }
    // The member must be set before buildTile, because the Cobalt override reads the holder's user
    // to pick a strip.
    seat->setUser(user);
    // True for a seat's first stream. detachVideoHolder puts the tile back into the holder, so
    // later streams reuse the bars already built.
    if (!seat->previewFrame()) {
        seat->setPreviewFrame(tile);
        buildTile(tile, seat);
    }
    disconnectTileHover(tile);
    // Restores the hover signals that detachVideoHolder cut. Disconnecting first keeps a repeated
    // addStream at one connection per signal.
    connectTileHover(tile);
    seat->setSource(sourceType, source);
    seat->setStreamTypes(unsigned(streamTypes));
    tile->hideSeat();
    setTileBarsVisible(tile, true);
    emit signal_previewNumChanged(holders.size());
    return seat;
}

void Actors1vs1PreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    Q_UNUSED(streamTypes)
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        // Matches on the user alone and empties the whole seat, whichever stream types were named.
        if (holder->user() && holder->userId() == userId) {
            detachVideoHolder(holder, false);
            break;
        }
    }
    emit signal_previewNumChanged(holders.size());
}

PreviewFrame *Actors1vs1PreviewFrame::activePreviewFrame(const QString &userId)
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        // An emptied seat keeps its member, so the user id alone would also match a seat with no
        // stream; the source type test rules that out.
        if (holder->user() && holder->userId() == userId && holder->sourceType() != 0) {
            return holder->previewFrame();
        }
    }
    return nullptr;
}

void Actors1vs1PreviewFrame::reset()
{
    // Runs before the seats are emptied: it hides the teacher tile's seat view, which
    // detachVideoHolder then shows again. In the other order the teacher tile would end with it
    // hidden.
    hideShareScreenOnTeacher();
    for (PreviewVideoHolder *seat : {teacherSeat, studentSeat}) {
        if (seat) {
            emit seat->signal_reseted();
        }
    }
    detachVideoHolder(teacherSeat, false);
    detachVideoHolder(studentSeat, false);
    // With both seats in place this follows two emissions from detachVideoHolder, one per seat.
    // The number counts holders, which detaching does not lower.
    emit signal_previewNumChanged(holders.size());
    controlFrame->reset();
}

void Actors1vs1PreviewFrame::setupLayout()
{
    // Makes a second call harmless; without it, new seats would join holders beside the old ones.
    if (boxLayout) {
        return;
    }
    const int w = UiResourceManager::instance()->getDimen(QStringLiteral("fsExploreFrameWidth"), 320);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(w);
    boxLayout = new QVBoxLayout;
    boxLayout->setSpacing(0);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    innerWidget = new QWidget(this);
    innerWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    innerWidget->setFixedWidth(w);
    auto *inner = new QVBoxLayout(innerWidget);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);

    teacherSeat = createSeatHolder();
    teacherTile = createPreviewFrame();
    inner->addWidget(teacherTile);
    teacherTile->showSeat();
    studentSeat = createSeatHolder();
    studentTile = createPreviewFrame();
    inner->addWidget(studentTile);
    studentTile->showSeat();

    boxLayout->addWidget(innerWidget);
    setLayout(boxLayout);
}

void Actors1vs1PreviewFrame::showFullScreen()
{
    qInfo().noquote() << "Actors1vs1PreviewFrame::showFullScreen";
}

void Actors1vs1PreviewFrame::showNormal()
{
    qInfo().noquote() << "Actors1vs1PreviewFrame::showNormal";
}

FloatPreviewFrame *Actors1vs1PreviewFrame::moveToPlatform(const QString &userId, StreamType streamTypes)
{
    Q_UNUSED(userId)
    Q_UNUSED(streamTypes)
    return nullptr;
}

void Actors1vs1PreviewFrame::showShareScreenOnTeacher(const QString &sharerName)
{
    if (teacherTile) {
        teacherTile->showShareScreenOnSeat(sharerName);
    }
}

void Actors1vs1PreviewFrame::hideShareScreenOnTeacher()
{
    if (teacherTile) {
        teacherTile->hideSeat();
    }
}

void Actors1vs1PreviewFrame::doubleClickedPreview(const PreviewFrame *frame)
{
    Q_UNUSED(frame)
}

void Actors1vs1PreviewFrame::onEnterPreviewFrame(PreviewFrame *frame)
{
    PreviewVideoHolder *holder = findVideoHolderByFrame(frame);
    // One control frame serves both tiles, so it is attached to the seat under the pointer. A seat
    // without a source gets none.
    if (holder && holder->source()) {
        controlFrame->requestDetach(nullptr);
        controlFrame->attach(holder);
    }
}

void Actors1vs1PreviewFrame::onLeftPreviewFrame(PreviewFrame *frame)
{
    if (PreviewVideoHolder *holder = findVideoHolderByFrame(frame)) {
        controlFrame->requestDetach(holder);
    }
}

void Actors1vs1PreviewFrame::resizePreviewFrames()
{
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->updateLayout();
            // The tile is laid out first, so the player fits its video to the new geometry. The
            // cast gives null for a source that is not a PlayerAdapter.
            if (holder->sourceType() == VideoHolder::PlayerSource) {
                if (auto *player = qobject_cast<PlayerAdapter *>(holder->source())) {
                    player->updateVideoGeometry();
                }
            }
        }
    }
}

PreviewVideoHolder *Actors1vs1PreviewFrame::createSeatHolder()
{
    auto *seat = new PreviewVideoHolder(nullptr, VideoHolder::NoSource, nullptr, nullptr, 0, true);
    // Starts with neither member nor source. Joining holders is what lets the lookups by user id
    // find the seat.
    holders.append(seat);
    return seat;
}

PreviewControlBar *Actors1vs1PreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new SimplePreviewControlBar(this, holder);
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setObjectName(QStringLiteral("simplePreviewControlBar"));
    bar->setFixedHeight(43);
    return bar;
}

PreviewStatusBar *Actors1vs1PreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new QyPreviewStatusBar(this, holder);
    bar->setupUi();
    return bar;
}

// Empties a seat without destroying it, so deleteHolder has no effect. A null holder is accepted,
// which lets reset run before setupLayout.
void Actors1vs1PreviewFrame::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    Q_UNUSED(deleteHolder)
    if (!holder) {
        return;
    }
    controlFrame->detach(holder);
    // Saved across the holder's reset and put back after it, because activePreviewFrame and the
    // next addStream rely on both.
    PreviewFrame *tile = holder->previewFrame();
    User *user = holder->user();
    // Resetting stops the source drawing into the tile; the seat keeps its
    // member and its tile.
    holder->reset();
    holder->setUser(user);
    holder->setPreviewFrame(tile);
    if (tile) {
        // Comes after the holder's reset: the render widget must not go while the source still
        // draws into it.
        tile->releaseRenderWidget();
        tile->reset();
        tile->showSeat();
        setTileBarsVisible(tile, false);
        if (tile == teacherTile) {
            tile->removeShareScreenName();
        }
        // Keeps an empty tile from raising the controls until addStream connects it again.
        disconnectTileHover(tile);
    }
    emit signal_previewNumChanged(holders.size());
}

void Actors1vs1PreviewFrame::connectTileHover(PreviewFrame *tile)
{
    connect(tile, &PreviewFrame::signal_enter, this, &Actors1vs1PreviewFrame::onEnterPreviewFrame, Qt::UniqueConnection);
    connect(tile, &PreviewFrame::signal_left, this, &Actors1vs1PreviewFrame::onLeftPreviewFrame, Qt::UniqueConnection);
}

void Actors1vs1PreviewFrame::disconnectTileHover(PreviewFrame *tile)
{
    disconnect(tile, &PreviewFrame::signal_enter, this, nullptr);
    disconnect(tile, &PreviewFrame::signal_left, this, nullptr);
}

CobaltActors1vs1PreviewFrame::CobaltActors1vs1PreviewFrame() = default;

void CobaltActors1vs1PreviewFrame::setupLayout()
{
    if (boxLayout) {
        return;
    }
    setAttribute(Qt::WA_TranslucentBackground);
    const int w = UiResourceManager::instance()->getDimen(QStringLiteral("fsExploreFrameWidth"), 320);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    setFixedWidth(w);
    boxLayout = new QVBoxLayout;
    boxLayout->setSpacing(0);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    innerWidget = new QWidget(this);
    innerWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    innerWidget->setFixedWidth(w);
    auto *inner = new QVBoxLayout(innerWidget);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);

    // Builds one strip, 35 pixels high and empty until buildTile moves a control bar into it.
    auto makeBar = [] {
        auto *bar = new QFrame;
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        bar->setFixedHeight(35);
        bar->setStyleSheet(QStringLiteral("background-color:white;"));
        auto *layout = new QHBoxLayout(bar);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        return bar;
    };
    teacherSeat = createSeatHolder();
    teacherTile = createPreviewFrame();
    inner->addWidget(teacherTile);
    teacherBar = makeBar();
    inner->addWidget(teacherBar);
    studentSeat = createSeatHolder();
    studentTile = createPreviewFrame();
    inner->addWidget(studentTile);
    studentBar = makeBar();
    inner->addWidget(studentBar);

    boxLayout->addWidget(innerWidget);
    setLayout(boxLayout);
}

void CobaltActors1vs1PreviewFrame::awardStar()
{
    emit signalAwardStarPreviewFrame();
}

// Runs the base build, then moves the control bar out of the tile into the strip for the member's
// role. The bar is found by the object name that createControlBar gives it, so the two strings
// must match. For a member who is neither teacher nor student the bar stays where it is.
void CobaltActors1vs1PreviewFrame::buildTile(PreviewFrame *tile, PreviewVideoHolder *holder)
{
    Actors1vs1PreviewFrame::buildTile(tile, holder);
    QWidget *bar = tile ? tile->findChild<QWidget *>(QStringLiteral("previewControlBar")) : nullptr;
    if (!bar || !holder || !holder->user()) {
        return;
    }
    QFrame *strip = holder->user()->isTeacher() ? teacherBar : holder->user()->isStudent() ? studentBar : nullptr;
    if (!strip) {
        return;
    }
    // Adding the bar to the strip's layout reparents it, so the tile's findChild no longer finds
    // it. Qt hides a widget when its parent changes, hence the explicit show.
    strip->layout()->addWidget(bar);
    bar->setVisible(true);
}

PreviewControlBar *CobaltActors1vs1PreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new PreviewControlBar1V1(this, holder);
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setObjectName(QStringLiteral("previewControlBar"));
    // Connects signal to signal, so the bar's request goes out as this frame's own
    // signal_focusPreview.
    connect(bar, &PreviewControlBar::signal_toPrimary, this, &ActorsPreviewFrame::signal_focusPreview);
    return bar;
}

PreviewStatusBar *CobaltActors1vs1PreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new CobaltPreviewStatusBar(this, holder);
    bar->setupUi();
    return bar;
}

// The pointer is borrowed: the destructor deletes the control frame, so callers must not delete it
// or keep it longer than this object.
QyPreviewControlFrame *Actors1vs1PreviewFrame::hoverControlFrame() const
{
    return controlFrame;
}
