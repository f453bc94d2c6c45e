#!/usr/bin/env python3
"""Draws the floating preview window's own images.

Run from anywhere; writes beside this file:
  float/floatframe_preview_background.png  the window's nine-patch frame
  float/floatpreview_drag.png              the 20 x 20 resize grip
"""
import os

from make_images import nine_patch_marks, png

HERE = os.path.dirname(os.path.abspath(__file__))


def frame_background():
    """A 32 x 32 dark frame with a 3-pixel blue edge; its middle stretches."""
    inner = 32
    size = inner + 2
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(inner):
        for x in range(inner):
            edge = min(x, y, inner - 1 - x, inner - 1 - y)
            pixels[y + 1][x + 1] = (0x5f, 0xa2, 0xee, 255) if edge < 3 else (0x1e, 0x1e, 0x28, 200)
    nine_patch_marks(pixels, size, (8, 24), (3, inner - 3))
    return png(size, size, pixels)


def drag_grip():
    """Three white diagonal strokes in the bottom-right corner."""
    size = 20
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y in range(size):
        for x in range(size):
            d = x + y
            if d >= 18 and (d - 18) % 6 < 2:
                pixels[y][x] = (255, 255, 255, 230)
    return png(size, size, pixels)


def main():
    os.makedirs(os.path.join(HERE, "float"), exist_ok=True)
    with open(os.path.join(HERE, "float", "floatframe_preview_background.png"), "wb") as out:
        out.write(frame_background())
    with open(os.path.join(HERE, "float", "floatpreview_drag.png"), "wb") as out:
        out.write(drag_grip())


if __name__ == "__main__":
    main()
