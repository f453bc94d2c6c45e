#!/usr/bin/env python3
"""Writes class_reward_sound.mp3 beside this file: the reward celebration's
short chime.

A rising arpeggio (G5, C6, E6, G6) of bell-like notes, 0.12 s apart, each
ringing out with an exponential decay, 1.2 s in all; 16-bit mono at 44100 Hz,
encoded with LAME (Debian package "lame") at 64 kbit/s:

    python3 resources/rewards/make_class_reward_sound.py
"""
import math
import os
import struct
import subprocess
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 44100
NOTES = (783.99, 1046.50, 1318.51, 1567.98)
STEP = 0.12
LENGTH = 1.2


def samples():
    count = int(RATE * LENGTH)
    for i in range(count):
        t = i / RATE
        value = 0.0
        for n, frequency in enumerate(NOTES):
            start = n * STEP
            if t < start:
                continue
            u = t - start
            attack = min(1.0, u / 0.004)
            ring = math.exp(-u * 4.0)
            value += 0.22 * attack * ring * (math.sin(2 * math.pi * frequency * u)
                                             + 0.3 * math.sin(2 * math.pi * 2.01 * frequency * u))
        tail = min(1.0, (LENGTH - t) / 0.05)
        yield int(max(-1.0, min(1.0, value * tail)) * 32767)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, "chime.wav")
        with wave.open(wav, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(RATE)
            out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))
        subprocess.run(["lame", "--quiet", "-b", "64", "-m", "m", "--noreplaygain", wav,
                        os.path.join(HERE, "class_reward_sound.mp3")], check=True)


if __name__ == "__main__":
    main()
