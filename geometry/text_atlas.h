// The glyph atlas behind the 3-D text: glyphs, as the shaper picked them
// (a font and a glyph in it), rasterised once, on first use, into cells of
// two textures: one of coverage for the ordinary glyphs, which take the
// current colour, and one of colour for glyphs that have colours of their
// own (emoji). Internal to geometry/text*.
#pragma once

#include <pango/pango.h>

#include <cstddef>

// The size text is shaped and rasterised at, in texels: a cell is as wide
// as the primary face's advance, a line as high as two cells.
constexpr int TEXT_CELL_W = 32;
constexpr int TEXT_LINE_H = 64;

// A glyph as drawn: its texels, and the quad they cover around the pen.
// The texture coordinates are those the texture matrix set by
// text_atlas_bind maps onto the texture (for colour glyphs the colour
// texture's own); they never change once given, so display lists holding
// them stay valid.
struct TextGlyph {
    float s0, t0, s1, t1;  // t0 is the top of the glyph
    float x0, x1;          // left and right of the quad from the pen, in cells
    float y0, y1;          // its bottom and top, in lines from the line's bottom
    bool colour;           // drawn from the colour texture, in its own colours
    bool empty() const { return x1 <= x0; }
};

// Where the baseline lies, in texels below the top of the line. Set by the
// shaper before the first glyph.
void text_atlas_set_baseline(double baseline);
// The glyph `glyph` of `font`, rasterised now if it is new. Its texels
// reach the texture at once when no display list is being compiled, else
// at the next text_flush. A full atlas gives the replacement glyph.
const TextGlyph &text_atlas_glyph(PangoFont *font, PangoGlyph glyph);
// What a character no font has shows: `glyph` of `font` (the primary
// face's U+FFFD), in its cell or, `wide`, in the middle of two.
void text_atlas_set_replacement(PangoFont *font, PangoGlyph glyph);
const TextGlyph &text_atlas_replacement(bool wide);
// Uploads glyphs rasterised since the last upload, unless a list is being
// compiled (then from the next pass on: `frame_start` says a pass begins).
// True when the coverage texture grew, so its matrix must be set again.
bool text_atlas_upload(bool frame_start);
// Creates the textures; in a new GL context the atlas starts afresh (and
// every glyph given before is gone).
void text_atlas_init();
// Binds the coverage texture and sets the texture matrix for its size.
void text_atlas_bind();
// Brackets quads of colour glyphs inside a text pass: the colour texture
// bound with its own matrix, the current colour white (and both back).
void text_atlas_colour_begin();
void text_atlas_colour_end();
