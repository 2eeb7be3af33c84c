// The splash screen: while a scan runs there is no tree to show, so the
// 3-D view shows the logo, slightly tilted, with the program's name, its
// version and its credits beneath. It sets up projections of its own and
// does not depend on the camera.
#include "geometry/splash.h"

#include <GL/gl.h>

#include <algorithm>

#include "core/util.h"
#include "geometry/text.h"

namespace {

constexpr double GOLDEN_SECTION_MINOR = 0.3819660112501051;
// The logo's frustum across the window, at the near plane.
constexpr double LOGO_LEFT = -70.82, LOGO_RIGHT = 95.4;
// The widest shape whose text the window's width measures.
constexpr double SPLASH_WIDEST = 1.5;

void draw_piece(const LogoPiece &piece) {
    glColor3fv(piece.color);

    // Sides: one quad strip along the outline. Flat shading lights a side
    // with the normal at its last vertex, so the normal facing out of an
    // edge is set where that edge ends.
    glBegin(GL_QUAD_STRIP);
    for (const int *j = piece.outline; *j >= 0; j++) {
        const float *p = piece.vertices[*j];
        if (j > piece.outline) {
            const float *o = piece.vertices[j[-1]];
            glNormal3f(p[1] - o[1], o[0] - p[0], 0.0f);
        }
        glVertex3f(p[0], p[1], static_cast<float>(LOGO_DEPTH));
        glVertex3f(p[0], p[1], static_cast<float>(-LOGO_DEPTH));
    }
    glEnd();

    glNormal3f(0.0f, 0.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    const int *t = piece.triangles;
    for (; *t >= 0; t++) {
        const float *p = piece.vertices[*t];
        glVertex3f(p[0], p[1], static_cast<float>(LOGO_DEPTH));
    }
    glEnd();

    // The back face reads the list backwards, which turns every triangle
    // round to face -z.
    glNormal3f(0.0f, 0.0f, -1.0f);
    glBegin(GL_TRIANGLES);
    while (t-- > piece.triangles) {
        const float *p = piece.vertices[*t];
        glVertex3f(p[0], p[1], static_cast<float>(-LOGO_DEPTH));
    }
    glEnd();
}

}  // namespace

void logo_draw() {
    // The side normals are edge vectors, not unit length. The colour and
    // normal the caller had are kept: a DiscV frame relies on its normal.
    glPushAttrib(GL_CURRENT_BIT);
    glEnable(GL_NORMALIZE);
    for (const LogoPiece &piece : logo_pieces) draw_piece(piece);
    glDisable(GL_NORMALIZE);
    glPopAttrib();
}

void splash_draw(double aspect_ratio) {
    double a = aspect_ratio;
    // The logo always spans the window's width; a window wider than 3:2
    // crops it at the top and bottom. The text keeps the size and the
    // distances it has at 3:2 against the window's height, so that the words
    // stay below the middle and the version and credits lines above the
    // bottom edge, where in window widths they would sink out of view.
    double k = std::min(1.0, SPLASH_WIDEST / a);
    GLint matrix_mode;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(LOGO_LEFT, LOGO_RIGHT, -82.84 / a, 82.84 / a, 200.0, 400.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glTranslated(0.0, 0.0, -300.0);
    glRotated(10.5, 1.0, 0.0, 0.0);
    glTranslated(20.0, 20.0, -30.0);
    logo_draw();

    // Text in window units: x 0..1 across, y 0 in the middle.
    double bottom = -0.5 / a;
    // The version line's height above the bottom edge.
    double version_bottom = -0.5 / std::min(a, SPLASH_WIDEST);
    double version_rise =
        (version_bottom + 0.2247) * GOLDEN_SECTION_MINOR - 0.2013 - version_bottom;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 1.0, bottom, 0.5 / a, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    text_begin();
    glColor3f(1.0f, 1.0f, 1.0f);
    const XYbox words = {0.9, 0.0625 * k};
    text_draw_flat(_("File"), {0.2059, -0.17 * k, 0.0}, words);
    text_draw_flat(_("System"), {0.4449, -0.17 * k, 0.0}, words);
    text_draw_flat(_("Visualizer"), {0.7456, -0.17 * k, 0.0}, words);
    glColor3f(0.75f, 0.75f, 0.75f);
    text_draw_flat(_("Version 0.9"), {0.5, bottom + version_rise * k, 0.0}, {0.9, 0.0386 * k});
    glColor3f(0.5f, 0.5f, 0.5f);
    text_draw_flat(_("Copyright (C) the brelm developers"), {0.5, bottom + 0.0117 * k, 0.0},
                   {0.9, 0.0234 * k});
    text_end();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(static_cast<GLenum>(matrix_mode));
}
