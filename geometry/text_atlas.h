// The glyph atlas behind the 3-D text: characters rasterised once, on first
// use, through Pango into cells of one texture. Internal to geometry/text*.
#pragma once

#include <glib.h>

#include <cstddef>

// One character as drawn: a base character and the combining marks that
// follow it, already cleaned (bad bytes and control characters are U+FFFD).
struct TextCluster {
    gunichar base;
    int cells;       // 1, or 2 for East Asian wide characters
    bool has_marks;  // anything beyond the base character
    size_t len;      // bytes of utf8
    char utf8[64];
};

// Where a cluster's glyph lies in the atlas, in the coordinates the texture
// matrix set by text_atlas_bind maps onto the texture: s across the whole
// width, t across the largest height the atlas may grow to. They never
// change once given, so display lists holding them stay valid.
struct TextGlyph {
    float s0, t0, s1, t1;  // t0 is the top of the glyph
};

// Reads the next cluster of `*p` and advances past it; false at the end.
bool text_next_cluster(const char **p, TextCluster *out);

// The glyph of a cluster, rasterised now if it is new. Its texels reach
// the texture at once when no display list is being compiled, else at the
// next text_flush.
const TextGlyph &text_atlas_glyph(const TextCluster &c);
// Uploads glyphs rasterised since the last upload, unless a list is being
// compiled (then from the next pass on: `frame_start` says a pass begins).
// True when the texture grew, so its matrix must be set again.
bool text_atlas_upload(bool frame_start);
// Creates the texture; in a new GL context the atlas starts afresh.
void text_atlas_init();
// Binds the texture and sets the texture matrix for its present size.
void text_atlas_bind();
