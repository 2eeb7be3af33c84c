// Text in the 3-D view: each label shaped once by Pango (joined scripts,
// right-to-left text in its order, the system's fonts with fontconfig's
// fallback, colour emoji), then drawn as one textured quad per glyph from
// an atlas texture. A bold monospace face is the primary one, so a name in
// ASCII takes one cell per character.
//
// Any UTF-8 text: bytes that are not UTF-8 show as U+FFFD, one per byte,
// as the panes show them; characters no font has show U+FFFD too, in one
// cell (two for East Asian wide characters). Widths are measured in cells
// of half the line's height.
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

// Creates the atlas texture in the current GL context (the printable ASCII
// glyphs already in it). Called once by the viewport's GL set-up.
void text_init();
// Bracket any text drawing: textures, alpha test and blending on, lighting
// and polygon offset off, the atlas bound (and back again). Usage:
//   text_begin(); glColor3f(...); text_draw_flat(name, centre, box); text_end();
// Text drawing may be compiled into display lists. A list that holds
// text_begin depends on the atlas size: the atlas marks the scene lists
// changed when it grows, so text_begin belongs in scene lists (or direct
// drawing), not in a directory's own lists.
void text_begin();
void text_end();
// Each draws one GL_QUADS batch, four vertices per glyph, in the current
// colour and modelview (glyphs with colours of their own, in a batch of
// their own, in their colours). The text is fitted into the box by
// text_fit on its width in cells; a text too long for the box even at
// half its height is ellipsized at its end to fit there.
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

// The cells `text` takes, shaped, rounded up: one per ASCII character,
// about one and a half for an ideograph, none for a combining mark.
size_t text_cells(const char *text);

// The fitting rule: cell width and height for n cells in W x H.
// Natural proportions (h = H, cw = H / 2) when they fit; else glyphs are
// narrowed to fit at full height, down to half their width; below that
// the whole text shrinks with h = 4 cw, down to half the height (more than
// 8 W / H cells): a longer text is ellipsized to fit at that size, and
// this gives the size it is drawn at (cw = H / 8, h = H / 2).
void text_fit(size_t n, double width, double height, double *char_width, double *char_height);

// Glyphs first met while a display list was being compiled reach the
// texture here (a texture upload would otherwise be compiled into the
// list). Called at the start of every pass, outside any list.
void text_flush();

// What the atlas holds, for benchmarks and tests.
struct TextAtlasStats {
    size_t glyphs;          // distinct glyphs rasterised
    size_t cells_used;      // cells they take, the reserved U+FFFD included
    size_t cells_total;     // cells at the largest atlas size
    bool full;              // a new glyph found no room: it shows U+FFFD
    int width, height;      // texels of the texture now
    size_t texture_bytes;   // the texture with its mipmaps
    size_t memory_bytes;    // everything the atlas holds (texture and its copy)
    double raster_seconds;  // time spent rasterising glyphs
    double grow_seconds;    // the longest growth of the texture (read back, new size)
};
TextAtlasStats text_atlas_stats();
