// The glyph atlas. Cells of 32 x 64 texels on a grid aligned to the mipmap
// levels, so that down to level 5 (1 x 2 texels a cell) no level mixes two
// cells and a new glyph only touches its own texels in every level. A
// glyph takes one to four cells side by side; one wider or taller than
// that is rasterised smaller, its quad keeping the glyph's true size.
//
// The coverage texture keeps its width and doubles its height as cells
// fill up; glyph coordinates are given against the largest height, and the
// texture matrix maps them onto the present one, so lists compiled before
// a growth stay valid and only the scene lists (which hold text_begin) are
// rebuilt. The colour texture is small and made at its full size with its
// first glyph, so the lists holding colour glyphs need no matrix of their
// own.
#include "geometry/text_atlas.h"

#include <GL/gl.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/anim.h"
#include "geometry/geometry.h"
#include "geometry/text.h"

namespace {

constexpr int CELL_W = TEXT_CELL_W;
constexpr int CELL_H = TEXT_LINE_H;
constexpr int LEVELS = 6;  // 0..5; below level 5 a cell would share texels
constexpr int MAX_CELLS = 4;
// Free texels around the ink, so that linear filtering and the first
// mipmap levels do not pull in a neighbour's ink.
constexpr int MARGIN = 2;

// One texture and the cells handed out in it.
struct Page {
    int channels = 1;  // 1: coverage (GL_ALPHA), 4: colour (GL_RGBA)
    int width = 0, max_height = 0;
    bool grows = true;               // else made at max_height at once
    int height = 0;                  // rows of texels the cells in use need
    int next_col = 0, next_row = 0;  // the next free cell
    bool full = false;
    size_t cells_used = 0;

    // Cells rasterised since the last upload, with their texels in every
    // level, level 0 first.
    struct Pending {
        int col, row, cells;
        std::vector<unsigned char> texels;
    };
    std::vector<Pending> pending;

    GLuint texture = 0;
    int texture_height = 0;  // 0 = nothing uploaded yet

    int columns() const { return width / CELL_W; }
    GLenum format() const { return channels == 1 ? GL_ALPHA : GL_RGBA; }
    GLint internal_format() const { return channels == 1 ? GL_ALPHA8 : GL_RGBA8; }
};

// 4096 x 2048 one-byte texels with their mipmaps: 11.2 MiB. Colour: 1024 x
// 512 with mipmaps, 2.7 MiB, made only when a colour glyph is met.
Page make_page(int channels, int width, int max_height, bool grows) {
    Page p;
    p.channels = channels;
    p.width = width;
    p.max_height = max_height;
    p.grows = grows;
    return p;
}
Page coverage_page() {
    return make_page(1, 4096, 2048, true);
}
Page colour_page() {
    return make_page(4, 1024, 512, false);
}

struct Raster {
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
};

struct Atlas {
    Page coverage = coverage_page();
    Page colour = colour_page();
    double baseline = 0.8 * CELL_H;
    size_t glyphs = 0;
    double raster_seconds = 0.0, grow_seconds = 0.0;

    // By font (an index into fonts) and glyph.
    std::unordered_map<uint64_t, TextGlyph> glyph_map;
    std::vector<PangoFont *> fonts;
    std::unordered_map<PangoFont *, uint32_t> font_index;
    TextGlyph replacement[2] = {};  // narrow and wide

    // Uploads wait for the next pass: a list is being compiled.
    bool deferred = false;
};

Atlas atlas;
Raster raster;

void raster_init() {
    raster.surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, MAX_CELLS * CELL_W, CELL_H);
    raster.cr = cairo_create(raster.surface);
}

uint32_t font_id(PangoFont *font) {
    auto it = atlas.font_index.find(font);
    if (it != atlas.font_index.end()) return it->second;
    g_object_ref(font);
    atlas.fonts.push_back(font);
    uint32_t id = static_cast<uint32_t>(atlas.fonts.size() - 1);
    atlas.font_index.emplace(font, id);
    return id;
}

// Texels of level k of a glyph `cells` wide, with `channels` bytes each.
size_t level_size(int cells, int k, int channels) {
    return size_t((cells * CELL_W) >> k) * size_t(CELL_H >> k) * channels;
}

// The scratch surface's texels, `cells` wide: coverage alone, or colour
// with straight (not premultiplied) alpha, as the blending wants it.
std::vector<unsigned char> scratch_texels(int cells, int channels) {
    const unsigned char *src = cairo_image_surface_get_data(raster.surface);
    int stride = cairo_image_surface_get_stride(raster.surface);
    int w = cells * CELL_W;
    std::vector<unsigned char> out(size_t(w) * CELL_H * channels);
    for (int y = 0; y < CELL_H; y++)
        for (int x = 0; x < w; x++) {
            uint32_t px;
            std::memcpy(&px, src + y * stride + 4 * x, 4);
            unsigned a = px >> 24;
            unsigned char *o = out.data() + (size_t(y) * w + x) * channels;
            if (channels == 1) {
                o[0] = static_cast<unsigned char>(a);
                continue;
            }
            auto straight = [a](unsigned c) {
                return static_cast<unsigned char>(a ? std::min(255u, (c * 255 + a / 2) / a)
                                                    : 0);
            };
            o[0] = straight((px >> 16) & 0xff);
            o[1] = straight((px >> 8) & 0xff);
            o[2] = straight(px & 0xff);
            o[3] = static_cast<unsigned char>(a);
        }
    return out;
}

// Whether the glyph just rasterised (in white) has colours of its own.
bool scratch_has_colour(int cells) {
    const unsigned char *src = cairo_image_surface_get_data(raster.surface);
    int stride = cairo_image_surface_get_stride(raster.surface);
    for (int y = 0; y < CELL_H; y++)
        for (int x = 0; x < cells * CELL_W; x++) {
            uint32_t px;
            std::memcpy(&px, src + y * stride + 4 * x, 4);
            unsigned a = px >> 24;
            for (int shift : {0, 8, 16})
                if (std::abs(int((px >> shift) & 0xff) - int(a)) > 2) return true;
        }
    return false;
}

// Takes texels as a new cell, with its mipmap levels made by averaging
// 2 x 2 texels (weighted by their alpha where there is colour).
void store_cell(Page &page, int col, int row, int cells, std::vector<unsigned char> base) {
    const int ch = page.channels;
    size_t total = 0;
    for (int k = 0; k < LEVELS; k++) total += level_size(cells, k, ch);
    Page::Pending p = {col, row, cells, std::vector<unsigned char>(total)};
    std::copy(base.begin(), base.end(), p.texels.begin());
    unsigned char *level = p.texels.data();
    int w = cells * CELL_W;
    for (int k = 1; k < LEVELS; k++) {
        const unsigned char *up = level;
        int uw = w >> (k - 1);
        level += level_size(cells, k - 1, ch);
        int lw = w >> k;
        for (int y = 0; y < CELL_H >> k; y++)
            for (int x = 0; x < lw; x++) {
                const unsigned char *q[4] = {
                    up + (size_t(2 * y) * uw + 2 * x) * ch,
                    up + (size_t(2 * y) * uw + 2 * x + 1) * ch,
                    up + (size_t(2 * y + 1) * uw + 2 * x) * ch,
                    up + (size_t(2 * y + 1) * uw + 2 * x + 1) * ch,
                };
                unsigned char *o = level + (size_t(y) * lw + x) * ch;
                int a = ch - 1;
                int alpha = q[0][a] + q[1][a] + q[2][a] + q[3][a];
                o[a] = static_cast<unsigned char>((alpha + 2) / 4);
                for (int c = 0; c < a; c++) {
                    int sum = 0;
                    for (const unsigned char *t : q) sum += t[c] * t[a];
                    o[c] = static_cast<unsigned char>(alpha ? (sum + alpha / 2) / alpha : 0);
                }
            }
    }
    page.pending.push_back(std::move(p));
}

// The next free cells for a glyph `cells` wide, growing the page as
// needed; false when the page is at its bound.
bool take_cells(Page &page, int cells, int *col, int *row) {
    if (page.full) return false;
    if (page.next_col + cells > page.columns()) {
        page.next_col = 0;
        page.next_row++;
    }
    if ((page.next_row + 1) * CELL_H > page.max_height) {
        page.full = true;
        return false;
    }
    if (!page.grows) page.height = page.max_height;
    while ((page.next_row + 1) * CELL_H > page.height)
        page.height = std::max(2 * page.height, CELL_H);
    *col = page.next_col;
    *row = page.next_row;
    page.next_col += cells;
    page.cells_used += cells;
    return true;
}

// Where a glyph's ink goes in its cells: how many cells, the scales from
// glyph texels to cell texels, and the glyph-space corner (from the pen,
// y downwards) that the cells' top left shows.
struct Placement {
    int cells;
    double sx, sy;
    double left, top;
};

Placement place(const PangoRectangle &ink) {
    double ix = double(ink.x) / PANGO_SCALE, iy = double(ink.y) / PANGO_SCALE;
    double iw = double(ink.width) / PANGO_SCALE, ih = double(ink.height) / PANGO_SCALE;
    Placement p;
    // A glyph a little wider than a cell is narrowed rather than given two.
    p.cells = std::clamp(int(std::ceil((iw + 2 * MARGIN) / CELL_W - 0.2)), 1, MAX_CELLS);
    p.sx = std::min(1.0, (p.cells * CELL_W - 2 * MARGIN) / std::max(iw, 1e-3));
    p.left = ix + iw / 2.0 - p.cells * CELL_W / p.sx / 2.0;
    // Ink inside the line shows the whole line, so that the quads of a
    // label line up; ink beyond it is centred, shrunk if need be.
    double line_top = -atlas.baseline, line_bottom = CELL_H - atlas.baseline;
    if (iy - MARGIN >= line_top && iy + ih + MARGIN <= line_bottom) {
        p.sy = 1.0;
        p.top = line_top;
    } else {
        p.sy = std::min(1.0, (CELL_H - 2 * MARGIN) / std::max(ih, 1e-3));
        p.top = iy + ih / 2.0 - CELL_H / p.sy / 2.0;
    }
    return p;
}

void render_glyph(PangoFont *font, PangoGlyph glyph, const Placement &p) {
    if (!raster.cr) raster_init();
    cairo_t *cr = raster.cr;
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    cairo_scale(cr, p.sx, p.sy);
    cairo_translate(cr, -p.left, -p.top);
    PangoGlyphInfo info = {};
    info.glyph = glyph;
    PangoGlyphString one = {};
    one.num_glyphs = 1;
    one.glyphs = &info;
    cairo_move_to(cr, 0.0, 0.0);
    pango_cairo_show_glyph_string(cr, font, &one);
    cairo_surface_flush(raster.surface);
}

// The glyph's place in a page, and its quad around the pen.
TextGlyph glyph_at(const Page &page, int col, int row, const Placement &p) {
    TextGlyph g;
    g.s0 = float(col * CELL_W) / page.width;
    g.s1 = float((col + p.cells) * CELL_W) / page.width;
    g.t0 = float(row * CELL_H) / page.max_height;
    g.t1 = float((row + 1) * CELL_H) / page.max_height;
    g.x0 = float(p.left / CELL_W);
    g.x1 = float((p.left + p.cells * CELL_W / p.sx) / CELL_W);
    double line_bottom = CELL_H - atlas.baseline;
    g.y1 = float((line_bottom - p.top) / CELL_H);
    g.y0 = float((line_bottom - p.top - CELL_H / p.sy) / CELL_H);
    g.colour = page.channels == 4;
    return g;
}

// The replacement, moved to stand where the glyph of `ink` would.
TextGlyph replacement_for(const PangoRectangle &ink) {
    TextGlyph g = atlas.replacement[0];
    float centre = float((ink.x + ink.width / 2.0) / PANGO_SCALE / CELL_W);
    float shift = centre - (g.x0 + g.x1) / 2.0f;
    g.x0 += shift;
    g.x1 += shift;
    return g;
}

TextGlyph rasterise(PangoFont *font, PangoGlyph glyph) {
    gint64 start = g_get_monotonic_time();
    PangoRectangle ink;
    pango_font_get_glyph_extents(font, glyph, &ink, nullptr);
    TextGlyph g = {};
    if (ink.width > 0 && ink.height > 0) {
        Placement p = place(ink);
        render_glyph(font, glyph, p);
        Page &page = scratch_has_colour(p.cells) ? atlas.colour : atlas.coverage;
        int col, row;
        if (take_cells(page, p.cells, &col, &row)) {
            store_cell(page, col, row, p.cells, scratch_texels(p.cells, page.channels));
            g = glyph_at(page, col, row, p);
            atlas.glyphs++;
        } else {
            g = replacement_for(ink);
        }
    }
    atlas.raster_seconds += (g_get_monotonic_time() - start) / 1e6;
    return g;
}

bool compiling_list() {
    GLint list = 0;
    glGetIntegerv(GL_LIST_INDEX, &list);
    return list != 0;
}

void set_texture_matrix() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScaled(1.0, double(atlas.coverage.max_height) / atlas.coverage.texture_height, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void upload_pending(Page &page) {
    glBindTexture(GL_TEXTURE_2D, page.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (const Page::Pending &p : page.pending) {
        const unsigned char *level = p.texels.data();
        for (int k = 0; k < LEVELS; k++) {
            glTexSubImage2D(GL_TEXTURE_2D, k, (p.col * CELL_W) >> k, (p.row * CELL_H) >> k,
                            (p.cells * CELL_W) >> k, CELL_H >> k, page.format(),
                            GL_UNSIGNED_BYTE, level);
            level += level_size(p.cells, k, page.channels);
        }
    }
    page.pending.clear();
}

// Gives the texture the height the cells need, keeping what it holds (read
// back, since the program keeps no copy of its own), the new rows empty.
void resize_texture(Page &page) {
    gint64 start = g_get_monotonic_time();
    glBindTexture(GL_TEXTURE_2D, page.texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // All levels are read before any is given its new size: a new size of
    // one level may drop the others' texels.
    std::vector<unsigned char> texels[LEVELS];
    for (int k = 0; k < LEVELS; k++) {
        texels[k].assign(size_t(page.width >> k) * size_t(page.height >> k) * page.channels, 0);
        if (page.texture_height > 0)
            glGetTexImage(GL_TEXTURE_2D, k, page.format(), GL_UNSIGNED_BYTE, texels[k].data());
    }
    for (int k = 0; k < LEVELS; k++)
        glTexImage2D(GL_TEXTURE_2D, k, page.internal_format(), page.width >> k,
                     page.height >> k, 0, page.format(), GL_UNSIGNED_BYTE, texels[k].data());
    page.texture_height = page.height;
    atlas.grow_seconds = std::max(atlas.grow_seconds, (g_get_monotonic_time() - start) / 1e6);
}

void make_texture(Page &page) {
    glGenTextures(1, &page.texture);
    glBindTexture(GL_TEXTURE_2D, page.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, LEVELS - 1);
    // Rows not uploaded yet (after a growth, before the next flush) read
    // as the border: transparent.
    const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
}

// Brings a page's texture up to date; true when it grew.
bool upload_page(Page &page) {
    bool grown = page.texture_height != page.height;
    if (grown) resize_texture(page);
    upload_pending(page);
    return grown;
}

}  // namespace

void text_atlas_set_baseline(double baseline) {
    atlas.baseline = baseline;
}

const TextGlyph &text_atlas_glyph(PangoFont *font, PangoGlyph glyph) {
    uint64_t key = uint64_t(font_id(font)) << 32 | glyph;
    auto it = atlas.glyph_map.find(key);
    if (it != atlas.glyph_map.end()) return it->second;
    return atlas.glyph_map.emplace(key, rasterise(font, glyph)).first->second;
}

void text_atlas_set_replacement(PangoFont *font, PangoGlyph glyph) {
    // The primary face's own glyph, a cell wide; a wide one stands in the
    // middle of two.
    TextGlyph g = text_atlas_glyph(font, glyph);
    atlas.replacement[0] = atlas.replacement[1] = g;
    atlas.replacement[1].x0 += 0.5f;
    atlas.replacement[1].x1 += 0.5f;
}

const TextGlyph &text_atlas_replacement(bool wide) {
    return atlas.replacement[wide ? 1 : 0];
}

bool text_atlas_upload(bool frame_start) {
    if (frame_start) atlas.deferred = false;
    if (!atlas.coverage.texture || atlas.deferred) return false;
    bool pending = atlas.coverage.texture_height != atlas.coverage.height ||
                   !atlas.coverage.pending.empty() ||
                   atlas.colour.texture_height != atlas.colour.height ||
                   !atlas.colour.pending.empty();
    if (!pending) return false;
    if (compiling_list()) {
        // The glyphs compiled into the list show once they are uploaded,
        // at the start of the next pass.
        atlas.deferred = true;
        anim_request_redraw();
        return false;
    }
    upload_page(atlas.colour);
    bool grown = upload_page(atlas.coverage);
    if (!grown) return false;
    // Scene lists hold text_begin and with it the old texture matrix.
    geometry_scene_changed();
    anim_request_redraw();
    return true;
}

void text_atlas_init() {
    if (atlas.coverage.texture) {
        // A new context: the old one's textures cannot be read, and the
        // lists that used them went with them. (Their names may mean other
        // textures here, so they are not deleted.)
        for (PangoFont *font : atlas.fonts) g_object_unref(font);
        atlas = Atlas();
    }
    make_texture(atlas.coverage);
    make_texture(atlas.colour);
    upload_page(atlas.coverage);
    upload_page(atlas.colour);
}

void text_atlas_bind() {
    glBindTexture(GL_TEXTURE_2D, atlas.coverage.texture);
    if (atlas.coverage.texture_height > 0) set_texture_matrix();
}

void text_atlas_colour_begin() {
    glPushAttrib(GL_CURRENT_BIT);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glBindTexture(GL_TEXTURE_2D, atlas.colour.texture);
}

void text_atlas_colour_end() {
    glBindTexture(GL_TEXTURE_2D, atlas.coverage.texture);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

TextAtlasStats text_atlas_stats() {
    TextAtlasStats s{};
    const Page &c = atlas.coverage;
    s.glyphs = atlas.glyphs;
    s.cells_used = c.cells_used;
    s.cells_total = size_t(c.columns()) * (c.max_height / CELL_H);
    s.full = c.full;
    s.width = c.width;
    s.height = c.texture_height;
    for (const Page *page : {&atlas.coverage, &atlas.colour})
        for (int k = 0; k < LEVELS; k++)
            s.texture_bytes +=
                size_t(page->width >> k) * size_t(page->texture_height >> k) * page->channels;
    s.memory_bytes = s.texture_bytes;
    for (const Page *page : {&atlas.coverage, &atlas.colour})
        for (const Page::Pending &p : page->pending) s.memory_bytes += p.texels.capacity();
    if (raster.surface)
        s.memory_bytes += size_t(cairo_image_surface_get_stride(raster.surface)) * CELL_H;
    s.raster_seconds = atlas.raster_seconds;
    s.grow_seconds = atlas.grow_seconds;
    return s;
}
