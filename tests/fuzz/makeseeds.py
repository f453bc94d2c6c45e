#!/usr/bin/env python3
# Writes the seed requests of the picture program's fuzz harness into
# seeds/ beside this script: one request of each kind the client sends (a
# still picture, an animation, an SVG whole, an SVG with an element's id or
# an SVG view as its fragment), as the program reads them on its input.
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds")


def request(picture, fragment=b"", pixels=10000, ratio=100, id=1):
    magic = b"LPRF" if fragment else b"LPR1"
    header = magic + struct.pack("<IIII", id, pixels, len(picture), ratio)
    if fragment:
        header += struct.pack("<I", len(fragment)) + fragment
    return header + picture


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + b"".join(bytes((x * 16 % 256, y * 16 % 256, 90)) for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def gif():
    # Two frames of 2 x 2 pixels, each one colour of a two-colour table,
    # 10 ms apart, looping.
    screen = b"GIF89a" + struct.pack("<HH", 2, 2) + b"\x80\x00\x00" + b"\xff\x00\x00" + b"\x00\x00\xff"
    loop = b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"

    def frame(colour):
        control = b"\x21\xf9\x04\x00" + struct.pack("<H", 1) + b"\x00\x00"
        descriptor = b"\x2c" + struct.pack("<HHHH", 0, 0, 2, 2) + b"\x00"
        # LZW, minimum code size 2, the four pixels of the colour: clear,
        # the colour, the pair, the colour, end (3, 3, 3, 4 and 4 bits).
        data = b"\x02\x03" + (b"\x84\xa1\x00" if colour == 0 else b"\x8c\xa3\x00") + b"\x00"
        return control + descriptor + data

    return screen + loop + frame(0) + frame(1) + b"\x3b"


# Its element taken as :target turns green.
svg = (b'<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">'
       b'<style>rect:target { fill: #0c0 }</style>'
       b'<rect id="left" width="20" height="20" fill="#c00"/>'
       b'<rect id="right" x="20" width="20" height="20" fill="#00c"/></svg>')

os.makedirs(here, exist_ok=True)
for name, bytes_ in {
    "png": request(png(8, 6)),
    "gif-animation": request(gif()),
    "svg": request(svg),
    "svg-pixel-ratio": request(svg, ratio=200),
    "svg-element-fragment": request(svg, b"right"),
    "svg-view-fragment": request(svg, b"svgView(viewBox(0,0,20,20))"),
}.items():
    with open(os.path.join(here, name + ".request"), "wb") as out:
        out.write(bytes_)
