#!/usr/bin/env python3
"""Draws the audio and video documents' pictures; writes beside this file.

  mic_mute_popup_r.9.png / _l.9.png  nine-patch speech bubbles of the change-player pop-up
  icon_qy_audio_*.png, icon_audio_change_engine*.png  13 x 13 button icons
  mic_mute_popup_btn_close.png, icon_video_slider_handle.png  the pop-up's close and the slider's knob
  icon_qy_video_*.png, icon_video_change_engine*.png  the video window's 13 x 13 header and 22 x 22 play icons
  bg_qy_video_background.png  nine-patch shadow around the video window
  bg_qy_video_header_bar.png / _footer_bar.png  one-pixel-wide shades tiled across the bars
  bg_video_action.png / _hover.png  the video window's hint button
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def png(width, height, pixels):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write(name, width, height, pixel):
    rows = [[pixel(x, y) for x in range(width)] for y in range(height)]
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(png(width, height, rows))


MARK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def nine_patch(name, inner, fill):
    """inner x inner picture plus the one-pixel marker border; the middle third stretches."""
    size = inner + 2
    lo, hi = inner // 3 + 1, 2 * inner // 3 + 1

    def pixel(x, y):
        border_x = x in (0, size - 1)
        border_y = y in (0, size - 1)
        if border_x and border_y:
            return CLEAR
        if border_y:
            return MARK if lo <= x < hi else CLEAR
        if border_x:
            return MARK if lo <= y < hi else CLEAR
        return fill(x - 1, y - 1, inner)

    write(name, size, size, pixel)


def bubble(tip_right):
    def fill(x, y, n):
        tip_x = n - 6 if tip_right else 5
        if y >= n - 5:
            return (255, 255, 255, 255) if abs(x - tip_x) < (n - y) else CLEAR
        return (255, 255, 255, 255)
    return fill


def icon(shape, colour):
    def pixel(x, y):
        return colour if shape(x, y) else CLEAR
    return pixel


def play(x, y):
    # A triangle pointing right, as tall as the pause bars.
    return 3 <= x <= 10 and abs(y - 6) * 7 <= (10 - x) * 4


def pause(x, y):
    return 2 <= y <= 10 and (3 <= x <= 4 or 8 <= x <= 9)


def minimize(x, y):
    return 9 <= y <= 10 and 2 <= x <= 10


def refresh(x, y):
    r2 = (x - 6) ** 2 + (y - 6) ** 2
    return 16 <= r2 <= 30 and not (x > 6 and y < 6)


def engine(x, y):
    return (y in (3, 9) and 2 <= x <= 10) or (x in (8, 4) and 1 <= y - (0 if x == 8 else 6) <= 4)


nine_patch("mic_mute_popup_r.9.png", 30, bubble(True))
nine_patch("mic_mute_popup_l.9.png", 30, bubble(False))
GREY, BLUE, DIM = (181, 187, 193, 255), (95, 162, 238, 255), (216, 217, 218, 255)
for name, shape in (("play", play), ("pause", pause), ("minimize", minimize), ("refresh", refresh)):
    write("icon_qy_audio_%s.png" % name, 13, 13, icon(shape, GREY))
    write("icon_qy_audio_%s_hover.png" % name, 13, 13, icon(shape, BLUE))
for name, shape in (("play", play), ("pause", pause)):
    write("icon_qy_audio_%s_disabled.png" % name, 13, 13, icon(shape, DIM))
write("icon_audio_change_engine.png", 13, 13, icon(engine, GREY))
write("icon_audio_change_engine_hover.png", 13, 13, icon(engine, BLUE))
write("mic_mute_popup_btn_close.png", 10, 10, icon(lambda x, y: x == y or x == 9 - y, (150, 150, 150, 255)))


def knob(x, y):
    # The slider's handle: a white knob in a blue ring.
    d2 = (x - 10.5) ** 2 + (y - 10.5) ** 2
    return CLEAR if d2 > 36 else (BLUE if d2 > 12 else (255, 255, 255, 255))


write("icon_video_slider_handle.png", 22, 22, knob)


# The video window: white icons over the film, blue when hovered.
WHITE, SHADE = (238, 238, 238, 255), (120, 120, 120, 255)


def fullscreen(x, y):
    corner = (x <= 4 or x >= 8) and (y <= 4 or y >= 8)
    return corner and (x in (1, 11) or y in (1, 11))


def restore(x, y):
    corner = (x <= 4 or x >= 8) and (y <= 4 or y >= 8)
    return corner and (x in (4, 8) or y in (4, 8))


for name, shape in (("minimize", minimize), ("refresh", refresh), ("fullscreen", fullscreen), ("restore", restore)):
    write("icon_qy_video_%s.png" % name, 13, 13, icon(shape, WHITE))
    write("icon_qy_video_%s_hover.png" % name, 13, 13, icon(shape, BLUE))
write("icon_video_change_engine.png", 13, 13, icon(engine, WHITE))
write("icon_video_change_engine_hover.png", 13, 13, icon(engine, BLUE))


def big(shape):
    # The 13 px shapes drawn at 22 px.
    return lambda x, y: shape(x * 13 // 22, y * 13 // 22)


def play_big(x, y):
    # Drawn at 22 px rather than scaled, which would leave a stub at the tip.
    px, py = x + 0.5, y + 0.5
    return 6 <= px <= 17 and abs(py - 11) * 11 <= (17 - px) * 7


for name, shape in (("play", play_big), ("pause", big(pause))):
    write("icon_qy_video_%s.png" % name, 22, 22, icon(shape, WHITE))
    write("icon_qy_video_%s_hover.png" % name, 22, 22, icon(shape, BLUE))
    write("icon_qy_video_%s_disabled.png" % name, 22, 22, icon(shape, SHADE))


def shadow(x, y, n):
    # Dark towards the middle, clear at the outer 5 px: the window's soft edge.
    edge = min(x, y, n - 1 - x, n - 1 - y)
    return (0, 0, 0, min(255, 40 + edge * 40))


nine_patch("bg_qy_video_background.png", 30, shadow)
write("bg_qy_video_header_bar.png", 1, 44, lambda x, y: (0, 0, 0, 150 - y * 3))
write("bg_qy_video_footer_bar.png", 1, 68, lambda x, y: (0, 0, 0, 20 + y * 2))


def action(colour):
    def pixel(x, y):
        corner = (x in (0, 31)) and (y in (0, 15))
        return CLEAR if corner else colour
    return pixel


write("bg_video_action.png", 32, 16, action((71, 226, 199, 60)))
write("bg_video_action_hover.png", 32, 16, action((41, 166, 144, 90)))
