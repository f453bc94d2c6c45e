/*
 * Keeps one holder per video stream and moves it between a docked tile in this frame and a
 * floating window. Docked holders sit in holders; lifting a stream out takes it from there into
 * floatHolders and its window into floatFrames, and docking reverses both. Seats are the
 * exception: they stay in holders with their tile and are only emptied. Lookups go by user id and
 * stream mask, while clicks and drags start from the tile. Subclasses change the layout, the bars
 * and the float area through the methods called along the way.
 */
#include "preview/actorspreviewframe.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "widgets/mainwindowbase.h"
#include "model/classcontroller.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "preview/classroomlinks.h"
#include "preview/defaultpreviewstatusbar.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/previewcontrolbar.h"
#include "preview/previewframe.h"
#include "preview/videoholder.h"
#include "store/profile.h"
#include "stream/captureadapter.h"
#include "widgets/confirmdialog.h"

#include <QBoxLayout>
#include <QCursor>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace {

bool holderMatches(const PreviewVideoHolder *holder, const QString &userId, StreamType streamTypes)
{
    // The mask has to be equal, not merely overlap: a holder for mask 3 is not found by asking for
    // 1. A seat without a user matches nothing.
    return holder && holder->user() && holder->userId() == userId && holder->streamTypes() == unsigned(streamTypes);
}

QString profileValue(const QString &key, const QString &defaultValue)
{
    return Profile::instance()->stringValue(key, defaultValue);
}

} // namespace

ActorsPreviewFrame::ActorsPreviewFrame()
{
    setObjectName(QStringLiteral("actorsFrame"));
    setAttribute(Qt::WA_TranslucentBackground);
    hintLabel = new PreviewHintLabel(this);
    hintLabel->hide();
}

ActorsPreviewFrame::~ActorsPreviewFrame()
{
    // Floating windows belong to the main window; a frame that goes first
    // takes them with it, so that none outlives the holders it shows.
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        // The entry is null if the main window has already destroyed the floating window.
        if (frame) {
            frame->detachPreview();
            delete frame.data();
        }
    }
    for (PreviewVideoHolder *holder : qAsConst(floatHolders)) {
        // Holders that are also docked are left to qDeleteAll() below, so that none is deleted
        // twice.
        if (!holders.contains(holder)) {
            delete holder;
        }
    }
    qDeleteAll(holders);
    delete hintLabel;
}

void ActorsPreviewFrame::setStudents(const QList<User *> &students)
{
    qInfo().noquote() << "ActorsPreviewFrame::setStudents:" << students.size();
}

PreviewVideoHolder *ActorsPreviewFrame::addStream(User *user, QObject *source, int sourceType, StreamType streamTypes)
{
    if (!user || !source || sourceType == 4) {
        return nullptr;
    }
    // Reuses the holder that already carries this stream, or else the first seat without a user;
    // only when both are missing does the list grow. moveFromPlatform() counts on this: it puts
    // the waiting holder back into the list before it calls here.
    PreviewVideoHolder *holder = findHolderOrEmptySeat(user, streamTypes);
    if (!holder) {
        holder = new PreviewVideoHolder(user, sourceType, source, nullptr, unsigned(streamTypes), false);
        holders.append(holder);
    } else if (holder->isSeat()) {
        holder->setShownElsewhere(false);
    }
    // A holder coming back from a floating window has lost its tile and gets a new one here, while
    // a docked one keeps its tile and its connections.
    if (!holder->previewFrame()) {
        PreviewFrame *tile = createPreviewFrame();
        holder->setPreviewFrame(tile);
        buildTile(tile, holder);
        connect(tile, &PreviewFrame::signal_enter, this, &ActorsPreviewFrame::onEnterPreviewFrame, Qt::UniqueConnection);
        connect(tile, &PreviewFrame::signal_left, this, &ActorsPreviewFrame::onLeftPreviewFrame, Qt::UniqueConnection);
    }
    sortTiles(holder);
    return holder;
}

void ActorsPreviewFrame::removeVideoHolder(PreviewVideoHolder *holder)
{
    detachVideoHolder(holder, true);
}

// Ends a stream wherever it is shown: a docked holder is deleted with its tile, a seat is emptied
// but stays, and a floating window for the same user and mask is closed as well.
void ActorsPreviewFrame::removeStream(const QString &userId, StreamType streamTypes)
{
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (holder) {
        if (holder->isSeat()) {
            makeEmptySeat(holder, UserManager::instance()->findStudent(userId));
        } else {
            // The tile is read before the reset, which also cuts the source off from it;
            // afterwards only this pointer is used to remove it.
            PreviewFrame *tile = holder->previewFrame();
            holder->reset();
            if (tile) {
                if (boxLayout) {
                    boxLayout->removeWidget(tile);
                }
                tile->hide();
                // Deletion waits for the event loop, so an event of the tile that is still being
                // handled can finish.
                tile->deleteLater();
            }
            holders.removeOne(holder);
            delete holder;
        }
    }
    removeFloatPreview(userId, streamTypes);
}

PreviewFrame *ActorsPreviewFrame::activePreviewFrame(const QString &userId)
{
    Q_UNUSED(userId)
    return nullptr;
}

void ActorsPreviewFrame::reset()
{
    qInfo().noquote() << "ActorsPreviewFrame::reset";
    for (PreviewVideoHolder *holder : qAsConst(floatHolders)) {
        // A holder that is in both lists is left for the loop over the docked ones further down.
        if (!holders.contains(holder)) {
            holder->reset();
            delete holder;
        }
    }
    floatHolders.clear();
    hintLabel->hide();
    // The member list is emptied before the windows close, so code that runs during the closing
    // finds no window in it.
    const QList<QPointer<FloatPreviewFrame>> frames = floatFrames;
    floatFrames.clear();
    for (const QPointer<FloatPreviewFrame> &frame : frames) {
        if (frame) {
            qInfo().noquote() << "Clean Leaked FloatPreviewFrame";
            closeFloatFrame(frame);
        }
    }
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        PreviewFrame *tile = holder->previewFrame();
        holder->reset();
        // The tile of a seat is not deleted here, unlike that of an ordinary holder.
        if (!holder->isSeat() && tile) {
            if (boxLayout) {
                boxLayout->removeWidget(tile);
            }
            delete tile;
        }
        delete holder;
    }
    holders.clear();
    focusing = false;
}

void ActorsPreviewFrame::showFullScreen() {}

void ActorsPreviewFrame::showNormal() {}

// Lifts a docked stream into a window of its own and returns that window, or null when the screen
// is being shared, the stream is not docked or no window could be made. The window takes over the
// stream first; after that the tile is given up and the holder is parked.
FloatPreviewFrame *ActorsPreviewFrame::moveToPlatform(const QString &userId, StreamType streamTypes)
{
    ClientContext *context = ClientContext::instance();
    ClassController *controller = context ? context->classController() : nullptr;
    if (controller && controller->isSharingScreen()) {
        popTipDialogWithKey(QStringLiteral("ShareScreenOnPlatformTipsText"), true, MainWindowBase::instance());
        return nullptr;
    }
    PreviewVideoHolder *holder = findVideoHolder(userId, streamTypes);
    if (!holder) {
        return nullptr;
    }

    const int mode = currentContextClassMode(0);
    QList<QWidget *> targets;
    // In modes 2 and 4 this frame is itself a drop target; in other modes the explore frame takes
    // that place if there is one. The float area is added in both cases.
    if (mode == 2 || mode == 4) {
        // The frame being lifted from is the page's actors frame.
        setProperty("objName", QStringLiteral("ActorsPreviewFrame"));
        targets.append(this);
    } else if (QWidget *explore = classroomlinks::exploreFrame()) {
        explore->setProperty("objName", QStringLiteral("ExploreFrame"));
        targets.append(explore);
    }
    if (QWidget *area = floatArea()) {
        targets.append(area);
    }

    int width = 240;
    int height = 180;
    const bool teacher = classroomlinks::currentUserIsTeacher();
    if (mode == 4 && teacher) {
        if (QWidget *slider = classroomlinks::sliderFrame()) {
            // A slider frame 200 high gives a window height of 200 * 4.5 / 10 = 90 and a width of
            // 90 * 16 / 9 = 160. Without a slider frame the size stays at 240 by 180.
            height = int(slider->height() * 4.5 / 10);
            width = height * 16 / 9;
        }
    }

    MainWindowBase *mainWindow = MainWindowBase::instance();
    FloatPreviewFrame *window = createFloatPreviewFrame(mainWindow, targets);
    if (!window) {
        return nullptr;
    }
    floatFrames.append(window);

    QPoint topLeft;
    if (teacher) {
        const QPoint cursor = QCursor::pos();
        // Centres the window on the mouse, where a drag holds it: with the cursor at (500, 400) a
        // window of 240 by 180 starts at (380, 310).
        topLeft = QPoint(cursor.x() - width / 2, cursor.y() - height / 2);
    } else if (mainWindow) {
        const QPoint origin = mainWindow->mapToGlobal(QPoint(0, 0));
        // Centres the window on the main window in global coordinates. With the origin at (100,
        // 50) and a size of 1000 by 700, a window of 240 by 180 starts at (480, 310).
        topLeft = QPoint(origin.x() + mainWindow->width() / 2 - width / 2,
                         origin.y() + mainWindow->height() / 2 - height / 2);
    }
    window->setGeometry(QRect(topLeft, QSize(width, height)));
    // Has to come before the detach below, which takes the tile off an ordinary holder and resets
    // a seat.
    window->attachPreview(holder);

    // Passing false keeps the holder alive. An ordinary one leaves the docked list here, so it
    // must go into floatHolders or nothing in this frame would own it; a seat remains docked and
    // is only marked as shown elsewhere.
    detachVideoHolder(holder, false);
    if (holder->isSeat()) {
        holder->setShownElsewhere(true);
    } else if (!floatHolders.contains(holder)) {
        floatHolders.append(holder);
    }
    onFloatPreviewsChanged();
    return window;
}

// Docks a floating stream again: finds its window, returns the parked holder to the list, has
// addStream() build the tile, and closes the window last. Without a window for this user and mask
// it does nothing.
void ActorsPreviewFrame::moveFromPlatform(const QString &userId, StreamType streamTypes)
{
    FloatPreviewFrame *window = nullptr;
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        if (frame && holderMatches(frame->videoHolder().data(), userId, streamTypes)) {
            window = frame;
            break;
        }
    }
    if (!window) {
        return;
    }
    FloatPreviewAutoAdjustMgr::instance()->removeFloatSeatInfo(userId);

    // The shared pointer keeps the window's holder alive while its values are read and the stream
    // is handed back.
    const QSharedPointer<PreviewVideoHolder> floating = window->videoHolder();
    User *user = floating->user();
    QObject *source = floating->source();
    const int sourceType = floating->sourceType();
    const StreamType mask = StreamType(floating->streamTypes());

    for (int i = 0; i < floatHolders.size(); ++i) {
        PreviewVideoHolder *waiting = floatHolders.at(i);
        // A seat has stayed in the docked list all along, so its entry is just dropped; adding it
        // again would list it twice.
        if (waiting->isSeat() && waiting->userId() == userId) {
            floatHolders.removeAt(i);
            break;
        }
        if (!waiting->isSeat() && holderMatches(waiting, userId, streamTypes)) {
            // Back in the docked list, the parked holder is the one addStream() finds, so no
            // second holder is made for the same stream.
            holders.append(waiting);
            floatHolders.removeAt(i);
            break;
        }
    }

    PreviewVideoHolder *holder = addStream(user, source, sourceType, mask);
    PreviewFrame *tile = holder ? holder->previewFrame() : nullptr;
    if (holder && holder->sourceType() == VideoHolder::CameraSource && tile) {
        // The cast goes across from QObject to the capture interface and gives null for a source
        // that does not implement it. A camera is pointed at the new tile's render widget here,
        // before the tile is shown.
        if (auto *camera = dynamic_cast<ICameraCapture *>(holder->source())) {
            camera->setPreviewFrame(tile->renderWidget());
        }
    }
    if (tile) {
        tile->setHandsUpEnabled(true);
        tile->show();
        holder->onRendered();
    }
    if (holder && holder->isSeat()) {
        holder->setShownElsewhere(false);
    }
    floatFrames.removeAll(window);
    // Runs even when no tile could be made, so the floating window goes away in either case.
    closeFloatFrame(window);
    onFloatPreviewsChanged();
}

void ActorsPreviewFrame::showShareScreenOnTeacher(const QString &sharerName)
{
    Q_UNUSED(sharerName)
}

void ActorsPreviewFrame::hideShareScreenOnTeacher() {}

void ActorsPreviewFrame::onPreviewToPrimary(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}

void ActorsPreviewFrame::onPreviewFromPrimary(PreviewVideoHolder *holder)
{
    Q_UNUSED(holder)
}

// Searches the docked holders only; findFloatVideoHolder() does the same for the windows.
PreviewVideoHolder *ActorsPreviewFrame::findVideoHolder(const QString &userId, StreamType streamTypes) const
{
    for (PreviewVideoHolder *holder : holders) {
        if (holderMatches(holder, userId, streamTypes)) {
            return holder;
        }
    }
    return nullptr;
}

PreviewVideoHolder *ActorsPreviewFrame::findFloatVideoHolder(const QString &userId, StreamType streamTypes) const
{
    for (const QPointer<FloatPreviewFrame> &frame : floatFrames) {
        if (frame && holderMatches(frame->videoHolder().data(), userId, streamTypes)) {
            // The plain pointer does not keep the holder alive; it is good only as long as a
            // shared owner, such as the window, holds on to it.
            return frame->videoHolder().data();
        }
    }
    return nullptr;
}

PreviewVideoHolder *ActorsPreviewFrame::findHolderOrEmptySeat(User *user, StreamType streamTypes) const
{
    if (!user) {
        return nullptr;
    }
    // The user's own holder wins over a free seat, even if the free seat comes earlier in the
    // list.
    if (PreviewVideoHolder *holder = findVideoHolder(user->id(), streamTypes)) {
        return holder;
    }
    for (PreviewVideoHolder *holder : holders) {
        if (!holder->user()) {
            return holder;
        }
    }
    return nullptr;
}

// Covers docked tiles first and floating windows second, so a caller can pass a tile from either
// place.
PreviewVideoHolder *ActorsPreviewFrame::findVideoHolderByFrame(const PreviewFrame *frame) const
{
    if (!frame) {
        return nullptr;
    }
    for (PreviewVideoHolder *holder : holders) {
        if (holder->previewFrame() == frame) {
            return holder;
        }
    }
    for (const QPointer<FloatPreviewFrame> &window : floatFrames) {
        if (window && window->videoHolder() && window->videoHolder()->previewFrame() == frame) {
            return window->videoHolder().data();
        }
    }
    return nullptr;
}

FloatPreviewFrame *ActorsPreviewFrame::findFloatPreviewFrame(const QString &userId) const
{
    for (const QPointer<FloatPreviewFrame> &frame : floatFrames) {
        // Goes by user alone: if a user has several streams floating, the window that was opened
        // first is returned.
        if (frame && frame->videoHolder() && frame->videoHolder()->userId() == userId) {
            return frame;
        }
    }
    return nullptr;
}

// Closes the window of a stream that has ended. Unlike moveFromPlatform(), it does not dock the
// stream again, and it also frees the parked holder.
void ActorsPreviewFrame::removeFloatPreview(const QString &userId, StreamType streamTypes)
{
    FloatPreviewFrame *window = nullptr;
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        if (frame && holderMatches(frame->videoHolder().data(), userId, streamTypes)) {
            window = frame;
            break;
        }
    }
    if (!window) {
        return;
    }
    if (const QSharedPointer<PreviewVideoHolder> holder = window->videoHolder()) {
        // Unlinks the holder from the window's picture before the window closes, as the shared
        // pointer may outlive that window.
        holder->setPreviewFrame(nullptr);
    }
    floatFrames.removeAll(window);
    closeFloatFrame(window);
    for (int i = 0; i < floatHolders.size(); ++i) {
        PreviewVideoHolder *waiting = floatHolders.at(i);
        if (waiting->userId() == userId && waiting->streamTypes() == unsigned(streamTypes)) {
            floatHolders.removeAt(i);
            // Nobody else keeps it: the stream is gone from the frame.
            if (!holders.contains(waiting)) {
                waiting->reset();
                waiting->deleteLater();
            }
            break;
        }
    }
    onFloatPreviewsChanged();
}

void ActorsPreviewFrame::dockAllFloatPreviews()
{
    // Docking removes entries from floatFrames, so the loop has to run over a copy.
    const QList<QPointer<FloatPreviewFrame>> frames = floatFrames;
    for (const QPointer<FloatPreviewFrame> &frame : frames) {
        if (frame) {
            // Uses the same path as a double click, so signal_changeFloatToPreview goes out for
            // each docked window.
            onDoubleClickFloatPreviewFrame(frame);
        }
    }
    // Drops what is left in the list, such as entries whose window had already been destroyed.
    floatFrames.clear();
    onFloatPreviewsChanged();
}

void ActorsPreviewFrame::resetFloatPreviews()
{
    dockAllFloatPreviews();
}

void ActorsPreviewFrame::applyFloatPreviewGeometry(const QString &userId, StreamType streamTypes, const QRect &geometry)
{
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        if (frame && holderMatches(frame->videoHolder().data(), userId, streamTypes)) {
            frame->placeOn(floatArea(), geometry);
            return;
        }
    }
}

void ActorsPreviewFrame::updateUserState(UserState *state)
{
    if (!state) {
        return;
    }
    // There is no early exit, since one user may have several streams, docked and floating, and
    // each tile needs the new state.
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (holder->user() && holder->userId() == state->userId() && holder->previewFrame()) {
            holder->previewFrame()->updateUserState(state);
        }
    }
    for (const QPointer<FloatPreviewFrame> &frame : qAsConst(floatFrames)) {
        if (frame && frame->videoHolder() && frame->videoHolder()->userId() == state->userId()
            && frame->previewFrame()) {
            frame->previewFrame()->updateUserState(state);
        }
    }
}

void ActorsPreviewFrame::floatUserIds(QStringList &ids) const
{
    // Appends to the caller's list without clearing it; a user with two floating windows appears
    // twice.
    for (const QPointer<FloatPreviewFrame> &frame : floatFrames) {
        if (frame && frame->videoHolder()) {
            ids.append(frame->videoHolder()->userId());
        }
    }
}

// Tells whether one more stream may be floated or made primary. Teachers are exempt from the
// limit; for others the user also gets a tip when the answer is no. The current primary video is
// left out of the count when the request is for primary.
bool ActorsPreviewFrame::canFloatPreview(User *user, bool forPrimary)
{
    if (user && user->isTeacher()) {
        return true;
    }
    const int count = floatPreviewCount(!forPrimary);
    const int limit = maxFloatPreviews();
    if (count >= limit) {
        classroomlinks::tipOutOfAuthorizeStreamNum();
        return false;
    }
    return true;
}

// Counts the streams that use up the limit, without the current user's own. Three windows, one of
// them the user's with mask 3, make 2; someone else's core video raises that to 3. If the core
// video is the user's own, the two steps at the end cancel out.
int ActorsPreviewFrame::floatPreviewCount(bool withPrimary) const
{
    int count = floatFrames.size();
    User *me = classroomlinks::currentUser();
    if (me && findFloatVideoHolder(me->id(), StreamType(3))) {
        --count;
    }
    if (withPrimary) {
        if (classroomlinks::hasCoreVideo()) {
            ++count;
        }
        if (classroomlinks::isCoreVideoUser(me)) {
            --count;
        }
    }
    return count;
}

void ActorsPreviewFrame::setTileBarsVisible(PreviewFrame *tile, bool visible)
{
    if (!tile) {
        return;
    }
    // The bars sit inside the content frame, not directly under the tile; findChild() searches all
    // levels and so reaches them. buildTile() gives each status bar this name, whichever class
    // made it.
    if (QWidget *status = tile->findChild<QWidget *>(QStringLiteral("previewStatusBar"))) {
        status->setVisible(visible);
    }
    ClassEntry *entry = currentContextClass();
    if (!entry || entry->isExperienceLesson() || entry->classType() == 0) {
        // Only a bar with this name is switched. The control bar made by this class is called
        // previewControlBar and is left as it is.
        if (QWidget *control = tile->findChild<QWidget *>(QStringLiteral("simplePreviewControlBar"))) {
            control->setVisible(visible);
        }
    }
}

int ActorsPreviewFrame::floatFrameCount() const
{
    int count = 0;
    // Entries whose window has been destroyed are null and are not counted.
    for (const QPointer<FloatPreviewFrame> &frame : floatFrames) {
        count += frame ? 1 : 0;
    }
    return count;
}

void ActorsPreviewFrame::doubleClickedPreview(const PreviewFrame *frame)
{
    ClassEntry *entry = currentContextClass();
    // Outside a class there is no entry and the double click goes on; within one the status must
    // be 2. dragPreview() is stricter and needs an entry.
    if (entry && entry->status() != 2) {
        return;
    }
    // Any value other than "true" turns this off, whereas dragging stays on unless its setting is
    // exactly "false". A value of "yes" would block the double click and allow the drag.
    if (profileValue(QStringLiteral("ui.preview.primaryable"), QStringLiteral("true")) != QLatin1String("true")) {
        return;
    }
    const int mode = currentContextClassMode(0);
    if (mode == 3 && currentContextConfig(QStringLiteral("forbidMaxTeacherVideo")) == QLatin1String("true")) {
        return;
    }
    PreviewVideoHolder *holder = nullptr;
    // Only docked tiles are searched, so a double click on a floating picture ends here without
    // effect.
    for (PreviewVideoHolder *candidate : qAsConst(holders)) {
        if (candidate->previewFrame() == frame) {
            holder = candidate;
            break;
        }
    }
    if (!holder || !holder->source()) {
        return;
    }
    if (mode == 4 && classroomlinks::currentUserIsTeacher() && !canFloatPreview(holder->user(), true)) {
        return;
    }
    // The flag is set just while the signal is delivered, so slots connected directly can see that
    // the change comes from a double click.
    focusing = true;
    emit signal_focusPreview(holder);
    focusing = false;
}

void ActorsPreviewFrame::onUserDeleted(QString userId)
{
    qInfo().noquote() << "ActorsPreviewFrame::onUserDeleted: userId=" << userId;
}

void ActorsPreviewFrame::onEnterPreviewFrame(PreviewFrame *frame)
{
    Q_UNUSED(frame)
}

void ActorsPreviewFrame::onLeftPreviewFrame(PreviewFrame *frame)
{
    Q_UNUSED(frame)
}

void ActorsPreviewFrame::onDoubleClickFloatPreviewFrame(const FloatPreviewFrame *frame)
{
    if (!frame || !frame->videoHolder()) {
        return;
    }
    // Id and mask are copied first because moveFromPlatform() closes the window, and the signal
    // still needs them afterwards.
    const QString id = frame->videoHolder()->userId();
    const StreamType types = StreamType(frame->videoHolder()->streamTypes());
    moveFromPlatform(id, types);
    emit signal_changeFloatToPreview(id, types);
}

void ActorsPreviewFrame::onFloatDrop(QWidget *dropTarget, const FloatPreviewFrame *frame, bool firstDrop)
{
    // Only the first drop on the float area turns a preview into a floating one for listeners;
    // later drops and drops on other targets are ignored.
    if (!frame || !frame->videoHolder() || !firstDrop || !dropTarget || dropTarget != floatArea()) {
        return;
    }
    emit signal_changePreviewToFloat(frame->videoHolder()->userId(), StreamType(frame->videoHolder()->streamTypes()));
}

void ActorsPreviewFrame::onFloatGeometryChanged(const FloatPreviewFrame *frame, QRect geometry)
{
    if (!frame || !frame->videoHolder()) {
        return;
    }
    QWidget *area = floatArea();
    // Windows report global positions, but listeners get them relative to the float area. With the
    // area's corner at (200, 100), a window at (260, 150) is reported as (60, 50). The size is
    // passed on unchanged.
    const QPoint topLeft = area ? area->mapFromGlobal(geometry.topLeft()) : geometry.topLeft();
    emit signal_floatPreviewGeometryChanged(frame->videoHolder()->userId(),
                                            StreamType(frame->videoHolder()->streamTypes()),
                                            QRect(topLeft, geometry.size()));
}

// Starts floating a tile when a teacher drags it. All checks come before moveToPlatform(), because
// that call already takes the stream out of the frame.
void ActorsPreviewFrame::dragPreview(const PreviewFrame *frame)
{
    ClassEntry *entry = currentContextClass();
    if (!classroomlinks::currentUserIsTeacher() || !entry || entry->status() != 2) {
        return;
    }
    if (profileValue(QStringLiteral("ui.preview.draggable"), QStringLiteral("true")) == QLatin1String("false")) {
        return;
    }
    const int mode = currentContextClassMode(0);
    if (mode == 3 && currentContextConfig(QStringLiteral("forbidMaxTeacherVideo")) == QLatin1String("true")) {
        return;
    }
    PreviewVideoHolder *holder = findVideoHolderByFrame(frame);
    if (!holder || !holder->source()) {
        return;
    }
    // In mode 3 only a stream whose camera state is 1 can be lifted out.
    if (mode == 3 && holder->cameraState() != 1) {
        return;
    }
    if (mode == 4 && !canFloatPreview(holder->user(), false)) {
        return;
    }
    FloatPreviewFrame *window = moveToPlatform(holder->userId(), StreamType(holder->streamTypes()));
    // The button may have been released while the window was being set up. No release event would
    // then reach the window to end the drag, so it is dropped at once.
    if (window && !(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        window->dropNow();
    }
}

void ActorsPreviewFrame::resizeEvent(QResizeEvent *event)
{
    Q_UNUSED(event)
    for (PreviewVideoHolder *holder : qAsConst(holders)) {
        if (PreviewFrame *tile = holder->previewFrame()) {
            tile->updateLayout();
        }
    }
}

// Makes a tile without a parent; the layout supplies one when the tile is inserted. The size is
// fixed from the frame's present width, for example 240 by 180 at 4:3, and does not follow later
// changes by itself.
PreviewFrame *ActorsPreviewFrame::createPreviewFrame()
{
    auto *tile = new MainWindowPreviewFrame();
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    tile->setFixedWidth(width());
    tile->setFixedHeight(tileHeightFor(width()));
    connect(tile, &PreviewFrame::signal_doubleClicked, this, &ActorsPreviewFrame::doubleClickedPreview);
    connect(tile, &PreviewFrame::signal_onDragingStart, this, &ActorsPreviewFrame::dragPreview);
    return tile;
}

void ActorsPreviewFrame::buildTile(PreviewFrame *tile, PreviewVideoHolder *holder)
{
    if (!tile) {
        return;
    }
    // The content frame marks a tile that is already built. Building again would add a second set
    // of bars, so the existing ones are just shown.
    if (tile->findChild<QFrame *>(QStringLiteral("qFrameContent"), Qt::FindDirectChildrenOnly)) {
        setTileBarsVisible(tile, true);
        return;
    }
    auto *content = new QFrame(tile);
    content->setObjectName(QStringLiteral("qFrameContent"));
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    tileLayout->setSpacing(0);
    tileLayout->addWidget(content);

    if (PreviewStatusBar *status = createStatusBar(holder)) {
        status->setObjectName(QStringLiteral("previewStatusBar"));
        status->setParent(content);
        contentLayout->addWidget(status, 0, Qt::AlignTop);
    }
    // The stretch takes up the free height and keeps the status bar at the top and the control bar
    // at the bottom.
    contentLayout->addStretch(1);
    if (PreviewControlBar *control = createControlBar(holder)) {
        control->setParent(content);
        contentLayout->addWidget(control, 0, Qt::AlignBottom);
    }
    switch (currentContextClassMode(0)) {
    case 4:
        contentLayout->setContentsMargins(0, 3, 0, 0);
        break;
    case 1:
        // The margins run left, top, right, bottom: 8 pixels above and 4 on the right.
        contentLayout->setContentsMargins(0, 8, 4, 0);
        break;
    default:
        contentLayout->setContentsMargins(0, 2, 0, 0);
        break;
    }
}

PreviewControlBar *ActorsPreviewFrame::createControlBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new PreviewControlBar(this, holder);
    bar->setupUi();
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setObjectName(QStringLiteral("previewControlBar"));
    // The bar's signal is passed straight on, so the checks in doubleClickedPreview() do not apply
    // to it and focusing is not set.
    connect(bar, &PreviewControlBar::signal_toPrimary, this, &ActorsPreviewFrame::signal_focusPreview);
    return bar;
}

PreviewStatusBar *ActorsPreviewFrame::createStatusBar(PreviewVideoHolder *holder)
{
    if (!holder) {
        return nullptr;
    }
    auto *bar = new DefaultPreviewStatusBar(this, holder);
    bar->setupUi();
    return bar;
}

FloatPreviewFrame *ActorsPreviewFrame::createFloatPreviewFrame(QWidget *anchor, const QList<QWidget *> &dropTargets)
{
    auto *frame = new FloatPreviewFrame(anchor, dropTargets);
    connectFloatPreviewFrame(frame);
    return frame;
}

// Takes a holder out of the place where it is shown. A docked seat is emptied and kept whatever
// deleteHolder says; any other docked holder leaves the list and loses its tile; a holder that is
// not docked has its floating window closed. With deleteHolder false, the caller becomes
// responsible for a docked holder.
void ActorsPreviewFrame::detachVideoHolder(PreviewVideoHolder *holder, bool deleteHolder)
{
    if (!holder) {
        return;
    }
    if (holders.contains(holder)) {
        if (holder->isSeat()) {
            User *user = holder->user();
            // A student is looked up again by id, so the seat gets what the user manager knows
            // now, which may be nobody; other users are kept as they are.
            makeEmptySeat(holder, user && user->isStudent() ? UserManager::instance()->findStudent(user->id()) : user);
            return;
        }
        PreviewFrame *tile = holder->previewFrame();
        holder->setPreviewFrame(nullptr);
        if (tile) {
            if (boxLayout) {
                boxLayout->removeWidget(tile);
            }
            tile->hide();
            tile->deleteLater();
        }
        holders.removeOne(holder);
        if (deleteHolder) {
            holder->reset();
            delete holder;
        }
        return;
    }
    if (holder->user()) {
        removeFloatPreview(holder->userId(), StreamType(holder->streamTypes()));
    }
}

QWidget *ActorsPreviewFrame::floatArea() const
{
    return classroomlinks::contentFrame();
}

void ActorsPreviewFrame::sortTiles(PreviewVideoHolder *holder)
{
    if (holder && holder->user()) {
        User *user = holder->user();
        // The teacher's -1 sorts before any id, and an id that is not a number counts as 0.
        // Holders of users 42, teacher and 7 end up as teacher, 7, 42; equal keys keep their order
        // because the sort is stable.
        user->setSortKey(user->isTeacher() ? -1 : numericId(user->id()));
    }
    // A holder whose member is gone sorts after every other.
    std::stable_sort(holders.begin(), holders.end(), [](PreviewVideoHolder *a, PreviewVideoHolder *b) {
        User *ua = a->user();
        User *ub = b->user();
        if (!ua || !ub) {
            // Two holders without a user compare as equal, which the sort needs for a consistent
            // order.
            return ua && !ub;
        }
        return ua->sortKey() < ub->sortKey();
    });
    if (!boxLayout) {
        return;
    }
    for (int i = 0; i < holders.size(); ++i) {
        if (PreviewFrame *tile = holders.at(i)->previewFrame()) {
            // Each tile is taken out and put back at its holder's index, so the layout follows the
            // sorted list.
            boxLayout->removeWidget(tile);
            boxLayout->insertWidget(i, tile, 0);
        }
    }
}

void ActorsPreviewFrame::onFloatPreviewsChanged() {}

int ActorsPreviewFrame::maxFloatPreviews() const
{
    return -1;
}

void ActorsPreviewFrame::connectFloatPreviewFrame(FloatPreviewFrame *frame)
{
    connect(frame, &FloatPreviewFrame::signal_doubleClickFloatFrame, this,
            &ActorsPreviewFrame::onDoubleClickFloatPreviewFrame);
    connect(frame, &FloatPreviewFrame::signal_onDrop, this, &ActorsPreviewFrame::onFloatDrop);
    connect(frame, &FloatPreviewFrame::signal_onGeometryChanged, this, &ActorsPreviewFrame::onFloatGeometryChanged);
}

// Turns a seat back into a placeholder without removing it. With a null newUser the seat is free,
// and findHolderOrEmptySeat() can hand it to the next user who joins.
void ActorsPreviewFrame::makeEmptySeat(PreviewVideoHolder *holder, User *newUser)
{
    PreviewFrame *tile = holder->previewFrame();
    // Resetting stops the source drawing into the tile; the seat keeps its tile.
    holder->reset();
    // Tile and user are set again after the reset, so that the seat keeps its place on screen and
    // shows the right member.
    holder->setPreviewFrame(tile);
    holder->setUser(newUser);
    if (tile) {
        tile->releaseRenderWidget();
        tile->reset();
        tile->showSeat();
        setTileBarsVisible(tile, false);
    }
}

qint64 ActorsPreviewFrame::numericId(const QString &userId)
{
    bool ok = false;
    // The whole text has to be a number: "1042" gives 1042, while "12a" fails and gives 0.
    const qint64 id = userId.toLongLong(&ok);
    return ok ? id : 0;
}

int ActorsPreviewFrame::tileHeightFor(int width)
{
    const bool wide = profileValue(QStringLiteral("ui.preview.aspectRatio"), QStringLiteral("4:3")) == QLatin1String("16:9");
    // Any setting other than "16:9" is treated as 4:3. Fractions are cut off: a width of 250 gives
    // 140 at 16:9, from 140.625, and 187 at 4:3, from 187.5.
    return wide ? int(width * 0.5625) : int(width * 0.75);
}

// Does not touch floatFrames; callers take the window out of that list themselves.
void ActorsPreviewFrame::closeFloatFrame(FloatPreviewFrame *frame)
{
    if (!frame) {
        return;
    }
    frame->detachPreview();
    frame->close();
    // A double click on the window leads here from the window's own signal, so deleting it at once
    // would destroy an object that is still running.
    frame->deleteLater();
}

PreviewVideoHolder *ActorsPreviewFrame::holderOfUser(const QString &userId) const
{
    for (PreviewVideoHolder *holder : holders) {
        // Ignores the stream mask: the first docked holder in sorted order is returned, whichever
        // stream it carries.
        if (holder->userId() == userId) {
            return holder;
        }
    }
    return nullptr;
}
