#!/usr/bin/env python3
"""Writes timer_end.mp3 beside this file: the sound the countdown window plays
when it reaches 00:00.

Three short high chimes (A5, A5, E6), 0.18 s each with 0.07 s between them,
with soft starts and decaying ends; made as 16-bit mono PCM at 44100 Hz and
encoded to a 64 kbit/s MP3 by GStreamer's LAME encoder:

    gst-launch-1.0 filesrc location=<pcm.wav> ! wavparse ! audioconvert ! \
        lamemp3enc target=bitrate bitrate=64 cbr=true ! filesink location=timer_end.mp3

(Debian: gstreamer1.0-tools and gstreamer1.0-plugins-good.)
"""
import math
import os
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
NOTES = (880.0, 880.0, 1318.5)
LENGTH = 0.18
GAP = 0.07
FADE_IN = 0.005


def samples():
    for frequency in NOTES:
        count = int(RATE * LENGTH)
        for i in range(count):
            t = i / RATE
            envelope = min(1.0, t / FADE_IN) * math.exp(-t * 9.0)
            value = 0.5 * envelope * (math.sin(2 * math.pi * frequency * t) + 0.25 * math.sin(6 * math.pi * frequency * t))
            yield int(max(-1.0, min(1.0, value)) * 32767)
        for _ in range(int(RATE * GAP)):
            yield 0


def main():
    with tempfile.TemporaryDirectory() as scratch:
        pcm = os.path.join(scratch, "timer_end.wav")
        with wave.open(pcm, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))
        subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + pcm, "!", "wavparse", "!", "audioconvert",
                        "!", "lamemp3enc", "target=bitrate", "bitrate=64", "cbr=true", "!", "filesink",
                        "location=" + os.path.join(HERE, "timer_end.mp3")], check=True)


if __name__ == "__main__":
    main()
