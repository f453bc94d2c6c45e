#!/usr/bin/env python3
"""Writes the reward badge's icon, images/tiles/icon/preview/icon_reward_count.png:
a 19 x 15 yellow pill inside the one-pixel border of a nine-patch image whose
top row and left column mark the stretchable middle (21 x 17 in all).

    python3 resources/rewards/make_reward_count_icon.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 21, 17
col = (245, 190, 50)
px = [[(0, 0, 0, 0)] * W for _ in range(H)]
r = 7.5
for y in range(1, 16):
    for x in range(1, 20):
        cx, cy = x - 1 + 0.5, y - 1 + 0.5
        # distance outside the pill (centres at x 7.5 and 11.5, y 7.5)
        nx = min(max(cx, r), 19 - r)
        d = ((cx - nx) ** 2 + (cy - r) ** 2) ** 0.5
        a = max(0.0, min(1.0, r - d + 0.5))
        if a > 0:
            px[y][x] = col + (int(round(a * 255)),)
for x in (9, 10, 11):
    px[0][x] = (0, 0, 0, 255)
px[8][0] = (0, 0, 0, 255)
raw = b''.join(b'\x00' + b''.join(struct.pack('4B', *p) for p in row) for row in px)
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
open(os.path.join(HERE, '..', 'images', 'tiles', 'icon', 'preview', 'icon_reward_count.png'), 'wb').write(png)
