// Shaping the 3-D text: a label's text laid out once by Pango (HarfBuzz
// underneath: joined scripts, bidirectional order, font fallback, colour
// emoji) into glyphs placed along a line, kept for the next frames. Names
// of printable ASCII alone, most of them, are placed from a table instead,
// as Pango places them in the monospace face. Internal to geometry/text*.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/text_atlas.h"

// One glyph of a line: its pen position, in cells from the line's left end
// and in lines above its bottom.
struct PlacedGlyph {
    const TextGlyph *glyph;
    float x, y;
};

struct ShapedText {
    std::vector<PlacedGlyph> glyphs;  // left to right, as shown
    double cells = 0.0;               // the line's width
};

// Calls `f(const PlacedGlyph &)` for each glyph of `text` and returns the
// line's width in cells. Bytes that are not UTF-8 and control characters
// show as U+FFFD, one per byte; characters no font has as the replacement.
// `max_cells` > 0 ellipsizes a longer text at its end to fit.
template <class F>
double text_shape_each(const char *text, int max_cells, F f);

// The line of `text` (cached; valid until the next call).
const ShapedText &text_shape(const char *text, int max_cells);
// Width of `text` in cells, without ellipsizing.
double text_shape_width(const char *text);
// Drops what was shaped: the atlas started afresh in a new context.
void text_shape_reset();
// Shape printable ASCII through Pango too, as every other text (to compare).
void text_shape_set_ascii_table(bool use);

// The ASCII table: the glyph and advance of each printable character.
struct AsciiGlyph {
    const TextGlyph *glyph;
    float advance;
};
const AsciiGlyph *text_shape_ascii();
bool text_shape_is_plain_ascii(const char *text);

template <class F>
double text_shape_each(const char *text, int max_cells, F f) {
    if (max_cells <= 0 && text_shape_is_plain_ascii(text)) {
        const AsciiGlyph *table = text_shape_ascii();
        float x = 0.0f;
        for (const char *p = text; *p; p++) {
            const AsciiGlyph &a = table[static_cast<unsigned char>(*p)];
            f(PlacedGlyph{a.glyph, x, 0.0f});
            x += a.advance;
        }
        return x;
    }
    const ShapedText &s = text_shape(text, max_cells);
    for (const PlacedGlyph &g : s.glyphs) f(g);
    return s.cells;
}
