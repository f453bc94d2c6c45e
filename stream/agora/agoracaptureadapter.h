#pragma once

#include "stream/captureadapter.h"

class AgoraStreamContext;

// The capture adapter of the Agora service. The engine itself sends the
// local audio and video once the channel is joined, so an adapter opens no
// publish stream: it switches the engine's local capture and preview and
// the mutes of what goes out, and records the publish state for the
// reports. The context owns it and outlives it. GUI thread only.
class AgoraCaptureAdapter : public CaptureAdapter
{
    Q_OBJECT

public:
    // Follows the current stream session's send switch for its whole life.
    explicit AgoraCaptureAdapter(AgoraStreamContext *context);
    ~AgoraCaptureAdapter() override;

    // Re-selects both devices in the engine when either id changes.
    void setDeviceId(const QString &videoDeviceId, const QString &audioDeviceId) override;
    // The engine publishes by itself: there are no publish ids to keep.
    void setPublishStream(const QString &) override {}
    void removePublishStream(const QString &) override {}
    void clearPublishStreams() override {}
    bool isPublishStream(const QString &) override { return false; }
    void enablePreview(bool on) override;
    void enableVideo(bool on) override;
    void enableAudio(bool on) override;
    void start() override;
    void stop() override;
    bool isStopped() override { return stopped; }
    void release() override { stop(); }
    int captureStatus() override { return 0; }
    // Only while stopped; also forgets the send switch.
    void resetDevices() override;

public slots:
    void enableSendStream(bool on) override;
    // The stream id this adapter's stream is known by: the class controller's
    // camera or screen stream id; empty without a controller.
    QString getPublishUrl();

protected:
    AgoraStreamContext *context() const { return m_context; }
    // Audio and video go out as enabled while sending is allowed, else both muted.
    void applyOutgoingMute();

private:
    AgoraStreamContext *m_context; // not owned
};
