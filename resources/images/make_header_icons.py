#!/usr/bin/env python3
"""Draws the class header's 18 x 18 icons, each with its hover form.

Run from anywhere; writes beside this file:
  icon/icon_qy_minimize[_hover].png          a bar at the foot
  icon/icon_qy_exit_classroom[_hover].png    an open door with an arrow out of it
  icon/icon_qy_network[_hover].png           four rising signal bars
The plain form is the header's grey, the hover form its blue.
"""
import os

from make_images import png

HERE = os.path.dirname(os.path.abspath(__file__))
SIZE = 18
GREY = (96, 102, 112, 255)
BLUE = (95, 162, 238, 255)


def blank():
    return [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]


def rect(pixels, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pixels[y][x] = colour


def minimize(colour):
    pixels = blank()
    rect(pixels, 3, 12, 15, 14, colour)
    return pixels


def exit_classroom(colour):
    pixels = blank()
    # The door frame, open on the right.
    rect(pixels, 2, 2, 10, 4, colour)
    rect(pixels, 2, 14, 10, 16, colour)
    rect(pixels, 2, 2, 4, 16, colour)
    # The arrow leaving through the opening.
    rect(pixels, 7, 8, 15, 10, colour)
    for step in range(4):
        rect(pixels, 11 + step, 5 + step, 13 + step, 6 + step, colour)
        rect(pixels, 11 + step, 12 - step, 13 + step, 13 - step, colour)
    return pixels


def network(colour):
    pixels = blank()
    for index, height in enumerate((4, 7, 10, 13)):
        x0 = 2 + index * 4
        rect(pixels, x0, 16 - height, x0 + 3, 16, colour)
    return pixels


def main():
    folder = os.path.join(HERE, "icon")
    os.makedirs(folder, exist_ok=True)
    for name, draw in (("icon_qy_minimize", minimize), ("icon_qy_exit_classroom", exit_classroom),
                       ("icon_qy_network", network)):
        for suffix, colour in (("", GREY), ("_hover", BLUE)):
            with open(os.path.join(folder, name + suffix + ".png"), "wb") as out:
                out.write(png(SIZE, SIZE, draw(colour)))


if __name__ == "__main__":
    main()
