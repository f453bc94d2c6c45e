#!/usr/bin/env python3
"""Draws the client's own frame animations (".pnga") and class backgrounds.

Run from anywhere; writes beside this file:
  gif/handsup_animation.pnga          1000 ms, 1 frame of 50 x 50: a raised hand
  gif/class_reward.pnga               40 ms, 50 frames of 500 x 500: a star that grows, turns and fades
  gif/class_reward_add1..5.pnga       33 ms, 20 frames of 150 x 150 each: a star and +N rising
  bkg/classboard_background.png       the class board's backdrop
  bkg/large_class_background.png      the large class's backdrop
  bkg/login-bg.png                    the start page's backdrop while it loads

A ".pnga" file is big-endian: the mark 0x00008604, the frame interval in ms,
the frame count, then each frame as a 32-bit length and that many bytes of PNG.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def nine_patch_marks(pixels, size, stretch, content):
    """Marks a nine-patch border (one pixel round the picture): black on the top
    and left edges where the middle stretches (inner indices stretch[0] to
    stretch[1]), on the bottom and right edges where the content goes."""
    mark = (0, 0, 0, 255)
    for i in range(*stretch):
        pixels[0][i + 1] = mark
        pixels[i + 1][0] = mark
    for i in range(*content):
        pixels[size - 1][i + 1] = mark
        pixels[i + 1][size - 1] = mark


def canvas(size):
    return [[(0, 0, 0, 0)] * size for _ in range(size)]


def blend(pixels, x, y, colour, coverage):
    if coverage <= 0 or not (0 <= y < len(pixels) and 0 <= x < len(pixels[0])):
        return
    r, g, b, a = colour
    alpha = int(a * min(1.0, coverage))
    old = pixels[y][x]
    if alpha >= old[3]:
        pixels[y][x] = (r, g, b, alpha)


def star(pixels, cx, cy, radius, turn, colour):
    """A five-pointed star, drawn by its distance to the star's outline."""
    if radius <= 0:
        return
    inner = radius * 0.45
    for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
        for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            distance = math.hypot(dx, dy)
            angle = (math.atan2(dy, dx) - turn) % (2 * math.pi / 5)
            half = math.pi / 5
            # The outline's radius at this angle, between a tip and a notch.
            t = abs(angle - half) / half
            edge = inner + (radius - inner) * t
            blend(pixels, x, y, colour, edge - distance + 0.5)


def disc(pixels, cx, cy, radius, colour):
    for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
        for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
            blend(pixels, x, y, colour, radius - math.hypot(x + 0.5 - cx, y + 0.5 - cy) + 0.5)


def box(pixels, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            blend(pixels, x, y, colour, 1.0)


def pnga(path, interval, frames):
    data = struct.pack(">iii", 0x8604, interval, len(frames))
    for frame in frames:
        data += struct.pack(">I", len(frame)) + frame
    with open(path, "wb") as out:
        out.write(data)


def seven_segment_digit(pixels, x, y, height, digit, colour):
    """One digit of bars, height pixels tall, top left at (x, y)."""
    segments = {
        0: "abcdef", 1: "bc", 2: "abged", 3: "abgcd", 4: "fgbc", 5: "afgcd",
        6: "afgedc", 7: "abc", 8: "abcdefg", 9: "abcdfg",
    }[digit]
    w = height // 2
    t = max(2, height // 7)
    half = height // 2
    bars = {
        "a": (x, y, x + w, y + t),
        "b": (x + w - t, y, x + w, y + half),
        "c": (x + w - t, y + half, x + w, y + height),
        "d": (x, y + height - t, x + w, y + height),
        "e": (x, y + half, x + t, y + height),
        "f": (x, y, x + t, y + half),
        "g": (x, y + half - t // 2, x + w, y + half + (t + 1) // 2),
    }
    for name in segments:
        box(pixels, *bars[name], colour)


def plus(pixels, cx, cy, size, colour):
    t = max(2, size // 4)
    box(pixels, cx - size // 2, cy - t // 2, cx + size // 2, cy + (t + 1) // 2, colour)
    box(pixels, cx - t // 2, cy - size // 2, cx + (t + 1) // 2, cy + size // 2, colour)


def hands_up():
    size = 50
    pixels = canvas(size)
    skin = (255, 196, 64, 255)
    disc(pixels, 25, 31, 11, skin)          # palm
    for i, height in enumerate((14, 18, 19, 16)):  # fingers
        x = 16 + i * 5
        box(pixels, x, 31 - height, x + 4, 31, skin)
    box(pixels, 9, 27, 15, 33, skin)        # thumb
    return [png(size, size, pixels)]


def reward():
    """A gold star that grows and turns with four sparkles, then fades."""
    size = 500
    frames = []
    for i in range(50):
        pixels = canvas(size)
        grow = min(1.0, i / 20.0)
        fade = 1.0 if i < 35 else max(0.0, (50 - i) / 15.0)
        alpha = int(255 * fade)
        star(pixels, 250, 250, 200 * grow, i * 0.06, (255, 200, 40, alpha))
        star(pixels, 250, 250, 90 * grow, i * 0.06, (255, 236, 150, alpha))
        if i >= 10:
            reach = 160 + (i - 10) * 4
            for k in range(4):
                angle = k * math.pi / 2 + math.pi / 4 + i * 0.03
                disc(pixels, 250 + math.cos(angle) * reach, 250 + math.sin(angle) * reach, 12,
                     (255, 250, 210, alpha))
        frames.append(png(size, size, pixels))
    return frames


def reward_add(count):
    """A star and "+N" rising and fading over 20 frames."""
    size = 150
    frames = []
    for i in range(20):
        pixels = canvas(size)
        rise = i * 2
        fade = 1.0 if i < 14 else (20 - i) / 6.0
        colour = (255, 170, 30, int(255 * fade))
        top = 75 - rise
        star(pixels, 42, top + 20, 22, 0.0, colour)
        plus(pixels, 82, top + 20, 20, colour)
        seven_segment_digit(pixels, 98, top, 40, count, colour)
        frames.append(png(size, size, pixels))
    return frames


def backdrop(top, bottom):
    width, height = 64, 64
    rows = []
    for y in range(height):
        t = y / (height - 1)
        colour = tuple(int(top[c] + (bottom[c] - top[c]) * t) for c in range(3)) + (255,)
        rows.append([colour] * width)
    return png(width, height, rows)


def main():
    gif = os.path.join(HERE, "gif")
    bkg = os.path.join(HERE, "bkg")
    pnga(os.path.join(gif, "handsup_animation.pnga"), 1000, hands_up())
    pnga(os.path.join(gif, "class_reward.pnga"), 40, reward())
    for n in range(1, 6):
        pnga(os.path.join(gif, "class_reward_add%d.pnga" % n), 33, reward_add(n))
    with open(os.path.join(bkg, "classboard_background.png"), "wb") as out:
        out.write(backdrop((236, 240, 243), (214, 220, 226)))
    with open(os.path.join(bkg, "large_class_background.png"), "wb") as out:
        out.write(backdrop((40, 52, 70), (22, 30, 44)))
    with open(os.path.join(bkg, "login-bg.png"), "wb") as out:
        out.write(backdrop((255, 255, 255), (238, 242, 247)))


if __name__ == "__main__":
    main()
