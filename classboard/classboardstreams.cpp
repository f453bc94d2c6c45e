// The remote streams of the class on the board, and the local captures.

#include "classboard/classboard.h"

#include "model/classentry.h"
#include "model/clientcontext.h"
#include "im/joinstatehandler.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "classboard/classboardactionframe.h"
#include "stream/largeclasslinemanager.h"
#include "model/plugincontext.h"
#include "devices/devicecontroller.h"
#include "devices/test/devicetestdialog.h"
#include "devices/remotedevicechecksession.h"
#include "devices/test/stepdevicetestdialog.h"
#include "preview/previewframe.h"
#include "im/defaultimsession.h"
#include "preview/mainwindowpreviewframe.h"
#include "preview/primaryviewcontrolbar.h"
#include "preview/videoholder.h"
#include "recording/recorders/recordadapter.h"
#include "recording/replay/replayer.h"
#include "report/reportcatalogue.h"
#include "stream/captureadapter.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/playeradapter.h"
#include "stream/sdkbase/windowsnapshotprovider.h"
#include "stream/streamcontext.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "widgets/toasttipmanager.h"
#include "widgets/uiresourcemanager.h"

#include <QTimer>
#include <QtDebug>

namespace {

// Calls a role test such as &User::isTeacher on the current user. Without a user the answer is
// false whichever role is asked for.
bool currentUserIs(bool (User::*role)() const)
{
    const User *user = currentContextUser();
    return user && (user->*role)();
}

} // namespace

// ---------------------------------------------------------------------------
// Stream messages

void ClassBoard::joinStreamRoom()
{
    const ClassEntry *entry = mCurrentClass.data();
    if (!entry) {
        return;
    }
    // Before the stream context is up, the method subscribes itself to the success signal and
    // returns; the signal then runs it again from the top. The unique connection keeps several
    // early calls from turning into several joins.
    if (!StreamContext::isInitialized()) {
        connect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed, this,
                &ClassBoard::joinStreamRoom, Qt::UniqueConnection);
        return;
    }
    // Taken off once the context is up, so a later initialisation signal does not join the room
    // again. Without an earlier subscription this does nothing.
    disconnect(StreamContextSignal::instance(), &StreamContextSignal::signal_initializeSuccessed, this,
               &ClassBoard::joinStreamRoom);
    qInfo() << "ClassBoard::joinStreamRoom";
    if (streamSupportsVolumeIndication()) {
        StreamContext::enableVolumeIndication(true);
    }
    if (streamNeedsDeviceTestOnJoin()) {
        const QPointer<ClassBoard> self(this);
        testDevices();
        // The device test may run an event loop, after which the board can be gone, leaving or on
        // another class. The order counts: entry is dereferenced last, after the comparison has
        // shown that mCurrentClass still holds that very object.
        if (!self || mLeaveMode != NotLeaving || !mCurrentClass || mCurrentClass.data() != entry ||
            !currentContextClass() || entry->status() == ClassEntry::StatusFinished) {
            return;
        }
        // A device test closed before it read the machine's devices leaves
        // them unread: the captures would start without a camera or microphone.
        if (DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
            devices && !devices->devicesLoaded()) {
            devices->refreshDevices();
        }
        // Hands the device ids to the captures before messages are let in. The audio switch in
        // there waits until audio has been declared ready, which happens at the end of this block.
        onInputDeviceChanged();
        // An experience lesson opens neither the stream messages nor the message session.
        if (!entry->isExperienceLesson()) {
            if (StreamSession *session = StreamSession::current()) {
                session->setMessageHandlingEnabled(true);
            }
            if (DefaultImSession *im = DefaultImSession::instance()) {
                im->startSession();
            }
        }
        if (mClassController) {
            mClassController->deviceController()->setAudioReady(true);
        }
    }
    // Goes ahead of the room request, so the join has been announced before enteredStreamRoom
    // reports its outcome through avJoinFinished.
    JoinStateHandler::instance()->avJoin();
    if (StreamSession *session = StreamSession::current()) {
        session->enterStreamRoom(entry->lessonId());
    }
}

void ClassBoard::streamAdded(const QString &message)
{
    qInfo().noquote() << "ClassBoard::streamAdded: " + message;
    const StreamMessage stream = StreamMessage::read(message);
    doAddStream(stream.roomId, stream.actorId, stream.actorName, stream.actorType, stream.streamUrl,
                stream.streamType, stream.playMode, stream.streamService);
}

// Takes the path of a new stream; doAddStream turns it into a change when the address already has
// an entry, so a resumed stream gets no second player.
void ClassBoard::streamResumed(const QString &message)
{
    qInfo().noquote() << "ClassBoard::streamResumed: " + message;
    streamAdded(message);
}

void ClassBoard::streamRemoved(const QString &message)
{
    qInfo().noquote() << "ClassBoard::streamRemoved:" + message;
    doRemoveStream(StreamMessage::read(message).streamUrl);
    // Read after the removal on purpose: doRemoveStream clears the flag when the share itself
    // went, type 6. A flag still set means that some other stream was removed while the share goes
    // on, so it is shown on the teacher again.
    if (mScreenShareShown && mCurrentClass && actorsPreviewFrame()) {
        showShareScreenOnTeacher();
    }
}

void ClassBoard::streamChanged(const QString &message)
{
    qInfo().noquote() << "ClassBoard::streamChanged: " + message;
    const StreamMessage stream = StreamMessage::read(message);
    doChangeStream(stream.streamUrl, stream.streamType, stream.playMode);
}

void ClassBoard::doAddStream(const QString &roomId, const QString &actorId, const QString &actorName,
                             const QString &actorType, const QString &streamUrl, StreamType streamType,
                             StreamPlayMode playMode, const QString &streamService)
{
    // Sorts out announcements before anything is created: another stream service, an own capture,
    // the user's own actor id and a known address all end early. What remains gets a player, a
    // user and an entry, and postStreamAdded then finds it a place.
    ClientContext *ctx = ClientContext::instance();
    if (!ctx) {
        return;
    }
    // An announcement that names no service passes.
    if (!streamService.isEmpty() && streamService != ctx->streamService()) {
        qInfo().noquote() << "-- the stream service not matched: " + streamService;
        return;
    }
    // Has to precede the test of the actor id: an announcement about the user's own camera may
    // move it between seat and core video, which that test would cut off.
    if (changeCaptureByStream(streamUrl, playMode)) {
        return;
    }
    const User *self = currentContextUser();
    if (self && actorId == self->id()) {
        return;
    }
    // A known address keeps its player and entry, and just its type and play mode are brought up
    // to date.
    if (playerEntry(streamUrl)) {
        doChangeStream(streamUrl, streamType, playMode);
        return;
    }
    UserManager *users = UserManager::instance();
    const bool studentStream = actorType == QLatin1String("student");
    // In class mode 3 a new student stream replaces the student streams already on the board. The
    // loop walks its own copy of the list, because remove() changes the list underneath.
    if (studentStream && ctx->classMode() == 3) {
        const QList<PlayerEntry *> entries = mStreams.entries();
        for (PlayerEntry *entry : entries) {
            const User *user = entry->user();
            if (user && user->isStudent()) {
                // Reads the entry's user, types and player to clear its place, so it comes before
                // the removal.
                postStreamRemoved(entry);
                mStreams.remove(entry);
            }
        }
        if (self && self->isTeacher()) {
            qInfo().noquote() << "-- quality reporter follows the student " + actorId;
        }
    }
    if (actorType == QLatin1String("teacher")) {
        qInfo().noquote() << "ClassBoard::doAddStream:teacher stream:" + streamUrl;
    }
    // With this setting on, a student may still get a player from the secondary context below, but
    // an assistant may not.
    const bool backupMix = currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
    const bool selfStudent = self && self->isStudent();
    const bool talkerOnStage = mClassController && mClassController->hasStreamTalker();
    PlayerAdapter *player = nullptr;
    // The secondary context makes the player when the conditions all hold: class mode 3, a class
    // with needLianMai, no stream talker, a user who is not a teacher, and a secondary context
    // that exists. In every other case the main context makes it.
    if (ctx->classMode() == 3 && mCurrentClass && mCurrentClass->needLianMai() && (!backupMix || selfStudent) &&
        !talkerOnStage && !(self && self->isTeacher()) && StreamContext::secondary()) {
        player = StreamContext::secondary()->_createPlayerAdapter();
    } else {
        player = StreamContext::createPlayerAdapter();
    }
    if (!player) {
        return;
    }
    // Here the address is not set on the player directly: the line manager gets the player now and
    // the address a moment later. It is looked up again inside the timer, as it may be gone by
    // then, and the address is captured by value.
    if (ctx->classMode() == 3 && !(self && self->isTeacher()) && !talkerOnStage && LargeClassLineManager::instance()) {
        LargeClassLineManager::instance()->setPlayer(player);
        QTimer::singleShot(1, this, [streamUrl] {
            if (LargeClassLineManager *lines = LargeClassLineManager::instance()) {
                lines->playStream(streamUrl);
            }
        });
    } else {
        player->setStreamUrl(streamUrl, streamType);
    }
    // An actor not known yet becomes a member now, so that the entry has a user to show. In class
    // mode 3 a known actor also takes over the announced name.
    User *user = users->findUser(actorId);
    if (!user) {
        user = users->addMember(actorId, actorName, actorType, QString(), QString());
    } else if (ctx->classMode() == 3) {
        user->setName(actorName);
    }
    auto *entry = new PlayerEntry(roomId, user, streamUrl, player, streamType, playMode);
    // Listed before it is shown, so code reached from postStreamAdded already finds the entry
    // among the streams.
    mStreams.add(entry);
    postStreamAdded(entry);
}

// Places a stream by its play mode: 1 aims at the core video, 2 at a seat or floating preview, 3
// plays it without giving it a place, and other values do nothing. postStreamChanged comes here as
// well when a changed stream has no place to move from.
void ClassBoard::postStreamAdded(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    qInfo().noquote() << "ClassBoard::postStreamAdded:" + entry->streamUrl();
    User *user = entry->user();
    const User *self = currentContextUser();
    // The tip about an assistant's stream is for everyone except assistants; it also shows when
    // there is no current user.
    if (!(self && self->isAssistant()) && user && user->isAssistant()) {
        showToast(QStringLiteral("voiceWatchOpenTips"), 3000);
    }
    PlayerAdapter *player = entry->player();
    const StreamType type = entry->streamType();
    switch (entry->playMode()) {
    case 1: {
        mScreenShareShown = false;
        // Bit 4 of the stream types marks a screen share: type 6 contains it (6 & 4 = 4), type 3
        // does not (3 & 4 = 0).
        const bool coreShowsShare = mCoreVideoHolder->source() && (mCoreVideoHolder->streamTypes() & 4);
        // On the teacher's own board a running share keeps the core video, so the new stream gets
        // a seat and the content is left as it is.
        if (coreShowsShare && self && self->isTeacher()) {
            if (PreviewVideoHolder *seat = addSeatStream(user, player, VideoHolder::PlayerSource, type)) {
                seat->onRendered();
            }
            return;
        }
        unmaskContentFrame();
        if (type & 4) {
            // With the content mode already at 1 no flip is needed, but the video now in the core
            // has to make room and moves to a seat.
            if (mContentMode != 1) {
                flipContentToVideo();
            } else {
                changeCoreVideoToPreview(nullptr);
            }
            addScreenSharePlayer(entry);
            mScreenShareShown = true;
        } else if (PreviewVideoHolder *seat = addSeatStream(user, player, VideoHolder::PlayerSource, type)) {
            // The stream passes through a seat because changePreviewToCoreVideo takes its user,
            // source and types from one.
            changePreviewToCoreVideo(seat);
        } else {
            // Without a seat strip the stream goes straight into the core video.
            mCoreVideoHolder->reset();
            mCoreVideoHolder->setUser(user);
            mCoreVideoHolder->setPreviewFrame(mCoreVideoFrame);
            mCoreVideoHolder->setSource(VideoHolder::PlayerSource, player);
            mCoreVideoHolder->setStreamTypes(unsigned(type));
            flipContentToVideo();
            mCoreVideoHolder->onRendered();
        }
        break;
    }
    case 2: {
        VideoHolder *holder = nullptr;
        // For anyone but a teacher a place already held comes first: a floating preview, or else
        // the core video if it shows the same user with the same types. In the second case the
        // entry goes back to play mode 1, to match where the stream stays, and the core video
        // takes the new player.
        if (user && !user->isTeacher()) {
            holder = findFloatVideoHolder(user->id(), type);
            if (!holder && isCoreVideoUser(user->id()) && mCoreVideoHolder->streamTypes() == unsigned(type)) {
                holder = mCoreVideoHolder;
                entry->setPlayMode(1);
                mCoreVideoHolder->setSource(VideoHolder::PlayerSource, player);
            }
        } else if (user && user->isTeacher()) {
            hideShareScreenOnTeacher();
        }
        if (!holder) {
            const bool backupMix = currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
            // A floating preview replaces the seat for a student's stream in class mode 3 with
            // needLianMai. With backupMixStream on, that also requires a student at this machine;
            // otherwise the stream goes to a seat.
            if (currentContextClassMode(0) == 3 && mCurrentClass && mCurrentClass->needLianMai() &&
                (!backupMix || (self && self->isStudent())) && user && user->isStudent()) {
                holder = showFloatPreview(user, player, VideoHolder::PlayerSource, type);
            } else {
                holder = addSeatStream(user, player, VideoHolder::PlayerSource, type);
            }
        }
        if (!holder) {
            // Play mode 0 marks a stream for which no place was found. Its entry stays listed, so
            // a later change of the stream can set a new mode and try again.
            entry->setPlayMode(0);
            qInfo() << "--playerOutOfLimit";
        } else {
            holder->onRendered();
        }
        break;
    }
    case 3:
        if (player) {
            player->playStream();
        }
        break;
    default:
        break;
    }
}

void ClassBoard::doRemoveStream(const QString &url)
{
    PlayerEntry *entry = playerEntry(url);
    if (!entry) {
        return;
    }
    // Clears the seat and the core video while the entry still tells which user and player to look
    // for; the removal from the list comes last.
    postStreamRemoved(entry);
    if (entry->streamType() == 6) {
        mScreenShareShown = false;
    }
    // Removing the seat may have run code that already dropped the entry.
    if (!mStreams.contains(entry)) {
        return;
    }
    mStreams.remove(entry);
}

void ClassBoard::postStreamRemoved(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    qInfo().noquote() << "ClassBoard::postStreamRemoved:" + entry->streamUrl();
    removeSeatStream(entry->userId(), entry->streamType());
    // The player is tested first because an entry without one would otherwise match an empty core
    // video, null being equal to null.
    if (entry->player() && mCoreVideoHolder->source() == entry->player()) {
        // A share that ends gives the content back to the slides. The other streams leave the flip
        // out and go straight to the reset and the restored content.
        if (entry->streamType() & 4) {
            flipContentToSlide();
        }
        mCoreVideoHolder->reset();
        restoreContent();
    }
}

void ClassBoard::doChangeStream(const QString &streamUrl, StreamType streamType, StreamPlayMode playMode)
{
    // An own camera has no entry in the list, so its change is settled here before the lookup. An
    // address that is neither own nor listed is ignored.
    if (changeCaptureByStream(streamUrl, playMode)) {
        return;
    }
    PlayerEntry *entry = playerEntry(streamUrl);
    if (!entry) {
        return;
    }
    // Type and mode are stored first, because postStreamChanged takes both from the entry.
    entry->setStreamType(streamType);
    entry->setPlayMode(playMode);
    postStreamChanged(entry);
}

void ClassBoard::postStreamChanged(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    qInfo().noquote() << "ClassBoard::postStreamChanged:" + entry->streamUrl();
    PlayerAdapter *player = entry->player();
    // Tells whether the stream already fills the core video. Cases 1 to 3 all consult it, so a
    // stream that is in place is updated there instead of being placed a second time.
    const bool coreIsThis = player && mCoreVideoHolder->source() == player;
    const StreamType type = entry->streamType();
    switch (entry->playMode()) {
    case 1:
        // A share returns from inside this branch, so the adjustment of a student's captures at
        // the end of the method is not reached for it.
        if (type & 4) {
            if (mContentMode != 1) {
                flipContentToVideo();
            } else {
                changeCoreVideoToPreview(nullptr);
            }
            mCoreVideoHolder->setStreamTypes(unsigned(type));
            addScreenSharePlayer(entry);
            return;
        }
        // Three starting points for a stream without the share bit: in the core video just its
        // types change, from a seat it is moved over, and without either it is placed as if it
        // were new.
        if (coreIsThis) {
            mCoreVideoHolder->setStreamTypes(unsigned(type));
        } else if (PreviewVideoHolder *seat = findSeat(entry->userId(), type)) {
            changePreviewToCoreVideo(seat);
        } else {
            postStreamAdded(entry);
        }
        break;
    case 2:
        // For a teacher at this machine the stream stays in the core video, and its mode is set
        // back to 1 to say so. For others it moves to a seat; the types are set beforehand because
        // changeCoreVideoToPreview reads them from the core holder.
        if (coreIsThis) {
            if (currentUserIs(&User::isTeacher)) {
                entry->setPlayMode(1);
            } else {
                mCoreVideoHolder->setStreamTypes(unsigned(type));
                changeCoreVideoToPreview(nullptr);
            }
        } else {
            postStreamAdded(entry);
        }
        break;
    case 3:
        // Play mode 3 has no place on the board, so the stream gives up its seat and, if it was
        // there, the core video.
        removeSeatStream(entry->userId(), type);
        if (coreIsThis) {
            mCoreVideoHolder->reset();
            restoreContent();
        }
        break;
    default:
        break;
    }
    if (currentUserIs(&User::isStudent)) {
        adjustCaptures();
    }
}

// Settles an announcement about the user's own camera by moving the existing capture. The result
// tells whether the address is the camera's, not whether anything moved: a camera in its seat
// announced with mode 2 stays put and still gives true, so callers create no player for it.
bool ClassBoard::changeCaptureByStream(const QString &streamUrl, StreamPlayMode playMode)
{
    const int mode = currentContextClassMode(0);
    // In class modes other than 2 and 4 own streams are not recognised here, and the callers go on
    // with their other checks.
    if (mode != 2 && mode != 4) {
        return false;
    }
    if (mOwnCameraSeat && mOwnCameraSeat->streamName() == streamUrl) {
        if (playMode == 1) {
            changePreviewToCoreVideo(mOwnCameraSeat.data());
            adjustCaptures();
        }
        return true;
    }
    // While the camera fills the core video its seat pointer has been cleared, so it is recognised
    // by the core holder's source type and stream name instead.
    if (mCoreVideoHolder->sourceType() == VideoHolder::CameraSource && mCoreVideoHolder->streamName() == streamUrl) {
        if (playMode == 2) {
            changeCoreVideoToPreview(nullptr);
            adjustCaptures();
        }
        return true;
    }
    return false;
}

void ClassBoard::addScreenSharePlayer(PlayerEntry *entry)
{
    if (!entry) {
        return;
    }
    qInfo() << "ClassBoard::addScreenSharePlayer";
    const int mode = currentContextClassMode(0);
    // Outside class mode 3 the share is also shown in a seat of its user; in class mode 3 the core
    // video is its one place here.
    if (mode != 3) {
        if (PreviewVideoHolder *seat = addSeatStream(entry->user(), entry->player(), VideoHolder::PlayerSource,
                                                     entry->streamType())) {
            seat->onRendered();
        }
    }
    showShareScreenOnTeacher();
    // The canvas is inset by the slide frame's position, so the share begins where the slides do.
    // Class modes 1 and 3 keep the insets they have.
    if (mode != 3 && mode != 1 && mCoreVideoFrame && mSliderFrame) {
        mCoreVideoFrame->setCanvasInsetX(mSliderFrame->x());
        mCoreVideoFrame->setCanvasInsetY(mSliderFrame->y());
        mCoreVideoFrame->updateLayout();
    }
    if (PlayerAdapter *player = entry->player()) {
        player->setViewMode(1);
    }
    if (mPrimaryViewControlBar) {
        mPrimaryViewControlBar->hide();
    }
    // The reset has to come first; after the setters it would take away the values just given.
    // onRendered closes the sequence, once user, frame, source and types are in place.
    mCoreVideoHolder->reset();
    mCoreVideoHolder->setUser(entry->user());
    mCoreVideoHolder->setPreviewFrame(mCoreVideoFrame);
    mCoreVideoHolder->setSource(VideoHolder::PlayerSource, entry->player());
    mCoreVideoHolder->setStreamTypes(unsigned(entry->streamType()));
    mCoreVideoHolder->onRendered();
}

// Moves a seat's stream to the core video and finds a new place for the video that was there.
// Where the seat itself ends up depends on the class mode.
void ClassBoard::changePreviewToCoreVideo(const PreviewVideoHolder *preview)
{
    if (!preview) {
        return;
    }
    qInfo() << "ClassBoard::changePreviewToCoreVideo";
    auto *seat = const_cast<PreviewVideoHolder *>(preview);
    // Read now, because the seat does not keep these values: it is refilled with the former core
    // video or removed before they are used.
    User *user = seat->user();
    QObject *source = seat->source();
    const int sourceType = seat->sourceType();
    const unsigned streamTypes = seat->streamTypes();
    const bool isSeat = seat->isSeat();
    // The camera is leaving this seat, so the pointer lets go of it; changeCoreVideoToPreview sets
    // it again when the camera returns to one.
    if (seat == mOwnCameraSeat.data()) {
        mOwnCameraSeat = nullptr;
    }
    if (isSeat) {
        seat->setShownElsewhere(true);
    }
    const int mode = currentContextClassMode(0);
    // A share in the core video does not count, since it is not moved to a seat in exchange.
    const bool coreHasVideo = mCoreVideoHolder->source() && !(mCoreVideoHolder->streamTypes() & 4);
    // In class mode 1 the two streams swap, and the former core video moves into this very seat.
    // In other modes the seat is removed first, and the former core video then asks for a new one.
    if (coreHasVideo && mode == 1) {
        changeCoreVideoToPreview(seat);
    } else {
        removeSeatHolder(seat);
        if (coreHasVideo) {
            changeCoreVideoToPreview(nullptr);
        }
    }
    // Still needed when the core video held a share: neither branch above has cleared that.
    mCoreVideoHolder->reset();
    mCoreVideoHolder->setUser(user);
    mCoreVideoHolder->setSource(sourceType, source);
    mCoreVideoHolder->setStreamTypes(streamTypes);
    mCoreVideoHolder->setPreviewFrame(mCoreVideoFrame);
    mCoreVideoFromPreview = isSeat;
    if (mode != 3 && mode != 1 && mCoreVideoFrame) {
        // In these class modes a share lies over the slide frame's position with the slides in
        // front, while any other stream gets the canvas from its corner, with both insets at 0.
        if (streamTypes & 4) {
            mCoreVideoFrame->setCanvasInsetX(mSliderFrame ? mSliderFrame->x() : 0);
            mCoreVideoFrame->setCanvasInsetY(mSliderFrame ? mSliderFrame->y() : 0);
            mCoreVideoFrame->updateLayout();
            flipContentToSlide();
        } else {
            mCoreVideoFrame->setCanvasInsetX(0);
            mCoreVideoFrame->setCanvasInsetY(0);
            mCoreVideoFrame->updateLayout();
        }
    }
    // The counterpart of the flip to the slides: the video comes to the front, except for a share
    // outside class modes 1 and 3.
    if (!(streamTypes & 4) || mode == 3 || mode == 1) {
        flipContentToVideo();
    }
    mCoreVideoHolder->onRendered();
    notifyPreviewToPrimary(seat);
    // The cast gives null for a source that is not a player, such as the own camera, which is then
    // left alone.
    if (auto *player = qobject_cast<PlayerAdapter *>(source)) {
        player->setPlayMedia(int(streamTypes));
    }
}

// Empties the core video and moves its stream to a preview. Null asks for a new seat, a given
// preview is refilled and keeps its frame. A share is dropped from the core without getting a
// seat.
void ClassBoard::changeCoreVideoToPreview(PreviewVideoHolder *preview)
{
    qInfo() << "ClassBoard::changeCoreVideoToPreview";
    // Copied before the reset, which would leave nothing to hand to the seat.
    const int sourceType = mCoreVideoHolder->sourceType();
    User *user = mCoreVideoHolder->user();
    QObject *source = mCoreVideoHolder->source();
    const unsigned streamTypes = mCoreVideoHolder->streamTypes();
    mCoreVideoHolder->reset();
    if (streamTypes & 4 || !source) {
        return;
    }
    PreviewVideoHolder *seat = nullptr;
    if (!preview) {
        seat = addSeatStream(user, source, sourceType, StreamType(streamTypes));
    } else if (preview->previewFrame()) {
        seat = preview;
        // The frame is set aside because the seat is reset before it is refilled; setPreviewFrame
        // gives it back at the end.
        PreviewFrame *frame = preview->previewFrame();
        seat->reset();
        seat->setUser(user);
        seat->setSource(sourceType, source);
        seat->setStreamTypes(streamTypes);
        seat->setPreviewFrame(frame);
    }
    if (!seat) {
        return;
    }
    // From here on the camera is found through its seat again: adjustCameraCapture takes the
    // widget from this pointer, and changeCaptureByStream the stream name.
    if (sourceType == VideoHolder::CameraSource) {
        mOwnCameraSeat = seat;
    }
    seat->onRendered();
    seat->setShownElsewhere(false);
    notifyPreviewFromPrimary(seat);
}

// ---------------------------------------------------------------------------
// Local capture

QSize ClassBoard::cameraCaptureResolution() const
{
    return LocalCaptures::cameraResolution(mCoreVideoFrame);
}

QSize ClassBoard::previewCaptureResolution(const QSize &widgetSize) const
{
    return LocalCaptures::previewResolution(widgetSize);
}

QSize ClassBoard::screenCaptureResolution() const
{
    return LocalCaptures::screenResolution();
}

void ClassBoard::setCameraCaptureParameters(bool large)
{
    mCaptures.setCameraParameters(mClassController, large);
}

void ClassBoard::setScreenCaptureParameters()
{
    mCaptures.setScreenParameters(mClassController);
}

void ClassBoard::streamContextInitialized()
{
    ClientContext *context = ClientContext::instance();
    qInfo() << "ClassBoard::streamContextInitialized";
    // The captures have to exist before the loop below can connect them. One that was not created
    // is null and is passed over.
    mCaptures.create(mClassController);
    for (CaptureAdapter *capture : {cameraCapture(), screenCapture()}) {
        if (capture) {
            connect(capture, &CaptureAdapter::exception, this, &ClassBoard::exceptToCapture, Qt::UniqueConnection);
        }
    }
    setCameraCaptureParameters(false);
    // These connections bring the session's stream messages to the board. They are unique, so
    // running this again for the same session does not handle a message twice.
    if (StreamSession *session = StreamSession::current()) {
        connect(session, &StreamSession::signal_enteredStreamRoom, this, &ClassBoard::enteredStreamRoom,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamAdded, this, &ClassBoard::streamAdded, Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamResumed, this, &ClassBoard::streamResumed,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamRemoved, this, &ClassBoard::streamRemoved,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamChanged, this, &ClassBoard::streamChanged,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_requestStreamGeometry, this, &ClassBoard::requestStreamGeometry,
                Qt::UniqueConnection);
        connect(session, &StreamSession::signal_streamFatalError, this, &ClassBoard::onStreamFatalError,
                Qt::UniqueConnection);
        if (context && context->pluginContext()) {
            context->pluginContext()->attachStreamSession(session);
        }
    }
    if (mActionFrame) {
        mActionFrame->restoreVolume();
    }
    reportAVEventRet(QStringLiteral("av_init_ret"), QStringLiteral("1000"), QStringLiteral("av_init_ret"), 0,
                     QString(), QString());
}

// An empty room id means that the room could not be entered. The first successful entry runs the
// whole start: enter request, captures, device test, message sessions and recorder. A later entry
// just updates the camera check and the join state.
void ClassBoard::enteredStreamRoom(const QString &roomId)
{
    ClientContext *ctx = ClientContext::instance();
    if (!ctx || !ctx->currentClass()) {
        return;
    }
    JoinStateHandler *joinState = JoinStateHandler::instance();
    if (roomId.isEmpty()) {
        qInfo() << "ClassBoard::enteredStreamRoom: failed to enter stream room";
        joinState->stopAVCheckTimer();
        // A teacher who has another service to turn to is reported as joined in spite of the
        // failure and gets the hint to change the stream; for anyone else the join has failed.
        if (currentUserIs(&User::isTeacher) && ctx->streamServiceList().size() > 1) {
            joinState->avJoinFinished(true);
            ::showToast(1, UiResourceManager::instance()->getString(QStringLiteral("avInitErrorToChangeStream")), 5000);
        } else {
            joinState->avJoinFinished(false);
        }
        return;
    }
    if (DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr) {
        devices->setCameraCheckEnabled(true);
    }
    joinState->avJoinFinished(true);
    // Turns a re-entry back before the captures would be published and the recorder started a
    // second time.
    if (!mFirstStreamRoomEntry) {
        qInfo().noquote() << "ClassBoard::enteredStreamRoom: reenter stream room:" + roomId;
        return;
    }
    const User *user = currentContextUser();
    // The flag falls together with the request. Without a class or user no request goes out, and
    // the next entry counts as the first again.
    if (mCurrentClass && user) {
        emit NotificationCenter::instance()->signal_enterClassRoomReq(mCurrentClass->id(), user->id());
        mFirstStreamRoomEntry = false;
    }
    const QSize cameraSize = cameraCaptureResolution();
    // The size is fixed before the camera is published.
    StreamContext::setFixedCaptureResolution(cameraSize.width(), cameraSize.height());
    const bool canPublishCamera = mClassController && mClassController->canPublishCamera();
    if (canPublishCamera) {
        publishCameraCapture();
        mCaptures.setPublished(true);
    }
    if (mClassController && mClassController->canShareScreen() && StreamContext::supportsScreenCapture()) {
        publishScreenCapture();
        mCaptures.setPublished(true);
    }
    StreamSession *session = StreamSession::current();
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    // With no camera to publish there is no device test to wait for, so messages are let in at
    // once. With a camera they wait for the test, either further down or earlier in
    // joinStreamRoom.
    if (!canPublishCamera) {
        if (session) {
            session->setMessageHandlingEnabled(true);
        }
        if (DefaultImSession *im = DefaultImSession::instance()) {
            im->startSession();
        }
    } else {
        const bool testOnJoin = streamNeedsDeviceTestOnJoin();
        const bool fullTest = currentContextConfig(QStringLiteral("usingFullDeviceTest")) == QLatin1String("true");
        const bool assistant = user && user->isAssistant();
        const bool lianMai = mClassController && mClassController->isLianMaiPublisher();
        // When the test runs on joining, joinStreamRoom has already read the devices and handed
        // their ids to the captures.
        if (!testOnJoin && devices) {
            if (!devices->devicesLoaded()) {
                devices->refreshDevices();
            }
            if (cameraCapture()) {
                cameraCapture()->setDeviceId(devices->currentCameraId(), devices->currentMicrophoneId());
            }
        }
        // The full device test shows its picture in the user's own seat, so the seat is placed
        // before testDevices. Without the full test it is placed near the end of this branch.
        if (!lianMai && fullTest && user && !assistant) {
            placeOwnCameraSeat();
        }
        if (!testOnJoin) {
            if (cameraCapture() && cameraCapture()->isStopped()) {
                startCameraCapture();
            }
            const QPointer<ClassBoard> self(this);
            const ClassEntry *before = mCurrentClass.data();
            testDevices();
            // The device test can run an event loop, so the board and its class are checked before
            // any member is used again.
            if (!stillHasClass(self, before)) {
                return;
            }
            // The class may be the same and yet be finished or on its way out; then no session is
            // started and no audio declared ready.
            if (mLeaveMode != NotLeaving || !mCurrentClass || mCurrentClass->status() == ClassEntry::StatusFinished) {
                return;
            }
            if (!mCurrentClass->isExperienceLesson()) {
                if (session) {
                    session->setMessageHandlingEnabled(true);
                }
                if (DefaultImSession *im = DefaultImSession::instance()) {
                    im->startSession();
                }
            }
            if (devices) {
                devices->setAudioReady(true);
            }
        }
        // Settled before sendAudio is worked out, so a microphone disabled here is taken into
        // account there. Values other than these two leave the sound as it is.
        if (user && user->isStudent() && currentContextClassMode(0) == 4 && devices) {
            const QString smallClassMode = currentContextConfig(QStringLiteral("smallClassMode"));
            if (smallClassMode == QLatin1String("partial")) {
                devices->setMicrophoneEnabled(false);
            } else if (smallClassMode == QLatin1String("super")) {
                devices->setAudioMuted(true, QString());
            }
        }
        // Sound goes out with a usable microphone and an ongoing class; the setting
        // streamSessionEnabledAfterJoinClass lets it go out before the class is ongoing as well.
        const bool sendAudio =
            isMicrophoneUsable() &&
            (currentContextConfig(QStringLiteral("streamSessionEnabledAfterJoinClass")) == QLatin1String("true") ||
             (mCurrentClass && mCurrentClass->status() == ClassEntry::StatusOngoing));
        if (cameraCapture()) {
            cameraCapture()->enableAudio(sendAudio);
        }
        if (screenCapture()) {
            screenCapture()->enableAudio(sendAudio);
            screenCapture()->setCaptureSize(screenCaptureResolution());
            // With the backup mix the screen capture is given the microphone too; the empty first
            // id stands where the camera's would be.
            if (currentContextClassMode(0) == 3 &&
                currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true") && devices) {
                screenCapture()->setDeviceId(QString(), devices->currentMicrophoneId());
            }
            setScreenCaptureParameters();
        }
        // A user for whom isLianMaiPublisher holds gets neither the seat nor the announcement at
        // this point.
        if (!lianMai) {
            if (user && !assistant && !fullTest) {
                placeOwnCameraSeat();
            }
            // An assistant's camera is announced while voice watch is on and otherwise stays
            // unannounced. In an experience lesson nobody's is.
            if ((!user || !assistant || mCaptures.isVoiceWatchOn()) &&
                !(mCurrentClass && mCurrentClass->isExperienceLesson())) {
                announceCameraStream(2);
            }
        }
    }
    if (devices) {
        devices->restoreAudio();
    }
    // The recorder records with the settings it holds: it must have them
    // before the start, and keeps them for every restart it makes itself.
    // Its failure handlers may open a modal tip, during which the page may
    // drop the class.
    const QPointer<ClassBoard> self(this);
    const ClassEntry *before = mCurrentClass.data();
    configClientRecorder();
    // Checked after the settings and once more after the start, as either call may have let the
    // page drop the class.
    if (!stillHasClass(self, before)) {
        return;
    }
    startRecord();
    if (!stillHasClass(self, before)) {
        return;
    }
    if (RemoteDeviceCheckSession *check = RemoteDeviceCheckSession::instance()) {
        check->start();
    }
    reportMediaDeviceInfo();
}

void ClassBoard::placeOwnCameraSeat()
{
    // The seat is made once; with one already held, just the captures are adjusted. When no seat
    // is free, a toast that stays says so and the method ends without adjusting them.
    if (!mOwnCameraSeat) {
        User *user = UserManager::instance()->currentUser();
        PreviewVideoHolder *seat = addSeatStream(user, cameraCapture(), VideoHolder::CameraSource, 3);
        if (!seat) {
            setPersistentToast(QStringLiteral("noFreeSeat"), true);
            return;
        }
        mOwnCameraSeat = seat;
        seat->onRendered();
    }
    adjustCaptures();
}

// Tells the other members about the user's own stream. The device states go out after the stream
// itself, kind 1 for the camera and kind 2 for the microphone, under the id chosen here.
void ClassBoard::announceCameraStream(int playMode)
{
    StreamSession *session = StreamSession::current();
    if (!session || !mClassController) {
        return;
    }
    QString id = mClassController->cameraStreamId();
    // Class mode 3 registers its four stream ids in one call, where playMode plays no part, and
    // sends the device states under the backup camera's id.
    if (currentContextClassMode(0) == 3) {
        id = mClassController->backupCameraStreamId();
        session->addLargeClassStream(mClassController->mixStreamId(), mClassController->backupScreenStreamId(),
                                     mClassController->backupCameraStreamId(), mClassController->h5MixStreamId());
    } else {
        session->addStream(id, 3, playMode);
    }
    DeviceController *devices = mClassController->deviceController();
    session->updateStreamDeviceStatus(id, 1, devices->cameraState(QString()));
    session->updateStreamDeviceStatus(id, 2, devices->microphoneState(QString()));
}

void ClassBoard::startCameraCapture()
{
    mCaptures.startCamera(mClassController);
}

void ClassBoard::publishCameraCapture()
{
    if (mClassController) {
        mCaptures.publishCamera(mClassController->cameraStreamId());
    }
}

void ClassBoard::publishScreenCapture()
{
    if (mClassController) {
        mCaptures.publishScreen(mClassController->screenStreamId());
    }
}

void ClassBoard::adjustCaptures()
{
    // Until enteredStreamRoom has published a capture there is nothing to adjust, so earlier
    // calls, such as those caused by window moves, end here.
    if (!mCaptures.isPublished()) {
        return;
    }
    adjustCameraCapture();
    adjustScreenCapture();
}

// Works out where the own camera is shown and how large it has to be captured, then passes both
// on. The core video comes first, then the camera's seat, then a floating preview of the same
// user.
void ClassBoard::adjustCameraCapture()
{
    if (!dynamic_cast<ICameraCapture *>(cameraCapture()) || !mCaptures.isPublished()) {
        return;
    }
    bool large = false;
    QWidget *widget = nullptr;
    QSize size;
    PreviewFrame *coreFrame = mCoreVideoHolder->previewFrame();
    // In the core video the camera is captured at the large size, provided that its types include
    // bit 1.
    if (mCoreVideoHolder->sourceType() == VideoHolder::CameraSource && (mCoreVideoHolder->streamTypes() & 1) &&
        coreFrame) {
        size = cameraCaptureResolution();
        widget = coreFrame->renderWidget();
        large = true;
    } else if (mOwnCameraSeat) {
        PreviewFrame *seatFrame = mOwnCameraSeat->previewFrame();
        // The seat's frame counts as long as the seat itself still holds the camera; otherwise the
        // camera may be in a floating preview of the same user.
        if (seatFrame && mOwnCameraSeat->sourceType() == VideoHolder::CameraSource) {
            widget = seatFrame->renderWidget();
        } else if (VideoHolder *floating = findFloatVideoHolder(mOwnCameraSeat->userId(), 3)) {
            if (floating->previewFrame()) {
                widget = floating->previewFrame()->renderWidget();
            }
        }
        // In class mode 1, with another member's video in the core, the camera is captured large
        // although its own widget is a small one.
        if (currentContextClassMode(0) == 1 && mCoreVideoHolder->sourceType() == VideoHolder::PlayerSource &&
            !(mCoreVideoHolder->streamTypes() & 4)) {
            size = cameraCaptureResolution();
            large = true;
        } else {
            // Otherwise the size follows the widget, and 320 x 240 stands in when no widget was
            // found.
            size = widget ? previewCaptureResolution(widget->size()) : QSize(320, 240);
        }
    }
    // Also reached when the camera has no place at all: the widget is then null and the size is an
    // invalid QSize.
    mCaptures.showCamera(widget, size, large, mClassController);
}

bool ClassBoard::isScreenCaptureNeeded()
{
    return screenCapture() && mCaptures.isPublished() && mSliderFrame && mSliderFrame->isVisible() &&
           currentContextClassMode(0) == 3;
}

// Wider than isScreenCaptureNeeded: a shown share is enough in any class mode, even with the slide
// frame hidden. Without a share it takes class mode 3 and visible slides.
bool ClassBoard::isScreenPublishNeeded()
{
    return screenCapture() && mCaptures.isPublished() && (isScreenCaptureNeeded() || mScreenShareShown);
}

void ClassBoard::adjustScreenCapture()
{
    if (!dynamic_cast<IScreenCapture *>(screenCapture()) || !mCaptures.isPublished() || !mSliderFrame) {
        return;
    }
    qInfo() << "ClassBoard::adjustScreenCapture:" << mSliderFrame->isVisible();
    // Runs on each adjustment, so hiding the slides in class mode 3 without a share stops the
    // capture the next time round.
    if (!isScreenPublishNeeded()) {
        screenCapture()->stop();
        return;
    }
    if (currentContextClassMode(0) == 3) {
        // Made once and then kept, so a later change of backupMixStream does not replace a
        // provider that already exists.
        if (!mScreenSnapshotProvider) {
            mScreenSnapshotProvider = currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true")
                                          ? setupBackupMixStreamForLargeClass()
                                          : new WindowSnapShotProvider;
        }
    }
    // Outside class mode 3 a null provider is passed, even if one was made earlier.
    mCaptures.captureArea(mSliderFrame, currentContextClassMode(0) == 3 ? mScreenSnapshotProvider : nullptr);
}

void ClassBoard::windowMoved()
{
    // The screen capture follows the slide frame on the screen; the
    // whiteboard tool bar, a window of its own, follows the content; the
    // replay's picture, drawn in the video layer window, follows the replay
    // window.
    adjustScreenCapture();
    resizeScribbleFrame();
    if (mReplayer) {
        mReplayer->refit();
    }
}

void ClassBoard::stopCaptures()
{
    mCaptures.stop();
}

// Passes the chosen camera and microphone on to the captures and the recorder. The ids go over at
// once, but the sound is switched only after audio has been declared ready, so a device change
// during the device test does not start sending.
void ClassBoard::onInputDeviceChanged()
{
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    if (!devices) {
        return;
    }
    // The same rule as on entering the stream room, so changing a device does not let sound out
    // before the class is ongoing, unless the setting allows it.
    const bool sendAudio =
        devices->isMicrophoneUsable() &&
        (currentContextConfig(QStringLiteral("streamSessionEnabledAfterJoinClass")) == QLatin1String("true") ||
         (mCurrentClass && mCurrentClass->status() == ClassEntry::StatusOngoing));
    qInfo().noquote() << "ClassBoard::onInputDeviceChanged: cameraId=" + devices->currentCameraId() +
                             ", micId=" + devices->currentMicrophoneId();
    if (cameraCapture()) {
        cameraCapture()->setDeviceId(devices->currentCameraId(), devices->currentMicrophoneId());
        if (devices->isAudioReady()) {
            cameraCapture()->enableAudio(sendAudio);
        }
    }
    // In class mode 3 the screen capture has a microphone of its own to follow the change; it is
    // given no camera.
    if (currentContextClassMode(0) == 3 && screenCapture()) {
        screenCapture()->setDeviceId(QString(), devices->currentMicrophoneId());
        if (devices->isAudioReady()) {
            screenCapture()->enableAudio(sendAudio);
        }
    }
    // Stands outside the capture tests, so the recorder follows the microphone even when no
    // capture exists.
    RecordAdapter::instance()->setRecordMicrophone(devices->currentMicrophoneId());
}

void ClassBoard::onSpeakerDeviceChanged()
{
    // The id read here is set on the stream context again and then given to the recorder, so both
    // work with the same speaker.
    const QString speaker = StreamContext::getCurrentSpeaker();
    qInfo().noquote() << "ClassBoard::onSpeakerDeviceChanged: speakerId=" + speaker;
    StreamContext::setCurrentSpeaker(speaker);
    RecordAdapter::instance()->setRecordSpeaker(speaker);
}

void ClassBoard::exceptToCapture(int code, const QString &message)
{
    qInfo() << "ClassBoard::exceptToCapture:";
    qInfo() << ",code=" << code;
    qInfo().noquote() << ",message=" + message;
}

void ClassBoard::onScreenCaptureError(int errorCode, const QString &message)
{
    qInfo() << "ClassBoard::onScreenCaptureError:";
    qInfo() << ",code=" << errorCode;
    qInfo().noquote() << ",message=" + message;
}

void ClassBoard::startRecord()
{
    // A missing controller gives mode 0, which the next test turns away; that is why the
    // controller can be used below without a test of its own.
    const int mode = mClassController ? mClassController->recordMode() : 0;
    qInfo() << "ClassBoard::startRecord:" << mode;
    if (!mCurrentClass || mCurrentClass->status() != ClassEntry::StatusOngoing || mode != 1) {
        return;
    }
    RecordAdapter *recorder = RecordAdapter::instance();
    // Set before the start, so the recording begins with the right microphone state.
    recorder->enableMicRecord(isMicrophoneUsable());
    recorder->startRecord(mClassController->makeRecordStreamId(), mClassController->isServerRecordEnabled());
}

bool ClassBoard::isMicrophoneUsable() const
{
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    return devices && devices->isMicrophoneUsable();
}

// Runs the device test, or passes it over for an assistant or when none is needed. Since the
// dialog can run an event loop, callers have to check afterwards that the board and its class are
// still there.
void ClassBoard::testDevices()
{
    qInfo() << "ClassBoard::testDevices";
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    const User *user = currentContextUser();
    if (!devices) {
        return;
    }
    if (!devices->needsDeviceTest() || (user && user->isAssistant())) {
        // A skipped test still counts as done, and the results are reported from what the device
        // controller already knows.
        devices->setDevicesTested(true);
        reportImplicitDeviceTestResults();
        return;
    }
    if (devices->canUseCamera() &&
        currentContextConfig(QStringLiteral("usingFullDeviceTest")) == QLatin1String("true")) {
        // The full test uses the render widget of the own seat as its preview, so the seat is made
        // here if enteredStreamRoom has not placed it yet. With no free seat the dialog opens
        // without that widget.
        if (!mOwnCameraSeat) {
            if (PreviewVideoHolder *seat = addSeatStream(UserManager::instance()->currentUser(), cameraCapture(),
                                                         VideoHolder::CameraSource, 3)) {
                mOwnCameraSeat = seat;
                seat->onRendered();
            }
        }
        if (mOwnCameraSeat && mOwnCameraSeat->previewFrame()) {
            devices->setTestPreviewWidget(mOwnCameraSeat->previewFrame()->renderWidget());
        }
    }
    // Started before the dialog, so the camera is already running while the user tests it.
    if (cameraCapture() && cameraCapture()->isStopped()) {
        cameraCapture()->start();
    }
    showDeviceTestDialog(false);
}

void ClassBoard::reportImplicitDeviceTestResults()
{
    qInfo() << "ClassBoard::reportImplicitDeviceTestResults";
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    if (!devices) {
        return;
    }
    struct Kind
    {
        int type;
        const char *label;
        bool used;
        QString id;
        QString name;
        bool failed;
        bool known;
    };
    // One row per kind of device, filled before anything is reported. The last value tells whether
    // the machine has a device of that kind at all.
    const Kind kinds[] = {
        {1, "-- camera: testResult=", devices->canUseCamera(), devices->currentCameraId(),
         devices->cameraName(devices->currentCameraId()), devices->isCurrentCameraFailed(),
         !devices->cameraIds().isEmpty()},
        {2, "-- microphone: testResult=", devices->canUseMicrophone(), devices->currentMicrophoneId(),
         devices->microphoneName(devices->currentMicrophoneId()), devices->isCurrentMicrophoneFailed(),
         !devices->microphoneIds().isEmpty()},
        {3, "-- speaker: testResult=", devices->canUseSpeaker(), devices->currentSpeakerId(),
         devices->speakerName(devices->currentSpeakerId()), devices->isCurrentSpeakerFailed(),
         !devices->speakerIds().isEmpty()},
    };
    for (const Kind &kind : kinds) {
        // A kind the user may not use is left out of the report.
        if (!kind.used) {
            continue;
        }
        // A device never tested counts as working; a kind without any device
        // reports 4 on both sides.
        int testResult = devices->testResult(kind.id);
        if (testResult == 0) {
            testResult = 1;
        }
        // A failed device gives 2, a working one 1. A camera that was never tested but has failed
        // is therefore reported as 1 for the test and 2 for the SDK; a machine without a camera
        // gives 4 and 4.
        int sdkResult = kind.failed ? 2 : 1;
        if (!kind.known) {
            testResult = 4;
            sdkResult = 4;
        }
        qInfo().noquote().nospace() << kind.label << testResult << ", sdkResult=" << sdkResult;
        reportDeviceTest(kind.type, kind.id, kind.name, false, testResult, sdkResult);
    }
}

VmMixStreamProvider *ClassBoard::setupBackupMixStreamForLargeClass()
{
    return LocalCaptures::makeBackupMixProvider();
}

// The device test asked for during the class. It first brings the camera into a state that lets
// the user test it without showing or sending anything unwanted, then opens the dialog.
void ClassBoard::checkDevices()
{
    qInfo() << "ClassBoard::checkDevices";
    if (!mCurrentClass || !mCurrentClass->isActive()) {
        return;
    }
    const User *user = currentContextUser();
    // An assistant without voice watch has sound, picture and preview switched off before the
    // dialog opens.
    if (user && user->isAssistant() && !mCaptures.isVoiceWatchOn() && cameraCapture()) {
        cameraCapture()->enableAudio(false);
        cameraCapture()->enableVideo(false);
        cameraCapture()->enablePreview(false);
    }
    // Sending is switched off before the camera starts, so the others do not receive the test
    // picture. Once the dialog closes, showDeviceTestDialog stops the camera again.
    if (user && user->isStudent() && currentContextClassMode(0) == 3 && mCurrentClass->needLianMai() &&
        mClassController && !mClassController->hasStreamTalker() && cameraCapture()) {
        cameraCapture()->enableSendStream(false);
        cameraCapture()->start();
    }
    showDeviceTestDialog(true);
}

void ClassBoard::showDeviceTestDialog(bool inClassRoomTest)
{
    qInfo() << "ClassBoard::showDeviceTestDialog" << inClassRoomTest;
    DeviceController *devices = mClassController ? mClassController->deviceController() : nullptr;
    // One dialog at a time: a second request while a test is open is ignored.
    if (!devices || mDeviceCheck.testDialog()) {
        return;
    }
    const ClassEntry *before = mCurrentClass.data();
    QDialog *dialog = nullptr;
    if (currentContextConfig(QStringLiteral("usingFullDeviceTest")) == QLatin1String("true")) {
        auto *full = new DeviceTestDialog(devices, mSliderFrame);
        full->setup();
        dialog = full;
    } else {
        auto *step = new StepDeviceTestDialog(devices, inClassRoomTest, mSliderFrame);
        step->setup();
        dialog = step;
    }
    // This call blocks until the dialog is done, and the board may not outlive it. On false the
    // method ends before it reads another member.
    if (!mDeviceCheck.runTestDialog(dialog)) {
        return;
    }
    // The dialog may have outlasted the class it was opened for; the camera then belongs to
    // whatever came after and is left alone.
    if (mCurrentClass.data() != before) {
        return;
    }
    const User *user = currentContextUser();
    const bool backupMix = currentContextConfig(QStringLiteral("backupMixStream")) == QLatin1String("true");
    // Stops the camera that ran for the test in class mode 3 with needLianMai while there is no
    // stream talker. With backupMixStream on, this applies to students and not to assistants.
    if (user && !user->isTeacher() && currentContextClassMode(0) == 3 && mCurrentClass &&
        mCurrentClass->needLianMai() && (!backupMix || user->isStudent()) && mClassController &&
        !mClassController->hasStreamTalker() && cameraCapture()) {
        cameraCapture()->stop();
    }
    emit signal_newcomerGuideDue();
}

QString ClassBoard::cameraEffectParams()
{
    return LocalCaptures::cameraEffectParams();
}
