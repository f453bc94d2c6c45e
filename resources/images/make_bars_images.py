#!/usr/bin/env python3
"""Draws the floating control bar's own images.

Run from anywhere; writes beside this file:
  bars/controlbar_background.9.png  the button column's nine-patch background
  bars/<icon>.png                   the column's 40 x 32 button icons
"""
import os

from make_images import png

HERE = os.path.dirname(os.path.abspath(__file__))
MARK = (0, 0, 0, 255)

ICONS = {
    "icon_qy_all_audio_unmuted": (0x56, 0xc8, 0xb4),
    "icon_qy_all_audio_muted": (0xff, 0x4d, 0x44),
    "icon_qy_all_unauthorized": (0x9a, 0xa4, 0xb0),
    "icon_qy_all_authorized": (0x5f, 0xa2, 0xee),
    "icon_reward_all": (0xff, 0xc1, 0x07),
    "icon_qy_new_whiteboard": (0xf0, 0xf0, 0xf0),
    "icon_qy_cloudbox": (0x84, 0xbe, 0xff),
    "icon_qy_coursewaremgr": (0xb0, 0x8c, 0xe6),
    "icon_qy_onlinetest": (0x7c, 0xd9, 0x6a),
    "icon_qy_student_rank": (0xff, 0x9f, 0x43),
    "icon_qy_snapshot": (0xd0, 0xd0, 0xd0),
    "icon_qy_student_signIn": (0x4c, 0xaf, 0x50),
    "share_screen_ico": (0x29, 0xb6, 0xf6),
    "save_blackboard": (0x8d, 0x6e, 0x63),
    "open_local_media_file": (0xec, 0x40, 0x7a),
    "icon_qy_chat": (0x26, 0xc6, 0xda),
    "toolsetsubbtn/toolset_btn": (0xff, 0xee, 0x58),
}


def column_background():
    """A 24 x 24 dark rounded column; its middle stretches."""
    inner = 24
    size = inner + 2
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(inner):
        for x in range(inner):
            corner = min(x, inner - 1 - x) + min(y, inner - 1 - y)
            if corner >= 3 or min(x, inner - 1 - x, y, inner - 1 - y) >= 2:
                pixels[y + 1][x + 1] = (0x3a, 0x45, 0x51, 235)
    for i in range(8, 16):
        pixels[0][i + 1] = MARK
        pixels[i + 1][0] = MARK
    for i in range(6, inner - 6):
        pixels[size - 1][i + 1] = MARK
        pixels[i + 1][size - 1] = MARK
    return png(size, size, pixels)


def icon(colour):
    """A 20 x 20 disc of the colour in the middle of a 40 x 32 button."""
    w, h = 40, 32
    pixels = [[(0, 0, 0, 0)] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if (x - 19.5) ** 2 + (y - 15.5) ** 2 <= 100:
                pixels[y][x] = colour + (255,)
    return png(w, h, pixels)


def main():
    out = os.path.join(HERE, "bars")
    os.makedirs(os.path.join(out, "toolsetsubbtn"), exist_ok=True)
    with open(os.path.join(out, "controlbar_background.9.png"), "wb") as f:
        f.write(column_background())
    for name, colour in ICONS.items():
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(icon(colour))


if __name__ == "__main__":
    main()
