#!/usr/bin/env python3
"""Draws the device test dialogs' icons, backgrounds and the speaker animation.

Run from anywhere; writes beside this file into devicetest/ (PNG files and
gif_speaker_playing.gif). Every picture is made of simple shapes measured
by distance, so the edges are smooth without an image library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "devicetest")

BLUE = (0x5F, 0xA2, 0xEE, 255)
GREY = (0x8E, 0x9C, 0xAA, 255)
GREEN = (0x56, 0xC8, 0xB4, 255)
RED = (0xF8, 0x5C, 0x5C, 255)
WHITE = (255, 255, 255, 255)
DARK = (0x37, 0x45, 0x52, 255)


def png(width, height, pixels):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


class Canvas:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.w, self.h = width, height
        self.p = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour, coverage):
        if coverage <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        coverage = min(1.0, coverage)
        r, g, b, a = colour
        old = self.p[y][x]
        alpha = a / 255 * coverage
        out_a = alpha + old[3] / 255 * (1 - alpha)
        if out_a <= 0:
            return
        mix = [int((c * alpha + o * old[3] / 255 * (1 - alpha)) / out_a) for c, o in zip((r, g, b), old[:3])]
        self.p[y][x] = (mix[0], mix[1], mix[2], int(out_a * 255))

    def shape(self, distance, colour):
        """distance(x, y) < 0 inside; a one-pixel soft edge."""
        for y in range(self.h):
            for x in range(self.w):
                self.put(x, y, colour, 0.5 - distance(x + 0.5, y + 0.5))

    def save(self, name):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(png(self.w, self.h, self.p))


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def rect(x0, y0, x1, y1, radius=0.0):
    def d(x, y):
        qx = max(x0 + radius - x, x - (x1 - radius), 0)
        qy = max(y0 + radius - y, y - (y1 - radius), 0)
        return math.hypot(qx, qy) - radius
    return d


def segment(ax, ay, bx, by, width):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - t * vx, py - t * vy) - width / 2
    return d


def polygon(points):
    def d(x, y):
        inside = False
        best = 1e9
        n = len(points)
        for i in range(n):
            (ax, ay), (bx, by) = points[i], points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
            px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
            t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(px - t * vx, py - t * vy))
        return -best if inside else best
    return d


def camera(c, s, colour):
    c.shape(rect(0.12 * s, 0.3 * s, 0.68 * s, 0.72 * s, 0.06 * s), colour)
    c.shape(polygon([(0.7 * s, 0.44 * s), (0.9 * s, 0.32 * s), (0.9 * s, 0.7 * s), (0.7 * s, 0.58 * s)]), colour)


def microphone(c, s, colour):
    c.shape(rect(0.38 * s, 0.12 * s, 0.62 * s, 0.58 * s, 0.12 * s), colour)
    c.shape(segment(0.28 * s, 0.5 * s, 0.3 * s, 0.58 * s, 0.05 * s), colour)
    c.shape(segment(0.72 * s, 0.5 * s, 0.7 * s, 0.58 * s, 0.05 * s), colour)
    c.shape(lambda x, y: max(ring(0.5 * s, 0.52 * s, 0.2 * s, 0.05 * s)(x, y), 0.52 * s - y), colour)
    c.shape(segment(0.5 * s, 0.72 * s, 0.5 * s, 0.86 * s, 0.05 * s), colour)
    c.shape(segment(0.36 * s, 0.87 * s, 0.64 * s, 0.87 * s, 0.05 * s), colour)


def speaker(c, s, colour):
    c.shape(polygon([(0.14 * s, 0.38 * s), (0.32 * s, 0.38 * s), (0.56 * s, 0.18 * s), (0.56 * s, 0.82 * s),
                     (0.32 * s, 0.62 * s), (0.14 * s, 0.62 * s)]), colour)
    for r in (0.16, 0.28):
        c.shape(lambda x, y, r=r: max(ring(0.56 * s, 0.5 * s, r * s, 0.05 * s)(x, y), 0.6 * s - x), colour)


def tick(c, s, colour):
    c.shape(segment(0.28 * s, 0.52 * s, 0.44 * s, 0.68 * s, 0.1 * s), colour)
    c.shape(segment(0.44 * s, 0.68 * s, 0.74 * s, 0.34 * s, 0.1 * s), colour)


def bang(c, s, colour):
    c.shape(segment(0.5 * s, 0.24 * s, 0.5 * s, 0.56 * s, 0.11 * s), colour)
    c.shape(circle(0.5 * s, 0.72 * s, 0.065 * s), colour)


def cross(c, s, colour, width=0.1):
    c.shape(segment(0.25 * s, 0.25 * s, 0.75 * s, 0.75 * s, width * s), colour)
    c.shape(segment(0.75 * s, 0.25 * s, 0.25 * s, 0.75 * s, width * s), colour)


def icon(name, size, draw, colour):
    c = Canvas(size, size)
    draw(c, size, colour)
    c.save(name)


def badge(name, size, fill, mark, outline=None):
    c = Canvas(size, size)
    c.shape(circle(size / 2, size / 2, size * 0.36), fill)
    if outline:
        c.shape(ring(size / 2, size / 2, size * 0.36, 2), outline)
    mark(c, size, WHITE)
    c.save(name)


def large_hint(name, draw, colour, overlay=None):
    size = 90
    c = Canvas(size, size)
    c.shape(circle(45, 45, 42), (0xE4, 0xEE, 0xF8, 255))
    draw(c, size, colour)
    if overlay == "muted":
        c.shape(segment(20, 20, 70, 70, 6), RED)
    elif overlay == "ok":
        c.shape(circle(70, 70, 15), GREEN)
        sub = Canvas(30, 30)
        tick(sub, 30, WHITE)
        for y in range(30):
            for x in range(30):
                px = sub.p[y][x]
                c.put(55 + x, 55 + y, px[:3] + (255,), px[3] / 255)
    elif overlay == "exception":
        c.shape(circle(70, 70, 15), RED)
        sub = Canvas(30, 30)
        bang(sub, 30, WHITE)
        for y in range(30):
            for x in range(30):
                px = sub.p[y][x]
                c.put(55 + x, 55 + y, px[:3] + (255,), px[3] / 255)
    c.save(name)


def dash_line(name, colour):
    c = Canvas(54, 4)
    for i in range(0, 54, 9):
        c.shape(rect(i, 1, i + 5, 3, 1), colour)
    c.save(name)


def arrow(name, colour):
    c = Canvas(12, 8)
    c.shape(polygon([(1, 1.5), (11, 1.5), (6, 7)]), colour)
    c.save(name)


def popup_background(name):
    w, h = 452, 45
    c = Canvas(w, h)
    c.shape(rect(0.5, 6, w - 0.5, h - 0.5, 4), (0xFF, 0xF3, 0xF3, 245))
    c.shape(polygon([(w - 30, 6.5), (w - 22, 0), (w - 14, 6.5)]), (0xFF, 0xF3, 0xF3, 245))
    c.save(name)


def gif(name, frames, palette):
    """A GIF whose codes stay 8 bits wide: a clear code every 126 pixels."""
    w, h = len(frames[0][0]), len(frames[0])
    table = b"".join(bytes(p) for p in palette) + bytes(3 * (128 - len(palette)))
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF6, 0, 0) + table
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xF9\x04" + struct.pack("<BHBB", 0x09, 12, 0, 0)
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        codes = bytearray()
        pixels = [v for row in frame for v in row]
        for i, v in enumerate(pixels):
            if i % 126 == 0:
                codes.append(128)
            codes.append(v)
        codes.append(129)
        data = b"".join(bytes([len(codes[i:i + 255])]) + bytes(codes[i:i + 255]) for i in range(0, len(codes), 255))
        out += b"\x07" + data + b"\x00"
    out += b"\x3B"
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(out)


def speaker_animation():
    palette = [(0, 0, 0), (0x37, 0x45, 0x52), (0x56, 0xC8, 0xB4)]
    frames = []
    for step in range(4):
        c = Canvas(25, 20)
        c.shape(polygon([(2, 7), (6, 7), (11, 3), (11, 17), (6, 13), (2, 13)]), DARK)
        for k in range(step):
            r = 4 + 4 * k
            c.shape(lambda x, y, r=r: max(ring(11, 10, r, 1.6)(x, y), 11.5 - x), GREEN)
        frame = [[0 if p[3] < 128 else (2 if p[1] > 150 else 1) for p in row] for row in c.p]
        frames.append(frame)
    gif("gif_speaker_playing.gif", frames, palette)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, draw in (("camera", camera), ("microphone", microphone), ("speaker", speaker)):
        icon("icon_%s.png" % name, 54, draw, GREY)
        icon("icon_%s_hover.png" % name, 54, draw, BLUE)
    badge("icon_device_ok.png", 36, (0x9A, 0xDC, 0xCF, 255), tick)
    badge("icon_device_ok_hover.png", 36, GREEN, tick)
    badge("icon_device_exception.png", 36, (0xF9, 0xAE, 0xAE, 255), bang)
    badge("icon_device_exception_hover.png", 36, RED, bang)
    dash_line("icon_device_link_dash_line.png", GREY)
    dash_line("icon_device_link_dash_line_hover.png", BLUE)
    icon("icon_close_device_test_dialog.png", 14, lambda c, s, col: cross(c, s, col, 0.14), GREY)
    icon("icon_close_device_test_dialog_hover.png", 14, lambda c, s, col: cross(c, s, col, 0.14), DARK)
    slide = Canvas(20, 20)
    slide.shape(circle(10, 10, 9), WHITE)
    slide.shape(ring(10, 10, 9, 1.2), (0xD2, 0xD6, 0xD9, 255))
    slide.shape(circle(10, 10, 3.5), BLUE)
    slide.save("icon_qy_slide_button.png")
    large_hint("icon_camera_muted_large_hint.png", camera, GREY, "muted")
    large_hint("icon_mic_muted_large_hint.png", microphone, GREY, "muted")
    large_hint("icon_camera_ok_large_hint.png", camera, BLUE, "ok")
    large_hint("icon_mic_ok_large_hint.png", microphone, BLUE, "ok")
    large_hint("icon_speaker_ok_large_hint.png", speaker, BLUE, "ok")
    large_hint("icon_microphone_large_hint.png", microphone, BLUE)
    large_hint("icon_speaker_large_hint.png", speaker, BLUE)
    large_hint("icon_camera_exception_large_hint.png", camera, GREY, "exception")
    large_hint("icon_mic_exception_large_hint.png", microphone, GREY, "exception")
    large_hint("icon_speaker_exception_large_hint.png", speaker, GREY, "exception")
    help_icon = Canvas(16, 16)
    help_icon.shape(circle(8, 8, 7.5), BLUE)
    help_icon.shape(lambda x, y: max(ring(8, 6.2, 2.6, 1.6)(x, y), -(y - 6.2) - (x - 6) * 0.2 - 3), WHITE)
    help_icon.shape(segment(8, 9, 8, 10, 1.6), WHITE)
    help_icon.shape(circle(8, 12.3, 1), WHITE)
    help_icon.save("icon_qy_help.png")
    arrow("icon_device_drop_down.png", GREY)
    arrow("icon_device_drop_down_hover.png", BLUE)
    arrow("combobox_expand.png", GREY)
    status = Canvas(13, 13)
    status.shape(circle(6.5, 6.5, 6), RED)
    sub = Canvas(13, 13)
    bang(sub, 13, WHITE)
    for y in range(13):
        for x in range(13):
            px = sub.p[y][x]
            status.put(x, y, px[:3] + (255,), px[3] / 255)
    status.save("icon_device_status.png")
    icon("icon_volume_indication.png", 14, microphone, GREY)
    for kind, draw in (("mic", microphone), ("speaker", speaker)):
        icon("icon_%s_volume_left.png" % kind, 26, draw, GREY)
        icon("icon_%s_volume_right.png" % kind, 26, draw, BLUE)
    listen = Canvas(25, 20)
    listen.shape(polygon([(2, 7), (6, 7), (11, 3), (11, 17), (6, 13), (2, 13)]), DARK)
    listen.save("icon_listen.png")
    popup_background("bg_device_change_hint_pop.png")
    speaker_animation()


if __name__ == "__main__":
    main()
