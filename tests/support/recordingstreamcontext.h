/*
 * Stands in for the streaming layer in tests without opening a device or a stream. The context
 * answers its queries with fixed values, and three of its operations also append a text to one
 * shared list in call order, which a test compares with what it expects. The two adapters keep
 * just enough state for their flags to follow the calls made on them. The context hands out no
 * adapters, so a test that needs one constructs it directly.
 */
#pragma once

#include "stream/captureadapter.h"
#include "stream/playeradapter.h"
#include "stream/streamcontext.h"

#include <QStringList>

// A stream context that records the operations it receives and answers every
// other question neutrally, for tests that need a current stream service.
class RecordingStreamContext : public StreamContext
{
    Q_OBJECT

public:
    // Entries are "uninitialize", "volume:<n>" and "speaker:<id>"; setting the volume to 40 adds
    // "volume:40". Nothing here empties the list, so a test that looks at one step alone has to
    // clear it first.
    QStringList calls;
    // Given back for whatever stream id is asked, and read at each call, so a test can change it
    // midway.
    int delay = 15;

    void _uninitialize() override { calls << QStringLiteral("uninitialize"); }
    bool updateConfig(const QString &) override { return false; }
    StreamDeviceMap _getCameraDevices() override { return {{QStringLiteral("c1"), QStringLiteral("Cam")}}; }
    StreamDeviceMap _getMicDevices() override { return {}; }
    StreamDeviceMap _getAudioPlayerDevices() override { return {}; }
    // User "7" with stream type 1 gives "7_1".
    QString _makeStreamId(const QString &userId, int streamType) const override
    {
        return userId + QLatin1Char('_') + QString::number(streamType);
    }
    QString _makePlayStreamUrl(const QString &, int) override { return QString(); }
    QStringList _makePlayStreamUrls(const QString &, int) override { return {}; }
    // The code under test gets null from all three factories and has to cope with it.
    PlayerAdapter *_createPlayerAdapter() override { return nullptr; }
    CaptureAdapter *_createCameraCaptureAdapter() override { return nullptr; }
    CaptureAdapter *_createScreenCaptureAdapter() override { return nullptr; }
    void _setPlaybackVolume(int volume) override { calls << QStringLiteral("volume:%1").arg(volume); }
    bool _supportsPlaybackVolume() override { return true; }
    bool _supportsScreenCapture() override { return true; }
    bool _supportsStreamType(int) override { return true; }
    bool _supportsEncodedResolution() override { return true; }
    void _refreshDevices() override {}
    bool _supportsVolumeIndication() override { return true; }
    int _enableVolumeIndication(bool) override { return 1; }
    void _testInputDevices(const QString &, const QString &, QWidget *) override {}
    void _testSpeaker(const QString &, const QString &) override {}
    int _getCaptureSoundLevel() override { return 3; }
    QString _getCurrentSpeaker() override { return QStringLiteral("spk"); }
    int _setCurrentSpeaker(const QString &id) override
    {
        calls << QStringLiteral("speaker:") + id;
        // A fixed non-zero result, so a caller that passes it on can be told from one that returns
        // 0.
        return 7;
    }
    QString _getDefaultSpeaker() override { return QString(); }
    int _getStreamDelay(const QString &) override { return delay; }
};

// Capture and player bases made concrete with the least behaviour.
class PlainCaptureAdapter : public CaptureAdapter, public ICameraCapture
{
    Q_OBJECT

public:
    // Clearing has no other effect here, so this count is the only trace of it.
    int cleared = 0;

    void setPublishStream(const QString &) override {}
    void removePublishStream(const QString &) override {}
    void clearPublishStreams() override { ++cleared; }
    void enableSendStream(bool enabled) override { sendStreamEnabled = enabled; }
    bool isPublishStream(const QString &) override { return false; }
    void start() override { stopped = false; }
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }
    // Ends in the stopped state, as stop() does; it does not delete the adapter.
    void release() override { stop(); }
    int captureStatus() override { return 0; }
    void restartCamera() override {}
};

class PlainPlayerAdapter : public PlayerAdapter
{
    Q_OBJECT

public:
    // Only stores the url and types for a test to read back. Playing state never follows:
    // isPlaying() stays false even after playStream().
    void setStreamUrl(const QString &url, int types) override
    {
        streamUrl = url;
        streamTypes = types;
    }
    void setVideoFrame(QWidget *frame) override { videoFrame = frame; }
    void playStream() override {}
    void stopStream() override {}
    void pause(bool) override {}
    bool isPlaying() override { return false; }
    bool isPaused() override { return false; }
    int playStatus() override { return 0; }
    void updateVideoGeometry() override {}
};
