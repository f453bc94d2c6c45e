#pragma once

// Whether this machine can play sound, asked by the core players before
// they start their engines. On a machine without a sound card libasound
// prints each failed open to standard error, and libvlc opens the output
// again for every block of sound: hundreds of lines a second on the
// terminal. The first call therefore also takes libasound's error printing
// off the terminal (its messages go to the client's log, the first few of
// them); a player started without an output says so once.
namespace AudioOutputProbe {

// True when a sound server answers on this user's socket (PulseAudio or
// PipeWire's stand-in for it, or PULSE_SERVER is set) or ALSA's "default"
// device opens for playback. The answer is made once per process; a "no" is
// logged once. GUI thread.
bool hasAudioOutput();

} // namespace AudioOutputProbe
