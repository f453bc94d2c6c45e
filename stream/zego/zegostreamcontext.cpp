/*
 * Drives the Zego streaming SDK behind the common stream context: start and teardown, room login,
 * players, capture adapters, stream mixing, and audio and camera devices. SDK events enter through
 * the callback's signal object and reach the on... handlers on this object's thread, which update
 * the login state and pass results to the current StreamSession or to StreamContextSignal. Session
 * signals come the other way, starting login and logout and telling which remote streams to play
 * or stop. channelId ties the two together: stream announcements for another channel are dropped.
 * The SDK must be stopped while the callback and the capture factory still exist, and the adapters
 * must go before the SDK.
 */
#include "stream/zego/zegostreamcontext.h"

#include "model/clientcontext.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "foundation/textutils.h"
#include "im/defaultimsession.h"
#include "model/currentcontext.h"
#include "platform/zego/zegoavkit.h"
#include "report/publishstateholder.h"
#include "report/reportcatalogue.h"
#include "report/streameventreporter.h"
#include "report/streamstateregistry.h"
#include "stream/streamcontextsignal.h"
#include "stream/streamsession.h"
#include "stream/vm/vmstreamcontext.h"
#include "stream/zego/zegocallback.h"
#include "stream/zego/zegocaptureadapter.h"
#include "stream/zego/zegodevicetext.h"
#include "stream/zego/zegoexternalcapturefactory.h"
#include "stream/zego/zegoplayeradapter.h"
#include "stream/zego/zegoscreencaptureadapter.h"
#include "stream/zego/zegosignalobject.h"
#include "stream/zego/zegostreamsession.h"

#include <QDebug>
#include <QMutex>
#include <QTimerEvent>
#include <QUrl>
#include <QWidget>

#include <cstring>
#include <vector>

namespace {

constexpr int SignatureSize = 32;

// The factory the capture module's thread may push into: set while a Zego
// context lives, cleared under the lock before the factory is deleted.
QMutex s_factoryGuard;
ZegoExternalCaptureFactory *s_factory = nullptr;

// Mirroring is on for the configured value 1; a missing or non-numeric value converts to 0 and
// leaves it off.
bool mirrorConfigured()
{
    return currentContextConfig(QStringLiteral("videomirrormode")).toInt() == 1;
}

// Copies the SDK's array into a map from device id to device name, then frees the array, so a
// caller must not touch the list afterwards. A null list yields an empty map whatever the count
// says.
StreamDeviceMap deviceMap(ZEGO::AV::DeviceInfo *list, int count)
{
    StreamDeviceMap map;
    for (int i = 0; list && i < count; ++i) {
        // qstrnlen stops at the size of the field, so an id or name that fills it without a
        // terminating zero is not read past its end.
        map.insert(
            QString::fromUtf8(list[i].szDeviceId, int(qstrnlen(list[i].szDeviceId, ZEGO::AV::DEVICE_TEXT_SIZE))),
            QString::fromUtf8(list[i].szDeviceName, int(qstrnlen(list[i].szDeviceName, ZEGO::AV::DEVICE_TEXT_SIZE))));
    }
    if (list) {
        ZEGO::AV::FreeDeviceList(list);
    }
    return map;
}

QString mapText(const StreamDeviceMap &map)
{
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        parts << it.key() + QLatin1Char('=') + it.value();
    }
    return parts.join(QLatin1Char(','));
}

// The target is taken as a reference to an array so that sizeof gives the whole field and not the
// size of a pointer. qstrncpy cuts longer text and still writes the final zero, so at most
// MIX_STREAM_ID_SIZE - 1 bytes of the UTF-8 text survive.
void copyId(char (&target)[ZEGO::MIXSTREAM::MIX_STREAM_ID_SIZE], const QString &text)
{
    qstrncpy(target, text.toUtf8().constData(), sizeof(target));
}

// An empty target addresses the whole room, a user id just that member. Without an IM session the
// message is dropped and the caller is not told.
void sendIm(const QString &message, const QString &target)
{
    if (DefaultImSession *im = DefaultImSession::instance()) {
        im->sendToUser(message, target, true);
    }
}

struct ZegoConfig
{
    quint32 appId = 0;
    int businessType = 0;
    QString appSignature;
    bool forLargeClass = false;
    QString streamServerUrl;
    bool needRtmpPlayer = false;
};

// The app id arrives as text, and toUInt turns malformed or too large text into 0. The two flags
// are compared as text and are set by exactly "true"; "True" or "1" leaves them off.
ZegoConfig readConfig(const QString &json)
{
    JsonReader reader(json);
    ZegoConfig config;
    config.appId = reader.getString(QStringLiteral("appId")).toUInt();
    config.businessType = reader.getInt(QStringLiteral("businessType"), 0);
    config.appSignature = reader.getString(QStringLiteral("appSignature"));
    config.forLargeClass = reader.getString(QStringLiteral("forLargeClass")) == QLatin1String("true");
    config.streamServerUrl = reader.getString(QStringLiteral("streamServerUrl"));
    config.needRtmpPlayer = reader.getString(QStringLiteral("needRtmpPlayer")) == QLatin1String("true");
    return config;
}

} // namespace

// Builds the factory and the callback and hooks them to the SDK's callback slots, but does not
// start the SDK; initialize() does that. From here on sdkCallbacksSet tells the destructor that
// the SDK still points at the callback.
ZegoStreamContext::ZegoStreamContext()
{
    captureFactory = new ZegoExternalCaptureFactory();
    callback = new ZegoCallback();
    {
        // The pointer is published under the same lock that pushToCaptureFactory takes, so the
        // capture thread sees either no factory or a finished one.
        QMutexLocker lock(&s_factoryGuard);
        s_factory = captureFactory;
    }
    ZEGO::AV::SetCallback2(callback);
    ZEGO::AV::SetDeviceStateCallback(callback);
    ZEGO::MIXSTREAM::SetMixStreamCallback(callback);
    sdkCallbacksSet = true;
    connectSignalObject();
    m_supportedActions =
        QStringList{QStringLiteral("upBitrate"), QStringLiteral("upFps"),        QStringLiteral("upLostRate"),
                    QStringLiteral("upQuality"), QStringLiteral("upDelay"),      QStringLiteral("downBitrate"),
                    QStringLiteral("downFps"),   QStringLiteral("downLostRate"), QStringLiteral("downQuality"),
                    QStringLiteral("downDelay")};
    m_supportedDeviceTests = QStringList{QStringLiteral("camera"), QStringLiteral("microphone"),
                                         QStringLiteral("speaker"), QStringLiteral("speakerListen")};
}

// Serves two cases. After _uninitialize() the adapters are gone and sdkCallbacksSet is false, so
// what remains is to withdraw and delete the factory and the callback. After a failed
// initialize(), where _uninitialize() returns early, the SDK is taken down here as well.
ZegoStreamContext::~ZegoStreamContext()
{
    if (volumeTimerId != -1) {
        killTimer(volumeTimerId);
        volumeTimerId = -1;
    }
    // The adapters stop the capture module and the auxiliary publication
    // before the SDK and the factory go.
    delete screenAdapter.data();
    delete cameraAdapter.data();
    for (ZegoPlayerAdapter *&player : players) {
        player = nullptr; // owned by their callers
    }
    if (sdkCallbacksSet) {
        // A start that failed after the SDK came up: stop it so that no event
        // reaches the callback below.
        ZEGO::AV::UninitSDK();
        ZEGO::AV::SetDeviceStateCallback(nullptr);
        ZEGO::VCAP::SetVideoCaptureFactory(nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
        ZEGO::AV::SetCallback2(nullptr);
        ZEGO::MIXSTREAM::SetMixStreamCallback(nullptr);
        sdkCallbacksSet = false;
    }
    {
        // A push runs with this lock held, so getting the lock means that none is in progress, and
        // a later one finds a null pointer. That is what allows the factory to be deleted below.
        // The comparison leaves the factory of a newer context in place.
        QMutexLocker lock(&s_factoryGuard);
        if (s_factory == captureFactory) {
            s_factory = nullptr;
        }
    }
    delete captureFactory;
    delete callback;
}

// Replaces whatever context exists with a new Zego one and starts the SDK. The outcome is told
// through signal_initializeSuccessed or signal_initializeFailed, not by a return value. After a
// failure the new context stays current but is not marked initialized.
void ZegoStreamContext::initialize(const QString &configJson)
{
    qDebug().noquote() << "ZegoStreamContext::initialize:" << configJson;
    // On a running context the new configuration is not looked at beyond the log, and just the
    // mirror setting is applied again. Comparing configurations is the work of updateConfig().
    if (StreamContext::isInitialized()) {
        StreamContext::setVideoMirrorMode(mirrorConfigured());
        qDebug() << "-- has initialized";
        return;
    }
    ZegoSignalObject::registerMetaTypes();
    StreamContext::destroyAll();

    const ZegoConfig config = readConfig(configJson);
    auto *context = new ZegoStreamContext();
    // The context becomes current before the SDK starts, so that currentCaptureFactory() can
    // already find its factory.
    StreamContext::setCurrent(context);
    context->appId = config.appId;
    context->businessType = config.businessType;
    context->appSignature = config.appSignature;
    context->forLargeClass = config.forLargeClass;
    context->m_streamServerUrl = config.streamServerUrl;

    // The SDK gets no negative business type, while the member keeps the configured value because
    // updateConfig() compares against it.
    ZEGO::AV::SetBusinessType(qMax(0, context->businessType));
    // Without a data folder of the user's the library keeps no log file.
    const QString folder = streamLogFolder(QStringLiteral("zegolog"));
    if (!folder.isEmpty()) {
        ZEGO::AV::SetLogLevel(4, folder.toLocal8Bit().constData(), 5242880);
    } else {
        qWarning() << "ZegoStreamContext::initialize: no log folder";
    }

    // fromBase64 skips characters outside the alphabet, so a damaged signature usually comes out
    // short and is caught by the length check below. A full one is 44 characters with padding for
    // 32 bytes; bytes beyond the 32nd are not used.
    const QByteArray signature = QByteArray::fromBase64(context->appSignature.toLatin1());
    ZEGO::VCAP::SetVideoCaptureFactory(context->captureFactory, ZEGO::AV::PUBLISH_CHN_AUX);
    if (context->forLargeClass) {
        zego_external_audio_device_set_audio_src_for_auxiliary_publish_channel(0);
    }
    // The SDK reads exactly 32 bytes; a shorter signature would be read past
    // its end.
    if (signature.size() < SignatureSize) {
        qWarning() << "ZegoStreamContext::initialize: the app signature is shorter than 32 bytes";
        qDebug() << "--initialize failed";
        emit StreamContextSignal::instance()->signal_initializeFailed();
        return;
    }
    if (!ZEGO::AV::InitSDK(context->appId, reinterpret_cast<const unsigned char *>(signature.constData()),
                           SignatureSize)) {
        qDebug() << "--initialize failed";
        emit StreamContextSignal::instance()->signal_initializeFailed();
        return;
    }

    // The session is made only once InitSDK has accepted the start, so the failure paths above
    // leave no Zego session behind. Its signals are the way in for joining, leaving, stream
    // announcements and new members.
    auto *session = new ZegoStreamSession();
    StreamSession::setCurrent(session);
    connect(session, &StreamSession::signal_joinRoom, context, &ZegoStreamContext::enterRoom);
    connect(session, &StreamSession::signal_leaveRoom, context, &ZegoStreamContext::leaveRoom);
    connect(session, &ZegoStreamSession::signal_streamPublished, context, &ZegoStreamContext::playStream);
    connect(session, &ZegoStreamSession::signal_streamStopped, context, &ZegoStreamContext::stopPlayStream);
    connect(session, &ZegoStreamSession::signal_userJoined, context, &ZegoStreamContext::userJoined);

    ZEGO::AV::EnableAux(false);
    ZEGO::AV::EnableAGC(true);
    ZEGO::AV::EnableNoiseSuppress(true);
    context->_setVideoMirrorMode(mirrorConfigured());
    ZEGO::AV::SetLatencyMode(context->forLargeClass ? 4 : 3);
    // The test environment needs both the large class and the configured "true"; in any other case
    // it is switched off explicitly.
    ZEGO::AV::SetUseTestEnv(context->forLargeClass &&
                            currentContextConfig(QStringLiteral("zegoTestEnv")) == QLatin1String("true"));
    // Business type 0 drops the delay and loss-rate figures in both directions, which leaves six
    // of the ten actions set in the constructor: bitrate, frame rate and quality, up and down.
    if (context->businessType == 0) {
        for (const char *action : {"upDelay", "upLostRate", "downDelay", "downLostRate"}) {
            context->m_supportedActions.removeAll(QLatin1String(action));
        }
    }
    // RTMP players are wanted for the co-hosting student: the play-only vm
    // context starts beside this one.
    if (!config.needRtmpPlayer || VmStreamContext::initializeAsRtmpContext()) {
        // The condition short-circuits: the vm context is started only when RTMP players are
        // wanted, and this context counts as initialized only if that start worked. The flag must
        // be set before the signal so that listeners find a usable context.
        StreamContext::setInitialized(true);
        emit StreamContextSignal::instance()->signal_initializeSuccessed();
        return;
    }
    // The Zego SDK is already up at this point but the context is not marked initialized, so
    // _uninitialize() would return at once; stopping the SDK is left to the destructor.
    qDebug() << "--initialize rtmp context failed";
    emit StreamContextSignal::instance()->signal_initializeFailed();
}

// Gives null when there is no current context or when it belongs to another service. No lock is
// taken, so the pointer is good only as long as the context lives; code on the capture thread goes
// through pushToCaptureFactory() instead.
ZegoExternalCaptureFactory *ZegoStreamContext::currentCaptureFactory()
{
    auto *context = qobject_cast<ZegoStreamContext *>(StreamContext::current());
    return context ? context->captureFactory : nullptr;
}

// Runs push with the factory guard held, which keeps the factory alive until push returns. Push
// should be short, as the destructor waits for it, and must not call this method again or delete
// the context, since the mutex is not recursive and would deadlock. Returns false when there is no
// factory, otherwise what push returns.
bool ZegoStreamContext::pushToCaptureFactory(const std::function<bool(ZegoExternalCaptureFactory *)> &push)
{
    QMutexLocker lock(&s_factoryGuard);
    return s_factory && push(s_factory);
}

// Maps an SDK sound level to a small step by (level + 24) * 0.04, cut toward zero. Level 0 gives
// 0.96 and so 0; level 100 gives 4.96 and so 4. The float constant lies slightly below 0.04, so
// exact multiples of 25 fall to the step beneath: level 26 gives 1.99999996 and so 1, level 27
// gives 2.
int ZegoStreamContext::volumeLevel(float level)
{
    return int((double(level) + 24.0) * double(0.04f));
}

// Folds the SDK's mixing codes into the small result numbers used in the signal and the report.
// The order is not numeric: 155 becomes 2 and 151 becomes 3. Codes not listed become 4.
int ZegoStreamContext::mixResult(int errorCode)
{
    switch (errorCode) {
    case 0:
        return 0;
    case 150:
        return 1;
    case 155:
        return 2;
    case 151:
        return 3;
    default:
        return 4;
    }
}

ZegoSignalObject *ZegoStreamContext::signalObject() const
{
    return callback->getSignalObject();
}

// Binds every SDK event this context handles. The signals are emitted on SDK threads and this
// object lives on another one, so the handlers run later from its event loop, and the state may
// have moved on by then; several handlers therefore check loggedIn or the channel first.
void ZegoStreamContext::connectSignalObject()
{
    ZegoSignalObject *signals_ = callback->getSignalObject();
    connect(signals_, &ZegoSignalObject::signal_sdkInited, this, &ZegoStreamContext::onSdkInited);
    connect(signals_, &ZegoSignalObject::signal_loginChannel, this, &ZegoStreamContext::onLoginChannel);
    // onLogoutChannel takes no arguments, so the channel id and error code of the signal are
    // dropped and any logout result counts as having left.
    connect(signals_, &ZegoSignalObject::signal_logoutChannel, this, &ZegoStreamContext::onLogoutChannel);
    connect(signals_, &ZegoSignalObject::signal_publishStateUpdated, this, &ZegoStreamContext::onPublishStateUpdated);
    connect(signals_, &ZegoSignalObject::signal_playStateUpdated, this, &ZegoStreamContext::onPlayStateUpdated);
    connect(signals_, &ZegoSignalObject::signal_publishQualityUpdated, this,
            &ZegoStreamContext::onPublishQualityUpdated);
    connect(signals_, &ZegoSignalObject::signal_deviceError, this, &ZegoStreamContext::onDeviceError);
    connect(signals_, &ZegoSignalObject::signal_publishQosUpdated, this, &ZegoStreamContext::onPublishQosUpdated);
    connect(signals_, &ZegoSignalObject::signal_playQosUpdated, this, &ZegoStreamContext::onPlayQosUpdated);
    connect(signals_, &ZegoSignalObject::signal_disconnect, this, &ZegoStreamContext::onDisconnect);
    connect(signals_, &ZegoSignalObject::signal_reconnect, this, &ZegoStreamContext::onReconnect);
    connect(signals_, &ZegoSignalObject::signal_deviceChanged, this, &ZegoStreamContext::onDeviceChanged);
    connect(signals_, &ZegoSignalObject::signal_deviceVolumeChanged, this, &ZegoStreamContext::onDeviceVolumeChanged);
    connect(signals_, &ZegoSignalObject::signal_mixStreamResult, this, &ZegoStreamContext::onMixStreamResult);
}

// Takes a running context down in dependency order: event sources first, then the room, preview,
// players, publication and adapters, then the SDK, and last the callback registrations. It does
// nothing on a context that never finished initialize(); the destructor covers that one.
void ZegoStreamContext::_uninitialize()
{
    if (!StreamContext::isInitialized()) {
        return;
    }
    qDebug() << "ZegoStreamContext::_uninitialize";
    VmStreamContext::uninitializeRtmpContext();
    // Cut before the teardown calls, so that events emitted because of them start no handler of a
    // half-dismantled context.
    callback->getSignalObject()->disconnect(this);
    if (volumeTimerId != -1) {
        killTimer(volumeTimerId);
        volumeTimerId = -1;
    }
    // Calls the SDK directly and not logoutChannel(), so this way of leaving emits no
    // signal_leftStreamRoom.
    if (loggedIn) {
        ZEGO::AV::LogoutChannel();
    }
    qDebug() << "ZegoStreamContext::_uninitialize  ZEGO::AV::SetPreviewView(Q_NULLPTR)";
    ZEGO::AV::SetPreviewView(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::StopPreview(ZEGO::AV::PUBLISH_CHN_MAIN);
    for (int i = 0; i < PlayerCount; ++i) {
        ZegoPlayerAdapter *player = players[i];
        if (!player) {
            continue;
        }
        // A player without a url has been given no stream, so there is nothing to stop for it in
        // the SDK.
        if (!player->url().isEmpty()) {
            ZEGO::AV::StopPlayStream(player->url().toLatin1().constData());
        }
        // The slot is emptied before the delete, so that code running during the player's
        // destruction does not find a dying player through the table.
        players[i] = nullptr;
        delete player;
    }
    ZEGO::AV::StopPublish(0, nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    // The screen adapter stops the capture module and its provider here,
    // before the SDK.
    delete cameraAdapter.data();
    delete screenAdapter.data();
    ZEGO::AV::UninitSDK();
    ZEGO::AV::SetDeviceStateCallback(nullptr);
    ZEGO::VCAP::SetVideoFilterFactory(nullptr, ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::VCAP::SetVideoCaptureFactory(nullptr, ZEGO::AV::PUBLISH_CHN_AUX);
    ZEGO::AV::SetCallback2(nullptr);
    ZEGO::MIXSTREAM::SetMixStreamCallback(nullptr);
    // Tells the destructor that the SDK is already stopped and unhooked, so that it does not do so
    // a second time.
    sdkCallbacksSet = false;
    resetState();
    dropCurrentContext(this);
}

// Puts the login state and configuration back to values a normal configuration does not hold: app
// id 0xffffffff and business type -1. The adapter pointers are only cleared here; _uninitialize()
// has deleted the objects before.
void ZegoStreamContext::resetState()
{
    channelId.clear();
    loggingIn = false;
    loggedIn = false;
    appId = 0xffffffffu;
    businessType = -1;
    cameraAdapter = nullptr;
    screenAdapter = nullptr;
    appSignature.clear();
}

// Returns true when the change needs a new context, that is when the app id, business type,
// signature or large-class flag differs; nothing is changed in that case. Otherwise the server url
// and the mirror mode are taken over in place and the result is false.
bool ZegoStreamContext::updateConfig(const QString &configJson)
{
    qDebug().noquote() << "ZegoStreamContext::updateConfig:" << configJson;
    const ZegoConfig config = readConfig(configJson);
    if (config.appId != appId || config.businessType != businessType || config.appSignature != appSignature ||
        config.forLargeClass != forLargeClass) {
        return true;
    }
    m_streamServerUrl = config.streamServerUrl;
    _setVideoMirrorMode(mirrorConfigured());
    return false;
}

// Builds "<user id>_<type>" from a bit mask. Bit 1 wins over bit 4, and a mask with neither is
// used as it is: for user "u", 5 gives "u_1", 6 gives "u_4" and 2 gives "u_2". Both values go into
// one arg call, so a user id holding "%2" is not expanded.
QString ZegoStreamContext::_makeStreamId(const QString &userId, int streamType) const
{
    int type = streamType;
    if (streamType & 1) {
        type = 1;
    } else if (streamType & 4) {
        type = 4;
    }
    return QStringLiteral("%1_%2").arg(userId, QString::number(type));
}

// Below 30 students a player takes one of the numbered slots, and the result is null once these
// are used up. From 30 on each call makes a ZegoPlayerAdapterEx, which is not entered in the
// players table here.
PlayerAdapter *ZegoStreamContext::_createPlayerAdapter()
{
    if (StreamContext::maxStudentCount() < 30) {
        return allocatePlayer();
    }
    return new ZegoPlayerAdapterEx(this);
}

// Hands out the lowest free slot, and its index is given to the adapter. The search ends before
// SpeakerTestChannel because _testSpeaker() plays its file on that channel, and a remote stream
// there would collide with it.
ZegoPlayerAdapter *ZegoStreamContext::allocatePlayer()
{
    for (int i = 0; i < SpeakerTestChannel; ++i) {
        if (!players[i]) {
            players[i] = new ZegoPlayerAdapter(this, i);
            return players[i];
        }
    }
    return nullptr;
}

// Frees the slot for the next allocatePlayer() call but does not delete the player. An index
// outside the table is ignored.
void ZegoStreamContext::releasePlayerSlot(int index)
{
    if (index >= 0 && index < PlayerCount) {
        players[index] = nullptr;
    }
}

ZegoPlayerAdapter *ZegoStreamContext::playerAt(int index) const
{
    return index >= 0 && index < PlayerCount ? players[index] : nullptr;
}

// Makes the camera adapter on first use and returns the same one afterwards. The connections are
// made in the creating branch, so repeated calls do not double them. If the adapter is deleted
// elsewhere, the guarded pointer turns null and the next call builds a new one.
CaptureAdapter *ZegoStreamContext::_createCameraCaptureAdapter()
{
    if (!cameraAdapter) {
        cameraAdapter = new ZegoCameraCaptureAdapter(this);
        // The session is bound at creation: an adapter made while there is no session does not get
        // signal_enableSendStream from a session set later.
        if (StreamSession *session = StreamSession::current()) {
            connect(session, &StreamSession::signal_enableSendStream, cameraAdapter,
                    &ZegoCaptureAdapter::enableSendStream);
        }
        connect(signalObject(), &ZegoSignalObject::signal_publishStateUpdated, cameraAdapter,
                &ZegoCaptureAdapter::onPublishStateUpdated);
    }
    return cameraAdapter;
}

// Works as for the camera, with its own adapter. Both adapters receive every publish state,
// whichever stream it concerns, because the signal itself is not filtered.
CaptureAdapter *ZegoStreamContext::_createScreenCaptureAdapter()
{
    if (!screenAdapter) {
        screenAdapter = new ZegoScreenCaptureAdapter(this);
        if (StreamSession *session = StreamSession::current()) {
            connect(session, &StreamSession::signal_enableSendStream, screenAdapter,
                    &ZegoCaptureAdapter::enableSendStream);
        }
        connect(signalObject(), &ZegoSignalObject::signal_publishStateUpdated, screenAdapter,
                &ZegoCaptureAdapter::onPublishStateUpdated);
    }
    return screenAdapter;
}

void ZegoStreamContext::forgetCaptureAdapter(QObject *adapter)
{
    // Both guarded pointers clear themselves once the adapter's QObject part
    // goes; reading them while it is being destroyed would cast an object
    // already reduced to its base class to its former type.
    Q_UNUSED(adapter)
}

// Empty entries are skipped, so "a;;b;" gives just "a" and "b", and an unset value gives an empty
// list instead of one empty name.
QStringList ZegoStreamContext::_getStreamCDNs()
{
    return currentContextConfig(QStringLiteral("streamCDNs")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void ZegoStreamContext::_setFixedCaptureResolution(int width, int height)
{
    qDebug().noquote()
        << QStringLiteral("ZegoStreamContext::_setFixedCaptureResolution: width=%1, height=%2").arg(width).arg(height);
    ZEGO::AV::SetVideoCaptureResolution(width, height, ZEGO::AV::PUBLISH_CHN_MAIN);
}

// The number returned is the frame rate of the adapter that publishes the stream, with the camera
// asked first, or 0 when neither adapter publishes it.
int ZegoStreamContext::_getStreamDelay(const QString &streamId)
{
    if (cameraAdapter && cameraAdapter->publishStreamId() == streamId) {
        return cameraAdapter->frameRate();
    }
    if (screenAdapter && screenAdapter->publishStreamId() == streamId) {
        return screenAdapter->frameRate();
    }
    return 0;
}

void ZegoStreamContext::_setVideoMirrorMode(bool mirrored)
{
    ZEGO::AV::EnablePreviewMirror(mirrored, ZEGO::AV::PUBLISH_CHN_MAIN);
    ZEGO::AV::SetVideoMirrorMode(mirrored ? 0 : 2, ZEGO::AV::PUBLISH_CHN_MAIN);
}

// InitSDK returning true only means that the start was accepted, and initialize() may have
// announced success by then. A later failure arrives here and is passed on as a fatal stream error
// of the session.
void ZegoStreamContext::onSdkInited(int ret)
{
    if (ret == 0) {
        return;
    }
    qCritical() << "ZegoStreamContext::onSdkInited:" << ret;
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_streamFatalError();
    }
}

void ZegoStreamContext::enterRoom(const QString &roomId)
{
    qDebug().noquote() << "ZegoStreamContext::enterRoom:" << roomId;
    loginChannel(roomId);
}

// Starts a login whose result comes later in onLoginChannel(). A call during a pending login or
// after a successful one starts no second login, though the stored quality data is cleared first
// in any case. An empty room id is reported as an error and emits no session signal.
void ZegoStreamContext::loginChannel(const QString &roomId)
{
    qDebug().noquote() << "ZegoStreamContext::loginChannel:" << roomId;
    _clearStreamQos();
    const QString joinRet = QStringLiteral("av_join_ret");
    if (roomId.isEmpty()) {
        reportAVEventRet(joinRet, QStringLiteral("1000"), joinRet, 1, QStringLiteral("classidempty"), QString());
        return;
    }
    if (loggedIn || loggingIn) {
        return;
    }
    // Set before the SDK is asked, so that a second request is held off at once; onLoginChannel()
    // clears it, or the refusal path below.
    loggingIn = true;
    reportAVEvent(QStringLiteral("av_join"), QStringLiteral("1000"), QStringLiteral("av_join"), QStringLiteral("zego"),
                  QString());
    const QByteArray user = StreamContext::localUserId().toUtf8();
    const QByteArray room = roomId.toUtf8();
    if (ZEGO::AV::LoginChannel(user.constData(), user.constData(), room.constData(), 1)) {
        qDebug() << "-- waiting to login channel";
        return;
    }
    qDebug() << "--login channel failed";
    reportAVEventRet(joinRet, QStringLiteral("1000"), joinRet, 1, QStringLiteral("ret-false"), QString());
    loggingIn = false;
    if (StreamSession *session = StreamSession::current()) {
        // An empty room id in this signal stands for a failed entry; onLoginChannel() uses the
        // same form for an error code.
        emit session->signal_enteredStreamRoom(QString());
    }
}

void ZegoStreamContext::onLoginChannel(const QString &channel, int errorCode)
{
    qDebug().noquote() << "ZegoStreamContext:onLoginChannel:" << channel;
    loggingIn = false;
    const QString joinRet = QStringLiteral("av_join_ret");
    StreamSession *session = StreamSession::current();
    if (errorCode != 0) {
        reportAVEventRet(joinRet, QStringLiteral("1000"), joinRet, 1, QStringLiteral("zego:%1").arg(errorCode),
                         QString());
        qDebug() << "zego login failed: error code=" << errorCode;
        if (session) {
            emit session->signal_enteredStreamRoom(QString());
        }
        return;
    }
    qDebug() << "ZegoStreamContext login success";
    loggedIn = true;
    // The channel must be stored before signal_enteredStreamRoom goes out: playStream() compares
    // announcements with channelId and would drop those that a listener sets off.
    channelId = channel;
    // Goes back to the system's default speaker on every login, replacing a speaker chosen before.
    selectDefaultSpeaker();
    if (streamSupportsSystemVolume()) {
        ZEGO::AV::SetPlayVolume(100, -1);
    }
    if (session) {
        emit session->signal_enteredStreamRoom(channelId);
    }
    reportAVEventRet(joinRet, QStringLiteral("1000"), joinRet, 0, QString(), QString());
}

void ZegoStreamContext::leaveRoom(const QString &roomId)
{
    qDebug().noquote() << "ZegoStreamContext::leaveRoom:" << roomId;
    logoutChannel();
}

// Leaves the room and lets the session know in each case. Without a finished login there is
// nothing to log out of in the SDK, so the leaving is reported directly.
void ZegoStreamContext::logoutChannel()
{
    qDebug() << "ZegoStreamContext::logoutChannel";
    if (!loggedIn || loggingIn) {
        onLogoutChannel();
        return;
    }
    // The screen-sound player belongs to the room and has to go while the login still stands; a
    // later announcement creates a new one.
    delete audioPlayer.data();
    audioPlayer = nullptr;
    stopSpeakerVolumeNotify();
    speakerTestUrl.clear();
    _clearStreamQos();
    if (ZEGO::AV::LogoutChannel()) {
        // The context counts as out as soon as the SDK accepts the request, without waiting for
        // its answer. When the answer comes, the same handler runs again and then finds channelId
        // already empty.
        onLogoutChannel();
        qDebug() << "-- waiting to logout channel";
        return;
    }
    loggedIn = false;
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_leftStreamRoom(QString());
    }
}

void ZegoStreamContext::onLogoutChannel()
{
    qDebug() << "ZegoStreamContext::onLogoutChannel";
    loggedIn = false;
    // The id is kept aside for the signal, and the member is cleared before emitting, so that
    // listeners already see a context without a room.
    const QString left = channelId;
    channelId.clear();
    if (StreamSession *session = StreamSession::current()) {
        emit session->signal_leftStreamRoom(left);
    }
}

// Turns a publish state into room announcements, session errors and the publish report. State 0
// announces the stream and records the start; 3, 4 and 8 withdraw it and raise a fatal error. Any
// state but 0 and 1 is recorded as an error, so 5 for example is recorded but neither withdraws
// the stream nor raises the fatal error.
void ZegoStreamContext::onPublishStateUpdated(const QString &streamId, int state, int index)
{
    qDebug().noquote() << QStringLiteral("ZegoStreamContext::onPublishStateUpdated: index=%1,streamId=%2,state=%3")
                              .arg(QString::number(index), streamId, QString::number(state));
    auto publishState = StreamStateRegistry::instance()->publishHolder(QStringLiteral("zego"), streamId);
    auto *session = qobject_cast<ZegoStreamSession *>(StreamSession::current());
    // In class mode 3 no announcement is sent or withdrawn from here, while the report and the
    // fatal error still apply.
    const bool largeClass = currentContextClassMode(0) == 3;
    if (state == 0) {
        if (!largeClass && session) {
            session->publishStream(channelId, streamId);
        }
        publishState->onStartPublish();
    } else if (state == 3 || state == 4 || state == 8) {
        if (!largeClass && session) {
            session->stopPublishStream(channelId, streamId);
        }
        if (StreamSession *current = StreamSession::current()) {
            emit current->signal_streamFatalError();
        }
    }
    if (state != 0 && state != 1) {
        publishState->onPublishError(state);
    }
}

void ZegoStreamContext::onPlayStateUpdated(const QString &, const QString &streamId, int state)
{
    if (state == 3 || state == 4 || state == 5 || state == 8) {
        qDebug().noquote() << QStringLiteral("ZegoStreamContext::onPlayStateUpdated: streamid=%1,state=%2")
                                  .arg(streamId, QString::number(state));
    }
}

// Reacts to an announced stream. Ids starting with "audio_" carry the sound of a screen share and
// go to a player of their own, made on demand. Any other id is played only if a player already has
// it as its url; otherwise the announcement has no effect.
void ZegoStreamContext::playStream(const QString &channel, const QString &streamId)
{
    qDebug().noquote()
        << QStringLiteral("ZegoStreamContext::playStream: channelId=%1, streamId=%2").arg(channel, streamId);
    // An announcement can arrive for a room already left, when channelId is empty or holds another
    // room.
    if (channel != channelId) {
        qDebug() << "--channel not match";
        return;
    }
    if (streamId.startsWith(QLatin1String("audio_"))) {
        if (!audioPlayer) {
            audioPlayer = StreamContext::createPlayerAdapter();
        }
        // Checked again because creating a player can fail, for instance when the numbered slots
        // are used up.
        if (audioPlayer) {
            audioPlayer->setStreamUrl(streamId, 2);
            audioPlayer->playStream();
        }
        return;
    }
    for (ZegoPlayerAdapter *player : players) {
        if (player && player->url() == streamId) {
            player->doPlay();
            return;
        }
    }
}

void ZegoStreamContext::stopPlayStream(const QString &channel, const QString &streamId)
{
    qDebug().noquote()
        << QStringLiteral("ZegoStreamContext::stopPlayStream: channelId=%1,streamId=%2").arg(channel, streamId);
    if (channel != channelId) {
        return;
    }
    if (streamId.startsWith(QLatin1String("audio_"))) {
        // The publisher withdrew its screen audio: the player goes with it
        // (its pending replays die with it); a later announcement makes a new one.
        if (audioPlayer) {
            audioPlayer->stopStream();
            audioPlayer->deleteLater();
            // deleteLater leaves the object alive until the event loop runs, so the pointer is
            // cleared at once; a new announcement in between then makes a new player and does not
            // reuse the dying one.
            audioPlayer = nullptr;
        }
        return;
    }
    for (ZegoPlayerAdapter *player : players) {
        if (player && player->url() == streamId) {
            // An ordinary player is stopped but kept with its url, so the next announcement of the
            // stream can start it again through playStream().
            player->stopStream();
            return;
        }
    }
}

// Stops the sound only if the player holds exactly this stream, and keeps the player for reuse,
// unlike stopPlayStream().
void ZegoStreamContext::stopAudioPlayerFor(const QString &streamId)
{
    if (audioPlayer && audioPlayer->url() == streamId) {
        audioPlayer->stopStream();
    }
}

bool ZegoStreamContext::screenSharing() const
{
    return screenAdapter && !screenAdapter->isStopped();
}

// A member who enters during a share has missed the announcement of its sound, so it is repeated
// to that member alone. For a share published as "7_4" the message names "audio_7_4". The large
// class has no separate sound stream and needs no message.
void ZegoStreamContext::userJoined(const QString &userId)
{
    if (!screenSharing() || forLargeClass) {
        return;
    }
    qDebug().noquote() << "ZegoStreamContext::userJoined: " + userId;
    const QString message =
        ZegoStreamSession::publishMessage(channelId, QStringLiteral("audio_%1").arg(screenAdapter->publishStreamId()));
    qDebug().noquote() << "--send message:" << message;
    sendIm(message, userId);
}

void ZegoStreamContext::stopScreenAudioStream(const QString &streamId)
{
    qDebug().noquote() << "ZegoStreamContext::stopScreenAudioStream:" << streamId;
    const QString message = ZegoStreamSession::stopPublishMessage(channelId, streamId);
    qDebug().noquote() << "--send message:" << message;
    // Every member that plays the screen audio must hear that it ended, or it
    // keeps replaying the dead stream; the whole room is the target, as for
    // the announcement.
    sendIm(message, QString());
}

// Passes on changes of the publish quality, not every report. A single last value is kept for all
// publications, so a report equal to it is dropped even if it concerns another stream.
void ZegoStreamContext::onPublishQualityUpdated(const QString &, StreamQuality quality, int index)
{
    if (quality == m_publishQuality) {
        return;
    }
    // While a share runs, reports count only for index 1; otherwise those of the main publication
    // would alternate with those of the share.
    if (screenSharing() && index != 1) {
        return;
    }
    m_publishQuality = quality;
    emit StreamContextSignal::instance()->signal_streamQualityChanged(quality);
}

void ZegoStreamContext::onPublishQosUpdated(const QString &streamUrl, const QString &qosJson, int index)
{
    if (screenSharing() && index != 1) {
        return;
    }
    keepOwnUpQos(streamUrl, qosJson);
    emit StreamContextSignal::instance()->signal_streamQosUpdated(streamUrl, qosJson);
    if (StreamSession *session = StreamSession::current()) {
        // The JSON is paired with the quality last kept by onPublishQualityUpdated(), since this
        // event brings no quality of its own.
        session->updateStreamQuality(streamUrl, m_publishQuality, qosJson);
    }
}

void ZegoStreamContext::onPlayQosUpdated(const QString &streamUrl, const QString &qosJson)
{
    m_downQosByStream.insert(streamUrl, qosJson);
    emit StreamContextSignal::instance()->signal_streamQosUpdated(streamUrl, qosJson);
}

// Creates the reporter on first need. The reference stays valid as long as the context lives.
StreamEventReporter &ZegoStreamContext::reporter()
{
    if (!eventReporter) {
        eventReporter = QSharedPointer<StreamEventReporter>::create();
    }
    return *eventReporter;
}

void ZegoStreamContext::onDisconnect()
{
    reporter().onDisconnect();
}

void ZegoStreamContext::onReconnect()
{
    reporter().onReconnect();
}

// Starts or changes a mix, or stops it when there are no regions. The return value tells only
// whether the SDK took the request; the outcome arrives in onMixStreamResult().
bool ZegoStreamContext::_mixStream(const MixStreamConfig &config)
{
    qDebug() << "ZegoStreamContext::_mixStream:";
    const ReportParams params{{QStringLiteral("stream_id"), QUrl(config.mixStreamUrl).path()}};
    ZEGO::MIXSTREAM::MixStreamConfig sdk;
    // Zeroing gives every field not set below a defined value. The stop request depends on it, as
    // it sends just the stream id with a null input list and a count of 0.
    std::memset(&sdk, 0, sizeof(sdk));
    copyId(sdk.szStreamID, config.mixStreamUrl);
    if (config.regions.isEmpty()) {
        reportMediaEvent(QStringLiteral("1031"), QStringLiteral("stop_mix_stream"), params, QStringLiteral("zego"),
                         QStringLiteral("stop_mix_stream_zego"));
        return ZEGO::MIXSTREAM::MixStream(sdk, config.sequence);
    }
    reportMediaEvent(QStringLiteral("1030"), QStringLiteral("start_mix_stream"), params, QStringLiteral("zego"),
                     QStringLiteral("start_mix_stream_zego"));
    // The SDK structure holds a bare pointer into this vector, so the vector must outlive the
    // MixStream call and must not be resized once data() has been taken.
    std::vector<ZEGO::MIXSTREAM::MixStreamInput> inputs(size_t(config.regions.size()));
    for (int i = 0; i < config.regions.size(); ++i) {
        const MixStreamRegion &region = config.regions.at(i);
        ZEGO::MIXSTREAM::MixStreamInput &input = inputs[size_t(i)];
        std::memset(&input, 0, sizeof(input));
        copyId(input.szStreamID, region.streamId);
        input.layout.top = region.top;
        input.layout.left = region.left;
        input.layout.bottom = region.bottom;
        input.layout.right = region.right;
        input.soundLevelID = 0;
        input.contentControl = region.contentControl;
    }
    sdk.outputIsUrl = config.outputIsUrl;
    sdk.nOutputFps = config.frameRate;
    sdk.nOutputBitrate = config.bitrate;
    sdk.nOutputAudioBitrate = 0;
    sdk.nOutputWidth = config.width;
    sdk.nOutputHeight = config.height;
    sdk.nOutputAudioConfig = 1;
    sdk.pInputStreamList = inputs.data();
    sdk.nInputStreamCount = int(inputs.size());
    sdk.nOutputBackgroundColor = config.backgroundColor;
    // Held in a named variable because the structure keeps a bare pointer to its bytes; a
    // temporary would be gone before MixStream runs. Without a background a null pointer is
    // passed, not an empty string.
    const QByteArray background = config.background.toUtf8();
    sdk.pOutputBackgroundImage = config.background.isEmpty() ? nullptr : background.constData();
    return ZEGO::MIXSTREAM::MixStream(sdk, config.sequence);
}

// Translates the SDK code once and uses that number for the signal, the report status and the
// event name: code 150 becomes result 1 and ends in "mix_stream_result_zego_1". The failed stream
// ids are joined with "_" and percent-encoded to fit into one report parameter.
void ZegoStreamContext::onMixStreamResult(int errorCode, const QStringList &errorStreams)
{
    qDebug().noquote() << QStringLiteral("ZegoStreamContext::onMixStreamResult: code=%1,streams=%2")
                              .arg(errorCode)
                              .arg(errorStreams.join(QLatin1Char(',')));
    const int result = mixResult(errorCode);
    emit StreamContextSignal::instance()->signal_mixStreamResult(result, errorStreams);
    const ReportParams params{
        {QStringLiteral("stream_id"), utility::percentEncode(errorStreams.join(QLatin1Char('_')))}};
    reportMediaEventStatus(QStringLiteral("1032"), QStringLiteral("mix_stream_ret"), params, result,
                           QStringLiteral("zego"), QStringLiteral("mix_stream_result_zego_%1").arg(result));
}

// ---- devices, volumes and device tests ----

StreamDeviceMap ZegoStreamContext::_getCameraDevices()
{
    qDebug() << "ZegoStreamContext::_getCameraDevices";
    int count = 0;
    // The SDK fills count through the reference and hands over the list, which deviceMap() frees;
    // the same holds for the microphone and speaker lists below.
    ZEGO::AV::DeviceInfo *list = ZEGO::AV::GetVideoDeviceList(count);
    const StreamDeviceMap map = deviceMap(list, count);
    qDebug().noquote() << QStringLiteral("--cameras:count=%1, list:%2").arg(count).arg(mapText(map));
    return map;
}

StreamDeviceMap ZegoStreamContext::_getMicDevices()
{
    qDebug() << "ZegoStreamContext::_getMicDevices";
    int count = 0;
    ZEGO::AV::DeviceInfo *list = ZEGO::AV::GetAudioDeviceList(ZEGO::AV::AudioDevice_Input, count);
    const StreamDeviceMap map = deviceMap(list, count);
    qDebug().noquote() << QStringLiteral("--mics: count=%1, list:%2").arg(count).arg(mapText(map));
    return map;
}

StreamDeviceMap ZegoStreamContext::_getAudioPlayerDevices()
{
    qDebug() << "ZegoStreamContext::_getAudioPlayerDevices";
    int count = 0;
    ZEGO::AV::DeviceInfo *list = ZEGO::AV::GetAudioDeviceList(ZEGO::AV::AudioDevice_Output, count);
    const StreamDeviceMap map = deviceMap(list, count);
    qDebug().noquote() << QStringLiteral("--speakers: count=%1, list:%2").arg(count).arg(mapText(map));
    return map;
}

void ZegoStreamContext::_setPlaybackVolume(int volume)
{
    ZEGO::AV::SetPlayVolume(volume, -1);
}

// Enumerates nothing itself: it tells listeners that the devices may have changed, and they fetch
// the lists through the getters.
void ZegoStreamContext::_refreshDevices()
{
    if (StreamContext::isInitialized()) {
        emit StreamContextSignal::instance()->signal_deviceRefreshed(true);
    }
}

// Keeps at most one 300 ms timer, with -1 meaning none, so switching on twice does not start a
// second one that could no longer be stopped.
int ZegoStreamContext::_enableVolumeIndication(bool on)
{
    if (on) {
        if (volumeTimerId == -1) {
            volumeTimerId = startTimer(300);
        }
    } else if (volumeTimerId != -1) {
        killTimer(volumeTimerId);
        volumeTimerId = -1;
    }
    return 0;
}

int ZegoStreamContext::_getSystemVolume()
{
    // The temporary ZegoDeviceText lives until the end of the whole expression, so the pointer
    // from get() is valid during the call. Storing that pointer for a later statement would leave
    // it dangling.
    return ZEGO::AV::GetSpeakerDeviceVolume(ZegoDeviceText(currentSpeakerId).get());
}

void ZegoStreamContext::_setSystemVolume(int volume)
{
    ZEGO::AV::SetSpeakerDeviceVolume(ZegoDeviceText(currentSpeakerId).get(), volume);
}

int ZegoStreamContext::_getCaptureSoundLevel()
{
    return int(ZEGO::AV::GetCaptureSoundLevel());
}

// The length goes in as the size of the buffer and comes back set by the SDK; 0 is taken as no
// default device and gives an empty string. The zeroed buffer and the bounded length keep the
// conversion inside the array.
QString ZegoStreamContext::defaultAudioDeviceId(int type) const
{
    char buffer[ZEGO::AV::DEVICE_TEXT_SIZE] = {};
    unsigned int length = sizeof(buffer);
    ZEGO::AV::GetDefaultAudioDeviceId(ZEGO::AV::AudioDeviceType(type), buffer, &length);
    if (length == 0) {
        return QString();
    }
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof(buffer))));
}

// Fetches the default device on the first call and remembers it. A later change of the system
// default therefore does not show here, whereas _getDefaultSpeaker() asks the SDK each time.
QString ZegoStreamContext::_getCurrentSpeaker()
{
    if (currentSpeakerId.isEmpty()) {
        currentSpeakerId = defaultAudioDeviceId(ZEGO::AV::AudioDevice_Output);
    }
    return currentSpeakerId;
}

// Returns a bool as an int, 1 for success. An empty id or the speaker already in use counts as
// success without a call to the SDK.
int ZegoStreamContext::_setCurrentSpeaker(const QString &deviceId)
{
    qDebug().noquote() << "ZegoStreamContext::_setCurrentSpeaker: " + deviceId;
    if (deviceId.isEmpty() || deviceId == currentSpeakerId) {
        return true;
    }
    currentSpeakerId = deviceId;
    const bool applied = applyCurrentSpeaker();
    if (!applied) {
        qDebug() << "-- failed to set speaker";
    }
    return applied;
}

// Switches the output to currentSpeakerId and moves the volume notifications along with it. Both
// mute states are then announced, since those of the new device can differ from what listeners
// last heard. The result tells only whether the switch itself worked.
bool ZegoStreamContext::applyCurrentSpeaker()
{
    const ZegoDeviceText id(currentSpeakerId);
    const bool result = ZEGO::AV::SetAudioDevice(ZEGO::AV::AudioDevice_Output, id.get());
    ZEGO::AV::SetAudioVolumeNotify(ZEGO::AV::AudioDevice_Output, id.get());
    emit StreamContextSignal::instance()->signal_speakerMuteChanged(ZEGO::AV::GetSpeakerDeviceMute(id.get()));
    emit StreamContextSignal::instance()->signal_applicationMuteChanged(ZEGO::AV::GetSpeakerSimpleMute(id.get()));
    return result;
}

// Does the same switch as applyCurrentSpeaker() for the default device, but announces no mute
// states and does not report whether it worked.
void ZegoStreamContext::selectDefaultSpeaker()
{
    currentSpeakerId = defaultAudioDeviceId(ZEGO::AV::AudioDevice_Output);
    const ZegoDeviceText id(currentSpeakerId);
    ZEGO::AV::SetAudioDevice(ZEGO::AV::AudioDevice_Output, id.get());
    ZEGO::AV::SetAudioVolumeNotify(ZEGO::AV::AudioDevice_Output, id.get());
}

void ZegoStreamContext::stopSpeakerVolumeNotify()
{
    ZEGO::AV::StopAudioVolumeNotify(ZEGO::AV::AudioDevice_Output, ZegoDeviceText(currentSpeakerId).get());
}

QString ZegoStreamContext::_getDefaultSpeaker()
{
    return defaultAudioDeviceId(ZEGO::AV::AudioDevice_Output);
}

// A non-empty speakerTestUrl marks a running test. Clearing it makes a second call harmless, and
// the SDK is given the same text that started the playback.
void ZegoStreamContext::stopSpeakerTest()
{
    if (speakerTestUrl.isEmpty()) {
        return;
    }
    ZEGO::AV::StopPlayStream(speakerTestUrl.toUtf8().constData());
    speakerTestUrl.clear();
}

void ZegoStreamContext::_testInputDevices(const QString &, const QString &cameraId, QWidget *preview)
{
    if (!loggedIn || !cameraAdapter) {
        return;
    }
    cameraAdapter->setTestPreviewFrame(preview);
    // The camera is restarted only after onDeviceError() has reported a camera error, and once per
    // error: the flag is cleared first. Without an error the running camera just gets the new
    // preview widget.
    if (!cameraId.isEmpty() && m_deviceRetestPending) {
        m_deviceRetestPending = false;
        cameraAdapter->restartCamera();
    }
}

void ZegoStreamContext::_testSpeaker(const QString &speakerId, const QString &audioFile)
{
    if (!loggedIn) {
        return;
    }
    qDebug().noquote()
        << QStringLiteral("ZegoStreamContext::_testSpeaker: speakerId=%1, audioFile=%2").arg(speakerId, audioFile);
    // An empty file name is the request to end the test; the speaker stays as it is.
    if (audioFile.isEmpty()) {
        stopSpeakerTest();
        return;
    }
    currentSpeakerId = speakerId.isEmpty() ? defaultAudioDeviceId(ZEGO::AV::AudioDevice_Output) : speakerId;
    applyCurrentSpeaker();
    // A test already running uses the same channel and has to end before the new file is played;
    // speakerTestUrl must still hold the old url for that.
    stopSpeakerTest();
    speakerTestUrl = QStringLiteral("file://%1").arg(audioFile);
    ZEGO::AV::PlayStream(speakerTestUrl.toUtf8().constData(), SpeakerTestChannel, nullptr);
}

void ZegoStreamContext::_stopDeviceTest()
{
    qDebug() << "ZegoStreamContext::_stopDeviceTest:" << loggedIn;
    if (cameraAdapter) {
        cameraAdapter->setTestPreviewFrame(nullptr);
    }
    _startEchoTest(false);
    stopSpeakerTest();
}

// Without a login the SDK is not called and the result is false, also for switching off, which
// lets _stopDeviceTest() call this in any state.
bool ZegoStreamContext::_startEchoTest(bool on)
{
    return loggedIn && ZEGO::AV::EnableLoopback(on);
}

bool ZegoStreamContext::_isSpeakerMuted()
{
    return ZEGO::AV::GetSpeakerDeviceMute(ZegoDeviceText(currentSpeakerId).get());
}

void ZegoStreamContext::_setSpeakerMuted(bool muted)
{
    ZEGO::AV::SetSpeakerDeviceMute(ZegoDeviceText(currentSpeakerId).get(), muted);
}

bool ZegoStreamContext::_isAppAudioMuted()
{
    return ZEGO::AV::GetSpeakerSimpleMute(ZegoDeviceText(currentSpeakerId).get());
}

void ZegoStreamContext::_setAppAudioMuted(bool muted)
{
    ZEGO::AV::SetSpeakerSimpleMute(ZegoDeviceText(currentSpeakerId).get(), muted);
}

// Asks about the microphone the camera adapter uses, and about the one of the screen adapter only
// if the camera adapter is missing or has none. _setMicrophoneMuted() chooses in the same order,
// so both act on the same device.
bool ZegoStreamContext::_isMicrophoneMuted()
{
    QString id;
    if (cameraAdapter && !cameraAdapter->audioDevice().isEmpty()) {
        id = cameraAdapter->audioDevice();
    } else if (screenAdapter && !screenAdapter->audioDevice().isEmpty()) {
        id = screenAdapter->audioDevice();
    }
    return ZEGO::AV::GetMicDeviceMute(ZegoDeviceText(id).get());
}

void ZegoStreamContext::_setMicrophoneMuted(bool muted)
{
    QString id;
    if (cameraAdapter && !cameraAdapter->audioDevice().isEmpty()) {
        id = cameraAdapter->audioDevice();
    } else if (screenAdapter && !screenAdapter->audioDevice().isEmpty()) {
        id = screenAdapter->audioDevice();
    }
    ZEGO::AV::SetMicDeviceMute(ZegoDeviceText(id).get(), muted);
}

// Announces the mute state of the microphone in use, here preferring the one of the screen
// adapter. Without a device id the SDK is not asked and "not muted" is announced; with no adapter
// at all nothing is emitted.
void ZegoStreamContext::refreshMicrophoneMute()
{
    if (!cameraAdapter && !screenAdapter) {
        return;
    }
    QString id = cameraAdapter ? cameraAdapter->audioDevice() : QString();
    if (screenAdapter && !screenAdapter->audioDevice().isEmpty()) {
        id = screenAdapter->audioDevice();
    }
    const bool muted = !id.isEmpty() && ZEGO::AV::GetMicDeviceMute(id.toUtf8().constData());
    emit StreamContextSignal::instance()->signal_microphoneMuteChanged(muted);
}

// Samples the sound levels on each tick of the volume timer. Playing streams are sent together in
// one map keyed by player; the own level goes to the camera adapter if it is running, otherwise to
// the screen adapter during a share.
void ZegoStreamContext::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != volumeTimerId) {
        StreamContext::timerEvent(event);
        return;
    }
    StreamVolumeLevels levels;
    for (ZegoPlayerAdapter *player : players) {
        if (!player || !player->isPlaying()) {
            continue;
        }
        float level = ZEGO::AV::GetRemoteSoundLevel(player->channel());
        // Outside the large class a shared screen has its sound in a separate stream, so the level
        // is read from the channel of the audio player and shown for the player of the picture. If
        // that player is of neither known type, audioChannel stays -1 and the level of the
        // picture's own channel is kept.
        if ((player->streamMask() & 4) && audioPlayer) {
            int audioChannel = -1;
            if (auto *plain = qobject_cast<ZegoPlayerAdapter *>(audioPlayer.data())) {
                audioChannel = plain->channel();
            } else if (auto *extended = qobject_cast<ZegoPlayerAdapterEx *>(audioPlayer.data())) {
                audioChannel = extended->channel();
            }
            if (audioChannel >= 0) {
                level = ZEGO::AV::GetRemoteSoundLevel(audioChannel);
            }
        }
        levels.insert(player, volumeLevel(level));
    }
    if (!levels.isEmpty()) {
        emit StreamContextSignal::instance()->signal_streamVolumedChanged(levels);
    }
    const int captureLevel = volumeLevel(ZEGO::AV::GetCaptureSoundLevel());
    if (cameraAdapter && !cameraAdapter->isStopped()) {
        emit cameraAdapter->signal_volumeIndicationChanged(captureLevel);
    } else if (screenSharing()) {
        emit screenAdapter->signal_volumeIndicationChanged(captureLevel);
    }
}

// Renumbers the SDK's device type and state for listeners. Types 0, 1 and 2 become 2, 3 and 1,
// states 0 and 1 become 1 and 2, and anything else becomes 0; type 1 with state 0 is thus sent as
// 3 and 1. Changes before login are ignored.
void ZegoStreamContext::onDeviceChanged(int deviceType, const QString &deviceId, int deviceState)
{
    if (!loggedIn) {
        return;
    }
    int type = 0;
    switch (deviceType) {
    case 0:
        type = 2;
        break;
    case 1:
        type = 3;
        break;
    case 2:
        type = 1;
        break;
    default:
        break;
    }
    const int state = deviceState == 0 ? 1 : (deviceState == 1 ? 2 : 0);
    emit StreamContextSignal::instance()->signal_deviceChanged(type, deviceId, state);
}

// Passes on volume events of the devices in use. For microphones just the mute state is sent on,
// if either adapter uses the device. For speakers an end-point event carries the device's mute and
// volume, while a simple event carries the mute state of this application.
void ZegoStreamContext::onDeviceVolumeChanged(int deviceType, const QString &deviceId, int volumeType, uint volume,
                                              bool muted)
{
    if (!loggedIn) {
        return;
    }
    StreamContextSignal *hub = StreamContextSignal::instance();
    if (deviceType == ZEGO::AV::AudioDevice_Input) {
        qDebug().noquote() << QStringLiteral("ZegoStreamContext::onDeviceVolumeChanged: micId=%1, muted=%2,volume=%3")
                                  .arg(deviceId, QString::number(int(muted)), QString::number(volume));
        if ((cameraAdapter && cameraAdapter->audioDevice() == deviceId) ||
            (screenAdapter && screenAdapter->audioDevice() == deviceId)) {
            emit hub->signal_microphoneMuteChanged(muted);
        }
        return;
    }
    if (deviceType != ZEGO::AV::AudioDevice_Output) {
        return;
    }
    if (volumeType == ZEGO::AV::Volume_EndPoint) {
        qDebug().noquote() << QStringLiteral(
                                  "ZegoStreamContext::onDeviceVolumeChanged: speakerId=%1, device muted=%2,volume=%3")
                                  .arg(deviceId, QString::number(int(muted)), QString::number(volume));
        // The other speakers of the machine can report too; forwarding their values would show the
        // wrong mute state and volume.
        if (deviceId == currentSpeakerId) {
            emit hub->signal_speakerMuteChanged(muted);
            emit hub->signal_speakerVolumeChanged(int(volume));
        }
    } else if (volumeType == ZEGO::AV::Volume_Simple) {
        qDebug().noquote() << QStringLiteral(
                                  "ZegoStreamContext::onDeviceVolumeChanged: speakerId=%1, app muted=%2,volume=%3")
                                  .arg(deviceId, QString::number(int(muted)), QString::number(volume));
        if (deviceId == currentSpeakerId) {
            emit hub->signal_applicationMuteChanged(muted);
        }
    }
}

// Sorts an SDK device error by its device name into a kind for the signal and a code for the
// report. Error 5 of "camera" gives kind 2, code "1000" and the text "zego-camera-error:camera,5";
// a name not listed keeps the defaults 10000 and "1006".
void ZegoStreamContext::onDeviceError(const QString &deviceName, int errorCode)
{
    int kind = 10000;
    QString code = QStringLiteral("1006");
    QString text = QStringLiteral("zego-error:%1,%2");
    if (deviceName == QLatin1String("camera")) {
        kind = 2;
        code = QStringLiteral("1000");
        text = QStringLiteral("zego-camera-error:%1,%2");
        // Lets the next _testInputDevices() call with a camera id restart the camera, which is the
        // only place that uses up this flag.
        m_deviceRetestPending = true;
    } else if (deviceName == QLatin1String("d3d")) {
        kind = 1;
        code = QStringLiteral("1004");
        text = QStringLiteral("zego-render-error:%1,%2");
    } else if (deviceName == QLatin1String("microphone")) {
        kind = 3;
        code = QStringLiteral("1001");
        text = QStringLiteral("zego-mic-error:%1,%2");
    } else if (deviceName == QLatin1String("speaker")) {
        kind = 4;
        code = QStringLiteral("1002");
        text = QStringLiteral("zego-speaker-error:%1,%2");
    }
    // One pass: a device name holding "%2" stays as it is.
    const QString error = QString::number(errorCode);
    qDebug().noquote() << QStringLiteral("zego-onDeviceError,%1,%2").arg(deviceName, error);
    reporter().onDeviceError(code, text.arg(deviceName, error));
    emit StreamContextSignal::instance()->signal_deviceError(
        kind, QStringLiteral("device:%1, raw error code:%2").arg(deviceName, error));
}
