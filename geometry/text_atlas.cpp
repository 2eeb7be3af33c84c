// The glyph atlas. Cells of 32 x 64 texels on a grid aligned to the mipmap
// levels, so that down to level 5 (1 x 2 texels a cell) no level mixes two
// cells and a new glyph only touches its own texels in every level. The
// texture keeps its width and doubles its height as cells fill up; glyph
// coordinates are given against the largest height, and the texture matrix
// maps them onto the present one, so lists compiled before a growth stay
// valid and only the scene lists (which hold text_begin) are rebuilt.
#include "geometry/text_atlas.h"

#include <GL/gl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/text.h"
#include "render/anim.h"

namespace {

constexpr int CELL_W = 32;
constexpr int CELL_H = 64;
constexpr int LEVELS = 6;  // 0..5; below level 5 a cell would share texels
constexpr int MAX_W = 4096;
// 4096 x 2048 one-byte texels with their mipmaps: 11.2 MiB.
constexpr int MAX_H = 2048;
// Free texels around the ink, so that linear filtering and the first
// mipmap levels do not pull in a neighbour's ink.
constexpr int MARGIN = 2;
// The primary face; fontconfig falls back per character from it.
constexpr const char *FONT_FAMILY = "DejaVu Sans Mono, monospace";
constexpr gunichar REPLACEMENT = 0xFFFD;

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Raster {
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    PangoLayout *layout = nullptr;
    double ascent = 0.0, descent = 0.0;  // of the primary face, in texels
};

struct Atlas {
    int width = MAX_W;
    int height = 0;                  // rows of texels the cells in use need
    int next_col = 0, next_row = 0;  // the next free cell
    int columns = MAX_W / CELL_W;
    bool full = false;
    size_t glyphs = 0, cells_used = 0;
    double raster_seconds = 0.0, grow_seconds = 0.0;

    TextGlyph ascii[128];
    bool ascii_set[128] = {};
    std::unordered_map<gunichar, TextGlyph> single;
    std::unordered_map<std::string, TextGlyph, StringHash, std::equal_to<>> clusters;
    TextGlyph replacement[2];  // narrow and wide

    // Cells rasterised since the last upload, with their texels in every
    // level, level 0 first.
    struct Pending {
        int col, row, cells;
        std::vector<unsigned char> texels;
    };
    std::vector<Pending> pending;

    GLuint texture = 0;
    int texture_height = 0;  // 0 = nothing uploaded yet
    // Uploads wait for the next pass: a list is being compiled.
    bool deferred = false;
};

Atlas atlas;
Raster raster;

// Ascent and descent of the face `desc` gives, in pixels.
bool face_metrics(PangoContext *context, const PangoFontDescription *desc, double *ascent,
                  double *descent) {
    PangoFont *font = pango_context_load_font(context, desc);
    if (!font) return false;
    PangoFontMetrics *m = pango_font_get_metrics(font, nullptr);
    *ascent = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    *descent = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    g_object_unref(font);
    return *ascent + *descent > 0.0;
}

void raster_init() {
    raster.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 2 * CELL_W, CELL_H);
    raster.cr = cairo_create(raster.surface);
    raster.layout = pango_cairo_create_layout(raster.cr);
    PangoContext *context = pango_layout_get_context(raster.layout);
    // Unhinted grey coverage: the texture is scaled anyway, and hinting
    // would distort the shapes mipmaps shrink.
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);

    // Size the face so that its ascent and descent fill the cell's height:
    // accented capitals and descenders both stay inside.
    PangoFontDescription *desc = pango_font_description_from_string(FONT_FAMILY);
    pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    const double probe = 100.0;
    pango_font_description_set_absolute_size(desc, probe * PANGO_SCALE);
    double a = 0.0, d = 0.0;
    double inner = CELL_H - 2 * MARGIN;
    double extent = face_metrics(context, desc, &a, &d) ? a + d : 1.17 * probe;
    pango_font_description_set_absolute_size(desc, probe * inner / extent * PANGO_SCALE);
    pango_layout_set_font_description(raster.layout, desc);
    if (!face_metrics(context, desc, &raster.ascent, &raster.descent)) {
        raster.ascent = 0.8 * inner;
        raster.descent = 0.2 * inner;
    }
    pango_font_description_free(desc);
}

// Lays `utf8` out in the raster layout; false if a font lacks a glyph.
bool layout_text(const char *utf8, size_t len) {
    pango_layout_set_text(raster.layout, utf8, static_cast<int>(len));
    return pango_layout_get_unknown_glyphs_count(raster.layout) == 0;
}

// Renders the laid-out text into the scratch surface, `cells` cells wide:
// on the primary face's baseline, centred, narrowed to fit the cells and
// shrunk where a fallback face reaches above or below the cell.
void render_layout(int cells) {
    cairo_t *cr = raster.cr;
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);

    PangoRectangle ink, logical;
    pango_layout_get_extents(raster.layout, &ink, &logical);
    double baseline = double(pango_layout_get_baseline(raster.layout)) / PANGO_SCALE;
    double lx = double(logical.x) / PANGO_SCALE, lw = double(logical.width) / PANGO_SCALE;
    double above = baseline - double(ink.y) / PANGO_SCALE;
    double below = double(ink.y + ink.height) / PANGO_SCALE - baseline;
    double ix = double(ink.x) / PANGO_SCALE, iw = double(ink.width) / PANGO_SCALE;

    double inner_w = cells * CELL_W - 2 * MARGIN;
    double scale = 1.0;
    if (ink.height > 0) {
        if (above > raster.ascent) scale = std::min(scale, raster.ascent / above);
        if (below > raster.descent) scale = std::min(scale, raster.descent / below);
    }
    // Monospace advances are a little wider than half the cell height;
    // wider ink than the cells (or a fallback face's advance) is narrowed.
    double width = std::max(lw, iw);
    double sx = scale;
    if (width * sx > inner_w) sx = inner_w / width;
    // Centre the advance box, unless the ink reaches past it.
    double centre = iw > lw || ix < lx ? ix + iw / 2.0 : lx + lw / 2.0;

    cairo_translate(cr, cells * CELL_W / 2.0, MARGIN + raster.ascent);
    cairo_scale(cr, sx, scale);
    cairo_translate(cr, -centre, -baseline);
    pango_cairo_show_layout(cr, raster.layout);
    cairo_surface_flush(raster.surface);
}

TextGlyph glyph_at(int col, int row, int cells) {
    TextGlyph g;
    g.s0 = float(col * CELL_W) / MAX_W;
    g.s1 = float((col + cells) * CELL_W) / MAX_W;
    g.t0 = float(row * CELL_H) / MAX_H;
    g.t1 = float((row + 1) * CELL_H) / MAX_H;
    return g;
}

// Texels of level k of a cell `cells` wide.
size_t level_size(int cells, int k) {
    return size_t((cells * CELL_W) >> k) * size_t(CELL_H >> k);
}

// Takes the scratch surface as a new cell, with its mipmap levels made by
// averaging 2 x 2 texels.
void store_cell(int col, int row, int cells) {
    const unsigned char *src = cairo_image_surface_get_data(raster.surface);
    int stride = cairo_image_surface_get_stride(raster.surface);
    int w = cells * CELL_W;
    size_t total = 0;
    for (int k = 0; k < LEVELS; k++) total += level_size(cells, k);
    Atlas::Pending p = {col, row, cells, std::vector<unsigned char>(total)};
    unsigned char *level = p.texels.data();
    for (int y = 0; y < CELL_H; y++)
        std::copy(src + y * stride, src + y * stride + w, level + y * w);
    for (int k = 1; k < LEVELS; k++) {
        const unsigned char *up = level;
        int uw = w >> (k - 1);
        level += level_size(cells, k - 1);
        int lw = w >> k;
        for (int y = 0; y < CELL_H >> k; y++)
            for (int x = 0; x < lw; x++) {
                const unsigned char *q = up + size_t(2 * y) * uw + 2 * x;
                int sum = q[0] + q[1] + q[uw] + q[uw + 1];
                level[y * lw + x] = static_cast<unsigned char>((sum + 2) / 4);
            }
    }
    atlas.pending.push_back(std::move(p));
}

// The next free cells for a glyph `cells` wide, growing the atlas as
// needed; false when the atlas is at its bound.
bool take_cells(int cells, int *col, int *row) {
    if (atlas.full) return false;
    if (atlas.next_col + cells > atlas.columns) {
        atlas.next_col = 0;
        atlas.next_row++;
    }
    if ((atlas.next_row + 1) * CELL_H > MAX_H) {
        atlas.full = true;
        return false;
    }
    while ((atlas.next_row + 1) * CELL_H > atlas.height)
        atlas.height = std::max(2 * atlas.height, CELL_H);
    *col = atlas.next_col;
    *row = atlas.next_row;
    atlas.next_col += cells;
    atlas.cells_used += cells;
    return true;
}

// Rasterises `utf8` into new cells. A text no font can show becomes the
// replacement glyph, which needs no cells of its own.
TextGlyph rasterise(const char *utf8, size_t len, int cells) {
    if (!raster.layout) raster_init();
    gint64 start = g_get_monotonic_time();
    TextGlyph g = atlas.replacement[cells - 1];
    if (layout_text(utf8, len)) {
        int col, row;
        if (take_cells(cells, &col, &row)) {
            render_layout(cells);
            store_cell(col, row, cells);
            g = glyph_at(col, row, cells);
            atlas.glyphs++;
        }
    }
    atlas.raster_seconds += (g_get_monotonic_time() - start) / 1e6;
    return g;
}

// The replacement glyphs and printable ASCII, so that common names never
// wait for an upload.
void seed() {
    char buf[8];
    for (int cells = 1; cells <= 2; cells++) {
        int len = g_unichar_to_utf8(REPLACEMENT, buf);
        if (!raster.layout) raster_init();
        if (!layout_text(buf, len)) layout_text("?", 1);
        int col, row;
        take_cells(cells, &col, &row);
        render_layout(cells);
        store_cell(col, row, cells);
        atlas.replacement[cells - 1] = glyph_at(col, row, cells);
        atlas.glyphs++;
    }
    for (int c = 32; c < 127; c++) {
        buf[0] = static_cast<char>(c);
        atlas.ascii[c] = rasterise(buf, 1, 1);
        atlas.ascii_set[c] = true;
    }
}

bool compiling_list() {
    GLint list = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    return list != 0;
}

void set_texture_matrix() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(1.0, double(MAX_H) / atlas.texture_height, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void upload_pending() {
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Atlas::Pending &p : atlas.pending) {
        const unsigned char *level = p.texels.data();
        for (int k = 0; k < LEVELS; k++) {
            glTexSubImage2D(GL_TEXTURE_2D, k, (p.col * CELL_W) >> k, (p.row * CELL_H) >> k,
                            (p.cells * CELL_W) >> k, CELL_H >> k, GL_ALPHA, GL_UNSIGNED_BYTE,
                            level);
            level += level_size(p.cells, k);
        }
    }
    atlas.pending.clear();
}

// Gives the texture the height the cells need, keeping what it holds (read
// back, since the program keeps no copy of its own), the new rows empty.
void resize_texture() {
    gint64 start = g_get_monotonic_time();
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // All levels are read before any is given its new size: a new size of
    // one level may drop the others' texels.
    std::vector<unsigned char> texels[LEVELS];
    for (int k = 0; k < LEVELS; k++) {
        texels[k].assign(size_t(atlas.width >> k) * size_t(atlas.height >> k), 0);
        if (atlas.texture_height > 0)
            glGetTexImage(GL_TEXTURE_2D, k, GL_ALPHA, GL_UNSIGNED_BYTE, texels[k].data());
    }
    for (int k = 0; k < LEVELS; k++)
        glTexImage2D(GL_TEXTURE_2D, k, GL_ALPHA8, atlas.width >> k, atlas.height >> k, 0,
                     GL_ALPHA, GL_UNSIGNED_BYTE, texels[k].data());
    atlas.texture_height = atlas.height;
    atlas.grow_seconds = std::max(atlas.grow_seconds, (g_get_monotonic_time() - start) / 1e6);
}

}  // namespace

bool text_next_cluster(const char **p, TextCluster *out) {
    const char *s = *p;
    if (*s == '\0') return false;
    // Most names are printable ASCII: no mark can follow a byte that is
    // followed by another ASCII byte (or the end).
    unsigned char b = static_cast<unsigned char>(s[0]);
    if (b >= 0x20 && b < 0x7f && static_cast<unsigned char>(s[1]) < 0x80) {
        out->base = b;
        out->cells = 1;
        out->has_marks = false;
        out->len = 1;
        out->utf8[0] = s[0];
        *p = s + 1;
        return true;
    }
    out->len = 0;
    out->has_marks = false;
    bool first = true;
    while (*s) {
        gssize avail = 0;
        while (avail < 6 && s[avail]) avail++;
        gunichar c = g_utf8_get_char_validated(s, avail);
        size_t step;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // As g_utf8_make_valid does for the panes: one U+FFFD per bad byte.
            c = REPLACEMENT;
            step = 1;
        } else {
            step = static_cast<size_t>(g_utf8_next_char(s) - s);
        }
        bool zero_width = c != REPLACEMENT && g_unichar_iszerowidth(c);
        if (!first && !zero_width) break;
        GUnicodeType type = g_unichar_type(c);
        if (type == G_UNICODE_CONTROL || type == G_UNICODE_LINE_SEPARATOR ||
            type == G_UNICODE_PARAGRAPH_SEPARATOR || type == G_UNICODE_SURROGATE)
            c = REPLACEMENT;
        if (first) {
            out->base = c;
            out->cells = g_unichar_iswide(c) ? 2 : 1;
        } else {
            out->has_marks = true;
        }
        // Marks beyond what the buffer holds are dropped, not the text.
        if (out->len + 6 <= sizeof out->utf8)
            out->len += g_unichar_to_utf8(c, out->utf8 + out->len);
        s += step;
        first = false;
    }
    *p = s;
    return true;
}

const TextGlyph &text_atlas_glyph(const TextCluster &c) {
    if (!atlas.ascii_set[' ']) seed();
    if (!c.has_marks) {
        if (c.base < 128 && atlas.ascii_set[c.base]) return atlas.ascii[c.base];
        auto it = atlas.single.find(c.base);
        if (it != atlas.single.end()) return it->second;
        if (c.base == REPLACEMENT) return atlas.replacement[c.cells - 1];
        return atlas.single.emplace(c.base, rasterise(c.utf8, c.len, c.cells)).first->second;
    }
    std::string_view key(c.utf8, c.len);
    auto it = atlas.clusters.find(key);
    if (it != atlas.clusters.end()) return it->second;
    return atlas.clusters.emplace(std::string(key), rasterise(c.utf8, c.len, c.cells))
        .first->second;
}

bool text_atlas_upload(bool frame_start) {
    if (frame_start) atlas.deferred = false;
    if (!atlas.texture || atlas.deferred) return false;
    bool grown = atlas.texture_height != atlas.height;
    if (!grown && atlas.pending.empty()) return false;
    if (compiling_list()) {
        // The glyphs compiled into the list show once they are uploaded,
        // at the start of the next pass.
        atlas.deferred = true;
        anim_request_redraw();
        return false;
    }
    if (grown) resize_texture();
    upload_pending();
    if (!grown) return false;
    // Scene lists hold text_begin and with it the old texture matrix.
    geometry_scene_changed();
    anim_request_redraw();
    return true;
}

void text_atlas_init() {
    if (atlas.texture) {
        // A new context: the old one's texture cannot be read, and the
        // lists that used it went with it. (Its name may mean another
        // texture here, so it is not deleted.)
        atlas = Atlas();
    }
    if (!atlas.ascii_set[' ']) seed();
    glGenTextures(1, &atlas.texture);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, LEVELS - 1);
    // Rows not uploaded yet (after a growth, before the next flush) read
    // as the border: transparent.
    const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    resize_texture();
    upload_pending();
}

void text_atlas_bind() {
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    if (atlas.texture_height > 0) set_texture_matrix();
}

TextAtlasStats text_atlas_stats() {
    TextAtlasStats s{};
    s.glyphs = atlas.glyphs;
    s.cells_used = atlas.cells_used;
    s.cells_total = size_t(atlas.columns) * (MAX_H / CELL_H);
    s.full = atlas.full;
    s.width = atlas.width;
    s.height = atlas.texture_height;
    for (int k = 0; k < LEVELS; k++) {
        s.texture_bytes += size_t(atlas.width >> k) * size_t(atlas.texture_height >> k);
    }
    s.memory_bytes = s.texture_bytes;
    for (const Atlas::Pending &p : atlas.pending) s.memory_bytes += p.texels.capacity();
    if (raster.surface)
        s.memory_bytes += size_t(cairo_image_surface_get_stride(raster.surface)) * CELL_H;
    s.raster_seconds = atlas.raster_seconds;
    s.grow_seconds = atlas.grow_seconds;
    return s;
}
