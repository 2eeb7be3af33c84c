#!/usr/bin/python3
"""Builds the three pieces of the brelm logo into geometry/logo_data.cpp.

The logo is the lower-case letters "b", "r" and "m" of the name, drawn in
one geometric style: straight stems, round bowls and arches of even stroke,
the bowl of the "b" left open at its top-left so that every letter is one
outline without holes. Each piece is a counter-clockwise outline (interior
to the left, so that the side normals (dy, -dx) point outward) and a
triangulation of its face by ear clipping, with every triangle
counter-clockwise as well.

Usage: scripts/make_logo.py [output.cpp] [--preview preview.png]
"""

import math
import os
import sys

# Degrees between points on bowls and arches. Lengths are logo units: the
# logo spans x -96.3 .. 98.4 and y -50 .. 50.
ARC_STEP = 10.0


def arc(cx, cy, rx, ry, a0, a1, step=ARC_STEP, include_end=True):
    """Points of an elliptic arc from angle a0 to a1 (degrees, either
    direction)."""
    n = max(1, int(math.ceil(abs(a1 - a0) / step - 1e-9)))
    last = n + 1 if include_end else n
    pts = []
    for i in range(last):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def letter_b():
    stem_x0, stem_x1 = -96.259, -80.759
    bottom, top = -48.705, 50.0
    cx, cy = -63.5, -19.705
    rx, ry = 24.507, 29.0  # outer bowl: reaches x -38.993 and y -48.705
    stroke = 14.0
    irx, iry = rx - stroke, ry - stroke
    gap0, gap1 = 100.0, 155.0  # the opening at the bowl's top-left

    pts = [(stem_x0, bottom)]
    pts += arc(cx, cy, rx, ry, 270.0, 360.0 + gap0)
    pts += arc(cx, cy, irx, iry, gap0, gap1 - 360.0)
    # Where the edge of the opening meets the stem.
    ix, iy = pts[-1]
    a = math.radians(gap1)
    ox, oy = cx + rx * math.cos(a), cy + ry * math.sin(a)
    t = (stem_x1 - ix) / (ox - ix)
    pts.append((stem_x1, iy + t * (oy - iy)))
    pts += [(stem_x1, top), (stem_x0, top)]
    return pts


def letter_r():
    stem_x0, stem_x1 = -34.0, -18.0
    bottom, top = -50.0, 20.504
    spur_x, spur_y = -45.468, 13.5
    cx, cy = -6.0, -4.0
    outer = top - cy
    inner = cx - stem_x1  # the shoulder's inner edge starts at the stem
    end = 30.0  # the shoulder's cut
    # Where the outer edge of the shoulder meets the stem.
    meet = math.degrees(math.acos((stem_x1 - cx) / outer))

    pts = [(stem_x0, bottom), (stem_x1, bottom)]
    pts += arc(cx, cy, inner, inner, 180.0, end)
    pts += arc(cx, cy, outer, outer, end, meet)
    pts[-1] = (stem_x1, pts[-1][1])
    pts += [(stem_x1, top), (spur_x, top), (spur_x, spur_y), (stem_x0, spur_y)]
    return pts


def letter_m():
    left, right = 18.129, 98.417
    bottom, top = -48.705, 19.353
    stem = 13.5
    counter = (right - left - 3 * stem) / 2
    ri = counter / 2
    ro = ri + stem
    cy = top - ro
    c1 = left + stem + ri
    c2 = c1 + counter + stem
    # The two outer arches meet above the middle stem.
    half = (c2 - c1) / 2
    meet = math.degrees(math.acos(half / ro))

    pts = [(left, bottom), (left + stem, bottom)]
    pts += arc(c1, cy, ri, ri, 180.0, 0.0)
    pts += [(c1 + ri, bottom), (c1 + ri + stem, bottom)]
    pts += arc(c2, cy, ri, ri, 180.0, 0.0)
    pts += [(c2 + ri, bottom), (right, bottom)]
    pts += arc(c2, cy, ro, ro, 0.0, 180.0 - meet, include_end=False)
    pts.append((c1 + half, cy + ro * math.sin(math.radians(meet))))
    pts += arc(c1, cy, ro, ro, meet, 180.0)[1:]
    return pts


def dedupe(pts):
    out = []
    for p in pts:
        if not out or math.hypot(p[0] - out[-1][0], p[1] - out[-1][1]) > 1e-6:
            out.append(p)
    if math.hypot(out[0][0] - out[-1][0], out[0][1] - out[-1][1]) <= 1e-6:
        out.pop()
    return out


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def signed_area(pts):
    return 0.5 * sum(
        pts[i][0] * pts[(i + 1) % len(pts)][1] - pts[(i + 1) % len(pts)][0] * pts[i][1]
        for i in range(len(pts)))


def inside_triangle(p, a, b, c):
    return cross(a, b, p) >= -1e-9 and cross(b, c, p) >= -1e-9 and cross(c, a, p) >= -1e-9


def ear_clip(pts):
    """Triangles (index triples, counter-clockwise) of a simple
    counter-clockwise polygon."""
    idx = list(range(len(pts)))
    tris = []
    while len(idx) > 3:
        best = None
        for k in range(len(idx)):
            i0, i1, i2 = idx[k - 1], idx[k], idx[(k + 1) % len(idx)]
            a, b, c = pts[i0], pts[i1], pts[i2]
            if cross(a, b, c) <= 1e-9:
                continue  # reflex or straight: not an ear
            if any(inside_triangle(pts[j], a, b, c) for j in idx if j not in (i0, i1, i2)):
                continue
            # Prefer the fattest ear: fewer slivers on the face.
            quality = cross(a, b, c) / (math.dist(a, b) ** 2 + math.dist(b, c) ** 2 +
                                        math.dist(c, a) ** 2)
            if best is None or quality > best[0]:
                best = (quality, k, (i0, i1, i2))
        if best is None:
            raise SystemExit("outline is not a simple counter-clockwise polygon")
        tris.append(best[2])
        del idx[best[1]]
    tris.append((idx[0], idx[1], idx[2]))
    return tris


PIECES = [
    ("b", (1.0, 0.0, 0.0), letter_b),
    ("r", (0.0, 0.875, 0.0), letter_r),
    ("m", (0.0, 0.0, 1.0), letter_m),
]


def build():
    pieces = []
    for name, colour, make in PIECES:
        pts = dedupe(make())
        if signed_area(pts) <= 0:
            raise SystemExit(f"outline of '{name}' is not counter-clockwise")
        pieces.append((name, colour, pts, ear_clip(pts)))
    return pieces


def fmt(v):
    return f"{v:.3f}f"


def write_cpp(pieces, out):
    lines = [
        "// Generated by scripts/make_logo.py: the letters \"b\", \"r\" and \"m\" of",
        "// the brelm logo. Do not edit; run the script again instead.",
        '#include "geometry/splash.h"',
        "",
        "namespace {",
        "",
        "// clang-format off",
    ]
    for name, _colour, pts, tris in pieces:
        lines.append(f"const float {name}_vertices[][2] = {{")
        for x, y in pts:
            lines.append(f"    {{{fmt(x)}, {fmt(y)}}},")
        lines.append("};")
        outline = list(range(len(pts))) + [0, -1]
        lines.append(f"const int {name}_outline[] = {{")
        for i in range(0, len(outline), 16):
            lines.append("    " + ", ".join(str(v) for v in outline[i:i + 16]) + ",")
        lines.append("};")
        flat = [i for t in tris for i in t] + [-1]
        lines.append(f"const int {name}_triangles[] = {{")
        for i in range(0, len(flat), 15):
            lines.append("    " + ", ".join(str(v) for v in flat[i:i + 15]) + ",")
        lines.append("};")
        lines.append("")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("const LogoPiece logo_pieces[LOGO_PIECES] = {")
    for name, colour, pts, _tris in pieces:
        r, g, b = colour
        lines.append(f"    {{{{{r}f, {g}f, {b}f}}, {name}_vertices, {len(pts)}, "
                     f"{name}_outline, {name}_triangles}},")
    lines.append("};")
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


def write_preview(pieces, out):
    """A flat picture of the faces (outlines in white), for a person to
    look at; PNG written by hand to need nothing beyond the standard
    library."""
    import struct
    import zlib
    scale = 4
    w, h = 210 * scale, 110 * scale
    img = bytearray(w * h * 3)

    def world(px, py):
        return px / scale - 105.0, 55.0 - py / scale

    for _name, colour, pts, tris in pieces:
        fill = bytes(int(c * 255) for c in colour)
        for t in tris:
            a, b, c = (pts[i] for i in t)
            xs = [(p[0] + 105.0) * scale for p in (a, b, c)]
            ys = [(55.0 - p[1]) * scale for p in (a, b, c)]
            for py in range(max(0, int(min(ys))), min(h, int(max(ys)) + 1)):
                for px in range(max(0, int(min(xs))), min(w, int(max(xs)) + 1)):
                    if inside_triangle(world(px + 0.5, py + 0.5), a, b, c):
                        img[3 * (py * w + px):3 * (py * w + px) + 3] = fill
        for p in pts:
            px, py = int((p[0] + 105.0) * scale), int((55.0 - p[1]) * scale)
            if 0 <= px < w and 0 <= py < h:
                img[3 * (py * w + px):3 * (py * w + px) + 3] = b"\xff\xff\xff"

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(img[3 * w * y:3 * w * (y + 1)]) for y in range(h))
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "geometry", "logo_data.cpp")
    preview = None
    args = argv[1:]
    while args:
        a = args.pop(0)
        if a == "--preview":
            preview = args.pop(0)
        else:
            out = a
    pieces = build()
    for name, _c, pts, tris in pieces:
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        print(f"{name}: {len(pts)} vertices, {len(tris)} triangles, "
              f"x {min(xs):.3f}..{max(xs):.3f}, y {min(ys):.3f}..{max(ys):.3f}")
    write_cpp(pieces, out)
    if preview:
        write_preview(pieces, preview)


if __name__ == "__main__":
    main(sys.argv)
