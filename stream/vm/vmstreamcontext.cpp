/*
 * Holds the players and captures of the vm service and builds the mixed stream from them.
 * initialize sets up the full context with a session, initializeAsRtmpContext a play-only one;
 * both take hold of the media library first. Players live in a fixed table whose slots they clear
 * themselves through playerRemoved, and captures are forgotten through captureRemoved. For a mix,
 * camera and screen frames go through the media callbacks into mixProvider, from which mixCapture
 * pulls the composed picture to publish it.
 */
#include "stream/vm/vmstreamcontext.h"

#include "model/clientcontext.h"
#include "model/classcontroller.h"
#include "model/currentcontext.h"
#include "report/reportcatalogue.h"
#include "stream/sdkbase/vedramediasdkholder.h"
#include "stream/sdkbase/vmmixstreamprovider.h"
#include "stream/streamcontextsignal.h"
#include "stream/vm/vmcameracaptureadapter.h"
#include "stream/vm/vmmediacallback.h"
#include "stream/vm/vmplayeradapter.h"
#include "stream/vm/vmscreencaptureadapter.h"
#include "stream/vm/vmstreamsession.h"

#include <QDebug>
#include <QUrl>
#include <QWidget>

VmStreamContext::VmStreamContext(bool rtmpOnlyContext, QObject *parent)
    : VedraStreamContext(parent)
    , rtmpOnly(rtmpOnlyContext)
{}

VmStreamContext::~VmStreamContext()
{
    // Players are only detached here, not deleted, unlike in _uninitialize. Without forgetOwner a
    // surviving player would call playerRemoved on a destroyed context.
    for (VmPlayerAdapter *&player : players) {
        // A player still held by its caller outlives its table.
        if (player) {
            player->forgetOwner();
            player = nullptr;
        }
    }
    delete cameraCapture.data();
    delete screenCapture.data();
    delete testCapture;
    // Goes before the provider, because the destructor of the mix publisher stops its capture, and
    // that calls stop on the provider.
    delete mixCapture;
    delete mixProvider;
    delete cameraFrames;
    delete screenFrames;
}

void VmStreamContext::initialize()
{
    if (!StreamContext::isInitialized()) {
        qInfo("VmStreamContext::initialize");
        StreamContext::destroyAll();
        auto *context = new VmStreamContext;
        // Set before the library is acquired. If that fails the initialized flag stays false, so
        // the next call begins again with destroyAll.
        StreamContext::setCurrent(context);
        if (!VedraMediaSdkHolder::acquire()) {
            qWarning("--initialize failed");
            emit StreamContextSignal::instance()->signal_initializeFailed();
            return;
        }
        auto *session = new VmStreamSession;
        StreamSession::setCurrent(session);
        connect(session, &StreamSession::signal_joinRoom, context, &VedraStreamContext::onEnterRoom);
        connect(session, &StreamSession::signal_leaveRoom, context, &VedraStreamContext::onLeftRoom);
        // The full context also serves as the secondary one, so initializeAsRtmpContext finds it
        // and makes no other.
        StreamContext::setSecondary(context);
        StreamContext::setInitialized(true);
        emit StreamContextSignal::instance()->signal_initializeSuccessed();
    }
    // Runs on repeated calls too, so the mirror mode follows the current configuration. Only the
    // value 1 turns it on.
    if (StreamContext::isInitialized() && StreamContext::current()) {
        StreamContext::setVideoMirrorMode(currentContextConfig(QStringLiteral("videomirrormode")).toInt() == 1);
    }
}

bool VmStreamContext::initializeAsRtmpContext()
{
    // An existing secondary context is enough, and the library is not acquired a second time for
    // it.
    if (StreamContext::secondary()) {
        return true;
    }
    qInfo("VmStreamContext::initializeAsRtmpContext");
    if (!VedraMediaSdkHolder::acquire()) {
        qWarning("--initialize failed");
        return false;
    }
    StreamContext::setSecondary(new VmStreamContext(true));
    return true;
}

void VmStreamContext::uninitializeRtmpContext()
{
    qInfo("VmStreamContext::uninitializeRtmpContext");
    // The library is released only when there is a secondary context, so calling this twice in a
    // row does not release it twice.
    if (StreamContext *context = StreamContext::secondary()) {
        VedraMediaSdkHolder::release();
        StreamContext::setSecondary(nullptr);
        delete context;
    }
}

void VmStreamContext::_uninitialize()
{
    if (!StreamContext::isInitialized()) {
        return;
    }
    qInfo("VmStreamContext::_uninitialize");
    for (int i = 0; i < MaxPlayers; ++i) {
        // Deleting a player runs playerRemoved, which already clears its slot. The players go
        // before the library is released, since their destructors still call into it.
        delete players[size_t(i)];
        players[size_t(i)] = nullptr;
    }
    delete cameraCapture.data();
    cameraCapture = nullptr;
    delete screenCapture.data();
    screenCapture = nullptr;
    delete testCapture;
    testCapture = nullptr;
    // The publisher is deleted ahead of the provider here as well, as its stop reaches for the
    // provider.
    delete mixCapture;
    mixCapture = nullptr;
    delete mixProvider;
    mixProvider = nullptr;
    delete cameraFrames;
    cameraFrames = nullptr;
    delete screenFrames;
    screenFrames = nullptr;
    VedraMediaSdkHolder::release();
    // initialize registered one object as both current and secondary, so the secondary pointer is
    // cleared before the current context is dropped.
    StreamContext::setSecondary(nullptr);
    dropCurrentContext(StreamContext::current());
}

bool VmStreamContext::updateConfig(const QString &signature)
{
    Q_UNUSED(signature)
    return false;
}

QString VmStreamContext::_makeStreamId(const QString &userId, int streamType) const
{
    // User 42 with type 1 gives "42_1", which is then put behind the configured server address and
    // a slash. Both values are filled in by one arg call, so a percent sign in the user id is not
    // taken for a placeholder.
    const QString id = QStringLiteral("%1_%2").arg(userId, QString::number(streamType));
    return QStringLiteral("%1/%2").arg(currentContextConfig(QStringLiteral("streamServerUrl")), id);
}

QString VmStreamContext::_makePlayStreamUrl(const QString &userId, int streamType)
{
    return _makeStreamId(userId, streamType);
}

QStringList VmStreamContext::_makePlayStreamUrls(const QString &userId, int streamType)
{
    Q_UNUSED(userId)
    Q_UNUSED(streamType)
    return QStringList();
}

// Takes the first free slot of the table. With all slots in use it returns null, which callers
// have to expect.
PlayerAdapter *VmStreamContext::_createPlayerAdapter()
{
    VmPlayerAdapter *created = nullptr;
    for (int i = 0; i < MaxPlayers; ++i) {
        if (!players[size_t(i)]) {
            created = new VmPlayerAdapter(this, i);
            players[size_t(i)] = created;
            // The present volume is set by hand because the signal connected next only tells of
            // later changes.
            created->setVolume(playbackVolume);
            connect(this, &VedraStreamContext::signal_volumeChanged, created, &VmPlayerAdapter::setVolume);
            break;
        }
    }
    // A play-only context enters no room, so its players start its quality tick.
    if (rtmpOnly && qualityTimerId == -1) {
        qualityTimerId = startTimer(QualityIntervalMs, Qt::CoarseTimer);
    }
    return created;
}

void VmStreamContext::playerRemoved(int index)
{
    // The slot is cleared before the table is searched below, so the departing player does not
    // count as still present.
    if (index >= 0 && index < MaxPlayers) {
        players[size_t(index)] = nullptr;
    }
    // In a context that enters rooms the quality tick does not depend on players and is left
    // running.
    if (!rtmpOnly) {
        return;
    }
    for (VmPlayerAdapter *player : players) {
        if (player) {
            return;
        }
    }
    // The last player has gone, so the tick ends. The value -1 lets _createPlayerAdapter start it
    // again with the next player.
    if (qualityTimerId != -1) {
        killTimer(qualityTimerId);
        qualityTimerId = -1;
    }
    m_downQosByStream.clear();
}

VmPlayerAdapter *VmStreamContext::playerAt(int index) const
{
    return index >= 0 && index < MaxPlayers ? players[size_t(index)] : nullptr;
}

void VmStreamContext::captureRemoved(VmCaptureAdapter *adapter)
{
    // Only the pointer is forgotten, so the next create call makes a new adapter. The test and mix
    // captures are not handled here, as this class deletes and clears them itself.
    if (adapter == cameraCapture) {
        cameraCapture = nullptr;
    } else if (adapter == screenCapture) {
        screenCapture = nullptr;
    }
}

CaptureAdapter *VmStreamContext::_createCameraCaptureAdapter()
{
    // One camera adapter exists at a time, and repeated calls hand out the same one.
    if (!cameraCapture) {
        cameraCapture = new VmCameraCaptureAdapter(this);
        if (!cameraFrames) {
            cameraFrames = new VmMediaCallback(VedraMediaSdk::MediaCamera);
        }
        // cameraFrames outlives the adapter and is reused for the next one. Without the unique
        // connection each new adapter would add another, and every frame would be pushed to the
        // mixer more than once.
        connect(cameraFrames, &VmMediaCallback::signal_dataOutput, this, &VmStreamContext::onVideoDataOutput,
                Qt::UniqueConnection);
        cameraCapture->setMediaCallback(cameraFrames);
    }
    return cameraCapture;
}

CaptureAdapter *VmStreamContext::_createScreenCaptureAdapter()
{
    if (!screenCapture) {
        qInfo("VmStreamContext::_createScreenCaptureAdapter:VmScreenCaptureAdapter");
        screenCapture = new VmScreenCaptureAdapter(this);
        if (!screenFrames) {
            screenFrames = new VmMediaCallback(VedraMediaSdk::MediaScreen);
        }
        // Unique for the same reason as with the camera: screenFrames stays when the screen
        // adapter is replaced.
        connect(screenFrames, &VmMediaCallback::signal_dataOutput, this, &VmStreamContext::onScreenDataOutput,
                Qt::UniqueConnection);
        screenCapture->setMediaCallback(screenFrames);
    }
    return screenCapture;
}

VedraStreamContext::ServiceCaptures VmStreamContext::serviceCaptures() const
{
    // The mix publisher is not among them, so callers that walk these captures do not touch it.
    return {cameraCapture, screenCapture, testCapture};
}

ICameraCapture *VmStreamContext::classCamera() const
{
    return cameraCapture;
}

VedraStreamContext::CameraCapture VmStreamContext::deviceTestCamera(bool make)
{
    // With make false this only looks up the adapter, and both members of the result may be null.
    // Otherwise both point to the same object.
    if (!testCapture && make) {
        testCapture = new VmCameraCaptureAdapter(this);
    }
    return {testCapture, testCapture};
}

int VmStreamContext::_getStreamDelay(const QString &streamUrl)
{
    // The result is the frame rate of the capture that publishes the given address, not a measured
    // time. The camera is asked first, and 0 means that neither capture publishes it.
    if (cameraCapture && cameraCapture->publishStream() == streamUrl) {
        return cameraCapture->frameRate();
    }
    if (screenCapture && screenCapture->publishStream() == streamUrl) {
        return screenCapture->frameRate();
    }
    return 0;
}

void VmStreamContext::onVideoDataOutput(int width, int height)
{
    // Without a mixer there is no taker for the picture, so the frame is not even locked.
    if (!mixProvider || !cameraFrames) {
        return;
    }
    const unsigned char *frame = nullptr;
    cameraFrames->lockFrame(&frame, width, height);
    if (frame) {
        mixProvider->pushVideoFrame(frame, width, height);
    }
    // Called even when lockFrame gave no picture, so that each lock is paired. The pointer must
    // not be used after this.
    cameraFrames->unlockFrame();
}

void VmStreamContext::onScreenDataOutput(int width, int height)
{
    if (!mixProvider || !screenFrames) {
        return;
    }
    const unsigned char *frame = nullptr;
    screenFrames->lockFrame(&frame, width, height);
    // lockFrame may leave the pointer null, in which case nothing is pushed but the unlock below
    // still happens.
    if (frame) {
        mixProvider->pushScreenFrame(frame, width, height);
    }
    screenFrames->unlockFrame();
}

void VmStreamContext::stopMixStream(const MixStreamConfig &config)
{
    if (mixCapture) {
        // The publisher goes first: its frame pump reads from the provider and its stop calls the
        // provider, so the provider has to exist until then.
        mixCapture->stop();
        delete mixCapture;
        mixCapture = nullptr;
    }
    if (mixProvider) {
        mixProvider->stop();
        delete mixProvider;
        mixProvider = nullptr;
    }
    // With the mixer gone nothing takes these frames. The callback objects themselves are kept for
    // the next mix.
    if (cameraFrames) {
        cameraFrames->setOutputEnabled(false);
    }
    if (screenFrames) {
        screenFrames->setOutputEnabled(false);
    }
    // Only the path is reported, with its leading slash and percent codes decoded; scheme, host
    // and query are left out.
    const ReportParams params{{QStringLiteral("stream_id"), QUrl(config.mixStreamUrl).path(QUrl::FullyDecoded)}};
    reportMediaEvent(QStringLiteral("1031"), QStringLiteral("stop_mix_stream"), params, QStringLiteral("vm"),
                     QStringLiteral("stop_mix_stream_vm"));
}

// May be called again while a mix runs: publisher and provider are then reused and only take on
// the new parameters and layout.
bool VmStreamContext::_mixStream(const MixStreamConfig &config)
{
    // A mix without inputs is a request to stop, and counts as success.
    if (config.regions.isEmpty()) {
        stopMixStream(config);
        return true;
    }
    // The publisher follows the audio of the screen adapter, so a mix is refused while there is
    // none.
    if (!screenCapture) {
        return false;
    }
    if (!mixCapture) {
        qInfo("VmStreamContext::_mixStream:VmScreenCaptureAdapter");
        mixCapture = new VmScreenCaptureAdapter(this);
        connect(screenCapture, &VmCaptureAdapter::signal_audioEnabled, mixCapture,
                &VmScreenCaptureAdapter::onAudioEnabled);
        connect(screenCapture, &VmCaptureAdapter::signal_speakerMixed, mixCapture,
                &VmScreenCaptureAdapter::onSpeakerMixed);
        connect(screenCapture, &VmCaptureAdapter::signal_audioDeviceChanged, mixCapture,
                &VmScreenCaptureAdapter::onAudioDeviceChanged);
    }
    mixCapture->setVideoEncodeParams(config.bitrate, config.frameRate);
    // The signals connected above only tell of later changes, so the device in use now is copied
    // here.
    mixCapture->setDeviceId(QString(), screenCapture->audioDevice());
    if (!mixProvider) {
        mixProvider = new VmMixStreamProvider;
        mixCapture->setExternalScreenProvider(mixProvider);
    }
    qInfo().noquote() << QStringLiteral("VmStreamContext::_mixStream:") + config.mixStreamUrl;
    const ReportParams params{{QStringLiteral("stream_id"), QUrl(config.mixStreamUrl).path(QUrl::FullyDecoded)}};
    reportMediaEvent(QStringLiteral("1030"), QStringLiteral("start_mix_stream"), params, QStringLiteral("vm"),
                     QStringLiteral("start_mix_stream_vm"));
    mixCapture->setPublishStream(config.mixStreamUrl);
    mixProvider->setBackgroundImage(config.background);

    ClientContext *client = ClientContext::instance();
    ClassController *controller = client ? client->classController() : nullptr;
    const QString recordId = controller ? controller->makeRecordStreamId() : QString();
    // A record id R gives "R_4" for the screen and "R_1" for the camera; the regions are matched
    // against these names.
    const QString screenId = recordId + QStringLiteral("_4");
    const QString cameraId = recordId + QStringLiteral("_1");
    auto rectOf = [](const MixStreamRegion &region) {
        // Regions carry edges while QRect takes a size, so left 100 and right 420 give a width of
        // 320.
        return QRect(region.left, region.top, region.right - region.left, region.bottom - region.top);
    };

    const QSize size(config.width, config.height);
    QRect mainRect(0, 0, 0, 0);
    QRect sideRect(0, 0, 0, 0);
    // The first region decides the layout. If it is the screen, it becomes the main picture, and
    // the camera is placed at the side only when it is the second region. The list is known not to
    // be empty at this point.
    const MixStreamRegion &first = config.regions.first();
    if (controller && first.streamId == screenId) {
        mainRect = rectOf(first);
        if (config.regions.size() > 1 && config.regions.at(1).streamId == cameraId) {
            sideRect = rectOf(config.regions.at(1));
        }
        // A share that comes from a provider is taken from its source widget by the mixer, so the
        // library's screen frames are switched off. For a desktop region it is the other way
        // round: the frames are switched on and the window capture is suspended.
        if (WindowSnapShotProvider *shared = screenCapture->externalScreenProvider()) {
            if (screenFrames) {
                screenFrames->setOutputEnabled(false);
            }
            mixProvider->setWindowCaptureSuspended(false);
            mixProvider->setSourceWidget(shared->currentSourceWidget());
        } else {
            if (screenFrames) {
                screenFrames->setOutputEnabled(true);
            }
            mixProvider->setWindowCaptureSuspended(true);
            mixProvider->setSourceWidget(nullptr);
        }
    } else {
        // Without the screen in first place, the first region fills the side rectangle from the
        // origin, keeping just its size: edges 100 to 420 and 50 to 230 become (0, 0, 320, 180).
        // The main rectangle stays empty.
        sideRect = QRect(0, 0, first.right - first.left, first.bottom - first.top);
        mixProvider->setWindowCaptureSuspended(false);
    }
    // The side rectangle starts with width 0, so unless a region filled it, both the camera frames
    // and the overlay are turned off.
    const bool camera = sideRect.width() >= 1;
    if (cameraFrames) {
        cameraFrames->setOutputEnabled(camera);
    }
    mixProvider->setOverlayEnabled(camera);
    mixProvider->setMixLayout(size, mainRect, sideRect);
    // Any other named input is a co-host: its picture is the one this client
    // plays of that stream.
    QList<VmMixStreamProvider::CoHostInput> coHosts;
    for (const MixStreamRegion &region : config.regions) {
        // Screen and camera already have their places in the layout and must not be added again as
        // co-hosts.
        if (region.streamId.isEmpty() || region.streamId == screenId || region.streamId == cameraId) {
            continue;
        }
        for (VmPlayerAdapter *player : players) {
            // A region whose stream is not played here, or has no widget to show it, is left out
            // of the mix. The first matching player is enough.
            if (player && player->url() == region.streamId && player->frame()) {
                coHosts << VmMixStreamProvider::CoHostInput{player->frame(), rectOf(region)};
                break;
            }
        }
    }
    // Set even when the list is empty, so co-hosts of an earlier layout are replaced.
    mixProvider->setCoHostInputs(coHosts);
    // The layout is complete and the provider started before the publisher, because
    // mixCapture->start reads the provider's frame size to set its capture resolution.
    mixProvider->start();
    mixCapture->setCaptureSize(size);
    mixCapture->enableSendStream(true);
    mixCapture->start();
    return true;
}

VmCameraCaptureAdapter *VmStreamContext::cameraCaptureAdapter() const
{
    return cameraCapture.data();
}

VmScreenCaptureAdapter *VmStreamContext::screenCaptureAdapter() const
{
    return screenCapture.data();
}
