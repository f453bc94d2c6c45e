#!/usr/bin/env python3
"""Writes speaker_test.wav beside this file: the speaker test's short tune.

Three rising notes (C5, E5, G5), 0.4 s each, with soft starts and ends so
that no click is heard; 16-bit mono at 22050 Hz.
"""
import math
import os
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
RATE = 22050
NOTES = (523.25, 659.25, 783.99)
LENGTH = 0.4
FADE = 0.03


def samples():
    for frequency in NOTES:
        count = int(RATE * LENGTH)
        for i in range(count):
            t = i / RATE
            envelope = min(1.0, t / FADE, (LENGTH - t) / FADE)
            value = 0.45 * envelope * (math.sin(2 * math.pi * frequency * t) + 0.2 * math.sin(4 * math.pi * frequency * t))
            yield int(max(-1.0, min(1.0, value)) * 32767)


def main():
    with wave.open(os.path.join(HERE, "speaker_test.wav"), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", s) for s in samples()))


if __name__ == "__main__":
    main()
