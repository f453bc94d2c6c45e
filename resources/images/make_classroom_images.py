#!/usr/bin/env python3
"""Draws the classroom's buttons, marks and backgrounds that the code and style
sheets name beside the tool bars' own (a coloured shape with a simple mark).

Run from anywhere; writes beside this file, under classroom/:
  icon/<name>.png        button and label icons, at the size of the widget that shows them
  bkg/<name>.png         stretched backgrounds (border-image) and masks
  bkg/classend_tips_bg.9.png   the class-end tip's nine-patch background
  bkg/largeclass_background_720P.jpg   the large class's 1280 x 720 mix backdrop

The 720P backdrop is PNG data under the name the code asks for: the mix reads
it through QImage, which tells the format from the data.
"""
import math
import os

from make_images import nine_patch_marks, png

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "classroom")
WHITE = (255, 255, 255, 255)


def canvas(w, h, colour=(0, 0, 0, 0)):
    return [[colour] * w for _ in range(h)]


def rounded(pixels, x0, y0, x1, y1, radius, colour):
    """Fills [x0, x1) x [y0, y1) with corners of the radius cut round."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            dx = max(0.0, max(x0 + radius - (x + 0.5), (x + 0.5) - (x1 - radius)))
            dy = max(0.0, max(y0 + radius - (y + 0.5), (y + 0.5) - (y1 - radius)))
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = colour


def disc(pixels, cx, cy, r, colour):
    for y in range(len(pixels)):
        for x in range(len(pixels[0])):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                pixels[y][x] = colour


def line(pixels, x0, y0, x1, y1, width, colour):
    """A thick segment, by each pixel's distance to it."""
    length = math.hypot(x1 - x0, y1 - y0) or 1.0
    for y in range(len(pixels)):
        for x in range(len(pixels[0])):
            px, py = x + 0.5, y + 0.5
            t = max(0.0, min(1.0, ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / (length * length)))
            if math.hypot(px - (x0 + t * (x1 - x0)), py - (y0 + t * (y1 - y0))) <= width / 2:
                pixels[y][x] = colour


def round_icon(size, colour, mark):
    """A disc of the colour filling a size x size square, with a white mark."""
    w, h = size
    pixels = canvas(w, h)
    r = min(w, h) / 2 - 1
    disc(pixels, w / 2, h / 2, r, colour + (255,))
    mark(pixels, w / 2, h / 2, r)
    return pixels


def speech(pixels, cx, cy, r):
    rounded(pixels, int(cx - r * 0.55), int(cy - r * 0.4), int(cx + r * 0.55), int(cy + r * 0.3), r * 0.15, WHITE)
    line(pixels, cx - r * 0.25, cy + r * 0.25, cx - r * 0.35, cy + r * 0.55, r * 0.18, WHITE)


def floppy(pixels, cx, cy, r):
    rounded(pixels, int(cx - r * 0.45), int(cy - r * 0.45), int(cx + r * 0.45), int(cy + r * 0.45), 2, WHITE)
    rounded(pixels, int(cx - r * 0.25), int(cy - r * 0.45), int(cx + r * 0.25), int(cy - r * 0.1), 0, (0, 0, 0, 0))


def hand(pixels, cx, cy, r):
    """A raised palm: four fingers above a palm."""
    for i in range(4):
        fx = cx - r * 0.3 + i * r * 0.2
        line(pixels, fx, cy - r * 0.55 + abs(i - 1.5) * r * 0.08, fx, cy, r * 0.14, WHITE)
    rounded(pixels, int(cx - r * 0.38), int(cy - r * 0.1), int(cx + r * 0.34), int(cy + r * 0.5), r * 0.15, WHITE)
    line(pixels, cx - r * 0.38, cy + r * 0.05, cx - r * 0.55, cy - r * 0.2, r * 0.14, WHITE)


def pencil(pixels, cx, cy, r):
    line(pixels, cx - r * 0.5, cy + r * 0.5, cx + r * 0.45, cy - r * 0.45, max(2.0, r * 0.3), WHITE)


def cross(pixels, cx, cy, r):
    line(pixels, cx - r * 0.45, cy - r * 0.45, cx + r * 0.45, cy + r * 0.45, max(1.5, r * 0.25), WHITE)
    line(pixels, cx - r * 0.45, cy + r * 0.45, cx + r * 0.45, cy - r * 0.45, max(1.5, r * 0.25), WHITE)


def clock(pixels, cx, cy, r):
    line(pixels, cx, cy, cx, cy - r * 0.6, max(1.5, r * 0.2), WHITE)
    line(pixels, cx, cy, cx + r * 0.45, cy, max(1.5, r * 0.2), WHITE)


def star(pixels, cx, cy, r):
    points = []
    for i in range(10):
        radius = r * (0.75 if i % 2 == 0 else 0.32)
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    for y in range(len(pixels)):
        for x in range(len(pixels[0])):
            px, py, inside = x + 0.5, y + 0.5, False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
                    inside = not inside
            if inside:
                pixels[y][x] = WHITE


def camera(pixels, cx, cy, r):
    rounded(pixels, int(cx - r * 0.6), int(cy - r * 0.35), int(cx + r * 0.6), int(cy + r * 0.45), 2, WHITE)
    rounded(pixels, int(cx - r * 0.2), int(cy - r * 0.55), int(cx + r * 0.2), int(cy - r * 0.3), 0, WHITE)
    disc(pixels, cx, cy + r * 0.05, r * 0.25, (0, 0, 0, 0))


def chevron_right(pixels, cx, cy, r):
    line(pixels, cx - r * 0.2, cy - r * 0.45, cx + r * 0.25, cy, max(2.0, r * 0.2), WHITE)
    line(pixels, cx + r * 0.25, cy, cx - r * 0.2, cy + r * 0.45, max(2.0, r * 0.2), WHITE)


def chevron_left(pixels, cx, cy, r):
    line(pixels, cx + r * 0.2, cy - r * 0.45, cx - r * 0.25, cy, max(2.0, r * 0.2), WHITE)
    line(pixels, cx - r * 0.25, cy, cx + r * 0.2, cy + r * 0.45, max(2.0, r * 0.2), WHITE)


def nothing(pixels, cx, cy, r):
    pass


TEAL, TEAL_DARK = (0x56, 0xc8, 0xb4), (0x3a, 0xa8, 0x94)
BLUE, BLUE_LIGHT = (0x5f, 0xa2, 0xee), (0x84, 0xbe, 0xff)
ORANGE, ORANGE_DARK = (0xff, 0x9f, 0x43), (0xf0, 0x7c, 0x10)
BROWN, BROWN_DARK = (0x8d, 0x6e, 0x63), (0x6d, 0x4c, 0x41)
GREY, GREY_DARK = (0xb0, 0xb0, 0xb0), (0x80, 0x80, 0x80)

# name: (size of the widget that shows it, colour, mark)
ICONS = {
    # The student's 50 x 50 chat, save-blackboard and hands-up buttons.
    "student_chat_btn_nomarl": ((50, 50), TEAL, speech),
    "student_chat_btn_hover": ((50, 50), TEAL_DARK, speech),
    "student_save_blackborad_btn_normal": ((50, 50), BROWN, floppy),
    "student_save_blackborad_btn_hover": ((50, 50), BROWN_DARK, floppy),
    "icon_handsup_normal": ((50, 50), ORANGE, hand),
    # The large class's 30 x 30 hands-up button.
    "large_class_handup": ((30, 30), ORANGE, hand),
    "large_class_handup_hover": ((30, 30), ORANGE_DARK, hand),
    # The class-end tip's 16 x 21 icon.
    "icon_classend_tips": ((16, 21), ORANGE, clock),
    # The notice board's 16 x 16 edit button.
    "icon_edit_notice": ((16, 16), BLUE, pencil),
    "icon_edit_notice_disable": ((16, 16), GREY, pencil),
    # The small-class chat's 14 x 14 close button.
    "icon_smallclass_chat_close": ((14, 14), GREY_DARK, cross),
    # The chat input's snapshot button (24 x 40, the picture centred).
    "icon_snapshot_btn_bg": ((20, 20), GREY, camera),
    "icon_snapshot_btn_hover": ((20, 20), BLUE_LIGHT, camera),
    "icon_snapshot_btn_pressed": ((20, 20), BLUE, camera),
    # The Cobalt panel's label marks before a line of text.
    "icon_speaking_time": ((16, 16), TEAL, clock),
    "icon_stars": ((16, 16), (0xff, 0xc1, 0x07), star),
    # The member list tab's 6 x 6 unread mark.
    "red_dot": ((6, 6), (0xff, 0x4d, 0x44), nothing),
    # The teacher's button that opens the courseware strip.
    "icon_open_ppt_preview": ((24, 24), GREY_DARK, chevron_left),
    "icon_open_ppt_preview_hover": ((24, 24), TEAL, chevron_left),
}

# The document navigation list's 45 x 85 arrows.
NAV = {
    "pop_nav_previous": ((0x00, 0x00, 0x00, 90), chevron_left),
    "pop_nav_previous_press": ((0x00, 0x00, 0x00, 160), chevron_left),
    "pop_nav_next": ((0x00, 0x00, 0x00, 90), chevron_right),
    "pop_nav_next_press": ((0x00, 0x00, 0x00, 160), chevron_right),
}

# Stretched backgrounds (border-image without slices): name: (w, h, colour, radius).
# The seat waiting for a student on stage, bg_large_class_lianmai_seat.png, is
# drawn from svg/classroom/seat_waiting.svg (make_svg_images.sh).
PANELS = {
    "large_class_chat_background": (16, 16, (0xff, 0xff, 0xff, 255), 0),
    "bg_large_class_whiteboard": (32, 24, (0x2b, 0x33, 0x3d, 200), 0),
    "bg_large_class_lianmain_whiteboard": (32, 24, (0x1f, 0x4d, 0x46, 200), 0),
    "bg_qy_hint_frame": (24, 24, (0x00, 0x00, 0x00, 153), 6),
    "bg_audio_action": (32, 16, TEAL + (255,), 6),
    "bg_audio_action_hover": (32, 16, TEAL_DARK + (255,), 6),
}


def nav_arrow(colour, mark):
    w, h = 45, 85
    pixels = canvas(w, h)
    rounded(pixels, 4, 10, w - 4, h - 10, 6, colour)
    mark(pixels, w / 2, h / 2, 16)
    return pixels


def classend_background():
    """A dark translucent rounded bar; the middle stretches, the text sits inside the corners."""
    inner = 24
    size = inner + 2
    pixels = canvas(size, size)
    rounded(pixels, 1, 1, inner + 1, inner + 1, 6, (0x00, 0x00, 0x00, 178))
    nine_patch_marks(pixels, size, (8, 16), (6, inner - 6))
    return pixels


def shadow():
    """The IM bar's 5 px shadow, dark at the top and clear at the bottom."""
    return [[(0, 0, 0, 40 - 8 * y)] * 4 for y in range(5)]


def cursor():
    """The remote user's caret in its 22 x 22 frame."""
    pixels = canvas(22, 22)
    rounded(pixels, 2, 1, 4, 21, 0, BLUE + (255,))
    return pixels


def cursor_label():
    """The name tag: a 15 px pointer at the left, a body sliced 3 px at the other edges."""
    w, h = 30, 24
    pixels = canvas(w, h)
    rounded(pixels, 10, 0, w, h, 3, BLUE + (255,))
    for y in range(h):
        reach = 10 - int(abs(y + 0.5 - h / 2))
        for x in range(max(0, reach), 10):
            pixels[y][x] = BLUE + (255,)
    return pixels


def backdrop_720p():
    """The mix's 1280 x 720 backdrop: one calm colour; rows repeat, so it stays small."""
    return [[(0x22, 0x3a, 0x4b, 255)] * 1280] * 720


def write(path, w, h, pixels):
    path = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png(w, h, pixels))


def main():
    for name, ((w, h), colour, mark) in ICONS.items():
        write(os.path.join("icon", name + ".png"), w, h, round_icon((w, h), colour, mark))
    for name, (colour, mark) in NAV.items():
        write(os.path.join("bkg", name + ".png"), 45, 85, nav_arrow(colour, mark))
    for name, (w, h, colour, radius) in PANELS.items():
        pixels = canvas(w, h)
        rounded(pixels, 0, 0, w, h, radius, colour)
        write(os.path.join("bkg", name + ".png"), w, h, pixels)
    write(os.path.join("bkg", "classend_tips_bg.9.png"), 26, 26, classend_background())
    write(os.path.join("bkg", "bk_im_bar_shadow.png"), 4, 5, shadow())
    write(os.path.join("icon", "online_document_user_cusor.png"), 22, 22, cursor())
    write(os.path.join("icon", "online_document_user_label.png"), 30, 24, cursor_label())
    write(os.path.join("bkg", "largeclass_background_720P.jpg"), 1280, 720, backdrop_720p())


if __name__ == "__main__":
    main()
