// Text in the 3-D view. Every character cell is one textured quad cut
// from the glyph atlas, so a label is geometry like any other:
// depth-tested, shrinking with distance and compilable into display lists.
#include "geometry/text.h"

#include <GL/gl.h>

#include <cmath>

#include "geometry/text_atlas.h"

namespace {

constexpr double DEG = M_PI / 180.0;

// Counts the cells of `text` and makes sure every glyph is in the atlas,
// uploaded unless a list is being compiled: all before glBegin, where
// texture calls are not allowed.
size_t prepare(const char *text) {
    size_t n = 0;
    TextCluster c;
    for (const char *p = text; text_next_cluster(&p, &c);) {
        text_atlas_glyph(c);
        n += c.cells;
    }
    if (text_atlas_upload(false)) text_atlas_bind();
    return n;
}

// One character quad: corners lower left, lower right, upper right, upper
// left, the glyph's bottom at t1 and its top at t0.
void emit_quad(const TextGlyph &g, const double ll[2], const double lr[2], const double ur[2],
               const double ul[2], double z) {
    glTexCoord2f(g.s0, g.t1);
    glVertex3d(ll[0], ll[1], z);
    glTexCoord2f(g.s1, g.t1);
    glVertex3d(lr[0], lr[1], z);
    glTexCoord2f(g.s1, g.t0);
    glVertex3d(ur[0], ur[1], z);
    glTexCoord2f(g.s0, g.t0);
    glVertex3d(ul[0], ul[1], z);
}

}  // namespace

void text_init() {
    text_atlas_init();
}

void text_flush() {
    text_atlas_upload(true);
}

size_t text_cells(const char *text) {
    size_t n = 0;
    TextCluster c;
    for (const char *p = text; text_next_cluster(&p, &c);) n += c.cells;
    return n;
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
    double count = static_cast<double>(n);
    if (count * height / 2.0 <= width) {
        *char_width = height / 2.0;
        *char_height = height;
    } else if (width < count * height / 4.0) {
        *char_width = width / count;
        *char_height = 4.0 * *char_width;
    } else {
        *char_width = width / count;
        *char_height = height;
    }
}

void text_draw_flat(const char *text, XYZvec centre, XYbox box) {
    size_t n = prepare(text);
    double cw, h;
    text_fit(n, box.w, box.h, &cw, &h);
    double x = centre.x - static_cast<double>(n) * cw / 2.0;
    double y0 = centre.y - h / 2.0;
    double y1 = y0 + h;

    glBegin(GL_QUADS);
    TextCluster c;
    for (const char *p = text; text_next_cluster(&p, &c);) {
        double w = c.cells * cw;
        const double ll[2] = {x, y0}, lr[2] = {x + w, y0};
        const double ur[2] = {x + w, y1}, ul[2] = {x, y1};
        emit_quad(text_atlas_glyph(c), ll, lr, ur, ul, centre.z);
        x += w;
    }
    glEnd();
}

void text_draw_radial(const char *text, RTZvec pos, XYbox box) {
    size_t n = prepare(text);
    double cw, h;
    text_fit(n, box.w, box.h, &cw, &h);
    double sin_t = std::sin(pos.theta * DEG), cos_t = std::cos(pos.theta * DEG);
    // Advance clockwise along the tangent; glyph tops point outward.
    double ax = cw * sin_t, ay = -cw * cos_t;
    double ux = h * cos_t, uy = h * sin_t;
    double count = static_cast<double>(n);
    double px = pos.r * cos_t - (count * ax + ux) / 2.0;
    double py = pos.r * sin_t - (count * ay + uy) / 2.0;

    glBegin(GL_QUADS);
    TextCluster c;
    for (const char *p = text; text_next_cluster(&p, &c);) {
        double wx = c.cells * ax, wy = c.cells * ay;
        const double ll[2] = {px, py}, lr[2] = {px + wx, py + wy};
        const double ur[2] = {px + wx + ux, py + wy + uy}, ul[2] = {px + ux, py + uy};
        emit_quad(text_atlas_glyph(c), ll, lr, ur, ul, pos.z);
        px += wx;
        py += wy;
    }
    glEnd();
}

void text_draw_arc(const char *text, RTZvec pos, XYbox box) {
    size_t n = prepare(text);
    double arc_length = pos.r * DEG * box.h;
    double cw, h;
    text_fit(n, arc_length, box.w, &cw, &h);
    double rm = pos.r - h / 2.0;
    // Angular step between cell centres on the middle circle of the band.
    double dt = cw / DEG / rm;
    // The angle of the first cell's leading edge.
    double edge = pos.theta + static_cast<double>(n) * dt / 2.0;

    glBegin(GL_QUADS);
    TextCluster c;
    for (const char *p = text; text_next_cluster(&p, &c);) {
        double g = edge - c.cells * dt / 2.0;
        double sin_g = std::sin(g * DEG), cos_g = std::cos(g * DEG);
        double half = c.cells * cw / 2.0;
        double tx = half * sin_g, ty = -half * cos_g;
        double vx = h / 2.0 * cos_g, vy = h / 2.0 * sin_g;
        double mx = rm * cos_g, my = rm * sin_g;
        const double ll[2] = {mx - vx - tx, my - vy - ty};
        const double lr[2] = {mx - vx + tx, my - vy + ty};
        const double ur[2] = {mx + vx + tx, my + vy + ty};
        const double ul[2] = {mx + vx - tx, my + vy - ty};
        emit_quad(text_atlas_glyph(c), ll, lr, ur, ul, pos.z);
        edge -= c.cells * dt;
    }
    glEnd();
}
