/*
 * Keeps the process-wide state of the streaming contexts and passes static calls on to the current
 * one. A forwarder looks up the current context and runs its method of the same name with a
 * leading underscore; without a context it does nothing or returns false, 0, null or an empty
 * value. Playback volume and speaker choice also go to the secondary context. Quality reports are
 * stored per context, apart from those of the streams it publishes itself. destroyAll() and
 * dropCurrentContext() take contexts and session down, and the functions at the end serve callers
 * outside the class.
 */
#include "stream/streamcontext.h"

#include "foundation/fileutils.h"

#include "stream/streamcontextsignal.h"
#include "model/streammessagecache.h"
#include "stream/streamsession.h"

#include <QDebug>
#include <QDir>
#include <QPointer>

namespace {

// The user id and the student limit belong to no context, so they survive dropCurrentContext() and
// destroyAll().
QString s_localUserId;
int s_maxStudentCount = 0;
// A QPointer turns null when its object is deleted elsewhere, so the null checks in this file also
// cover a context that has been destroyed without setCurrent(nullptr).
QPointer<StreamContext> s_current;
QPointer<StreamContext> s_secondary;
bool s_initialized = false;
bool s_uninitializing = false;

StreamContext *ctx()
{
    return s_current.data();
}

} // namespace

StreamContext::StreamContext(QObject *parent)
    : QObject(parent)
{}

StreamContext::~StreamContext() = default;

void StreamContext::setLocalUserId(const QString &userId)
{
    s_localUserId = userId;
}

QString StreamContext::localUserId()
{
    return s_localUserId;
}

void StreamContext::setMaxStudentCount(int count)
{
    s_maxStudentCount = count;
}

int StreamContext::maxStudentCount()
{
    return s_maxStudentCount;
}

StreamContext *StreamContext::current()
{
    return s_current.data();
}

void StreamContext::setCurrent(StreamContext *context)
{
    s_current = context;
}

StreamContext *StreamContext::secondary()
{
    return s_secondary.data();
}

void StreamContext::setSecondary(StreamContext *context)
{
    s_secondary = context;
}

bool StreamContext::isInitialized()
{
    return s_initialized;
}

void StreamContext::setInitialized(bool initialized)
{
    s_initialized = initialized;
}

bool StreamContext::isUninitializing()
{
    return s_uninitializing;
}

void StreamContext::setUninitializing(bool uninitializing)
{
    s_uninitializing = uninitializing;
}

void StreamContext::destroyAll()
{
    // Does nothing while the contexts are marked initialized; the flag has to be cleared first, as
    // dropCurrentContext() does.
    if (s_initialized) {
        return;
    }
    StreamContext *secondaryContext = s_secondary.data();
    StreamContext *currentContext = s_current.data();
    // Both pointers are cleared before the deletes, so code that runs from a destructor finds no
    // current or secondary context instead of one half destroyed.
    s_secondary = nullptr;
    s_current = nullptr;
    // One object may fill both roles; the comparison keeps it from being deleted twice.
    if (secondaryContext && secondaryContext != currentContext) {
        delete secondaryContext;
    }
    delete currentContext;
    StreamSession *session = StreamSession::current();
    // The session goes after the contexts, and its pointer too is cleared before the delete. With
    // no session, deleting null does nothing.
    StreamSession::setCurrent(nullptr);
    delete session;
}

// Unlike destroyAll(), this uses deleteLater(), so the context and the session live on until
// control returns to the event loop and a call still running in one of them can finish. The
// current pointer is cleared even when context is null, and the secondary context is left alone.
void StreamContext::dropCurrentContext(StreamContext *context)
{
    setInitialized(false);
    if (context) {
        context->deleteLater();
    }
    setCurrent(nullptr);
    if (StreamSession *session = StreamSession::current()) {
        // At this point current() is already null, while the session is still the current one.
        session->resetStreams();
        session->deleteLater();
        StreamSession::setCurrent(nullptr);
    }
    // Sent last, so listeners find the initialized flag off and neither a current context nor a
    // current session.
    emit StreamContextSignal::instance()->signal_uninitialized();
}

// Sorts value into bands 1 to 4 by upper limits that belong to the lower band and should ascend.
// With limits 100, 200 and 300, a value of 100 gives 1, 101 gives 2, 300 gives 3 and 301 gives 4.
// Zero and negative values are kept out of band 1 and go on to the next test, so 0 gives 2 here.
int StreamContext::bandOf(int value, int first, int second, int third)
{
    if (value > 0 && value <= first) {
        return 1;
    }
    if (value <= second) {
        return 2;
    }
    if (value <= third) {
        return 3;
    }
    return 4;
}

void StreamContext::updateRemoteStreamQuality(const QString &streamUrl, int quality, const QString &qosJson)
{
    StreamContext *context = ctx();
    if (!context) {
        return;
    }
    const StreamMessageCache *cache = StreamMessageCache::instance();
    // Without a message cache no stream counts as part of the class, and every report is turned
    // away below.
    const auto inClass = [cache](const QString &url) { return cache && cache->receivedStreams.contains(url); };
    if (!inClass(streamUrl) || context->m_ownPublishStreams.contains(streamUrl)) {
        // Reports can repeat, so only the first stray one is logged for each context; clearing the
        // quality data does not bring the message back.
        if (!context->m_strayQualityLogged) {
            context->m_strayQualityLogged = true;
            qDebug().noquote() << "StreamContext::updateRemoteStreamQuality: not a stream of the class:" +
                                      streamUrl.left(200);
        }
        return;
    }
    // Streams that left the class take their entries with them.
    for (auto it = context->m_remoteQualities.begin(); it != context->m_remoteQualities.end();) {
        if (inClass(it.key())) {
            ++it;
            continue;
        }
        // The loop walks m_remoteQualities, which keepOwnUpQos() does not fill, so the entry of a
        // stream known only as the context's own is not removed here.
        context->m_upQosByStream.remove(it.key());
        // erase() invalidates the iterator and returns the next one, so this branch must not
        // advance it again.
        it = context->m_remoteQualities.erase(it);
    }
    // Both maps are updated before the signals, so a slot that reads them sees the new values. The
    // signals go out for each accepted report, even when the quality is the same as before.
    context->m_upQosByStream.insert(streamUrl, qosJson);
    context->m_remoteQualities.insert(streamUrl, quality);
    emit StreamContextSignal::instance()->signal_remoteStreamQualityChanged(streamUrl, quality);
    emit StreamContextSignal::instance()->signal_streamQosUpdated(streamUrl, qosJson);
}

bool StreamContext::isOwnPublishStream(const QString &streamUrl)
{
    StreamContext *context = ctx();
    return context && context->m_ownPublishStreams.contains(streamUrl);
}

// Marks the stream as the context's own, after which updateRemoteStreamQuality() refuses reports
// for it. The mark lasts until _clearStreamQos().
void StreamContext::keepOwnUpQos(const QString &streamUrl, const QString &qosJson)
{
    m_ownPublishStreams.insert(streamUrl);
    m_upQosByStream.insert(streamUrl, qosJson);
}

void StreamContext::_clearStreamQos()
{
    m_publishQuality = 0;
    // Once the marks are gone, a stream published earlier can be accepted as a remote one if the
    // class lists it.
    m_ownPublishStreams.clear();
    m_upQosByStream.clear();
    m_downQosByStream.clear();
    m_remoteQualities.clear();
}

// ---- forwarders ----

StreamDeviceMap StreamContext::getCameraDevices()
{
    // An empty map can mean that there is no context as well as that no device was found.
    return ctx() ? ctx()->_getCameraDevices() : StreamDeviceMap();
}

StreamDeviceMap StreamContext::getMicDevices()
{
    return ctx() ? ctx()->_getMicDevices() : StreamDeviceMap();
}

StreamDeviceMap StreamContext::getAudioPlayerDevices()
{
    return ctx() ? ctx()->_getAudioPlayerDevices() : StreamDeviceMap();
}

QString StreamContext::makeStreamId(const QString &userId, int streamType)
{
    return ctx() ? ctx()->_makeStreamId(userId, streamType) : QString();
}

QString StreamContext::makePlayStreamUrl(const QString &userId, int streamType)
{
    return ctx() ? ctx()->_makePlayStreamUrl(userId, streamType) : QString();
}

QStringList StreamContext::makePlayStreamUrls(const QString &userId, int streamType)
{
    return ctx() ? ctx()->_makePlayStreamUrls(userId, streamType) : QStringList();
}

PlayerAdapter *StreamContext::createPlayerAdapter()
{
    // Null without a context, so callers have to check before using the adapter; the two capture
    // adapters below follow the same rule.
    return ctx() ? ctx()->_createPlayerAdapter() : nullptr;
}

CaptureAdapter *StreamContext::createCameraCaptureAdapter()
{
    return ctx() ? ctx()->_createCameraCaptureAdapter() : nullptr;
}

CaptureAdapter *StreamContext::createScreenCaptureAdapter()
{
    return ctx() ? ctx()->_createScreenCaptureAdapter() : nullptr;
}

void StreamContext::setPlaybackVolume(int volume)
{
    if (ctx()) {
        ctx()->_setPlaybackVolume(volume);
    }
    // The comparison keeps a context that is both current and secondary from getting the volume
    // twice.
    if (s_secondary && s_secondary != s_current) {
        s_secondary->_setPlaybackVolume(volume);
    }
}

bool StreamContext::supportsPlaybackVolume()
{
    return ctx() && ctx()->_supportsPlaybackVolume();
}

bool StreamContext::supportsScreenCapture()
{
    return ctx() && ctx()->_supportsScreenCapture();
}

bool StreamContext::supportsStreamType(int streamType)
{
    return ctx() && ctx()->_supportsStreamType(streamType);
}

bool StreamContext::supportsEncodedResolution()
{
    return ctx() && ctx()->_supportsEncodedResolution();
}

void StreamContext::refreshDevices()
{
    if (ctx()) {
        ctx()->_refreshDevices();
    }
}

QStringList StreamContext::getStreamCDNs()
{
    return ctx() ? ctx()->_getStreamCDNs() : QStringList();
}

int StreamContext::enableVolumeIndication(bool on)
{
    // The 0 returned without a context does not show that anything was switched.
    return ctx() ? ctx()->_enableVolumeIndication(on) : 0;
}

bool StreamContext::startServerRecording()
{
    return ctx() && ctx()->_startServerRecording();
}

bool StreamContext::stopServerRecording()
{
    return ctx() && ctx()->_stopServerRecording();
}

bool StreamContext::supportsFixedCaptureResolution()
{
    return ctx() && ctx()->_supportsFixedCaptureResolution();
}

void StreamContext::setFixedCaptureResolution(int width, int height)
{
    if (ctx()) {
        ctx()->_setFixedCaptureResolution(width, height);
    }
}

bool StreamContext::supportsAction(const QString &name)
{
    return ctx() && ctx()->_supportsAction(name);
}

bool StreamContext::supportsDeviceTest(const QString &name)
{
    return ctx() && ctx()->_supportsDeviceTest(name);
}

void StreamContext::testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview)
{
    if (ctx()) {
        ctx()->_testInputDevices(microphoneId, cameraId, preview);
    }
}

void StreamContext::testSpeaker(const QString &speakerId, const QString &audioFile)
{
    if (ctx()) {
        ctx()->_testSpeaker(speakerId, audioFile);
    }
}

bool StreamContext::canTestSpeaker()
{
    return ctx() && ctx()->_canTestSpeaker();
}

int StreamContext::getCaptureSoundLevel()
{
    return ctx() ? ctx()->_getCaptureSoundLevel() : 0;
}

QString StreamContext::getCurrentSpeaker()
{
    return ctx() ? ctx()->_getCurrentSpeaker() : QString();
}

int StreamContext::setCurrentSpeaker(const QString &deviceId)
{
    int result = ctx() ? ctx()->_setCurrentSpeaker(deviceId) : 0;
    // When a separate secondary context exists, its result replaces the current one's: if they
    // return 1 and 0, the caller gets 0. getCurrentSpeaker() asks the current context alone.
    if (s_secondary && s_secondary != s_current) {
        result = s_secondary->_setCurrentSpeaker(deviceId);
    }
    return result;
}

QString StreamContext::getDefaultSpeaker()
{
    return ctx() ? ctx()->_getDefaultSpeaker() : QString();
}

void StreamContext::stopDeviceTest()
{
    if (ctx()) {
        ctx()->_stopDeviceTest();
    }
}

bool StreamContext::startEchoTest(bool on)
{
    return ctx() && ctx()->_startEchoTest(on);
}

bool StreamContext::keepsPreviewOnDeviceChange()
{
    return ctx() && ctx()->_keepsPreviewOnDeviceChange();
}

bool StreamContext::canGetSystemVolume()
{
    return ctx() && ctx()->_canGetSystemVolume();
}

bool StreamContext::isSpeakerMuted()
{
    return ctx() && ctx()->_isSpeakerMuted();
}

void StreamContext::setSpeakerMuted(bool muted)
{
    if (ctx()) {
        ctx()->_setSpeakerMuted(muted);
    }
}

bool StreamContext::isMicrophoneMuted()
{
    return ctx() && ctx()->_isMicrophoneMuted();
}

void StreamContext::setMicrophoneMuted(bool muted)
{
    if (ctx()) {
        ctx()->_setMicrophoneMuted(muted);
    }
}

bool StreamContext::isAppAudioMuted()
{
    return ctx() && ctx()->_isAppAudioMuted();
}

void StreamContext::setAppAudioMuted(bool muted)
{
    if (ctx()) {
        ctx()->_setAppAudioMuted(muted);
    }
}

int StreamContext::getStreamDelay(const QString &stream)
{
    // 0 also stands for having no context, so it is not proof of a stream without delay.
    return ctx() ? ctx()->_getStreamDelay(stream) : 0;
}

void StreamContext::onSpeakerRetest()
{
    if (ctx()) {
        ctx()->_onSpeakerRetest();
    }
}

bool StreamContext::keepsPreviewOnMicrophoneChange()
{
    return ctx() && ctx()->_keepsPreviewOnMicrophoneChange();
}

bool StreamContext::mixStream(const MixStreamConfig &config)
{
    return ctx() && ctx()->_mixStream(config);
}

void StreamContext::setVideoMirrorMode(bool mirrored)
{
    if (ctx()) {
        ctx()->_setVideoMirrorMode(mirrored);
    }
}

void StreamContext::clearStreamQos()
{
    if (ctx()) {
        ctx()->_clearStreamQos();
    }
}

bool streamSupportsSystemVolume()
{
    return StreamContext::current() && StreamContext::current()->_canSetSystemVolume();
}

int streamSystemVolume()
{
    // A volume of 0 and a missing context look alike here; streamSupportsSystemVolume() is false
    // in the second case.
    return StreamContext::current() ? StreamContext::current()->_getSystemVolume() : 0;
}

void setStreamSystemVolume(int volume)
{
    if (StreamContext::current()) {
        StreamContext::current()->_setSystemVolume(volume);
    }
}

bool streamSupportsVolumeIndication()
{
    return StreamContext::current() && StreamContext::current()->_supportsVolumeIndication();
}

bool streamNeedsDeviceTestOnJoin()
{
    return StreamContext::current() && StreamContext::current()->_needsDeviceTestOnJoin();
}

bool isStreamContextReady()
{
    // All three tests count: the initialized flag can still be on after the context object was
    // deleted, and during an uninitialization the object may still exist though it should not be
    // used.
    return StreamContext::isInitialized() && StreamContext::current() && !StreamContext::isUninitializing();
}

QString streamLogFolder(const QString &name)
{
    QString dataDir;
    // dataDir serves only as a check that the data folder can be had and is an absolute path; the
    // result is built from folder.
    if (!ensureAppDataDir(dataDir) || !QDir::isAbsolutePath(dataDir)) {
        return QString();
    }
    QString folder;
    // The folder is looked up on disk as well, so a path that is returned existed at that moment.
    // Each failure gives an empty string.
    if (!ensureAppDataSubDir(name, folder) || !QDir(folder).exists()) {
        return QString();
    }
    // The closing slash lets callers append a file name directly: C:/data/log is returned as
    // C:/data/log/.
    return folder + QLatin1Char('/');
}
