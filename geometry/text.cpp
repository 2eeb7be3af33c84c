// Text in the 3-D view. Every glyph of a shaped label is one textured quad
// cut from the glyph atlas, so a label is geometry like any other:
// depth-tested, shrinking with distance and compilable into display lists.
#include "geometry/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/angles.h"
#include "geometry/text_atlas.h"
#include "geometry/text_shape.h"

namespace {

// The smallest share of the box's height a text shrinks to before it is
// ellipsized.
constexpr double SMALLEST = 0.5;

// The most cells a box takes at the smallest height, or 0 for no bound.
int cells_allowed(double width, double height) {
    if (!(height > 0.0) || !(width >= 0.0)) return 0;
    return std::max(1, static_cast<int>(std::floor(width / (height * SMALLEST / 4.0) + 1e-9)));
}

void fit(double n, double width, double height, double *char_width, double *char_height) {
    if (n * height / 2.0 <= width) {
        *char_width = height / 2.0;
        *char_height = height;
    } else if (n > 0.0 && cells_allowed(width, height) > 0 &&
               n > cells_allowed(width, height) + 1e-6) {
        *char_width = height * SMALLEST / 4.0;
        *char_height = height * SMALLEST;
    } else if (width < n * height / 4.0) {
        *char_width = width / n;
        *char_height = 4.0 * *char_width;
    } else {
        *char_width = width / n;
        *char_height = height;
    }
}

// Shapes `text` for a box (ellipsized if it would shrink too far), makes
// sure its glyphs reach the atlas (uploaded unless a list is being
// compiled: all before glBegin, where texture calls are not allowed), and
// fits it. Returns the width in cells; `max_cells` is what to shape with.
double prepare(const char *text, double width, double height, int *max_cells, double *cw,
               double *h) {
    *max_cells = 0;
    double n = text_shape_width(text);
    int allowed = cells_allowed(width, height);
    if (allowed > 0 && n > allowed + 1e-6) {
        *max_cells = allowed;
        n = text_shape_each(text, allowed, [](const PlacedGlyph &) {});
    }
    fit(n, width, height, cw, h);
    if (text_atlas_upload(false)) text_atlas_bind();
    return n;
}

// Emits the quads of `text` in two batches, coverage glyphs and then
// colour ones; `corner(x, y, out)` maps a point of the line (x in cells
// from its left end, y in lines above its bottom) to the plane's (x, y).
template <class Corner>
void emit(const char *text, int max_cells, double z, Corner corner) {
    bool colour = false;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) {
            if (!colour) break;
            text_atlas_colour_begin();
        }
        glBegin(GL_QUADS);
        text_shape_each(text, max_cells, [&](const PlacedGlyph &p) {
            const TextGlyph &g = *p.glyph;
            if (g.empty()) return;
            if (g.colour != (pass == 1)) {
                colour |= g.colour;
                return;
            }
            // Lower left, lower right, upper right, upper left; the glyph's
            // bottom at t1 and its top at t0.
            const double xs[4] = {p.x + g.x0, p.x + g.x1, p.x + g.x1, p.x + g.x0};
            const double ys[4] = {p.y + g.y0, p.y + g.y0, p.y + g.y1, p.y + g.y1};
            const float ss[4] = {g.s0, g.s1, g.s1, g.s0}, ts[4] = {g.t1, g.t1, g.t0, g.t0};
            for (int k = 0; k < 4; k++) {
                double v[2];
                corner(xs[k], ys[k], v);
                glTexCoord2f(ss[k], ts[k]);
                glVertex3d(v[0], v[1], z);
            }
        });
        glEnd();
    }
    if (colour) text_atlas_colour_end();
}

}  // namespace

void text_init() {
    text_atlas_init();
    // A new context starts the atlas afresh, and with it every shaped text.
    text_shape_reset();
}

void text_flush() {
    text_atlas_upload(true);
}

size_t text_cells(const char *text) {
    return static_cast<size_t>(std::max(0.0, std::ceil(text_shape_width(text) - 1e-4)));
}

void text_begin() {
    glDisable(GL_LIGHTING);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    text_atlas_bind();
    // Ink must take the current colour, whatever environment an earlier
    // textured pass left behind.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void text_end() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_LIGHTING);
}

void text_fit(size_t n, double width, double height, double *char_width, double *char_height) {
    fit(static_cast<double>(n), width, height, char_width, char_height);
}

void text_draw_flat(const char *text, XYZvec centre, XYbox box) {
    int max_cells;
    double cw, h;
    double n = prepare(text, box.w, box.h, &max_cells, &cw, &h);
    double left = centre.x - n * cw / 2.0, bottom = centre.y - h / 2.0;
    emit(text, max_cells, centre.z, [&](double x, double y, double *out) {
        out[0] = left + x * cw;
        out[1] = bottom + y * h;
    });
}

void text_draw_radial(const char *text, RTZvec pos, XYbox box) {
    int max_cells;
    double cw, h;
    double n = prepare(text, box.w, box.h, &max_cells, &cw, &h);
    double sin_t = std::sin(pos.theta * RAD_PER_DEG), cos_t = std::cos(pos.theta * RAD_PER_DEG);
    // Advance clockwise along the tangent; glyph tops point outward.
    double ax = cw * sin_t, ay = -cw * cos_t;
    double ux = h * cos_t, uy = h * sin_t;
    double px = pos.r * cos_t - (n * ax + ux) / 2.0;
    double py = pos.r * sin_t - (n * ay + uy) / 2.0;
    emit(text, max_cells, pos.z, [&](double x, double y, double *out) {
        out[0] = px + x * ax + y * ux;
        out[1] = py + x * ay + y * uy;
    });
}

void text_draw_arc(const char *text, RTZvec pos, XYbox box) {
    double arc_length = pos.r * RAD_PER_DEG * box.h;
    int max_cells;
    double cw, h;
    double n = prepare(text, arc_length, box.w, &max_cells, &cw, &h);
    double rm = pos.r - h / 2.0;
    // Angle per cell on the middle circle of the band.
    double dt = cw / RAD_PER_DEG / rm;
    // The angle of the line's leading edge.
    double edge = pos.theta + n * dt / 2.0;
    // Points along the line go round the circle, clockwise; up is outward.
    emit(text, max_cells, pos.z, [&](double x, double y, double *out) {
        double g = (edge - x * dt) * RAD_PER_DEG;
        double r = rm + (y - 0.5) * h;
        out[0] = r * std::cos(g);
        out[1] = r * std::sin(g);
    });
}
