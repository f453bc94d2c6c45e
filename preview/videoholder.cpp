/*
 * Ties a user, a stream source and a tile together, starts the source on the tile and passes on
 * its volume, quality and device states as signals. onRendered starts playing and sets m_rendered;
 * reports that come earlier are dropped. The signals it listens to serve many streams, so each
 * slot first checks that the user, source or url is its own. detachSource needs both the old tile
 * and the source, so it runs before either is cleared. PreviewVideoHolder adds the authorization
 * state and the tile border that shows it.
 */
#include "preview/videoholder.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "model/notificationcenter.h"
#include "model/user.h"
#include "model/usermanager.h"
#include "model/userstate.h"
#include "devices/devicecontroller.h"
#include "preview/previewframe.h"
#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/streamcontextsignal.h"
#include "preview/classreward.h"

#include <QImage>
#include <QtDebug>

#include <memory>

namespace {

DeviceController *deviceController()
{
    ClassController *controller = currentContextController();
    return controller ? controller->deviceController() : nullptr;
}

} // namespace

VideoHolder::VideoHolder(QObject *parent)
    : QObject(parent)
{
    // Gives the fields their empty values; the signal it emits reaches nobody, since nothing can
    // be connected to this object yet.
    reset();
    connectStreamSignals();
}

VideoHolder::VideoHolder(User *user, int sourceKind, QObject *source, PreviewFrame *frame, unsigned streamTypes,
                         QObject *parent)
    : QObject(parent)
    , m_previewFrame(frame)
    , m_user(user)
    , m_sourceType(sourceKind)
    , m_source(source)
    , m_streamTypes(streamTypes)
{
    ClientContext *context = ClientContext::instance();
    // The reward is asked for only here, for the user given at construction; setUser sends no such
    // request.
    if (context && user) {
        if (const QSharedPointer<ClassReward> reward = context->classReward()) {
            reward->getUserRewardFromServer(user->id());
        }
    }
    connectStreamSignals();
}

VideoHolder::~VideoHolder() = default;

void VideoHolder::connectStreamSignals()
{
    StreamContextSignal *hub = StreamContextSignal::instance();
    connect(hub, &StreamContextSignal::signal_streamVolumedChanged, this, &VideoHolder::slot_streamVolumedChanged);
    connect(hub, &StreamContextSignal::signal_remoteStreamQualityChanged, this,
            &VideoHolder::slot_streamQualityChanged);
    // Connected only if there is a device controller at construction; onRendered also reads the
    // current states itself.
    if (DeviceController *devices = deviceController()) {
        connect(devices, &DeviceController::signal_streamDeviceStatusUpdated, this,
                &VideoHolder::onStreamDeviceStatusUpdated);
    }
}

User *VideoHolder::user() const
{
    return m_user.data();
}

QString VideoHolder::userId() const
{
    return m_user ? m_user->id() : QString();
}

void VideoHolder::setUser(User *user)
{
    m_user = user;
}

PreviewFrame *VideoHolder::previewFrame() const
{
    return m_previewFrame.data();
}

void VideoHolder::setSource(int sourceType, QObject *source)
{
    // Only records the source: the old one is not detached, and the new one does not play until
    // onRendered.
    m_sourceType = sourceType;
    m_source = source;
}

void VideoHolder::setStreamTypes(unsigned mask)
{
    m_streamTypes = mask;
    // Bit 1 is the type that goes with the camera state: a mask of 2 removes the hint, a mask of 3
    // keeps it.
    if (!(mask & 1u) && m_previewFrame) {
        m_previewFrame->removeDeviceStatusHint();
    }
}

StreamDeviceStatus VideoHolder::cameraState() const
{
    DeviceController *devices = deviceController();
    return m_user && devices ? devices->cameraState(m_user->id()) : 0;
}

StreamDeviceStatus VideoHolder::microphoneState() const
{
    DeviceController *devices = deviceController();
    return m_user && devices ? devices->microphoneState(m_user->id()) : 0;
}

void VideoHolder::setPreviewFrame(PreviewFrame *frame)
{
    // Must come before the assignment, as detachSource compares the source's target with the old
    // tile. A change to another tile does not detach; the next onRendered gives the player its new
    // target.
    if (!frame) {
        detachSource();
    }
    m_previewFrame = frame;
}

void VideoHolder::detachSource()
{
    if (!m_source || !m_previewFrame) {
        return;
    }
    if (m_sourceType == PlayerSource) {
        auto *player = qobject_cast<PlayerAdapter *>(m_source.data());
        // The player is let go only while it still draws into this tile. If it has been given
        // another widget since, clearing its target would stop the picture there.
        if (player && player->frame() && player->frame() == m_previewFrame->renderWidget()) {
            player->setVideoFrame(nullptr);
        }
    } else if (m_sourceType == CameraSource) {
        auto *camera = dynamic_cast<ICameraCapture *>(m_source.data());
        if (camera && camera->previewWidget() && camera->previewWidget() == m_previewFrame->renderWidget()) {
            camera->setPreviewFrame(nullptr);
        }
    }
}

void VideoHolder::reset()
{
    // Needs the tile and source that are cleared below. The source is only parted from the tile
    // here, neither stopped nor deleted.
    detachSource();
    if (m_previewFrame) {
        m_previewFrame->reset();
    }
    m_previewFrame = nullptr;
    m_user = nullptr;
    m_source = nullptr;
    m_sourceType = NoSource;
    m_streamTypes = 0;
    m_rendered = false;
    // Comes last, so that listeners find the holder already empty.
    emit signal_reseted();
}

void VideoHolder::onRendered()
{
    if (m_previewFrame) {
        m_previewFrame->updateLayout();
        m_previewFrame->setImage(nullptr);
    }
    if (m_sourceType == PlayerSource && m_source) {
        if (auto *player = qobject_cast<PlayerAdapter *>(m_source.data())) {
            // The target is set before playing starts. Without a tile the stream plays all the
            // same, so its sound is not lost.
            if (m_previewFrame) {
                player->setVideoFrame(m_previewFrame->renderWidget());
                player->updateVideoGeometry();
            }
            player->playStream();
        }
    } else if (m_sourceType == ImageSource && (m_streamTypes & 4u) && m_source) {
        if (auto *capture = qobject_cast<CaptureAdapter *>(m_source.data())) {
            // The holder owns the snapshot and deletes it at the end of this block, after the tile
            // has been given it.
            const std::unique_ptr<QImage> image(capture->snapshotImage());
            if (m_previewFrame) {
                m_previewFrame->setImage(image.get());
            }
        }
    }
    // Has to be set before the states are sent below, because setStreamDeviceStatus passes nothing
    // on while it is false. Asking for both states here makes up for changes dropped before this
    // point.
    m_rendered = true;
    if (m_user) {
        const QString id = m_user->id();
        if (DeviceController *devices = deviceController()) {
            onStreamDeviceStatusUpdated(id, 2, devices->microphoneState(id));
            onStreamDeviceStatusUpdated(id, 1, devices->cameraState(id));
        }
    }
    emit signal_rendered();
}

QString VideoHolder::streamName() const
{
    ClassController *controller = currentContextController();
    if (!controller) {
        return QString();
    }
    // Class mode 3 uses the primary stream, the other modes the camera stream; PreviewVideoHolder
    // overrides this and takes the camera stream in every mode.
    return ClientContext::instance()->classMode() == 3 ? controller->largeClassPrimaryStreamId()
                                                       : controller->cameraStreamId();
}

void VideoHolder::onStreamDeviceStatusUpdated(const QString &actorId, StreamType streamType, StreamDeviceStatus status)
{
    if (!m_user || m_user->id() != actorId) {
        return;
    }
    qInfo().nospace() << "VideoHolder::onStreamDeviceStatusUpdated:" << streamType << ", status:" << status;
    // Every bit of the type must be in the mask: with mask 2, type 1 gives 1 & 2 = 0 and is
    // dropped; with mask 3 it passes. Type 0 would pass any mask, so it is ruled out by name.
    if (!m_previewFrame || streamType == 0 || (m_sourceType != CameraSource && m_sourceType != PlayerSource) ||
        (unsigned(streamType) & m_streamTypes) != unsigned(streamType)) {
        return;
    }
    setStreamDeviceStatus(streamType, status);
}

void VideoHolder::setStreamDeviceStatus(StreamType streamType, StreamDeviceStatus status)
{
    qInfo().nospace() << "VideoHolder::setStreamDeviceStatus: type=" << streamType << ", status=" << status;
    // Only type 1 is drawn on the tile, and only if the controller shows device states. The signal
    // below goes out for other types too, and without a tile.
    if (streamType == 1 && m_rendered && m_previewFrame) {
        ClassController *controller = currentContextController();
        if (controller && controller->showsStreamDeviceStatus()) {
            m_previewFrame->setDeviceStatus(m_sourceType, status);
        }
    }
    if (m_rendered) {
        emit signal_streamDeviceStatusUpdated(streamType, status);
    }
}

void VideoHolder::slot_streamVolumedChanged(const QMap<QObject *, StreamVolumeLevel> &levels)
{
    if (!m_rendered || !m_source || !m_user) {
        return;
    }
    const auto level = levels.constFind(m_source.data());
    // A source missing from the map has no new level; its last volume stands and is not taken as
    // zero.
    if (level == levels.constEnd()) {
        return;
    }
    if (UserState *state = UserManager::instance()->getUserState(m_user->id())) {
        state->setStreamVolume(level.value());
    }
    emit signal_volumeChanged(level.value());
}

void VideoHolder::slot_streamQualityChanged(const QString &streamUrl, StreamQuality quality)
{
    if (!m_rendered || !m_source || m_sourceType != PlayerSource) {
        return;
    }
    auto *player = qobject_cast<PlayerAdapter *>(m_source.data());
    // Quality reports name a stream by its url, not by its object, so the player's url decides
    // whether this one is meant.
    if (player && player->url() == streamUrl) {
        emit signal_streamQualityChanged(quality);
    }
}

PreviewVideoHolder::PreviewVideoHolder(User *user, int sourceKind, QObject *source, PreviewFrame *frame,
                                       unsigned streamTypes, bool isSeat, QObject *parent)
    : VideoHolder(user, sourceKind, source, frame, streamTypes, parent)
    , m_isSeat(isSeat)
{
    ClientContext *context = ClientContext::instance();
    const User *me = context ? context->currentUser() : nullptr;
    // The role counts as it is at construction; for anyone but a teacher this connection is not
    // made.
    if (me && me->isTeacher()) {
        connect(NotificationCenter::instance(), &NotificationCenter::signal_userStreamAuthorizationAccept, this,
                &PreviewVideoHolder::onStreamAuthorizationAccept);
    }
}

void PreviewVideoHolder::setPreviewFrame(PreviewFrame *frame)
{
    VideoHolder::setPreviewFrame(frame);
    if (frame) {
        frame->setAuthorizeBorder(m_authorizeState);
    }
}

QString PreviewVideoHolder::streamName() const
{
    ClassController *controller = currentContextController();
    return controller ? controller->cameraStreamId() : QString();
}

void PreviewVideoHolder::setStreamAuthorizeState(int state)
{
    // An unchanged state sends no signal. A new one does not touch the tile's border, which
    // onStreamAuthorizationAccept sets itself.
    if (state == m_authorizeState) {
        return;
    }
    m_authorizeState = state;
    emit signal_streamAuthorizeStateChanged(this);
}

void PreviewVideoHolder::setShownElsewhere(bool on)
{
    if (!m_isSeat || on == m_shownElsewhere) {
        return;
    }
    m_shownElsewhere = on;
    // Only the border goes; m_authorizeState is kept, so the state is not lost while the seat is
    // shown elsewhere.
    if (on && previewFrame()) {
        previewFrame()->setAuthorizeBorder(0);
    }
}

void PreviewVideoHolder::onStreamAuthorizationAccept(const QString &userId, StreamType streamType)
{
    if (userId != this->userId()) {
        return;
    }
    // Type 0 gives state 0, type 2 gives 3 and type 3 gives 2; another type, such as 1, leaves the
    // state as it was. The border is set again in each case.
    if (streamType == 0) {
        setStreamAuthorizeState(0);
    } else if (streamType == 2) {
        setStreamAuthorizeState(3);
    } else if (streamType == 3) {
        setStreamAuthorizeState(2);
    }
    if (PreviewFrame *frame = previewFrame()) {
        frame->setAuthorizeBorder(m_shownElsewhere ? 0 : m_authorizeState);
    }
}
