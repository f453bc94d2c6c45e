#pragma once

#include <QString>
#include <QStringList>

// Where this machine can play a sound. The client plays its few sounds (a
// reward, a countdown's end, a prompt) through Qt's GStreamer player, whose
// automatic output connects to a PulseAudio server first and tells of a
// failure only as "Failed to connect: Connection refused", naming nothing.
namespace platform::os {

struct SoundOutput
{
    // A PulseAudio server (PipeWire's stands in for one) takes connections.
    bool soundServer = false;
    // An ALSA playback device exists.
    bool alsaDevice = false;
    // The server addresses tried, for the log.
    QStringList serverAddresses;

    bool canPlay() const { return soundServer || alsaDevice; }
};

// The PulseAudio servers the player would try (PULSE_SERVER, else the user's
// and the system's sockets) and the ALSA devices in /dev/snd, looked at now.
SoundOutput soundOutput();
// The same with the server addresses ("unix:/path", "/path" or a network
// address, which counts as taking connections without being tried) and the
// ALSA device folder given.
SoundOutput soundOutputAt(const QStringList &serverAddresses, const QString &alsaDeviceFolder);

// Points Qt's GStreamer player at no device when the machine has no sound
// output at all (no server, no ALSA device), so that no sound tries to
// connect to a server that cannot exist here; with an ALSA device but no
// server it says, once, what the player's bare warning will be about. A
// player chosen by QT_GSTREAMER_PLAYBIN_AUDIOSINK is left alone. Called once,
// before the first sound, from the client's start; logs under caller.
void chooseSoundOutput(const char *caller);

} // namespace platform::os
