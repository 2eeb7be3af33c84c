// Placeholder font; replaced by the output of scripts/make_font.py.
#include "geometry/text.h"

const unsigned char text_font_bitmap[8192] = {0};
