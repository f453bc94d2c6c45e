/*
 * Owns the players and captures of the rtc service and turns their library figures into hub
 * signals, JSON texts and quality reports. initialize() makes the context current, brings up the
 * library, sets the identity and connects a session whose room signals drive the context. Players
 * sit in a fixed array and captures in three members, which the adapters' destruction and
 * deleteAdapters() clear. The periodic volume and quality passes walk these same members and skip
 * the empty ones.
 */
#include "stream/rtc/rtcstreamcontext.h"

#include "model/clientcontext.h"
#include "foundation/fileutils.h"
#include "foundation/jsonreader.h"
#include "report/avqualityreporter.h"
#include "stream/rtc/rtccameracaptureadapter.h"
#include "stream/rtc/rtcplayeradapter.h"
#include "stream/rtc/rtcscreencaptureadapter.h"
#include "stream/rtc/rtcstreamsession.h"
#include "stream/sdkbase/vedramediasdkholder.h"
#include "stream/streamcontextmanager.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>
#include <QDir>
#include <QWidget>

#include <algorithm>

namespace {

// The library's own log folder for this service. When the library is
// started by this service, the holder points it at its common folder
// right after.
void setLogFile()
{
    const QString folder = streamLogFolder(QStringLiteral("vedrartclog"));
    if (!folder.isEmpty()) {
        VedraMediaSdk::SetMediaSdkLogPath(folder.toUtf8().constData());
    } else {
        qWarning() << "RtcStreamContext::setLogFile: failed to create log directory";
    }
}

} // namespace

RtcStreamContext::RtcStreamContext(QObject *parent)
    : VedraStreamContext(parent)
{
    // The quality pass writes its loss figures under these same two keys.
    m_supportedActions << QStringLiteral("upLostRate") << QStringLiteral("downLostRate");
}

RtcStreamContext::~RtcStreamContext()
{
    // The adapters report back to this object as they are destroyed, so they have to go while its
    // array and pointers still exist.
    deleteAdapters();
}

void RtcStreamContext::initialize(const QString &config)
{
    // An initialised service is kept and config is not read at all. Just the mirror mode is
    // refreshed: on when the client's parameter is 1, off for other values or without a client.
    if (StreamContext::isInitialized()) {
        if (StreamContext *context = StreamContext::current()) {
            const ClientContext *client = ClientContext::instance();
            const bool mirrored = client && client->configParam(QStringLiteral("videomirrormode")).toInt() == 1;
            context->_setVideoMirrorMode(mirrored);
        }
        return;
    }
    qDebug().noquote() << "RtcStreamContext::initialize:" + config;
    // A failed start leaves its context current without the initialised flag, so a retry comes
    // through here again before it makes a new context.
    StreamContext::destroyAll();
    auto *context = new RtcStreamContext;
    StreamContext::setCurrent(context);
    setLogFile();
    // A failure leaves before a session is made and before the initialised flag is set, so the
    // configuration is not even parsed.
    if (!VedraMediaSdkHolder::acquire()) {
        qWarning() << "--initialize failed";
        emit StreamContextSignal::instance()->signal_initializeFailed();
        return;
    }
    JsonReader reader(config);
    context->appId = reader.getString(QStringLiteral("appId"));
    context->userId = reader.getString(QStringLiteral("userId"));
    const QString userName = reader.getString(QStringLiteral("userName"));
    VedraMediaSdk::SetAppId(context->appId.toUtf8().constData());
    VedraMediaSdk::SetUserId(context->userId.toUtf8().constData());
    VedraMediaSdk::SetUserName(userName.toUtf8().constData());

    auto *session = new RtcStreamSession;
    StreamSession::setCurrent(session);
    // The room signals are connected before success is announced, so a listener that joins a room
    // in response already reaches onEnterRoom().
    connect(session, &StreamSession::signal_joinRoom, context, &VedraStreamContext::onEnterRoom);
    connect(session, &StreamSession::signal_leaveRoom, context, &VedraStreamContext::onLeftRoom);

    // The flag is set before the signal goes out, so listeners called directly already see an
    // initialised service.
    StreamContext::setInitialized(true);
    emit StreamContextSignal::instance()->signal_initializeSuccessed();
}

int RtcStreamContext::qualityFromLoss(qint64 lost)
{
    // The first matching limit decides, so a count of 3 still gives 2 and 4 gives 3. A negative
    // count is graded like no loss.
    if (lost <= 0) {
        return 1;
    }
    if (lost <= 3) {
        return 2;
    }
    if (lost <= 9) {
        return 3;
    }
    return 4;
}

void RtcStreamContext::_uninitialize()
{
    if (!StreamContext::isInitialized()) {
        return;
    }
    qDebug() << "RtcStreamContext::_uninitialize";
    // The adapters are deleted first, ahead of the base class's own shutdown.
    deleteAdapters();
    VedraStreamContext::_uninitialize();
}

void RtcStreamContext::deleteAdapters()
{
    // The loop variable refers to the array element itself. Each slot is emptied before its player
    // is deleted, so playerDestroyed() finds no match and nothing reaches a half-destroyed player
    // through the array.
    for (RtcPlayerAdapter *&slot : players) {
        RtcPlayerAdapter *player = slot;
        slot = nullptr;
        delete player;
    }
    // Plain pointers are taken first because clearing the members would lose the addresses. All
    // three members read null before the first destructor runs, and deleting a null pointer does
    // nothing, so absent captures need no check.
    RtcCameraCaptureAdapter *camera = cameraCapture.data();
    RtcScreenCaptureAdapter *screen = screenCapture.data();
    RtcCameraCaptureAdapter *test = testCapture;
    cameraCapture = nullptr;
    screenCapture = nullptr;
    testCapture = nullptr;
    delete camera;
    delete screen;
    delete test;
    stopTestSpeaker();
}

bool RtcStreamContext::updateConfig(const QString &config)
{
    JsonReader reader(config);
    // With a different app id, neither the stored user id nor the library is touched, as the
    // caller has to re-create the service anyway.
    if (reader.getString(QStringLiteral("appId")) != appId) {
        return true;
    }
    const QString newUserId = reader.getString(QStringLiteral("userId"));
    if (newUserId != userId) {
        userId = newUserId;
        VedraMediaSdk::SetUserId(userId.toUtf8().constData());
    }
    return false;
}

QString RtcStreamContext::_makeStreamId(const QString &user, int streamType) const
{
    int type = streamType;
    // Flag 1 is tested first and wins when both are set: 5 becomes 1, 6 becomes 4, and 2 holds
    // neither flag and stays 2. User "u" with type 5 therefore gives "u_1".
    if (type & 1) {
        type = 1;
    } else if (type & 4) {
        type = 4;
    }
    // The two-argument arg() fills both markers in one pass, so a user id that itself contains
    // "%2" is left as it is.
    return QStringLiteral("%1_%2").arg(user, QString::number(type));
}

QString RtcStreamContext::_makePlayStreamUrl(const QString &user, int streamType)
{
    Q_UNUSED(user)
    Q_UNUSED(streamType)
    return QString();
}

PlayerAdapter *RtcStreamContext::_createPlayerAdapter()
{
    // The first empty slot is taken and its index handed to the player, which lets
    // playerDestroyed() go straight to the slot without a search.
    const auto freeSlot = std::find(players.begin(), players.end(), nullptr);
    if (freeSlot == players.end()) {
        qWarning() << "RtcStreamContext::_createPlayerAdapter: all players in use";
        return nullptr;
    }
    auto *player = new RtcPlayerAdapter(this, int(freeSlot - players.begin()));
    *freeSlot = player;
    // A new player keeps the library's volume until the next change.
    connect(this, &VedraStreamContext::signal_volumeChanged, player, &RtcPlayerAdapter::setVolume);
    return player;
}

CaptureAdapter *RtcStreamContext::_createCameraCaptureAdapter()
{
    // Repeated calls return the same adapter for as long as it lives. Once it is deleted, the
    // guarded pointer reads null and a new one is made.
    if (!cameraCapture) {
        cameraCapture = new RtcCameraCaptureAdapter(this);
    }
    return cameraCapture;
}

CaptureAdapter *RtcStreamContext::_createScreenCaptureAdapter()
{
    if (!screenCapture) {
        screenCapture = new RtcScreenCaptureAdapter(this);
    }
    return screenCapture;
}

void RtcStreamContext::playerDestroyed(RtcPlayerAdapter *player, int index)
{
    // The pointer is compared as well as the index, so a slot that was already cleared or given to
    // another player stays untouched.
    if (index >= 0 && index < MaxPlayers && players[size_t(index)] == player) {
        players[size_t(index)] = nullptr;
    }
}

void RtcStreamContext::captureDestroyed(RtcCaptureAdapter *adapter)
{
    // The guarded camera and screen adapters clear themselves once the
    // object's QObject part goes; reading them here would cast an object
    // already reduced to its base class to its former type.
    if (adapter == static_cast<RtcCaptureAdapter *>(testCapture)) {
        testCapture = nullptr;
    }
}

VedraStreamContext::ServiceCaptures RtcStreamContext::serviceCaptures() const
{
    return {cameraCapture, screenCapture, testCapture};
}

ICameraCapture *RtcStreamContext::classCamera() const
{
    return cameraCapture;
}

VedraStreamContext::CameraCapture RtcStreamContext::deviceTestCamera(bool make)
{
    // With make false an existing test capture is returned but none is created, so the result can
    // hold null pointers. The same object fills both fields.
    if (!testCapture && make) {
        testCapture = new RtcCameraCaptureAdapter(this);
    }
    return {testCapture, testCapture};
}

bool RtcStreamContext::_startEchoTest(bool on)
{
    // Every capture of this service is one of ours.
    auto *capture = static_cast<RtcCaptureAdapter *>(microphoneCapture());
    // Without a microphone capture there is nothing to monitor, and the test reports false.
    return capture && capture->enableLocalMonitor(on);
}

void RtcStreamContext::_stopDeviceTest()
{
    // The class captures lose only their local monitor and, for the camera, the test preview; they
    // are not stopped. The test's own capture is stopped as well. The monitor is switched off just
    // where an audio device is set.
    for (RtcCaptureAdapter *capture :
         {static_cast<RtcCaptureAdapter *>(cameraCapture), static_cast<RtcCaptureAdapter *>(screenCapture)}) {
        if (capture && !capture->audioDevice().isEmpty()) {
            capture->enableLocalMonitor(false);
        }
    }
    if (cameraCapture) {
        cameraCapture->setTestPreviewFrame(nullptr);
    }
    if (testCapture) {
        if (!testCapture->audioDevice().isEmpty()) {
            testCapture->enableLocalMonitor(false);
        }
        testCapture->stop();
    }
    stopTestSpeaker();
}

int RtcStreamContext::_getStreamDelay(const QString &stream)
{
    // The casts give both guarded pointers one common type, which the braced list needs. A null
    // pointer stays null and is skipped in the loop.
    for (RtcCaptureAdapter *capture :
         {static_cast<RtcCaptureAdapter *>(cameraCapture), static_cast<RtcCaptureAdapter *>(screenCapture)}) {
        if (capture && capture->publishStreamUrl() == stream) {
            return capture->frameRate();
        }
    }
    return 0;
}

void RtcStreamContext::_updateVolumeLevels()
{
    StreamVolumeLevels levels;
    for (RtcPlayerAdapter *player : players) {
        if (player && player->isPlaying()) {
            levels.insert(player, volumeLevel(player->audioLevel()));
        }
    }
    // When no player is playing, the map is empty and no signal is sent.
    if (!levels.isEmpty()) {
        emit StreamContextSignal::instance()->signal_streamVolumedChanged(levels);
    }
    for (RtcCaptureAdapter *capture :
         {static_cast<RtcCaptureAdapter *>(cameraCapture), static_cast<RtcCaptureAdapter *>(screenCapture)}) {
        // One microphone level is reported per pass: the first running capture with an audio
        // device wins, and the camera comes before the screen.
        if (capture && !capture->audioDevice().isEmpty() && !capture->isStopped()) {
            emit capture->signal_volumeIndicationChanged(volumeLevel(capture->audioLevel()));
            break;
        }
    }
}

void RtcStreamContext::_updateStreamQuality()
{
    StreamContextSignal *hub = StreamContextSignal::instance();
    for (RtcPlayerAdapter *player : players) {
        if (!player) {
            continue;
        }
        // Unlike the volume pass, this one does not ask whether the player is playing; an occupied
        // slot is enough.
        const VedraMediaSdk::PlayerStatistics s = player->readStatistics();
        // The sum is rounded to the nearest whole number: 500.4 and 31.3 give 532, where the
        // upstream calculation below would give 531.
        const int bitrate = qRound(double(s.videoBitrate) + double(s.audioBitrate));
        const int fps = qRound(double(s.frameRate));
        // The worse of the two counters sets the grade: 2 lost for video and 5 for audio give 5,
        // which is grade 3.
        const qint64 lostRate = std::max(s.videoLost, s.audioLost);
        const int quality = qualityFromLoss(lostRate);
        const QString text =
            QStringLiteral("{\"downBitrate\": %1, \"downFps\": %2, \"downQuality\": %3, \"downLostRate\": %4, "
                           "\"downJitter\": %5}")
                .arg(bitrate)
                .arg(fps)
                .arg(quality)
                .arg(lostRate)
                .arg(s.jitter);
        const QString url = player->url();
        // The text is stored before the signal, so the map already holds the new value when
        // listeners run.
        m_downQosByStream.insert(url, text);
        emit hub->signal_streamQosUpdated(url, text);
        AVQualityReporter::instance()->updateRemoteQuality(
            AVQualitySample{url, StreamContextManager::userIdFromStreamId(url), quality, bitrate, int(lostRate),
                            s.jitter, fps, QStringLiteral("rtc")});
    }

    for (RtcCaptureAdapter *capture :
         {static_cast<RtcCaptureAdapter *>(cameraCapture), static_cast<RtcCaptureAdapter *>(screenCapture)}) {
        // A capture is measured only while it runs and has a publish address, because the address
        // is the key for everything reported below.
        if (!capture || capture->publishStreamUrl().isEmpty() || capture->isStopped()) {
            continue;
        }
        const VedraMediaSdk::CaptureStatistics s = capture->statistics();
        // Upstream the bitrate is cut, not rounded.
        const int bitrate = int(double(s.videoBitrate) + double(s.audioBitrate));
        const int fps = qRound(double(s.frameRate));
        const qint64 lostRate = std::max(s.videoLost, s.audioLost);
        const int quality = qualityFromLoss(lostRate);
        const QString text = QStringLiteral("{\"upBitrate\": %1, \"upFps\": %2, \"upQuality\": %3, \"upLostRate\": %4, "
                                            "\"upJitter\": %5}")
                                 .arg(bitrate)
                                 .arg(fps)
                                 .arg(quality)
                                 .arg(lostRate)
                                 .arg(s.jitter);
        const QString url = capture->publishStreamUrl();
        keepOwnUpQos(url, text);
        emit hub->signal_streamQosUpdated(url, text);
        // One stored grade serves both captures. The change signal is sent when the capture at
        // hand differs from the last grade stored, while the figures themselves go out on each
        // pass.
        if (quality != m_publishQuality) {
            m_publishQuality = quality;
            emit hub->signal_streamQualityChanged(quality);
        }
        // The stored grade equals quality by now, whether or not it has just changed. Without a
        // current session this step is skipped.
        if (StreamSession *session = StreamSession::current()) {
            session->updateStreamQuality(url, m_publishQuality, text);
        }
        AVQualityReporter::instance()->updateLocalQuality(url, quality, bitrate, int(lostRate), s.jitter, fps);
    }
}
