// Text in the 3-D view. Every character is one textured quad cut from a
// single 512 x 128 font texture of 16 x 32 cells, so a label is geometry
// like any other: depth-tested, shrinking with distance and compilable into
// display lists.
#include "geometry/text.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int FONT_W = 512;
constexpr int FONT_H = 128;
constexpr double CELL_S = 0.03125;  // 16 / 512
constexpr double CELL_T = 0.25;     // 32 / 128
constexpr double DEG = M_PI / 180.0;

GLuint text_texture = 0;

// Texture corner (top left) of the cell of a byte; anything outside the
// font's range shows as "?".
void cell_of(unsigned char c, double *s0, double *t0) {
    int code = (c >= 32 && c <= 127) ? c : '?';
    int cell = code - 32;
    *s0 = (cell % 32) * CELL_S;
    *t0 = (cell / 32) * CELL_T;
}

// One character quad: corners lower left, lower right, upper right, upper
// left, the glyph's bottom at t0 + 0.25 and its top at t0.
void emit_quad(unsigned char c, const double ll[2], const double lr[2], const double ur[2],
               const double ul[2], double z) {
    double s0, t0;
    cell_of(c, &s0, &t0);
    glTexCoord2d(s0, t0 + CELL_T);
    glVertex3d(ll[0], ll[1], z);
    glTexCoord2d(s0 + CELL_S, t0 + CELL_T);
    glVertex3d(lr[0], lr[1], z);
    glTexCoord2d(s0 + CELL_S, t0);
    glVertex3d(ur[0], ur[1], z);
    glTexCoord2d(s0, t0);
    glVertex3d(ul[0], ul[1], z);
}

}  // namespace

void text_init() {
    glGenTextures(1, &text_texture);
    glBindTexture(GL_TEXTURE_2D, text_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // Intensity, not luminance: intensity feeds alpha as well, so the alpha
    // test drops the background and ink takes the current colour.
    std::vector<unsigned char> image(FONT_W * FONT_H);
    for (size_t i = 0; i < image.size(); i++) {
        bool background = (text_font_bitmap[i / 8] >> (i % 8)) & 1;
        image[i] = background ? 0 : 255;
    }
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_INTENSITY4, FONT_W, FONT_H, GL_LUMINANCE,
                      GL_UNSIGNED_BYTE, image.data());
}

void text_begin() {
    glDisable(GL_LIGHTING);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, text_texture);
    // Ink must take the current colour, whatever environment an earlier
    // textured pass left behind.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void text_end() {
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
    size_t n = std::strlen(text);
    double cw, h;
    text_fit(n, box.w, box.h, &cw, &h);
    double x = centre.x - static_cast<double>(n) * cw / 2.0;
    double y0 = centre.y - h / 2.0;
    double y1 = y0 + h;

    glBegin(GL_QUADS);
    for (size_t i = 0; i < n; i++) {
        const double ll[2] = {x, y0}, lr[2] = {x + cw, y0};
        const double ur[2] = {x + cw, y1}, ul[2] = {x, y1};
        emit_quad(static_cast<unsigned char>(text[i]), ll, lr, ur, ul, centre.z);
        x += cw;
    }
    glEnd();
}

void text_draw_radial(const char *text, RTZvec pos, XYbox box) {
    size_t n = std::strlen(text);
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
    for (size_t i = 0; i < n; i++) {
        const double ll[2] = {px, py}, lr[2] = {px + ax, py + ay};
        const double ur[2] = {px + ax + ux, py + ay + uy}, ul[2] = {px + ux, py + uy};
        emit_quad(static_cast<unsigned char>(text[i]), ll, lr, ur, ul, pos.z);
        px += ax;
        py += ay;
    }
    glEnd();
}

void text_draw_arc(const char *text, RTZvec pos, XYbox box) {
    size_t n = std::strlen(text);
    double arc_length = pos.r * DEG * box.h;
    double cw, h;
    text_fit(n, arc_length, box.w, &cw, &h);
    double rm = pos.r - h / 2.0;
    // Angular step between glyph centres on the middle circle of the band.
    double dt = cw / DEG / rm;
    double g = pos.theta + (static_cast<double>(n) - 1.0) * dt / 2.0;

    glBegin(GL_QUADS);
    for (size_t i = 0; i < n; i++) {
        double sin_g = std::sin(g * DEG), cos_g = std::cos(g * DEG);
        double tx = cw / 2.0 * sin_g, ty = -cw / 2.0 * cos_g;
        double vx = h / 2.0 * cos_g, vy = h / 2.0 * sin_g;
        double mx = rm * cos_g, my = rm * sin_g;
        const double ll[2] = {mx - vx - tx, my - vy - ty};
        const double lr[2] = {mx - vx + tx, my - vy + ty};
        const double ur[2] = {mx + vx + tx, my + vy + ty};
        const double ul[2] = {mx + vx - tx, my + vy - ty};
        emit_quad(static_cast<unsigned char>(text[i]), ll, lr, ur, ul, pos.z);
        g -= dt;
    }
    glEnd();
}
