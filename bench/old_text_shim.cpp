// What the one-bit font of before the glyph atlas lacked, for
// bench_labels_old: every byte one cell, nothing to upload, and the fixed
// 512 x 128 texture as the atlas figures.
#include <cstring>

#include "geometry/text.h"

size_t text_cells(const char *text) { return std::strlen(text); }

void text_flush() {}

TextAtlasStats text_atlas_stats() {
    TextAtlasStats s{};
    s.glyphs = 96;
    s.cells_used = s.cells_total = 128;
    s.width = 512;
    s.height = 128;
    // One byte a texel with its mipmaps, and the bitmap it came from.
    s.texture_bytes = 512 * 128 * 4 / 3;
    s.memory_bytes = s.texture_bytes + 8192;
    return s;
}
