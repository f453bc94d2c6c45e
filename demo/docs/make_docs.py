#!/usr/bin/env python3
"""Writes the demo lesson's documents of the cloud drive beside this file:

  numberline.png  the picture: a number line from 0 to 1 in quarters
  worksheet.pdf   the PDF: a one-page worksheet of fraction bars
  worksheet.png   its page as the drive's conversion shows it in a class
                  (rendered from the PDF by pdftoppm, of poppler-utils)

The files are committed; run this again after changing what it draws.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "resources", "images"))
from make_images import png  # noqa: E402 (the client's picture writer)

# The picture's colours; the demo test knows the picture by its background.
PICTURE_BACKGROUND = (0x2e, 0x9e, 0x5b, 0xff)
LINE = (0xff, 0xff, 0xff, 0xff)
MARK = (0xff, 0xd2, 0x3c, 0xff)


def number_line(width=640, height=360):
    pixels = [[PICTURE_BACKGROUND] * width for _ in range(height)]

    def fill(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(height, y1)):
            row = pixels[y]
            for x in range(max(0, x0), min(width, x1)):
                row[x] = colour

    left, right, middle = 80, width - 80, height // 2
    fill(left, middle - 3, right, middle + 3, LINE)
    for quarter in range(5):
        x = left + (right - left) * quarter // 4
        tall = 40 if quarter in (0, 4) else 24
        fill(x - 3, middle - tall, x + 3, middle + tall, LINE)
    # Three quarters, marked with a disc.
    cx = left + (right - left) * 3 // 4
    for y in range(middle - 60, middle - 28):
        for x in range(cx - 16, cx + 16):
            if (x - cx) ** 2 + (y - (middle - 44)) ** 2 <= 16 ** 2:
                pixels[y][x] = MARK
    return png(width, height, pixels)


def pdf_text(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def worksheet():
    """A one-page PDF (A5 landscape, 595 x 420 points): a title and three
    fraction bars (halves, quarters, eighths) with their first parts filled."""
    ops = ["0.12 0.18 0.24 rg", "BT /F1 28 Tf 40 360 Td %s Tj ET" % pdf_text("Worksheet: fractions")]
    ops.append("BT /F1 14 Tf 40 330 Td %s Tj ET" % pdf_text("Colour one part of each bar. Which is largest?"))
    for row, parts in enumerate((2, 4, 8)):
        y = 250 - row * 80
        width = 440.0
        ops.append("0.23 0.56 0.90 rg 40 %d %.2f 50 re f" % (y, width / parts))
        ops.append("0.12 0.18 0.24 RG 2 w")
        for part in range(parts):
            ops.append("%.2f %d %.2f 50 re S" % (40 + part * width / parts, y, width / parts))
        ops.append("0.12 0.18 0.24 rg BT /F1 18 Tf 500 %d Td %s Tj ET" % (y + 18, pdf_text("1/%d" % parts)))
    content = "\n".join(ops).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 420] /Resources << /Font << /F1 4 0 R >> >> "
        b"/Contents 5 0 R >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def main():
    with open(os.path.join(HERE, "numberline.png"), "wb") as f:
        f.write(number_line())
    pdf = os.path.join(HERE, "worksheet.pdf")
    with open(pdf, "wb") as f:
        f.write(worksheet())
    # 96 dpi: the page is 794 x 560 pixels.
    subprocess.run(["pdftoppm", "-png", "-r", "96", "-singlefile", pdf, os.path.join(HERE, "worksheet")], check=True)


if __name__ == "__main__":
    main()
