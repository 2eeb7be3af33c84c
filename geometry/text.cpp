#include "geometry/text.h"

void text_init() {}
void text_begin() {}
void text_end() {}
void text_draw_flat(const char *, XYZvec, XYbox) {}
void text_draw_radial(const char *, RTZvec, XYbox) {}
void text_draw_arc(const char *, RTZvec, XYbox) {}
void text_fit(size_t, double, double, double *char_width, double *char_height)
{
    *char_width = 0.0;
    *char_height = 0.0;
}
