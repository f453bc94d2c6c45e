#pragma once

#include "model/streamtypes.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class CaptureAdapter;
class PlayerAdapter;
class QWidget;

// Device id to display name.
using StreamDeviceMap = QMap<QString, QString>;

// The common interface of the stream services: devices, capture, playback,
// quality and device tests of one engine. At most one context is current
// (plus the vm service's play-only secondary one): a service's
// initialisation destroys what is left, makes its context and session current
// and marks the layer initialised; its uninitialisation undoes all three.
// Callers outside the stream layer use the static forwarders, which answer a
// neutral value (false, 0, empty, null) while no service runs.
//
// Two process-wide values live beside it because the stream layer reads them
// without the client context: the local user's id and the student-seat count
// of the class mode, both set by the client context. GUI thread only.
class StreamContext : public QObject
{
    Q_OBJECT

public:
    ~StreamContext() override;

    // ---- process-wide state ----
    // The current user's id; the Agora and Zego contexts use it as their
    // local user id.
    static void setLocalUserId(const QString &userId);
    static QString localUserId();

    // Seats for students in the class mode (1, 6, 0, or the small-class limit).
    static void setMaxStudentCount(int count);
    static int maxStudentCount();

    // The running context, or null.
    static StreamContext *current();
    static void setCurrent(StreamContext *context);
    // The vm service's play-only context beside the current one, or null; it
    // may be the current context itself.
    static StreamContext *secondary();
    static void setSecondary(StreamContext *context);
    // From a service's successful initialisation until its uninitialisation.
    static bool isInitialized();
    static void setInitialized(bool initialized);
    // While the running service tears down.
    static bool isUninitializing();
    static void setUninitializing(bool uninitializing);

    // Deletes the secondary (unless it is the current one), the current
    // context and the current session at once and clears their pointers.
    // Does nothing while a service is initialised.
    static void destroyAll();

    // A received quality report of a remote publisher: kept on the current
    // context and announced on the hub; nothing without a context. Only
    // streams announced in the class count: a report naming any other
    // address, or one of this client's own publish addresses, is dropped, so
    // a peer can neither grow the maps nor pose as the local upstream.
    static void updateRemoteStreamQuality(const QString &streamUrl, int quality, const QString &qosJson);
    // The running service reported upstream statistics of this address as
    // one of its own publications (not a peer's report).
    static bool isOwnPublishStream(const QString &streamUrl);

    // ---- forwarders to the current context ----
    static StreamDeviceMap getCameraDevices();
    static StreamDeviceMap getMicDevices();
    static StreamDeviceMap getAudioPlayerDevices();
    static QString makeStreamId(const QString &userId, int streamType);
    static QString makePlayStreamUrl(const QString &userId, int streamType);
    static QStringList makePlayStreamUrls(const QString &userId, int streamType);
    // The caller owns the player; holders keep it through a QPointer because
    // a context may delete its players when it ends.
    static PlayerAdapter *createPlayerAdapter();
    // Owned by the context.
    static CaptureAdapter *createCameraCaptureAdapter();
    static CaptureAdapter *createScreenCaptureAdapter();
    // Also applied to the secondary context.
    static void setPlaybackVolume(int volume);
    static bool supportsPlaybackVolume();
    static bool supportsScreenCapture();
    static bool supportsStreamType(int streamType);
    static bool supportsEncodedResolution();
    static void refreshDevices();
    static QStringList getStreamCDNs();
    static int enableVolumeIndication(bool on);
    static bool startServerRecording();
    static bool stopServerRecording();
    static bool supportsFixedCaptureResolution();
    static void setFixedCaptureResolution(int width, int height);
    static bool supportsAction(const QString &name);
    static bool supportsDeviceTest(const QString &name);
    static void testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview);
    static void testSpeaker(const QString &speakerId, const QString &audioFile);
    static bool canTestSpeaker();
    static int getCaptureSoundLevel();
    static QString getCurrentSpeaker();
    // Also applied to the secondary context, whose answer wins.
    static int setCurrentSpeaker(const QString &deviceId);
    static QString getDefaultSpeaker();
    static void stopDeviceTest();
    static bool startEchoTest(bool on);
    static bool keepsPreviewOnDeviceChange();
    static bool canGetSystemVolume();
    static bool isSpeakerMuted();
    static void setSpeakerMuted(bool muted);
    static bool isMicrophoneMuted();
    static void setMicrophoneMuted(bool muted);
    static bool isAppAudioMuted();
    static void setAppAudioMuted(bool muted);
    static int getStreamDelay(const QString &stream);
    static void onSpeakerRetest();
    static bool keepsPreviewOnMicrophoneChange();
    static bool mixStream(const MixStreamConfig &config);
    static void setVideoMirrorMode(bool mirrored);
    static void clearStreamQos();

    // ---- what the base keeps ----
    StreamQuality publishQuality() const { return m_publishQuality; }
    QMap<QString, StreamQuality> remoteQualities() const { return m_remoteQualities; }
    QMap<QString, QString> upQosByStream() const { return m_upQosByStream; }
    QMap<QString, QString> downQosByStream() const { return m_downQosByStream; }
    bool isDeviceRetestPending() const { return m_deviceRetestPending; }

    // ---- the service's operations ----
    virtual void _uninitialize() = 0;
    // True when the running service must be re-created for the signature.
    virtual bool updateConfig(const QString &signature) = 0;
    virtual StreamDeviceMap _getCameraDevices() = 0;
    virtual StreamDeviceMap _getMicDevices() = 0;
    virtual StreamDeviceMap _getAudioPlayerDevices() = 0;
    virtual QString _makeStreamId(const QString &userId, int streamType) const = 0;
    virtual QString _makePlayStreamUrl(const QString &userId, int streamType) = 0;
    virtual QStringList _makePlayStreamUrls(const QString &userId, int streamType) = 0;
    virtual PlayerAdapter *_createPlayerAdapter() = 0;
    virtual CaptureAdapter *_createCameraCaptureAdapter() = 0;
    virtual CaptureAdapter *_createScreenCaptureAdapter() = 0;
    virtual void _setPlaybackVolume(int volume) = 0;
    virtual bool _supportsPlaybackVolume() = 0;
    virtual bool _supportsScreenCapture() = 0;
    virtual bool _supportsStreamType(int streamType) = 0;
    virtual bool _supportsEncodedResolution() = 0;
    virtual void _refreshDevices() = 0;
    virtual QStringList _getStreamCDNs() { return QStringList(); }
    virtual bool _supportsVolumeIndication() = 0;
    virtual int _enableVolumeIndication(bool on) = 0;
    virtual bool _startServerRecording() { return false; }
    virtual bool _stopServerRecording() { return false; }
    virtual bool _canSetSystemVolume() { return false; }
    virtual int _getSystemVolume() { return -1; }
    virtual void _setSystemVolume(int volume) { Q_UNUSED(volume) }
    virtual bool _supportsFixedCaptureResolution() { return false; }
    virtual void _setFixedCaptureResolution(int width, int height)
    {
        Q_UNUSED(width)
        Q_UNUSED(height)
    }
    virtual bool _supportsAction(const QString &name) { return m_supportedActions.contains(name); }
    virtual bool _needsDeviceTestOnJoin() { return false; }
    virtual bool _supportsDeviceTest(const QString &name) { return m_supportedDeviceTests.contains(name); }
    virtual void _testInputDevices(const QString &microphoneId, const QString &cameraId, QWidget *preview) = 0;
    virtual void _testSpeaker(const QString &speakerId, const QString &audioFile) = 0;
    virtual bool _canTestSpeaker() { return false; }
    virtual int _getCaptureSoundLevel() = 0;
    virtual QString _getCurrentSpeaker() = 0;
    virtual int _setCurrentSpeaker(const QString &deviceId) = 0;
    virtual QString _getDefaultSpeaker() = 0;
    virtual void _stopDeviceTest() {}
    virtual bool _startEchoTest(bool on)
    {
        Q_UNUSED(on)
        return false;
    }
    virtual bool _keepsPreviewOnDeviceChange() { return true; }
    virtual bool _canGetSystemVolume() { return false; }
    virtual bool _isSpeakerMuted() { return false; }
    virtual void _setSpeakerMuted(bool muted) { Q_UNUSED(muted) }
    virtual bool _isMicrophoneMuted() { return false; }
    virtual void _setMicrophoneMuted(bool muted) { Q_UNUSED(muted) }
    virtual bool _isAppAudioMuted() { return false; }
    virtual void _setAppAudioMuted(bool muted) { Q_UNUSED(muted) }
    virtual int _getStreamDelay(const QString &stream) = 0;
    virtual void _onSpeakerRetest() { m_deviceRetestPending = true; }
    virtual bool _keepsPreviewOnMicrophoneChange() { return false; }
    virtual bool _mixStream(const MixStreamConfig &config)
    {
        Q_UNUSED(config)
        return false;
    }
    virtual void _setVideoMirrorMode(bool mirrored) { Q_UNUSED(mirrored) }
    virtual void _clearStreamQos();

protected:
    explicit StreamContext(QObject *parent = nullptr);

    // The end of every service's tear-down: the layer is no longer
    // initialised, `context` (when given) and the current session are deleted
    // later, neither is current any more, and signal_uninitialized says so.
    static void dropCurrentContext(StreamContext *context);
    // The band (1 to 4) of a value against three rising limits: 1 for
    // 1..first, 2 up to second (0 and negative values included), 3 up to
    // third, 4 above.
    static int bandOf(int value, int first, int second, int third);
    // Keeps the upstream statistics of one of the service's own publications
    // and marks the address as the client's own; the caller announces them.
    void keepOwnUpQos(const QString &streamUrl, const QString &qosJson);

    StreamQuality m_publishQuality = 0;
    QMap<QString, StreamQuality> m_remoteQualities;
    QMap<QString, QString> m_upQosByStream;
    QMap<QString, QString> m_downQosByStream;
    QSet<QString> m_ownPublishStreams;
    bool m_strayQualityLogged = false;
    QStringList m_supportedActions;
    QStringList m_supportedDeviceTests;
    bool m_deviceRetestPending = false;
};

// Forwarders with names of their own; neutral answers without a context.
bool streamSupportsSystemVolume();
int streamSystemVolume();
void setStreamSystemVolume(int volume);
bool streamSupportsVolumeIndication();
bool streamNeedsDeviceTestOnJoin();

// A stream context is initialised and not being uninitialised.
bool isStreamContextReady();

// "<application data folder>/<name>/", made when missing, for a media
// library's own log files; empty when the data folder cannot be made or is
// not an absolute path (a relative HOME), so that no library ever writes at
// the file-system root or in the working folder.
QString streamLogFolder(const QString &name);
