#!/usr/bin/env python3
"""Draws the pictures of the start-class button, the recording indicator and
the screen-share frame's tool bar.

Run from anywhere; writes beside this file:
  bkg/startclass_center_view_bkg.png                 the start button's panel, 184 x 84
  bkg/startclass_center_view_default.png (_hover)    the start button itself, 184 x 54
  icon/icon_recording_dot.png                        the recording dot, 6 x 6
  icon/<name>_normal_<look>.png, icon/<name>_hover_clicked_<look>.png
      the share bar's marks, 20 x 20, for the names share_rect, share_screen,
      end, computer_sound and computer_no_sound; look 1 is the windowed bar
      (light marks on blue), look 2 the full-screen bar (white or blue marks
      on grey)
"""
import os

from icon_marks import monitor, polygon, rect, ring, segment, speaker, sound_waves, stop
from make_images import png

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4

WHITE = (255, 255, 255)
LIGHT = (230, 242, 255)
BLUE = (95, 162, 238)
DARK_BLUE = (61, 133, 215)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def coverage(w, h, x, y, inside):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES):
                hits += 1
    return hits / (SAMPLES * SAMPLES)


def marks_only(size, colour, mark):
    """The mark alone on a transparent square, in the disc coordinates of the
    icon marks (the square's half side is 1)."""
    shapes = []
    for item in mark:
        shapes.extend(item if isinstance(item, list) else [item])
    half = size / 2

    def inside(px, py):
        u, v = (px - half) / half, (py - half) / half
        return any(shape(u, v) for shape in shapes)

    rows = []
    for y in range(size):
        rows.append([colour + (int(round(255 * coverage(size, size, x, y, inside))),) for x in range(size)])
    return png(size, size, rows)


def rounded_panel(w, h, radius, top, bottom, alpha):
    def inside(px, py):
        dx = max(radius - px, 0.0, px - (w - radius))
        dy = max(radius - py, 0.0, py - (h - radius))
        return dx * dx + dy * dy <= radius * radius

    rows = []
    for y in range(h):
        t = y / max(1, h - 1)
        rgb = tuple(int(round(top[c] * (1 - t) + bottom[c] * t)) for c in range(3))
        rows.append([rgb + (int(round(alpha * coverage(w, h, x, y, inside))),) for x in range(w)])
    return png(w, h, rows)


def button(w, h, top, bottom):
    """A rounded button with a play mark in its left half; the text goes right."""
    mark_centre, mark_half = (62.0, h / 2), 12.0
    tri = polygon((-0.5, -0.7), (-0.5, 0.7), (0.7, 0.0))

    def body(px, py):
        r = h / 2 - 2
        dx = max(r + 2 - px, 0.0, px - (w - r - 2))
        return dx * dx + (py - h / 2) ** 2 <= r * r

    def play(px, py):
        return tri((px - mark_centre[0]) / mark_half, (py - mark_centre[1]) / mark_half)

    rows = []
    for y in range(h):
        t = y / max(1, h - 1)
        rgb = tuple(int(round(top[c] * (1 - t) + bottom[c] * t)) for c in range(3))
        row = []
        for x in range(w):
            a = coverage(w, h, x, y, body)
            m = coverage(w, h, x, y, play)
            colour = tuple(int(round(rgb[c] * (1 - m) + 255 * m)) for c in range(3))
            row.append(colour + (int(round(255 * a)),))
        rows.append(row)
    return png(w, h, rows)


def dot(size, colour):
    r = size / 2

    def inside(px, py):
        return (px - r) ** 2 + (py - r) ** 2 <= r * r

    return png(size, size, [[colour + (int(round(255 * coverage(size, size, x, y, inside))),) for x in range(size)]
                            for y in range(size)])


def share_rect():
    return [rect(-0.7, -0.5, 0.7, -0.36), rect(-0.7, 0.36, 0.7, 0.5), rect(-0.7, -0.5, -0.56, 0.5),
            rect(0.56, -0.5, 0.7, 0.5), rect(-0.3, -0.18, 0.3, 0.18)]


def end():
    return [ring(0.0, 0.0, 0.62, 0.76)] + stop()


def sound():
    return speaker() + sound_waves()


def no_sound():
    return speaker() + [segment(0.18, -0.26, 0.62, 0.26, 0.12), segment(0.18, 0.26, 0.62, -0.26, 0.12)]


def main():
    write("bkg/startclass_center_view_bkg.png", rounded_panel(184, 84, 10, (40, 44, 52), (24, 26, 30), 150))
    write("bkg/startclass_center_view_default.png", button(184, 54, (110, 176, 246), DARK_BLUE))
    write("bkg/startclass_center_view_hover.png", button(184, 54, (134, 192, 250), BLUE))
    write("icon/icon_recording_dot.png", dot(6, (235, 64, 52)))
    looks = {"1": (LIGHT, WHITE), "2": (WHITE, BLUE)}
    for name, mark in (("share_rect", share_rect()), ("share_screen", monitor()), ("end", end()),
                       ("computer_sound", sound()), ("computer_no_sound", no_sound())):
        for look, (normal, hover) in looks.items():
            write("icon/%s_normal_%s.png" % (name, look), marks_only(20, normal, mark))
            write("icon/%s_hover_clicked_%s.png" % (name, look), marks_only(20, hover, mark))


if __name__ == "__main__":
    main()
