#!/usr/bin/env python3
"""Draws the snapshot tool's and the picture viewer's pictures.

Run from anywhere; writes beside this file:
  bkg/snap_popup.9.png                      the pointer hint's white box (nine-patch)
  icon/snap_btn_{down,cancel,select}.png    the mask's save, cancel and send buttons, 34 x 34 (and _press)
  icon/snapviewer_btn_{close,down,share}.png the viewer's buttons, 40 x 40 (and _press)
  icon/large_download_default.png           the viewer's picture while it loads
  icon/large_download_failed.png            the viewer's picture when the download failed
"""
import os

from icon_marks import circle, polygon, rect, render, segment, union
from make_images import nine_patch_marks, png

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = (95, 162, 238)
DARK_BLUE = (58, 120, 196)
GREY = (70, 70, 70)
LIGHT_GREY = (110, 110, 110)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)


def cross():
    return [segment(-0.36, -0.36, 0.36, 0.36, 0.14), segment(-0.36, 0.36, 0.36, -0.36, 0.14)]


def tick():
    return [segment(-0.42, 0.02, -0.12, 0.32, 0.14), segment(-0.12, 0.32, 0.44, -0.28, 0.14)]


def down_arrow():
    return [rect(-0.08, -0.5, 0.08, 0.12), polygon((-0.34, 0.02), (0.34, 0.02), (0.0, 0.38)),
            rect(-0.46, 0.42, 0.46, 0.54)]


def share():
    return [circle(-0.34, 0.0, 0.14), circle(0.34, -0.32, 0.14), circle(0.34, 0.32, 0.14),
            segment(-0.34, 0.0, 0.34, -0.32, 0.08), segment(-0.34, 0.0, 0.34, 0.32, 0.08)]


def picture(broken):
    frame = [rect(-0.56, -0.42, 0.56, -0.34), rect(-0.56, 0.34, 0.56, 0.42), rect(-0.56, -0.42, -0.48, 0.42),
             rect(0.48, -0.42, 0.56, 0.42)]
    hills = [polygon((-0.44, 0.3), (-0.12, -0.06), (0.14, 0.3)), polygon((0.0, 0.3), (0.22, 0.06), (0.44, 0.3)),
             circle(0.24, -0.18, 0.08)]
    marks = frame + hills
    if broken:
        marks += [segment(-0.3, -0.62, 0.3, 0.62, 0.07)]
    return [union(*marks)]


def hint_box():
    """A white box with a grey hairline, stretching in its middle."""
    size = 24
    rows = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(1, size - 1):
        for x in range(1, size - 1):
            edge = x in (1, size - 2) or y in (1, size - 2)
            rows[y][x] = (217, 217, 217, 255) if edge else (255, 255, 255, 255)
    nine_patch_marks(rows, size, (4, 18), (4, 18))
    return png(size, size, rows)


def main():
    write("bkg/snap_popup.9.png", hint_box())
    for name, mark in (("down", down_arrow()), ("cancel", cross()), ("select", tick())):
        write("icon/snap_btn_%s.png" % name, render(34, 34, BLUE, mark))
        write("icon/snap_btn_%s_press.png" % name, render(34, 34, DARK_BLUE, mark))
    for name, mark in (("close", cross()), ("down", down_arrow()), ("share", share())):
        write("icon/snapviewer_btn_%s.png" % name, render(40, 40, GREY, mark))
        write("icon/snapviewer_btn_%s_press.png" % name, render(40, 40, BLUE, mark))
    write("icon/large_download_default.png", render(120, 120, LIGHT_GREY, picture(False)))
    write("icon/large_download_failed.png", render(120, 120, LIGHT_GREY, picture(True)))


if __name__ == "__main__":
    main()
