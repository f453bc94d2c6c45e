#pragma once

#include "platform/vedramedia/vedramediasdk.h"

#include <QObject>

class VedraStreamContext;

// Receives the VedraMedia library's device-state callbacks for a stream
// context over the library, on the library's threads. It only emits: device
// arrivals and removals as the context's device signals, volume changes
// outside the client as the stream hub's mute and volume signals. Listeners
// are reached queued. The context owns it and registers it with the library
// while in a stream room.
class RtcDeviceStateCallback : public QObject, public VedraMediaSdk::IVedraDeviceStateCallback
{
    Q_OBJECT

public:
    explicit RtcDeviceStateCallback(QObject *parent = nullptr);
    ~RtcDeviceStateCallback() override;

    // Not owned; null until set, and events are dropped while null.
    void setContext(VedraStreamContext *context) { m_context = context; }

    // state 0: the device arrived; 1: it was removed.
    void OnMediaDeviceStateChanged(VedraMediaSdk::DeviceInfo *info, int state) override;
    // deviceKind on the volume table (1 application, 2 speaker, 3 microphone),
    // not the device records' one.
    void OnDeviceVolumeChanged(int deviceKind, int volume, bool muted) override;

private:
    VedraStreamContext *m_context = nullptr;
};
