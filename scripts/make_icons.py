#!/usr/bin/python3
"""Draws brelm's images and writes them as XPM data into ui/icons.cpp.

Every image is drawn here from simple shapes: supersampled, box-filtered
down to its size, with a hard edge against the transparent background
(XPM knows only "None" or opaque) and at most 64 colours.

Usage: scripts/make_icons.py [output.cpp] [--preview directory]
The preview directory receives each image as a PNG, scaled up, on a light
background like a GTK theme's.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

SS = 8  # supersampling per output pixel
BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# Colours (a light, saturated family that reads well on light themes).
BUTTER = ("#fce94f", "#edd400", "#c4a000")
ORANGE = ("#fcaf3e", "#f57900", "#ce5c00")
BROWN = ("#e9b96e", "#c17d11", "#8f5902")
GREEN = ("#8ae234", "#73d216", "#4e9a06")
BLUE = ("#729fcf", "#3465a4", "#204a87")
RED = ("#ef2929", "#cc0000", "#a40000")
GREY = ("#eeeeec", "#d3d7cf", "#babdb6", "#888a85", "#555753", "#2e3436")
WHITE = "#ffffff"


def rgb(colour):
    if isinstance(colour, tuple):
        return colour
    colour = colour.lstrip("#")
    return tuple(int(colour[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, f):
    a, b = rgb(a), rgb(b)
    return tuple(round(a[i] + (b[i] - a[i]) * f) for i in range(3))


def inset_polygon(points, d):
    """The polygon moved inwards by d along every edge (for outlines drawn
    inside a shape's boundary)."""
    n = len(points)
    area = sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1]
               for i in range(n))
    sign = 1.0 if area > 0 else -1.0
    lines = []
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        length = math.hypot(x1 - x0, y1 - y0) or 1.0
        # Inward normal for the polygon's orientation (y grows downwards).
        nx, ny = -(y1 - y0) / length * sign, (x1 - x0) / length * sign
        lines.append(((x0 + nx * d, y0 + ny * d), (x1 - x0, y1 - y0)))
    out = []
    for i in range(n):
        (p, r), (q, s) = lines[i - 1], lines[i]
        cross = r[0] * s[1] - r[1] * s[0]
        if abs(cross) < 1e-9:
            out.append(q)
            continue
        t = ((q[0] - p[0]) * s[1] - (q[1] - p[1]) * s[0]) / cross
        out.append((p[0] + t * r[0], p[1] + t * r[1]))
    return out


def ellipse_points(cx, cy, rx, ry, steps=72, start=0.0, end=360.0):
    return [(cx + rx * math.cos(math.radians(a)), cy + ry * math.sin(math.radians(a)))
            for a in [start + (end - start) * i / steps for i in range(steps + 1)]][:-1] \
        if end - start >= 360.0 else \
        [(cx + rx * math.cos(math.radians(start + (end - start) * i / steps)),
          cy + ry * math.sin(math.radians(start + (end - start) * i / steps)))
         for i in range(steps + 1)]


def round_rect_points(x0, y0, x1, y1, r):
    if r <= 0:
        return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    pts = []
    for cx, cy, a in ((x1 - r, y0 + r, -90), (x1 - r, y1 - r, 0), (x0 + r, y1 - r, 90),
                      (x0 + r, y0 + r, 180)):
        pts += ellipse_points(cx, cy, r, r, 8, a, a + 90)
    return pts


class Canvas:
    """Drawing in grid units (grid units across the image) on a
    supersampled RGBA image; line and outline widths are output pixels."""

    def __init__(self, size, grid=None):
        self.size = size
        self.grid = grid or size
        self.k = size * SS / self.grid  # supersampled pixels per grid unit
        self.px = self.grid / size  # grid units per output pixel
        self.image = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image)

    def _xy(self, points):
        return [(x * self.k, y * self.k) for x, y in points]

    def _paint(self, points, fill):
        """Fills a polygon with a colour or a gradient (colour_a, colour_b,
        'v' or 'h', start, end) in grid units."""
        if not isinstance(fill, dict):
            self.draw.polygon(self._xy(points), fill=rgb(fill) + (255,))
            return
        mask = Image.new("L", self.image.size, 0)
        ImageDraw.Draw(mask).polygon(self._xy(points), fill=255)
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        vertical = fill.get("dir", "v") == "v"
        lo = fill.get("start", min(ys) if vertical else min(xs))
        hi = fill.get("end", max(ys) if vertical else max(xs))
        grad = Image.new("RGBA", self.image.size)
        gd = ImageDraw.Draw(grad)
        extent = self.image.size[1] if vertical else self.image.size[0]
        for i in range(extent):
            f = min(max((i / self.k - lo) / max(hi - lo, 1e-6), 0.0), 1.0)
            c = mix(fill["a"], fill["b"], f) + (255,)
            if vertical:
                gd.line([(0, i), (self.image.size[0], i)], fill=c)
            else:
                gd.line([(i, 0), (i, self.image.size[1])], fill=c)
        self.image.paste(grad, (0, 0), mask)

    def poly(self, points, fill, outline=None, width=1.0):
        if outline is None:
            self._paint(points, fill)
            return
        self._paint(points, outline)
        self._paint(inset_polygon(points, width * self.px), fill)

    def rect(self, x0, y0, x1, y1, fill, outline=None, width=1.0, radius=0.0):
        self.poly(round_rect_points(x0, y0, x1, y1, radius), fill, outline, width)

    def ellipse(self, cx, cy, rx, ry, fill, outline=None, width=1.0):
        if outline is not None:
            self._paint(ellipse_points(cx, cy, rx, ry), outline)
            d = width * self.px
            rx, ry = rx - d, ry - d
        self._paint(ellipse_points(cx, cy, rx, ry), fill)

    def line(self, points, colour, width=1.0):
        w = width * SS
        xy = self._xy(points)
        self.draw.line(xy, fill=rgb(colour) + (255,), width=round(w), joint="curve")
        for x, y in (xy[0], xy[-1]):
            self.draw.ellipse([x - w / 2, y - w / 2, x + w / 2, y + w / 2],
                              fill=rgb(colour) + (255,))

    def glyph(self, char, cx, cy, height, fill, outline, width):
        """A character of the bold sans font, centred, its ink `height` grid
        units high, with an outline of `width` output pixels."""
        probe = ImageFont.truetype(BOLD_FONT, 1000)
        box = probe.getbbox(char)
        size = round(1000 * height * self.k / (box[3] - box[1]))
        font = ImageFont.truetype(BOLD_FONT, size)
        box = font.getbbox(char)
        x = cx * self.k - (box[0] + box[2]) / 2
        y = cy * self.k - (box[1] + box[3]) / 2
        self.draw.text((x, y), char, font=font, fill=rgb(fill) + (255,),
                       stroke_width=round(width * SS), stroke_fill=rgb(outline) + (255,))

    def finish(self, colours=64):
        """The image at its size: RGBA with alpha 0 or 255, at most
        `colours` colours including the transparent one."""
        small = self.image.resize((self.size, self.size), Image.BOX)
        alpha = small.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
        # Pillow filters RGBA premultiplied and hands back straight colour,
        # so edge pixels keep the colour of the shape they belong to.
        opaque = small.convert("RGB")
        px = opaque.load()
        apx = small.getchannel("A").load()
        # Transparent texels must not take palette entries away from ink.
        counts = {}
        for y in range(self.size):
            for x in range(self.size):
                if apx[x, y] >= 128:
                    counts[px[x, y]] = counts.get(px[x, y], 0) + 1
        common = max(counts, key=counts.get)
        for y in range(self.size):
            for x in range(self.size):
                if apx[x, y] < 128:
                    px[x, y] = common
        reduced = opaque
        if len(opaque.getcolors(self.size * self.size)) > colours - 1:
            # Maximum coverage refined by k-means keeps small, saturated
            # areas that median cut merges into grey.
            reduced = opaque.quantize(colors=colours - 1, method=1, dither=0,
                                      kmeans=3).convert("RGB")
        reduced.putalpha(alpha)
        return reduced


def gradient(a, b, direction="v", start=None, end=None):
    g = {"a": a, "b": b, "dir": direction}
    if start is not None:
        g["start"], g["end"] = start, end
    return g


# ---------------------------------------------------------------------------
# Toolbar images, 24 x 24, drawn in output pixels.

TOOL_FILL = gradient(BLUE[0], BLUE[1])
TOOL_LINE = BLUE[2]


def draw_back():
    c = Canvas(24)
    c.poly([(2, 12), (12, 2.5), (12, 8), (21.5, 8), (21.5, 16), (12, 16), (12, 21.5)],
           TOOL_FILL, TOOL_LINE)
    c.line([(5, 12), (11, 6.2)], "#9fc0e6", 1.0)
    return c.finish()


def draw_root():
    c = Canvas(24)
    c.poly([(10.5, 2), (15, 2), (7.5, 22), (3, 22)], TOOL_FILL, TOOL_LINE)
    c.ellipse(18, 18.8, 3.5, 3.5, TOOL_FILL, TOOL_LINE)
    return c.finish()


def draw_parent():
    c = Canvas(24)
    c.ellipse(8, 5, 2.9, 2.9, TOOL_FILL, TOOL_LINE)
    c.ellipse(16, 5, 2.9, 2.9, TOOL_FILL, TOOL_LINE)
    c.poly([(12, 9.5), (22, 21.5), (2, 21.5)], TOOL_FILL, TOOL_LINE)
    c.line([(12, 12.5), (6.5, 19)], "#9fc0e6", 1.0)
    return c.finish()


def draw_stop():
    """A red octagon with a white bar, as on a stop sign."""
    c = Canvas(24)
    r, k = 10.0, 10.0 * math.tan(math.radians(22.5))
    cx = cy = 12.0
    c.poly([(cx - k, cy - r), (cx + k, cy - r), (cx + r, cy - k), (cx + r, cy + k),
            (cx + k, cy + r), (cx - k, cy + r), (cx - r, cy + k), (cx - r, cy - k)],
           gradient(RED[0], RED[1]), RED[2])
    c.rect(6, 10, 18, 14, WHITE, mix(RED[2], WHITE, 0.3), 1.0)
    return c.finish()


def block_from_above(c, x0, y0, x1, y1, colour, h=2.0):
    """A block seen steeply from above: its top face, and below and to the
    right of it the darker sides that show its height."""
    edge = mix(colour, "#000000", 0.55)
    side = [(x1, y0), (x1 + h, y0 + h), (x1 + h, y1 + h), (x0 + h, y1 + h), (x0, y1)]
    c.poly(side + [(x1, y1)], gradient(mix(colour, "#000000", 0.25), mix(colour, "#000000", 0.45)),
           edge, 1.0)
    c.rect(x0, y0, x1, y1, gradient(mix(colour, WHITE, 0.4), colour), edge, 1.0)


def draw_birdseye():
    c = Canvas(24)
    c.rect(0.5, 0.5, 23.5, 23.5, gradient("#a4d46a", "#5c9a2c"), "#3b661c", 1.0, radius=3)
    block_from_above(c, 2.5, 2.5, 11, 11, RED[0], 2.5)
    block_from_above(c, 14, 3, 20.5, 8.5, BLUE[0], 1.5)
    block_from_above(c, 3, 14.5, 8.5, 20, BUTTER[0], 1.5)
    block_from_above(c, 12, 12, 19.5, 19.5, GREY[1], 2.5)
    return c.finish()


# ---------------------------------------------------------------------------
# The window icon: three blocks in perspective on a platform, 64 x 64.

def iso(x, y, z, cx=32.0, cy=41.0, s=0.86):
    return (cx + (x - y) * 0.866 * s, cy + (x + y) * 0.5 * s - z * s)


def iso_box(c, x0, y0, x1, y1, z0, z1, colour, edge):
    top = [iso(x0, y0, z1), iso(x1, y0, z1), iso(x1, y1, z1), iso(x0, y1, z1)]
    left = [iso(x0, y1, z1), iso(x1, y1, z1), iso(x1, y1, z0), iso(x0, y1, z0)]
    right = [iso(x1, y0, z1), iso(x1, y0, z0), iso(x1, y1, z0), iso(x1, y1, z1)]
    light = mix(colour, WHITE, 0.45)
    dark = mix(colour, "#000000", 0.35)
    c.poly(left, gradient(colour, mix(colour, "#000000", 0.15)), edge, 1.0)
    c.poly(right, gradient(dark, mix(dark, "#000000", 0.2)), edge, 1.0)
    c.poly(top, gradient(light, mix(colour, WHITE, 0.2)), edge, 1.0)


def draw_window_icon():
    c = Canvas(64)
    iso_box(c, -21, -21, 21, 21, -4, 0, "#babdb6", "#555753")
    iso_box(c, -18, -18, 1, 1, 0, 28, "#e02424", "#6e0a0a")
    iso_box(c, 5, -18, 18, -5, 0, 18, "#3aa82a", "#1b4d12")
    iso_box(c, -18, 5, -5, 18, 0, 11, "#2f6fd0", "#0f2f66")
    return c.finish()


# ---------------------------------------------------------------------------
# The kind images, drawn on a 16-unit grid at 16 and at 32 pixels.

def folder_back(c):
    c.poly([(1, 2.5), (6, 2.5), (7.5, 4), (15, 4), (15, 13.5), (1, 13.5)],
           gradient(BROWN[0], BROWN[1]), BROWN[2])


def draw_folder_closed(size):
    c = Canvas(size, 16)
    folder_back(c)
    c.rect(1, 5.5, 15, 13.5, gradient(BUTTER[0], BUTTER[1]), BROWN[2])
    if size >= 32:
        c.line([(2.2, 6.9), (13.8, 6.9)], "#fef7b5", 1.0)
    return c.finish()


def draw_folder_open(size):
    c = Canvas(size, 16)
    folder_back(c)
    c.rect(3, 4.5, 13, 10, WHITE, GREY[3])
    c.poly([(3.5, 7), (16, 7), (13.5, 13.5), (0, 13.5)],
           gradient(BUTTER[0], BUTTER[1]), BROWN[2])
    return c.finish()


def sheet(c, x0=2.5, x1=13.5, fold=4.0):
    y0, y1 = 0.5, 15.5
    c.poly([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)],
           gradient(WHITE, GREY[0]), GREY[3])
    c.poly([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)],
           gradient(GREY[1], GREY[0]), GREY[3])


def text_lines(c, x0, x1, rows, size):
    step = 2.0 if size < 32 else 1.5
    y = rows[0]
    while y <= rows[1]:
        c.rect(x0, y, x1, y + c.px, GREY[2])
        y += step


def draw_file(size):
    c = Canvas(size, 16)
    sheet(c)
    # At 16 pixels the lines sit on whole pixels, or they blur into grey.
    text_lines(c, 4.5, 11.5, (6, 13) if size < 32 else (6.5, 13.5), size)
    return c.finish()


def draw_symlink(size):
    c = Canvas(size, 16)
    sheet(c)
    text_lines(c, 4.5, 11.5, (5, 7) if size < 32 else (5.5, 7.5), size)
    # A bent arrow: up from the bottom, then to the right, on a white halo
    # so it stands clear of the sheet's lines.
    w = 2.0 if size < 32 else 3.2
    path = [(4.8, 15), (4.8, 12), (5.6, 10.4), (7.2, 9.6), (9.2, 9.6)]
    head = [(8.6, 6.2), (13.2, 9.6), (8.6, 13)]
    c.line(path, WHITE, w + 2.0)
    c.poly(head, WHITE)
    c.line(path, BLUE[2], w)
    c.poly(inset_polygon(head, 1.0 * c.px), BLUE[1])
    return c.finish()


def draw_pipe(size):
    c = Canvas(size, 16)
    body = gradient(GREEN[0], GREEN[2], "v", 4.5, 11.5)
    c.rect(2.5, 4.5, 13.5, 11.5, body, "#2e5e04")
    flange = gradient(mix(GREEN[0], WHITE, 0.3), "#3f7d05", "v", 2.5, 13.5)
    c.rect(0.5, 2.5, 4, 13.5, flange, "#2e5e04")
    c.rect(12, 2.5, 15.5, 13.5, flange, "#2e5e04")
    c.rect(4, 6, 12, 6 + c.px, "#d8f7b0")
    return c.finish()


def draw_socket(size):
    c = Canvas(size, 16)
    c.rect(0.5, 0.5, 15.5, 15.5, gradient(ORANGE[0], ORANGE[1]), ORANGE[2], 1.0, radius=3.0)
    if size < 32:
        c.ellipse(8, 8, 5.5, 5.5, "#fdc877", ORANGE[2])
    else:
        c.ellipse(8, 8, 5.6, 5.6, gradient(ORANGE[2], ORANGE[0]), "#8f3f00")
    r = 1.25 if size < 32 else 1.1
    c.ellipse(5.6, 8, r, r, GREY[5])
    c.ellipse(10.4, 8, r, r, GREY[5])
    return c.finish()


def draw_terminal(size):
    c = Canvas(size, 16)
    c.poly([(5, 12), (11, 12), (12.5, 15.5), (3.5, 15.5)], gradient(GREY[2], GREY[3]),
           GREY[4])
    c.rect(0.5, 1, 15.5, 12.5, gradient(GREY[1], GREY[2]), GREY[4], 1.0, radius=1.5)
    c.rect(2, 2.5, 14, 11, gradient("#3a3f40", GREY[5]), "#1c2122")
    prompt = GREEN[0]
    w = 1.0 if size < 32 else 1.6
    c.line([(3.8, 4.5), (6, 6.5), (3.8, 8.5)], prompt, w)
    c.rect(7, 8.3, 10.5, 8.3 + w * c.px, prompt)
    return c.finish()


def draw_blocks(size):
    c = Canvas(size, 16)
    for x0, y0, x1, y1, colour in ((0.5, 8, 7.5, 15.5, RED), (8.5, 8, 15.5, 15.5, BLUE),
                                   (4.5, 0.5, 11.5, 7.5, GREEN)):
        c.rect(x0, y0, x1, y1, gradient(colour[0], colour[1]), colour[2])
        c.rect(x0 + 1.5 * c.px, y0 + 1.5 * c.px, x1 - 1.5 * c.px, y0 + 2.5 * c.px,
               mix(colour[0], WHITE, 0.5))
    return c.finish()


def draw_unknown(size):
    c = Canvas(size, 16)
    c.glyph("?", 8, 8, 14.5, RED[1], RED[2], 1.0 if size < 32 else 1.5)
    return c.finish()


# ---------------------------------------------------------------------------
# Output.

XPM_CHARS = (".#+@$%&*=-;>,')!~{]^/(_:<[}|1234567890abcdefghijklmnopqrstuvwxyz"
             "ABCDEFGHIJKLMNOPQRSTUVWXYZ`")


def to_xpm(image):
    size = image.size
    pixels = image.load()
    colours = []
    for y in range(size[1]):
        for x in range(size[0]):
            p = pixels[x, y]
            if p[3] and p[:3] not in colours:
                colours.append(p[:3])
    colours.sort()
    assert len(colours) < len(XPM_CHARS)
    code = {c: XPM_CHARS[i] for i, c in enumerate(colours)}
    lines = ["%d %d %d 1" % (size[0], size[1], len(colours) + 1), "  c None"]
    lines += ["%s c #%02x%02x%02x" % ((code[c],) + c) for c in colours]
    for y in range(size[1]):
        lines.append("".join(code[pixels[x, y][:3]] if pixels[x, y][3] else " "
                             for x in range(size[0])))
    return lines


def c_array(name, lines):
    body = ",\n".join('    "%s"' % line for line in lines)
    return "const char *const %s[] = {\n%s};\n" % (name, body)


KINDS = ["directory", "file", "symlink", "pipe", "socket", "chardev", "blockdev", "unknown"]
KIND_DRAW = [draw_folder_closed, draw_file, draw_symlink, draw_pipe, draw_socket, draw_terminal,
             draw_blocks, draw_unknown]


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "ui", "icons.cpp")
    preview = None
    args = list(argv[1:])
    while args:
        a = args.pop(0)
        if a == "--preview":
            preview = args.pop(0)
        else:
            out = a

    public = [
        ("icon_back_xpm", draw_back()),
        ("icon_root_xpm", draw_root()),
        ("icon_parent_xpm", draw_parent()),
        ("icon_birdseye_xpm", draw_birdseye()),
        ("icon_stop_xpm", draw_stop()),
        ("icon_window_xpm", draw_window_icon()),
        ("icon_folder_closed_xpm", draw_folder_closed(16)),
        ("icon_folder_open_xpm", draw_folder_open(16)),
    ]
    kinds16 = [("kind16_%s" % k, f(16)) for k, f in zip(KINDS, KIND_DRAW)]
    kinds32 = [("kind32_%s" % k, f(32)) for k, f in zip(KINDS, KIND_DRAW)]

    parts = [
        "// Generated by scripts/make_icons.py, which draws these images; do not",
        "// edit, run the script again instead.",
        "#include \"ui/icons.h\"",
        "",
        "// clang-format off",
    ]
    for name, image in public:
        parts.append(c_array(name, to_xpm(image)))
    parts.append("namespace {\n")
    # The directory icon is the tree pane's closed folder itself.
    for name, image in kinds16[1:] + kinds32:
        parts.append(c_array(name, to_xpm(image)))
    parts.append("}  // namespace\n")
    parts.append("const char *const *const kind_icons_xpm[NUM_NODE_KINDS] = {\n    nullptr, "
                 "icon_folder_closed_xpm, " + ", ".join(n for n, _ in kinds16[1:]) + "};\n")
    parts.append("const char *const *const kind_icons_32_xpm[NUM_NODE_KINDS] = {\n    nullptr, "
                 + ", ".join(n for n, _ in kinds32) + "};")
    parts.append("// clang-format on")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")

    if preview:
        os.makedirs(preview, exist_ok=True)
        for name, image in public + kinds16 + kinds32:
            scale = max(1, 128 // image.size[0])
            bg = Image.new("RGBA", image.size, (246, 245, 244, 255))
            bg.alpha_composite(image)
            bg.resize((image.size[0] * scale, image.size[1] * scale), Image.NEAREST).save(
                os.path.join(preview, name + ".png"))
        # Contact sheets: each row at its own size, then scaled up 4 times.
        rows = [[im for _, im in kinds16] + [im for n, im in public if im.size[0] == 16],
                [im for _, im in kinds32], [im for n, im in public if im.size[0] in (24, 64)]]
        width = max(sum(im.size[0] + 4 for im in row) + 4 for row in rows)
        height = sum(max(im.size[1] for im in row) + 4 for row in rows) + 4
        contact = Image.new("RGBA", (width, height), (246, 245, 244, 255))
        y = 4
        for row in rows:
            x = 4
            for im in row:
                contact.alpha_composite(im, (x, y))
                x += im.size[0] + 4
            y += max(im.size[1] for im in row) + 4
        contact.save(os.path.join(preview, "sheet_1x.png"))
        contact.resize((width * 4, height * 4), Image.NEAREST).save(
            os.path.join(preview, "sheet_4x.png"))


if __name__ == "__main__":
    main(sys.argv)
