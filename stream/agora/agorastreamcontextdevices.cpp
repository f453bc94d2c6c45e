// The device side of the Agora context: device lists, speaker choice,
// volumes and mutes, the device tests and the engine's device events. Every
// call goes through a device manager that the engine hands out for one
// operation; lists are read on the calling thread.
#include "stream/agora/agorastreamcontext.h"

#include "stream/agora/agoracameracaptureadapter.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>
#include <QWidget>

using agora::rtc::IAudioDeviceManager;
using agora::rtc::IDeviceCollection;
using agora::rtc::IVideoDeviceManager;

namespace {

// Releases a manager or collection of the engine when it goes out of scope.
template<typename T> class EngineObject
{
public:
    // Takes over the reference and releases it at the end of the scope. Null is allowed and means
    // the engine had nothing to give.
    explicit EngineObject(T *object)
        : m_object(object)
    {}
    ~EngineObject()
    {
        if (m_object) {
            m_object->release();
        }
    }
    // A copy would release the same object a second time.
    EngineObject(const EngineObject &) = delete;
    EngineObject &operator=(const EngineObject &) = delete;

    // Lends the pointer for a call; the wrapper still releases it, so the borrower must neither
    // keep nor release it.
    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object;
};

using AudioManager = EngineObject<IAudioDeviceManager>;
using VideoManager = EngineObject<IVideoDeviceManager>;
using Collection = EngineObject<IDeviceCollection>;

// A missing engine gives null, like a missing manager, so callers test only the wrapper. The
// result must go into an EngineObject to be released.
IAudioDeviceManager *audioOf(agora::rtc::IRtcEngine *engine)
{
    return engine ? engine->audioDeviceManager() : nullptr;
}

IVideoDeviceManager *videoOf(agora::rtc::IRtcEngine *engine)
{
    return engine ? engine->videoDeviceManager() : nullptr;
}

// Reads every (id, name) of an enumeration; ids get the prefix in front.
StreamDeviceMap readDevices(IDeviceCollection *devices, const QString &prefix, int &count)
{
    // Takes ownership of the enumeration, so callers pass it straight in and must not release it.
    // A null enumeration gives an empty map and count 0.
    Collection collection(devices);
    StreamDeviceMap map;
    // The engine's own number, which can exceed the size of the map, since a device whose data
    // cannot be read is skipped.
    count = collection ? collection->getCount() : 0;
    for (int i = 0; i < count; ++i) {
        // New zeroed buffers in each round keep text of the previous device out of a shorter
        // entry. The call takes the name first, while the map is keyed by the id.
        char name[agora::rtc::MAX_DEVICE_ID_LENGTH] = {};
        char id[agora::rtc::MAX_DEVICE_ID_LENGTH] = {};
        if (collection->getDevice(i, name, id) == 0) {
            map.insert(prefix + QString::fromUtf8(id), QString::fromUtf8(name));
        }
    }
    return map;
}

// Writes one line for the log, such as "id1=name1;id2=name2".
QString listText(const StreamDeviceMap &map)
{
    QStringList entries;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        entries << it.key() + QLatin1Char('=') + it.value();
    }
    return entries.join(QLatin1Char(';'));
}

// Null for an empty id: the engine then uses no specific device.
QByteArray deviceArgument(const QString &id)
{
    return id.isEmpty() ? QByteArray() : id.toUtf8();
}

const char *orNull(const QByteArray &bytes)
{
    // The test is needed because constData() of a null QByteArray points to an empty string, not
    // to null. The result points into bytes, so callers keep the array in a named variable until
    // the engine call is done.
    return bytes.isNull() ? nullptr : bytes.constData();
}

void *nativeWindowOf(QWidget *widget)
{
    // winId() creates the native window if the widget has none yet.
    return widget ? reinterpret_cast<void *>(widget->winId()) : nullptr;
}

} // namespace

// Camera ids carry this prefix outside the engine: readDevices and onDeviceChanged add it, and
// stripCameraPrefix takes it off before an id goes back in.
QString AgoraStreamContext::cameraPrefix()
{
    return QStringLiteral("@device:pnp:");
}

// An id without the prefix is returned unchanged, so both forms are accepted: "@device:pnp:cam"
// and "cam" both give "cam".
QString AgoraStreamContext::stripCameraPrefix(const QString &id)
{
    return id.startsWith(cameraPrefix(), Qt::CaseSensitive) ? id.mid(cameraPrefix().size()) : id;
}

// ---- lists ----

StreamDeviceMap AgoraStreamContext::_getCameraDevices()
{
    qInfo() << "AgoraStreamContext::_getCameraDevices";
    VideoManager video(videoOf(m_engine));
    if (!video) {
        qCritical() << "-- videoDeviceManager is null";
        return {};
    }
    int count = 0;
    const StreamDeviceMap cameras = readDevices(video->enumerateVideoDevices(), cameraPrefix(), count);
    qInfo().noquote().nospace() << "--cameras: count=" << count << ", list:" << listText(cameras);
    return cameras;
}

StreamDeviceMap AgoraStreamContext::_getMicDevices()
{
    qInfo() << "AgoraStreamContext::_getMicDevices";
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        qCritical() << "-- audioDeviceManager is null";
        return {};
    }
    int count = 0;
    // Microphone ids get no prefix and go back to the engine as they were read.
    const StreamDeviceMap mics = readDevices(audio->enumerateRecordingDevices(), QString(), count);
    qInfo().noquote().nospace() << "--mics: count=" << count << ", list:" << listText(mics);
    return mics;
}

StreamDeviceMap AgoraStreamContext::_getAudioPlayerDevices()
{
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        qDebug() << "-- audioDeviceManager is null";
        return {};
    }
    int count = 0;
    const StreamDeviceMap speakers = readDevices(audio->enumeratePlaybackDevices(), QString(), count);
    qInfo().noquote().nospace() << "--speakers: count=" << count << ",list:" << listText(speakers);
    return speakers;
}

void AgoraStreamContext::_refreshDevices()
{
    // Reads no list itself; it only tells listeners to refresh.
    emit StreamContextSignal::instance()->signal_deviceRefreshed(true);
}

// ---- speaker choice ----

QString AgoraStreamContext::_getDefaultSpeaker()
{
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        return QString();
    }
    char id[agora::rtc::MAX_DEVICE_ID_LENGTH] = {};
    // A failed read gives the same empty string as a missing manager, so callers cannot tell the
    // two apart.
    if (audio->getPlaybackDevice(id) != 0) {
        return QString();
    }
    return QString::fromUtf8(id).trimmed();
}

QString AgoraStreamContext::_getCurrentSpeaker()
{
    // The first call adopts the default speaker and sets it explicitly; later calls return the
    // stored id. If no default could be read, the id stays empty and the next call tries again.
    if (m_currentSpeakerId.isEmpty()) {
        m_currentSpeakerId = _getDefaultSpeaker();
        AudioManager audio(audioOf(m_engine));
        if (audio) {
            const QByteArray id = deviceArgument(m_currentSpeakerId);
            const int result = audio->setPlaybackDevice(orNull(id));
            if (result != 0) {
                qWarning().noquote() << "--failed to set speaker: code=" + QString::number(result);
            }
        }
    }
    return m_currentSpeakerId;
}

int AgoraStreamContext::_setCurrentSpeaker(const QString &deviceId)
{
    qInfo().noquote() << "AgoraStreamContext::_setCurrentSpeaker:" + deviceId;
    // Nothing to change counts as success, also for an empty id, which never replaces the stored
    // choice.
    if (deviceId.isEmpty() || deviceId == m_currentSpeakerId) {
        return true;
    }
    // Kept even when the engine refuses: the choice is the user's.
    m_currentSpeakerId = deviceId;
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        return false;
    }
    const int result = audio->setPlaybackDevice(deviceId.toUtf8().constData());
    if (result != 0) {
        qWarning().noquote() << "--failed to set speaker: code=" + QString::number(result);
    }
    return result == 0;
}

// ---- volumes ----

void AgoraStreamContext::_setPlaybackVolume(int volume)
{
    // The engine's scale is 0-255, the system's 0-100; the factor is the
    // engine's single-precision 2.55, so 100 gives 254.
    const int engineVolume = int(volume * double(2.55f));
    // The level goes both to the engine's own output setting and to the playback device. The
    // fraction is cut off, so 50 becomes 127.
    if (m_engine) {
        m_engine->parameters()->setInt("che.audio.output.volume", engineVolume);
    }
    AudioManager audio(audioOf(m_engine));
    if (audio) {
        audio->setPlaybackDeviceVolume(engineVolume);
    }
}

int AgoraStreamContext::_getSystemVolume()
{
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        qWarning() << "AgoraStreamContext::_getSystemVolume: failed, audioDeviceManager is null";
        // -1 marks a failure, because 0 is a valid volume.
        return -1;
    }
    int volume = 0;
    if (audio->getPlaybackDeviceVolume(&volume) != 0) {
        qWarning() << "AgoraStreamContext::_getSystemVolume: failed";
        return -1;
    }
    // Scales 0-255 back to 0-100 and cuts the fraction: the 254 that _setPlaybackVolume sends for
    // 100 comes back as 99.
    return int(volume * double(0.3921569f));
}

// ---- mutes ----

bool AgoraStreamContext::_isSpeakerMuted()
{
    AudioManager audio(audioOf(m_engine));
    bool muted = false;
    // A missing manager or a failed query reads as not muted; the flag is looked at only after the
    // call succeeded.
    return audio && audio->getPlaybackDeviceMute(&muted) == 0 && muted;
}

void AgoraStreamContext::_setSpeakerMuted(bool muted)
{
    AudioManager audio(audioOf(m_engine));
    if (audio) {
        audio->setPlaybackDeviceMute(muted);
    }
}

bool AgoraStreamContext::_isMicrophoneMuted()
{
    AudioManager audio(audioOf(m_engine));
    bool muted = false;
    return audio && audio->getRecordingDeviceMute(&muted) == 0 && muted;
}

void AgoraStreamContext::_setMicrophoneMuted(bool muted)
{
    AudioManager audio(audioOf(m_engine));
    if (audio) {
        audio->setRecordingDeviceMute(muted);
    }
}

bool AgoraStreamContext::_isAppAudioMuted()
{
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        return false;
    }
    // The application's mute is reached through the collection of playback devices, not through
    // the manager. Declared after the manager, the collection is released before it.
    Collection speakers(audio->enumeratePlaybackDevices());
    bool muted = false;
    return speakers && speakers->getApplicationMute(muted) == 0 && muted;
}

void AgoraStreamContext::_setAppAudioMuted(bool muted)
{
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        return;
    }
    Collection speakers(audio->enumeratePlaybackDevices());
    if (speakers) {
        speakers->setApplicationMute(muted);
    }
}

// ---- capture devices of an adapter ----

void AgoraStreamContext::updateCaptureDevices(CaptureAdapter *adapter)
{
    qInfo() << "AgoraStreamContext::updateCaptureDevices";
    if (!adapter) {
        return;
    }
    // Microphone and camera are set independently, so a missing manager for one does not hold back
    // the other. An adapter without a device name passes null.
    AudioManager audio(audioOf(m_engine));
    if (audio) {
        const QByteArray mic = deviceArgument(adapter->audioDevice());
        audio->setRecordingDevice(orNull(mic));
    }
    VideoManager video(videoOf(m_engine));
    if (video) {
        const QByteArray camera = deviceArgument(stripCameraPrefix(adapter->videoDevice()));
        video->setDevice(orNull(camera));
    }
}

// ---- tests ----

bool AgoraStreamContext::_supportsDeviceTest(const QString &name)
{
    // Listening to the speaker is ruled out only in a joined channel; other names are left to the
    // base class.
    if (name == QLatin1String("speakerListen")) {
        return !m_joinedChannel;
    }
    return StreamContext::_supportsDeviceTest(name);
}

// Stricter than the check for "speakerListen": a join still in progress rules the test out too,
// matching the guard in _testSpeaker.
bool AgoraStreamContext::_canTestSpeaker()
{
    return !m_joinedChannel && !m_joiningChannel;
}

// Called right after a playback test was stopped, so that a microphone test in progress goes on. A
// filled m_micTestId marks such a test. audio must not be null.
void AgoraStreamContext::restartRecordingTest(IAudioDeviceManager *audio)
{
    if (!m_micTestId.isEmpty()) {
        audio->startRecordingDeviceTest(500);
    }
}

// The counterpart for the speaker: starts the playback test again with the stored file after a
// recording test was stopped. audio must not be null.
void AgoraStreamContext::restartSpeakerTest(IAudioDeviceManager *audio)
{
    if (!m_speakerTestFile.isEmpty()) {
        audio->startPlaybackDeviceTest(m_speakerTestFile.toUtf8().constData());
    }
}

// Can be called repeatedly with the current choice: an id equal to the stored one leaves its test
// alone, a different one switches the test, and an empty one stops it.
void AgoraStreamContext::_testInputDevices(const QString &micId, const QString &cameraId, QWidget *preview)
{
    if (!StreamContext::isInitialized()) {
        return;
    }
    if (m_joiningChannel) {
        return;
    }
    // In a joined channel no device test runs; the preview is handed to the camera adapter
    // instead.
    if (m_joinedChannel) {
        if (!m_cameraAdapter) {
            return;
        }
        m_cameraAdapter->setTestPreviewFrame(preview);
        if (!cameraId.isEmpty() && m_deviceRetestPending) {
            // Cleared before the restart, so one camera error leads to one restart and an error
            // raised by the restart itself can ask for another.
            m_deviceRetestPending = false;
            m_cameraAdapter->restartCamera();
        }
        return;
    }

    qInfo().noquote().nospace() << "AgoraStreamContext::_testInputDevices: micId=" << micId
                                << ", cameraId=" << cameraId;
    {
        // The inner block releases the video manager before the audio part begins.
        VideoManager video(videoOf(m_engine));
        if (!video) {
            qWarning() << "--videoDeviceManager is null";
        } else if (cameraId.isEmpty()) {
            video->stopDeviceTest();
        } else if (cameraId != m_cameraTestId) {
            // Switching from one camera to another stops the old test before the new device is
            // set.
            if (!m_cameraTestId.isEmpty()) {
                video->stopDeviceTest();
            }
            video->setDevice(stripCameraPrefix(cameraId).toUtf8().constData());
            // Without a preview widget the camera is selected but no test is started.
            if (preview) {
                video->startDeviceTest(nativeWindowOf(preview));
            }
        }
    }
    // Also read by onEngineError, which takes camera errors outside a channel seriously only while
    // this id is filled.
    m_cameraTestId = cameraId;

    {
        AudioManager audio(audioOf(m_engine));
        if (!audio) {
            qWarning() << "-- audioDeviceManager is null";
        } else if (micId.isEmpty()) {
            audio->stopRecordingDeviceTest();
            // Stopping the recording test is followed by a restart of the speaker test, so that
            // one in progress continues.
            restartSpeakerTest(audio.get());
        } else if (micId != m_micTestId) {
            if (!m_micTestId.isEmpty()) {
                audio->stopRecordingDeviceTest();
                restartSpeakerTest(audio.get());
            }
            audio->setRecordingDevice(micId.toUtf8().constData());
            // While the echo test runs, the microphone is selected but gets no recording test of
            // its own.
            if (!m_echoTestRunning) {
                audio->startRecordingDeviceTest(500);
            }
        }
    }
    m_micTestId = micId;
}

void AgoraStreamContext::_testSpeaker(const QString &speakerId, const QString &audioFile)
{
    if (!StreamContext::isInitialized() || m_joinedChannel || m_joiningChannel) {
        return;
    }
    qInfo().noquote().nospace() << "AgoraStreamContext::_testSpeaker: speakerId=" << speakerId
                                << ", audionFile=" << audioFile;
    AudioManager audio(audioOf(m_engine));
    if (!audio) {
        qWarning() << "--audioDeviceManager is null";
        return;
    }
    // Stored before the branches because it marks the speaker test as wanted: restartSpeakerTest
    // and _stopDeviceTest act only when it is filled.
    m_speakerTestFile = audioFile;
    if (audioFile.isEmpty()) {
        audio->stopPlaybackDeviceTest();
        restartRecordingTest(audio.get());
    } else if (speakerId != m_speakerTestId || speakerId.isEmpty()) {
        // Reached when the speaker changed or no id was given. With the same id the engine is left
        // alone, and a new file is only stored.
        audio->stopPlaybackDeviceTest();
        restartRecordingTest(audio.get());
        audio->setPlaybackDevice(speakerId.toUtf8().constData());
        audio->startPlaybackDeviceTest(audioFile.toUtf8().constData());
    }
    m_speakerTestId = speakerId;
}

void AgoraStreamContext::_stopDeviceTest()
{
    qInfo().noquote().nospace() << "AgoraStreamContext::_stopDeviceTest:" << (m_joinedChannel ? "true" : "false");
    if (!StreamContext::isInitialized()) {
        return;
    }
    if (m_cameraAdapter) {
        m_cameraAdapter->setTestPreviewFrame(nullptr);
    }
    // Without effect unless an echo test is running and no channel is joined.
    _startEchoTest(false);
    {
        VideoManager video(videoOf(m_engine));
        // The stored ids tell which tests were started, so nothing is stopped that was not asked
        // for. Unlike in _testSpeaker, no test is restarted, since all are ending.
        if (video && !m_cameraTestId.isEmpty()) {
            video->stopDeviceTest();
        }
    }
    {
        AudioManager audio(audioOf(m_engine));
        if (audio) {
            if (!m_micTestId.isEmpty()) {
                audio->stopRecordingDeviceTest();
            }
            if (!m_speakerTestFile.isEmpty()) {
                audio->stopPlaybackDeviceTest();
            }
        }
    }
    // Cleared only after the stops, whose conditions read these values. Empty ids also let the
    // next _testInputDevices start the same devices again instead of taking them as unchanged.
    m_cameraTestId.clear();
    m_micTestId.clear();
    m_speakerTestId.clear();
    m_speakerTestFile.clear();
}

// Returns true only if the engine did what was asked; in a joined channel or without an engine it
// does nothing.
bool AgoraStreamContext::_startEchoTest(bool on)
{
    if (m_joinedChannel || !m_engine) {
        return false;
    }
    if (on) {
        const int result = m_engine->startEchoTest();
        if (result == 0) {
            m_echoTestRunning = true;
            return true;
        }
        qWarning().noquote() << "AgoraStreamContext::_startEchoTest:true, ret=" + QString::number(result);
        return false;
    }
    // Stopping when no echo test is running returns false without calling the engine.
    if (!m_echoTestRunning) {
        return false;
    }
    const int result = m_engine->stopEchoTest();
    // Cleared whatever the engine answered, so a failed stop is not tried again and later
    // microphone tests are not held back.
    m_echoTestRunning = false;
    if (result == 0) {
        return true;
    }
    qWarning().noquote() << "AgoraStreamContext::_startEchoTest:false, ret=" + QString::number(result);
    return false;
}

// ---- device events ----

void AgoraStreamContext::onDeviceChanged(int engineType, const QString &deviceId, int engineState)
{
    // Type and state stay 0 for values not matched below, and the signal is sent even then.
    StreamDeviceType type = 0;
    QString id = deviceId;
    switch (engineType) {
    case agora::rtc::AUDIO_PLAYOUT_DEVICE:
        type = 3;
        break;
    case agora::rtc::AUDIO_RECORDING_DEVICE:
        type = 2;
        break;
    case agora::rtc::VIDEO_CAPTURE_DEVICE:
        type = 1;
        // The prefix makes the id match the keys returned by _getCameraDevices.
        id = cameraPrefix() + deviceId;
        break;
    default:
        break;
    }
    StreamDeviceWorkingState state = 0;
    // The state is read as bits, and the lowest one set wins: 6 has bits 2 and 4 and gives state
    // 3. The numbers are not in the same order, since 8 gives 2.
    if (engineState & 1) {
        state = 1;
    } else if (engineState & 2) {
        state = 3;
    } else if (engineState & 4) {
        state = 4;
    } else if (engineState & 8) {
        state = 2;
    } else if (engineType == -1 && deviceId == QLatin1String("General-device-guid")) {
        // Reached only with none of the four bits set; the type is then still 0.
        state = 5;
    }
    emit StreamContextSignal::instance()->signal_deviceChanged(type, id, state);
}

void AgoraStreamContext::onAudioDeviceVolumeChanged(agora::rtc::MEDIA_DEVICE_TYPE deviceType, int volume, bool muted)
{
    qInfo().noquote().nospace() << "AgoraStreamContext::onAudioDeviceVolumeChanged: deviceType=" << int(deviceType)
                                << ", volume=" << volume << ",muted=" << muted;
    StreamContextSignal *hub = StreamContextSignal::instance();
    switch (deviceType) {
    case agora::rtc::AUDIO_PLAYOUT_DEVICE:
        emit hub->signal_speakerMuteChanged(muted);
        // Brings 0-255 to 0-100 with the fraction cut off, so 254 gives 99, the same as
        // _getSystemVolume returns.
        emit hub->signal_speakerVolumeChanged(int(volume / 2.55));
        break;
    case agora::rtc::AUDIO_RECORDING_DEVICE:
        // For the microphone only the mute state is passed on; its volume appears just in the log.
        emit hub->signal_microphoneMuteChanged(muted);
        break;
    case agora::rtc::AUDIO_APPLICATION_PLAYOUT_DEVICE:
        emit hub->signal_applicationMuteChanged(muted);
        break;
    default:
        break;
    }
}
