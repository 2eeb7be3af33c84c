#!/usr/bin/python3
"""Draws brelm's application icon: a slab carrying smaller blocks, the way
the MapV view stacks a directory's contents on it, seen from above at an
isometric angle.

Writes data/icons/brelm.svg, then renders the PNG sizes of the hicolor
theme from it with rsvg-convert (librsvg2-bin) into data/icons/. The PNGs
are committed, so a build needs neither this script nor rsvg-convert.

Usage: scripts/make_app_icon.py
"""

import math
import os
import subprocess

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "data", "icons")

# (x0, x1, y0, y1, z0, z1, colour of the top face); painted in this order,
# back to front.
BLOCKS = [
    (0.0, 10.0, 0.0, 10.0, 0.0, 1.4, (0x8a, 0x9b, 0xb0)),
    (0.7, 5.9, 0.7, 5.9, 1.4, 4.6, (0x4a, 0x90, 0xd9)),
    (6.6, 9.3, 0.7, 4.4, 1.4, 3.2, (0xf0, 0x9a, 0x3e)),
    (1.5, 3.9, 1.5, 3.9, 4.6, 6.6, (0xf4, 0xd0, 0x3f)),
    (0.7, 4.4, 6.6, 9.3, 1.4, 2.6, (0x5c, 0xb8, 0x5c)),
    (5.4, 9.3, 5.4, 9.3, 1.4, 2.0, (0xc9, 0x5b, 0x9e)),
]
COS30 = math.cos(math.radians(30))


def project(x, y, z):
    return ((x - y) * COS30, (x + y) * 0.5 - z)


def shade(colour, factor):
    return "#%02x%02x%02x" % tuple(int(c * factor) for c in colour)


def faces(block):
    x0, x1, y0, y1, z0, z1, colour = block
    top = [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
    # The two sides that face the viewer: towards +y (lower left) and
    # towards +x (lower right).
    left = [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)]
    right = [(x1, y0, z1), (x1, y1, z1), (x1, y1, z0), (x1, y0, z0)]
    return [(left, shade(colour, 0.72)), (right, shade(colour, 0.55)),
            (top, shade(colour, 1.0))]


def svg():
    points = [project(*p) for b in BLOCKS for f, _ in faces(b) for p in f]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    margin = 0.4
    width = max(xs) - min(xs) + 2 * margin
    height = max(ys) - min(ys) + 2 * margin
    side = max(width, height)
    ox = min(xs) - margin - (side - width) / 2
    oy = min(ys) - margin - (side - height) / 2
    scale = 256.0 / side
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
           'viewBox="0 0 256 256">',
           '  <title>brelm</title>']
    for block in BLOCKS:
        for face, fill in faces(block):
            coords = " ".join(
                "%.2f,%.2f" % ((px - ox) * scale, (py - oy) * scale)
                for px, py in (project(*p) for p in face))
            out.append('  <polygon points="%s" fill="%s" stroke="#1d2733" '
                       'stroke-width="3" stroke-linejoin="round"/>' % (coords, fill))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, "brelm.svg")
    with open(path, "w") as f:
        f.write(svg())
    for size in SIZES:
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                        os.path.join(OUT, "brelm-%d.png" % size), path], check=True)


if __name__ == "__main__":
    main()
