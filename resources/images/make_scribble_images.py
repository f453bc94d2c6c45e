#!/usr/bin/env python3
"""Draws the whiteboard tool bar's icons and button backgrounds.

Run from anywhere; writes the PNG files into scribble/ beside this file. Each
icon is a few anti-aliased strokes (segments, circles, polygons) in white on a
transparent 24x24 square, grey for the disabled undo and redo; the corner
marker is a small triangle and the hover and pressed backgrounds rounded
rectangles of 45x37.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "scribble")
WHITE = (255, 255, 255, 255)
GREY = (140, 148, 158, 255)


def png(width, height, pixels):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(width, height, shapes, colour):
    """shapes: ("line", ax, ay, bx, by, w), ("circle", cx, cy, r, w), ("dot", cx, cy, r)."""
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            px, py = x + 0.5, y + 0.5
            coverage = 0.0
            for shape in shapes:
                if shape[0] == "line":
                    _, ax, ay, bx, by, w = shape
                    d = segment_distance(px, py, ax, ay, bx, by) - w / 2
                elif shape[0] == "circle":
                    _, cx, cy, r, w = shape
                    d = abs(math.hypot(px - cx, py - cy) - r) - w / 2
                else:
                    _, cx, cy, r = shape
                    d = math.hypot(px - cx, py - cy) - r
                coverage = max(coverage, min(1.0, max(0.0, 0.5 - d)))
            r, g, b, a = colour
            row.append((r, g, b, int(a * coverage)))
        pixels.append(row)
    return png(width, height, pixels)


def polyline(points, w=2.0):
    return [("line", *points[i], *points[i + 1], w) for i in range(len(points) - 1)]


def wave(w):
    """A pen stroke of width w: one swing of a wave across the square."""
    points = [(5 + i, 12 - 3.5 * math.sin((i / 14.0) * 2 * math.pi)) for i in range(15)]
    return polyline(points, w)


ICONS = {
    "icon_scribble_doc": polyline([(7, 4), (7, 19), (11, 15), (14, 21), (16, 20), (13, 14), (18, 14), (7, 4)]),
    "icon_scribble_select": polyline([(4, 4), (20, 4), (20, 20), (4, 20), (4, 4)], 1.5),
    "icon_scribble_laser_pen": [("dot", 12, 12, 4), ("circle", 12, 12, 8, 1.5)],
    "icon_scribble_pen": polyline([(5, 19), (8, 19), (19, 8), (16, 5), (5, 16), (5, 19)]),
    "icon_scribble_line": polyline([(5, 19), (19, 5)]),
    "icon_scribble_arrow": polyline([(5, 19), (19, 5)]) + polyline([(11, 5), (19, 5), (19, 13)]),
    "icon_scribble_rect": polyline([(5, 6), (19, 6), (19, 18), (5, 18), (5, 6)]),
    "icon_scribble_circle": [("circle", 12, 12, 7, 2)],
    "icon_scribble_triangle": polyline([(12, 5), (20, 19), (4, 19), (12, 5)]),
    "icon_scribble_image": polyline([(4, 5), (20, 5), (20, 19), (4, 19), (4, 5)]) + polyline([(4, 17), (10, 11), (14, 15), (17, 12), (20, 15)]) + [("dot", 16, 9, 1.6)],
    "icon_scribble_text": polyline([(5, 5), (19, 5)]) + polyline([(12, 5), (12, 20)]),
    "icon_scribble_text_small": polyline([(8, 9), (16, 9)]) + polyline([(12, 9), (12, 17)]),
    "icon_scribble_text_normal": polyline([(6, 7), (18, 7)]) + polyline([(12, 7), (12, 19)]),
    "icon_scribble_text_large": polyline([(4, 4), (20, 4)], 3) + polyline([(12, 4), (12, 21)], 3),
    "icon_scribble_color": [("circle", 12, 12, 7, 2)],
    "icon_scribble_rude": polyline([(4, 7), (20, 7)], 1) + polyline([(4, 12), (20, 12)], 2) + polyline([(4, 18), (20, 18)], 4),
    "icon_scribble_rude1": wave(1.2),
    "icon_scribble_rude2": wave(2.5),
    "icon_scribble_rude3": wave(4),
    "icon_scribble_rude4": wave(5.5),
    "icon_scribble_smart_Eraser": polyline([(4, 15), (13, 6), (20, 13), (11, 22), (7, 22), (4, 19), (4, 15)]) + polyline([(8, 11), (15, 18)]),
    "icon_scribble_smart_eraser_small": [("circle", 12, 12, 3, 2)],
    "icon_scribble_smart_eraser_middle": [("circle", 12, 12, 5.5, 2)],
    "icon_scribble_smart_eraser_big": [("circle", 12, 12, 8, 2)],
    "icon_scribble_clear": polyline([(5, 7), (19, 7)]) + polyline([(7, 7), (8, 20), (16, 20), (17, 7)]) + polyline([(10, 7), (10, 4), (14, 4), (14, 7)]),
    "icon_scribble_revocation": polyline([(9, 5), (4, 10), (9, 15)]) + polyline([(4, 10), (15, 10), (19, 14), (19, 16), (15, 20), (10, 20)]),
    "icon_scribble_disrevocation": polyline([(15, 5), (20, 10), (15, 15)]) + polyline([(20, 10), (9, 10), (5, 14), (5, 16), (9, 20), (14, 20)]),
}
GREYED = {
    "icon_scribble_revocation_disable": "icon_scribble_revocation",
    "icon_scribble_disrevocation_disable": "icon_scribble_disrevocation",
}


def rounded_rect(width, height, radius, colour):
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            px, py = x + 0.5, y + 0.5
            cx = min(max(px, radius), width - radius)
            cy = min(max(py, radius), height - radius)
            d = math.hypot(px - cx, py - cy) - radius
            coverage = min(1.0, max(0.0, 0.5 - d))
            r, g, b, a = colour
            row.append((r, g, b, int(a * coverage)))
        pixels.append(row)
    return png(width, height, pixels)


def write(name, data):
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, shapes in ICONS.items():
        write(name, render(24, 24, shapes, WHITE))
    for name, source in GREYED.items():
        write(name, render(24, 24, ICONS[source], GREY))
    write("icon_scribble_more", render(7, 7, [("line", 6, 1, 6, 6, 1.2), ("line", 1, 6, 6, 6, 1.2), ("line", 6, 1, 1, 6, 1.2)], WHITE))
    write("icon_bg_rect_hover", rounded_rect(45, 37, 6, (255, 255, 255, 40)))
    write("icon_bg_rect_press", rounded_rect(45, 37, 6, (255, 255, 255, 80)))


if __name__ == "__main__":
    main()
