// Text in the 3-D view: one textured quad per character from one font
// texture; bytes outside 32..127 draw as "?".
#pragma once

#include <cstddef>

struct XYZvec {
    double x, y, z;
};
struct RTZvec {
    double r, theta, z;  // theta in degrees
};
struct XYbox {
    double w, h;
};

// The 8192-byte 1-bit font bitmap (bit k of byte j is texel 8j + k of the
// 512 x 128 image, set = background).
extern const unsigned char text_font_bitmap[8192];

// Builds the font texture (with its mipmaps) in the current GL context.
// Called once by the viewport's GL set-up.
void text_init();
// Bracket any text drawing: textures, alpha test and blending on, lighting
// and polygon offset off, the font texture bound (and back again). Both may
// be compiled into display lists. Usage:
//   text_begin(); glColor3f(...); text_draw_flat(name, centre, box); text_end();
void text_begin();
void text_end();
// Each draws one GL_QUADS batch, four vertices per byte, in the current
// colour and modelview; bytes outside 32..127 show as "?". The text is
// fitted into the box by text_fit.
// Flat: in the plane z = centre.z, centred on it, reading along +x with
// glyph tops towards +y.
void text_draw_flat(const char *text, XYZvec centre, XYbox box);
// Radial: in the plane z = pos.z, centred on the polar point, reading
// clockwise along the tangent with glyph tops pointing away from the origin.
void text_draw_radial(const char *text, RTZvec pos, XYbox box);
// Arc: bent along the circle, glyphs in the band from radius r - h to r,
// centred on pos.theta, reading clockwise, tops outward.
// box.w = glyph height, box.h = angular width in degrees.
void text_draw_arc(const char *text, RTZvec pos, XYbox box);

// The fitting rule: character width and height for n characters in W x H.
// Natural proportions (h = H, cw = H / 2) when they fit; else glyphs are
// narrowed to fit at full height, down to half their width; below that
// the whole text shrinks with h = 4 cw.
void text_fit(size_t n, double width, double height, double *char_width, double *char_height);
