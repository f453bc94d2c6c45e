#pragma once

#include "model/streamtypes.h"

#include <QObject>

// What this client last learnt about another member's camera and
// microphone: the device statuses the member announced and the mutes set on
// it. Owned by the DeviceController that records the member; GUI thread only.
class UserDevice : public QObject
{
    Q_OBJECT

public:
    UserDevice() = default;

    StreamDeviceStatus videoState() const { return m_videoState; }
    StreamDeviceStatus audioState() const { return m_audioState; }
    bool isVideoMuted() const { return m_videoMuted; }
    bool isAudioMuted() const { return m_audioMuted; }

    // A muted device stays unavailable (2) until a working status (1) comes:
    // a failure reported while it is switched off does not replace that.
    void setVideoState(StreamDeviceStatus state);
    void setAudioState(StreamDeviceStatus state);
    // Muting makes the state unavailable; unmuting lifts only that state.
    void setVideoMuted(bool muted);
    void setAudioMuted(bool muted);

private:
    static void storeState(StreamDeviceStatus &stored, StreamDeviceStatus state);
    static void applyMute(StreamDeviceStatus &state, bool muted);

    StreamDeviceStatus m_videoState = StreamDeviceStatuses::Working;
    StreamDeviceStatus m_audioState = StreamDeviceStatuses::Working;
    bool m_videoMuted = false;
    bool m_audioMuted = false;
};
