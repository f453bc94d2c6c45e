/*
 * Folds a member's announced statuses and mutes into one stored state per device; both state
 * changes go through storeState, where Closed gives way to Working alone.
 */
#include "devices/userdevice.h"

void UserDevice::storeState(StreamDeviceStatus &stored, StreamDeviceStatus state)
{
    if (stored == StreamDeviceStatuses::Closed && state != StreamDeviceStatuses::Working) {
        return;
    }
    stored = state;
}

void UserDevice::applyMute(StreamDeviceStatus &state, bool muted)
{
    if (muted) {
        storeState(state, StreamDeviceStatuses::Closed);
    } else if (state == StreamDeviceStatuses::Closed) {
        // A failure from before the mute does not come back: failed, muted, then unmuted ends as
        // Working.
        storeState(state, StreamDeviceStatuses::Working);
    }
}

void UserDevice::setVideoState(StreamDeviceStatus state)
{
    storeState(m_videoState, state);
}

void UserDevice::setAudioState(StreamDeviceStatus state)
{
    storeState(m_audioState, state);
}

void UserDevice::setVideoMuted(bool muted)
{
    m_videoMuted = muted;
    applyMute(m_videoState, muted);
}

void UserDevice::setAudioMuted(bool muted)
{
    m_audioMuted = muted;
    applyMute(m_audioState, muted);
}
