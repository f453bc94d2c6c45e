"""Anti-aliased icon marks for the picture scripts: a coloured disc (or badge)
with a mark drawn over it, rendered 4 x 4 per pixel so that edges blend.

A mark is a list of shapes in the disc's own coordinates: (0, 0) the centre,
1 the radius, y growing downwards. Shapes are tested point by point.
"""
import math

from make_images import png

SAMPLES = 4


def _inside_rounded(u, v, u0, v0, u1, v1, r):
    dx = max(u0 + r - u, 0.0, u - (u1 - r))
    dy = max(v0 + r - v, 0.0, v - (v1 - r))
    return u0 <= u <= u1 and v0 <= v <= v1 and dx * dx + dy * dy <= r * r


def rect(u0, v0, u1, v1, r=0.0):
    return lambda u, v: _inside_rounded(u, v, u0, v0, u1, v1, r)


def circle(cu, cv, r):
    return lambda u, v: (u - cu) ** 2 + (v - cv) ** 2 <= r * r


def ring(cu, cv, r0, r1, start=0.0, end=360.0):
    """Degrees, 0 at the right, counter-clockwise as seen (y down)."""
    def test(u, v):
        d = math.hypot(u - cu, v - cv)
        if not r0 <= d <= r1:
            return False
        a = math.degrees(math.atan2(-(v - cv), u - cu)) % 360.0
        return (start <= a <= end) if start <= end else (a >= start or a <= end)
    return test


def segment(u0, v0, u1, v1, width):
    def test(u, v):
        du, dv = u1 - u0, v1 - v0
        length2 = du * du + dv * dv or 1e-9
        t = max(0.0, min(1.0, ((u - u0) * du + (v - v0) * dv) / length2))
        return math.hypot(u - (u0 + t * du), v - (v0 + t * dv)) <= width / 2
    return test


def polygon(*points):
    """A convex polygon, its points in either order."""
    def test(u, v):
        sign = 0
        for i in range(len(points)):
            (a, b), (c, d) = points[i], points[(i + 1) % len(points)]
            cross = (c - a) * (v - b) - (d - b) * (u - a)
            if cross != 0:
                if sign == 0:
                    sign = 1 if cross > 0 else -1
                elif (cross > 0) != (sign > 0):
                    return False
        return True
    return test


def minus(shape, *holes):
    return lambda u, v: shape(u, v) and not any(hole(u, v) for hole in holes)


def union(*shapes):
    return lambda u, v: any(shape(u, v) for shape in shapes)


# The marks, in the disc's coordinates.
def microphone():
    return [rect(-0.22, -0.62, 0.22, 0.12, 0.22), ring(0, -0.12, 0.34, 0.46, 180, 360),
            rect(-0.06, 0.34, 0.06, 0.56), rect(-0.26, 0.5, 0.26, 0.6, 0.04)]


def slash():
    return [segment(-0.55, -0.55, 0.55, 0.55, 0.14)]


def camera():
    return [rect(-0.62, -0.34, 0.2, 0.34, 0.1), polygon((0.26, 0.0), (0.62, -0.32), (0.62, 0.32))]


def pen():
    return [polygon((-0.5, 0.36), (0.26, -0.4), (0.42, -0.24), (-0.34, 0.52)),
            polygon((-0.5, 0.36), (-0.34, 0.52), (-0.6, 0.62)),
            polygon((0.32, -0.46), (0.44, -0.58), (0.6, -0.42), (0.48, -0.3))]


def speech():
    return [rect(-0.58, -0.46, 0.58, 0.26, 0.2), polygon((-0.3, 0.2), (-0.04, 0.2), (-0.38, 0.58))]


def speech_dots():
    return [circle(x, -0.1, 0.08) for x in (-0.28, 0.0, 0.28)]


def toolbox():
    return [minus(rect(-0.62, -0.2, 0.62, 0.5, 0.08), rect(-0.62, 0.04, 0.62, 0.1)),
            minus(rect(-0.24, -0.5, 0.24, -0.14, 0.08), rect(-0.12, -0.38, 0.12, -0.14)), rect(-0.1, -0.02, 0.1, 0.2)]


def board_plus():
    return [minus(rect(-0.62, -0.46, 0.62, 0.4, 0.06), rect(-0.5, -0.34, 0.5, 0.28)),
            rect(-0.06, -0.26, 0.06, 0.2), rect(-0.26, -0.09, 0.26, 0.03), segment(-0.2, 0.4, -0.34, 0.64, 0.1),
            segment(0.2, 0.4, 0.34, 0.64, 0.1)]


def cloud():
    return [circle(-0.26, 0.06, 0.28), circle(0.1, -0.12, 0.36), circle(0.38, 0.1, 0.24), rect(-0.26, 0.06, 0.4, 0.34)]


def document():
    return [minus(polygon((-0.44, -0.6), (0.2, -0.6), (0.44, -0.36), (0.44, 0.6), (-0.44, 0.6)),
                  rect(-0.28, -0.2, 0.28, -0.1), rect(-0.28, 0.04, 0.28, 0.14), rect(-0.28, 0.28, 0.12, 0.38))]


def checklist():
    return [segment(-0.5, -0.3, -0.38, -0.18, 0.1), segment(-0.38, -0.18, -0.2, -0.42, 0.1), rect(-0.06, -0.36, 0.56, -0.24),
            segment(-0.5, 0.22, -0.38, 0.34, 0.1), segment(-0.38, 0.34, -0.2, 0.1, 0.1), rect(-0.06, 0.16, 0.56, 0.28)]


def rising_bars(count=4, lit=4):
    shapes = []
    for i in range(count):
        x0 = -0.6 + i * 0.32
        top = 0.5 - (i + 1) * 0.26
        if i < lit:
            shapes.append(rect(x0, top, x0 + 0.22, 0.5, 0.03))
        else:
            shapes.append(minus(rect(x0, top, x0 + 0.22, 0.5), rect(x0 + 0.06, top + 0.06, x0 + 0.16, 0.44)))
    return shapes


def star(scale=0.62):
    points = []
    for k in range(10):
        r = scale if k % 2 == 0 else scale * 0.42
        a = -math.pi / 2 + k * math.pi / 5
        points.append((r * math.cos(a), r * math.sin(a) + 0.04))
    # A star is not convex: five triangles and the middle.
    tips = [polygon(points[(2 * i - 1) % 10], points[2 * i], points[(2 * i + 1) % 10]) for i in range(5)]
    middle = polygon(*[points[2 * i + 1] for i in range(5)])
    return tips + [middle]


def check():
    return [segment(-0.46, 0.02, -0.14, 0.34, 0.16), segment(-0.14, 0.34, 0.48, -0.3, 0.16)]


def monitor():
    return [minus(rect(-0.6, -0.46, 0.6, 0.3, 0.06), rect(-0.48, -0.34, 0.48, 0.18)), rect(-0.06, 0.3, 0.06, 0.48),
            rect(-0.3, 0.46, 0.3, 0.56, 0.04)]


def floppy():
    return [minus(rect(-0.5, -0.5, 0.5, 0.5, 0.08), rect(-0.26, -0.38, 0.2, -0.16), rect(-0.3, 0.1, 0.3, 0.38))]


def play():
    return [polygon((-0.3, -0.46), (0.5, 0.0), (-0.3, 0.46))]


def camera_small():
    return [rect(-0.56, -0.3, 0.56, 0.4, 0.1), rect(-0.2, -0.46, 0.2, -0.26, 0.04),
            ]


def camera_small_lens():
    return [ring(0, 0.05, 0.14, 0.22)]


def speaker():
    return [rect(-0.56, -0.16, -0.3, 0.16), polygon((-0.34, -0.16), (0.02, -0.46), (0.02, 0.46), (-0.34, 0.16))]


def sound_waves():
    return [ring(0.0, 0.0, 0.22, 0.32, 300, 60), ring(0.0, 0.0, 0.42, 0.52, 305, 55)]


def circular_arrow():
    return [ring(0, 0, 0.34, 0.5, 120, 60), polygon((0.12, -0.72), (0.5, -0.42), (0.08, -0.2))]


def gear():
    teeth = [polygon(*[(math.cos(a + d) * r, math.sin(a + d) * r) for d, r in ((-0.22, 0.4), (-0.14, 0.64), (0.14, 0.64), (0.22, 0.4))])
             for a in [k * math.pi / 4 for k in range(8)]]
    return teeth + [minus(circle(0, 0, 0.46), circle(0, 0, 0.18))]


def arrow_in():
    return [minus(rect(-0.1, -0.56, 0.58, 0.56, 0.06), rect(0.02, -0.44, 0.46, 0.44)), rect(-0.62, -0.07, 0.1, 0.07),
            polygon((0.24, 0.0), (-0.06, -0.3), (-0.06, 0.3))]


def arrow_out():
    return [minus(rect(-0.58, -0.56, 0.1, 0.56, 0.06), rect(-0.46, -0.44, -0.02, 0.44)), rect(-0.2, -0.07, 0.42, 0.07),
            polygon((0.64, 0.0), (0.32, -0.3), (0.32, 0.3))]


def stop():
    return [rect(-0.3, -0.3, 0.3, 0.3, 0.06)]


def wifi(lit):
    shapes = [circle(0, 0.42, 0.1)]
    for i, (r0, r1) in enumerate(((0.22, 0.34), (0.46, 0.58))):
        shape = ring(0, 0.42, r0, r1, 45, 135)
        shapes.append(shape if i < lit else minus(shape, ring(0, 0.42, r0 + 0.04, r1 - 0.04, 50, 130)))
    return shapes


def headset():
    return [ring(0, 0.06, 0.42, 0.54, 0, 180), rect(-0.6, 0.02, -0.32, 0.42, 0.08), rect(0.32, 0.02, 0.6, 0.42, 0.08)]



def dice():
    """A die showing five: a rounded square with its pips cut out."""
    pips = [circle(u, v, 0.1) for u, v in ((-0.26, -0.26), (0.26, -0.26), (0.0, 0.0), (-0.26, 0.26), (0.26, 0.26))]
    return [minus(rect(-0.5, -0.5, 0.5, 0.5, 0.14), *pips)]


def buzzer():
    """A responder's buzzer: a dome on a base, a spark above it."""
    return [minus(circle(0, 0.2, 0.42), rect(-0.5, 0.2, 0.5, 0.7)), rect(-0.56, 0.22, 0.56, 0.4, 0.04),
            segment(0, -0.62, 0, -0.38, 0.1), segment(-0.42, -0.5, -0.3, -0.3, 0.1), segment(0.42, -0.5, 0.3, -0.3, 0.1)]


def stopwatch():
    """A stopwatch: a ring with the crown on top and two hands."""
    return [ring(0, 0.08, 0.4, 0.52), rect(-0.12, -0.64, 0.12, -0.5, 0.03), segment(0, 0.08, 0, -0.22, 0.09),
            segment(0, 0.08, 0.2, 0.2, 0.09)]

def render(w, h, colour, mark, mark_colour=(255, 255, 255), disc=None):
    """A disc of the colour in a w x h picture (a badge when wider), the mark
    over it; the disc's radius is half the smaller side less a pixel, unless
    disc gives (centre x, centre y, radius) of a round disc."""
    r = min(w, h) / 2 - 1
    cx, cy = w / 2, h / 2
    badge = w > h
    if disc:
        cx, cy, r = disc
        badge = False
    shapes = []
    for item in mark:
        shapes.extend(item if isinstance(item, list) else [item])
    rows = []
    n = SAMPLES * SAMPLES
    for y in range(h):
        row = []
        for x in range(w):
            inside = ink = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = x + (sx + 0.5) / SAMPLES
                    py = y + (sy + 0.5) / SAMPLES
                    dx = max(0.0, abs(px - cx) - (w - h) / 2) if badge else px - cx
                    if dx * dx + (py - cy) ** 2 > r * r:
                        continue
                    inside += 1
                    u, v = (px - cx) / r, (py - cy) / r
                    if any(shape(u, v) for shape in shapes):
                        ink += 1
            if inside == 0:
                row.append((0, 0, 0, 0))
                continue
            t = ink / inside
            rgb = tuple(int(round(colour[c] * (1 - t) + mark_colour[c] * t)) for c in range(3))
            row.append(rgb + (int(round(255 * inside / n)),))
        rows.append(row)
    return png(w, h, rows)
