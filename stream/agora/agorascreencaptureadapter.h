#pragma once

#include "stream/agora/agoracaptureadapter.h"

#include <QPoint>
#include <QSize>

// Shares a rectangle of the desktop in the Agora service: the engine
// captures it and sends it in place of the camera picture, driven only
// through parameter texts. The system sound can go along (loopback), with
// or without the microphone. The engine's screen capture runs while the
// adapter runs and sending is enabled. GUI thread only.
class AgoraScreenCaptureAdapter : public AgoraCaptureAdapter, public IScreenCapture
{
    Q_OBJECT

public:
    explicit AgoraScreenCaptureAdapter(AgoraStreamContext *context);
    ~AgoraScreenCaptureAdapter() override;

    // Stores a different content only; updateCaptureScreen moves a running capture.
    void setCaptureContent(const ScreenCaptureContent &value) override;
    void updateCaptureScreen(const QPoint &position, const QSize &size) override;
    // The flag is not used.
    void setSpeakerCapture(bool enable, bool flag) override;
    // The screen has no local preview.
    void enablePreview(bool) override {}
    void enableAudio(bool on) override;
    void start() override;
    void stop() override;
    void resetDevices() override;

    bool isAudioLoopbackWanted() const { return m_audioLoopback; }

public slots:
    // Starts the engine's screen capture when sending is enabled on a running
    // adapter, stops it when disabled.
    void enableSendStream(bool on) override;

private:
    void applyAudioLoopback(bool on);
    // False (and signal_screenCaptureError) when the engine refuses.
    bool _startCaputerScreen();
    int stopEngineScreenCapture();
    QString regionText() const;

    bool m_audioLoopback = false;
};
