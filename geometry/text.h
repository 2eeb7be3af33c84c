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

void text_init();
void text_begin();
void text_end();
void text_draw_flat(const char *text, XYZvec centre, XYbox box);
void text_draw_radial(const char *text, RTZvec pos, XYbox box);
// box.w = glyph height, box.h = angular width in degrees.
void text_draw_arc(const char *text, RTZvec pos, XYbox box);

// The fitting rule: character width and height for n characters in W x H.
void text_fit(size_t n, double width, double height, double *char_width,
              double *char_height);
