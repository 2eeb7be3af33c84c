// Shaping. One Pango context at the size the atlas rasterises at, without
// hinting (the glyphs are scaled anyway), lays out each text as one line;
// the glyphs of its runs, in the order they show, become placed glyphs.
// Texts are cached by their bytes (and the width they are ellipsized to),
// so a label is shaped once, not at every frame that draws it.
#include "geometry/text_shape.h"

#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// The primary face; fontconfig falls back from it for other scripts and
// for emoji (to a colour emoji face where one is installed).
constexpr const char *FONT_FAMILY = "DejaVu Sans Mono, monospace";
constexpr gunichar REPLACEMENT = 0xFFFD;
// Texts shaped and kept; beyond this many the cache starts again (names
// outside ASCII are few in most trees, and shaping is quick).
constexpr size_t CACHE_LIMIT = 1 << 16;

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Shaper {
    PangoContext *context = nullptr;
    PangoLayout *layout = nullptr;
    bool ready = false;
    bool ascii_table = true;
    double baseline = 0.0;  // texels below the line's top
    AsciiGlyph ascii[128] = {};
    std::unordered_map<std::string, ShapedText, StringHash, std::equal_to<>> cache;
    std::string key;  // scratch
};

Shaper shaper;

// Ascent, descent and the advance of "0" of the face `desc` gives, in
// pixels.
bool face_metrics(const PangoFontDescription *desc, double *ascent, double *descent,
                  double *advance) {
    PangoFont *font = pango_context_load_font(shaper.context, desc);
    if (!font) return false;
    PangoFontMetrics *m = pango_font_get_metrics(font, nullptr);
    *ascent = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    *descent = double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_layout_set_font_description(shaper.layout, desc);
    pango_layout_set_text(shaper.layout, "0", 1);
    PangoRectangle logical;
    pango_layout_get_extents(shaper.layout, nullptr, &logical);
    *advance = double(logical.width) / PANGO_SCALE;
    g_object_unref(font);
    return *ascent + *descent > 0.0 && *advance > 0.0;
}

// Sizes the face so that its advance is a cell, unless its ascent and
// descent would then not fit the line: then so that they fill it.
void size_face() {
    PangoFontDescription *desc = pango_font_description_from_string(FONT_FAMILY);
    pango_font_description_set_weight(desc, PANGO_WEIGHT_BOLD);
    const double probe = 100.0;
    pango_font_description_set_absolute_size(desc, probe * PANGO_SCALE);
    double a = 0.8 * probe, d = 0.2 * probe, adv = 0.6 * probe;
    face_metrics(desc, &a, &d, &adv);
    double size = probe * TEXT_CELL_W / adv;
    const double inner = TEXT_LINE_H - 2.0;
    if ((a + d) * size / probe > inner) size = probe * inner / (a + d);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    pango_layout_set_font_description(shaper.layout, desc);
    pango_font_description_free(desc);
    a *= size / probe;
    d *= size / probe;
    // The line's free texels shared above and below.
    shaper.baseline = (TEXT_LINE_H - a - d) / 2.0 + a;
}

// The text as shown: bad bytes and control characters as U+FFFD, one per
// byte, as GLib repairs names for the panes.
void clean(const char *text, std::string *out) {
    out->clear();
    for (const char *s = text; *s;) {
        gssize avail = 0;
        while (avail < 6 && s[avail]) avail++;
        gunichar c = g_utf8_get_char_validated(s, avail);
        size_t step;
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            c = REPLACEMENT;
            step = 1;
        } else {
            step = static_cast<size_t>(g_utf8_next_char(s) - s);
        }
        GUnicodeType type = g_unichar_type(c);
        if (type == G_UNICODE_CONTROL || type == G_UNICODE_LINE_SEPARATOR ||
            type == G_UNICODE_PARAGRAPH_SEPARATOR || type == G_UNICODE_SURROGATE)
            c = REPLACEMENT;
        char buf[6];
        out->append(buf, g_unichar_to_utf8(c, buf));
        s += step;
    }
}

// The placed glyphs of the layout's one line. A glyph no font has (Pango's
// hex box) becomes the replacement, one cell wide or two.
ShapedText collect() {
    ShapedText out;
    PangoLayoutIter *iter = pango_layout_get_iter(shaper.layout);
    double shift = 0.0;  // what replacements added to the advances so far
    do {
        PangoLayoutRun *run = pango_layout_iter_get_run_readonly(iter);
        if (!run) continue;
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        double x = double(logical.x) / PANGO_SCALE + shift;
        PangoFont *font = run->item->analysis.font;
        for (int i = 0; i < run->glyphs->num_glyphs; i++) {
            const PangoGlyphInfo &info = run->glyphs->glyphs[i];
            double advance = double(info.geometry.width) / PANGO_SCALE;
            double gx = x + double(info.geometry.x_offset) / PANGO_SCALE;
            double gy = -double(info.geometry.y_offset) / PANGO_SCALE;
            const TextGlyph *g = nullptr;
            if (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) {
                bool wide = g_unichar_iswide(info.glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
                g = &text_atlas_replacement(wide);
                double cells = (wide ? 2.0 : 1.0) * TEXT_CELL_W;
                shift += cells - advance;
                advance = cells;
            } else if (info.glyph != PANGO_GLYPH_EMPTY && font) {
                g = &text_atlas_glyph(font, info.glyph);
            }
            if (g && !g->empty())
                out.glyphs.push_back({g, float(gx / TEXT_CELL_W), float(gy / TEXT_LINE_H)});
            x += advance;
        }
    } while (pango_layout_iter_next_run(iter));
    PangoRectangle logical;
    pango_layout_get_extents(shaper.layout, nullptr, &logical);
    out.cells = (double(logical.width) / PANGO_SCALE + shift) / TEXT_CELL_W;
    pango_layout_iter_free(iter);
    return out;
}

ShapedText shape_now(const std::string &text, int max_cells) {
    pango_layout_set_text(shaper.layout, text.data(), static_cast<int>(text.size()));
    if (max_cells > 0) {
        pango_layout_set_width(shaper.layout, max_cells * TEXT_CELL_W * PANGO_SCALE);
        pango_layout_set_ellipsize(shaper.layout, PANGO_ELLIPSIZE_END);
    } else {
        pango_layout_set_width(shaper.layout, -1);
        pango_layout_set_ellipsize(shaper.layout, PANGO_ELLIPSIZE_NONE);
    }
    return collect();
}

void init() {
    if (shaper.ready) return;
    if (!shaper.context) {
        shaper.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t *options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(shaper.context, options);
        cairo_font_options_destroy(options);
        shaper.layout = pango_layout_new(shaper.context);
        pango_layout_set_single_paragraph_mode(shaper.layout, TRUE);
        size_face();
    }
    shaper.ready = true;
    // Again for an atlas started afresh.
    text_atlas_set_baseline(shaper.baseline);

    // The replacement first: the characters after it may need it.
    pango_layout_set_text(shaper.layout, "\uFFFD", -1);
    PangoLayoutIter *iter = pango_layout_get_iter(shaper.layout);
    PangoLayoutRun *run = pango_layout_iter_get_run_readonly(iter);
    if (run && run->glyphs->num_glyphs > 0 &&
        !(run->glyphs->glyphs[0].glyph & PANGO_GLYPH_UNKNOWN_FLAG))
        text_atlas_set_replacement(run->item->analysis.font, run->glyphs->glyphs[0].glyph);
    pango_layout_iter_free(iter);

    static const TextGlyph none = {};
    for (int c = 32; c < 127; c++) {
        ShapedText s = shape_now(std::string(1, char(c)), 0);
        shaper.ascii[c].glyph = s.glyphs.empty() ? &none : s.glyphs.front().glyph;
        shaper.ascii[c].advance = float(s.cells);
    }
}

}  // namespace

const ShapedText &text_shape(const char *text, int max_cells) {
    init();
    std::string &key = shaper.key;
    key.assign(text);
    if (max_cells > 0) {
        key += '\0';
        key += std::to_string(max_cells);
    }
    auto it = shaper.cache.find(key);
    if (it != shaper.cache.end()) return it->second;
    if (shaper.cache.size() >= CACHE_LIMIT) shaper.cache.clear();
    std::string cleaned;
    clean(text, &cleaned);
    ShapedText s = shape_now(cleaned, max_cells);
    return shaper.cache.emplace(key, std::move(s)).first->second;
}

double text_shape_width(const char *text) {
    return text_shape_each(text, 0, [](const PlacedGlyph &) {});
}

void text_shape_reset() {
    shaper.cache.clear();
    shaper.ready = false;
}

void text_shape_set_ascii_table(bool use) {
    shaper.ascii_table = use;
}

const AsciiGlyph *text_shape_ascii() {
    init();
    return shaper.ascii;
}

bool text_shape_is_plain_ascii(const char *text) {
    if (!shaper.ascii_table) return false;
    for (const char *p = text; *p; p++)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7e)
            return false;
    return true;
}
