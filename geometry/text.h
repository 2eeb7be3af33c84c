// Text in the 3-D view: one textured quad per character cell, the glyphs
// taken from the system's fonts (a bold monospace face, with fontconfig's
// fallback for other scripts) and kept in one atlas texture.
//
// Any UTF-8 text: bytes that are not UTF-8 show as U+FFFD, one per byte,
// as the panes show them; characters no font has show U+FFFD too. East
// Asian wide characters take two cells, so fitting works on cells.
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
// Each draws one GL_QUADS batch, four vertices per character, in the
// current colour and modelview. The text is fitted into the box by
// text_fit on its number of cells.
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

// The number of character cells `text` takes: one per character, two per
// East Asian wide character, none for combining marks.
size_t text_cells(const char *text);

// The fitting rule: cell width and height for n cells in W x H.
// Natural proportions (h = H, cw = H / 2) when they fit; else glyphs are
// narrowed to fit at full height, down to half their width; below that
// the whole text shrinks with h = 4 cw.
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
