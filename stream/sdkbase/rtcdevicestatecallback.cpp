/*
 * Translates the library's device callbacks into Qt signals and keeps no device state of its own.
 * Arrivals and removals go to the context as 1 or -1 on the signal for that kind of device, while
 * mute and volume changes go to the shared stream hub. The first path needs setContext()
 * beforehand; the second works without a context.
 */
#include "stream/sdkbase/rtcdevicestatecallback.h"

#include "stream/sdkbase/vedrastreamcontext.h"
#include "stream/streamcontextsignal.h"

#include <QDebug>

RtcDeviceStateCallback::RtcDeviceStateCallback(QObject *parent)
    : QObject(parent)
{}

RtcDeviceStateCallback::~RtcDeviceStateCallback() = default;

void RtcDeviceStateCallback::OnMediaDeviceStateChanged(VedraMediaSdk::DeviceInfo *info, int state)
{
    // Both pointers are needed below, info for the kind and the context for its signals, so the
    // event is dropped when either is null.
    if (!info || !m_context) {
        qDebug() << "RtcDeviceStateCallback::OnMediaDeviceStateChanged:deviceInfo is null";
        return;
    }
    const int kind = info->kind;
    qDebug().nospace() << "RtcDeviceStateCallback::OnMediaDeviceStateChanged:device type:" << kind
                       << ",state:" << state;
    int change = 0;
    if (state == VedraMediaSdk::DeviceArrived) {
        change = 1;
    } else if (state == VedraMediaSdk::DeviceRemoved) {
        change = -1;
    } else {
        // Other states end here, so listeners never receive a change of 0.
        return;
    }
    switch (kind) {
    case VedraMediaSdk::DeviceCamera:
        emit m_context->signal_cameraDeviceChanged(change);
        break;
    case VedraMediaSdk::DeviceMicrophone:
        emit m_context->signal_microphoneDeviceChanged(change);
        break;
    case VedraMediaSdk::DeviceSpeaker:
        emit m_context->signal_speakerDeviceChanged(change);
        break;
    default:
        break;
    }
}

void RtcDeviceStateCallback::OnDeviceVolumeChanged(int deviceKind, int volume, bool muted)
{
    StreamContextSignal *hub = StreamContextSignal::instance();
    switch (deviceKind) {
    case VedraMediaSdk::VolumeApplication:
        emit hub->signal_applicationMuteChanged(muted);
        break;
    case VedraMediaSdk::VolumeSpeaker:
        emit hub->signal_speakerMuteChanged(muted);
        // A muted speaker announces just its mute state; the volume follows only when it is not
        // muted.
        if (!muted) {
            emit hub->signal_speakerVolumeChanged(volume);
        }
        break;
    case VedraMediaSdk::VolumeMicrophone:
        emit hub->signal_microphoneMuteChanged(muted);
        break;
    default:
        break;
    }
}
