// The about presentation: one progress variable runs from 0 to 1 in eight
// seconds, and every frame is a pure function of it. The logo flies in out
// of the fog spinning (first half), rests, flips over once while rising,
// and the text lines fly from the eye into place; after that only the last
// line fades in. It sets up projections of its own, so the camera does
// not matter.
#include "render/about.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/anim.h"
#include "core/util.h"
#include "geometry/gl_context.h"
#include "geometry/splash.h"
#include "geometry/text.h"
#include "render/viewport.h"

namespace {

constexpr double DURATION = 8.0;
// Time line marks: end of the fly-in, end of the rest, end of the flip.
constexpr double FLY_END = 0.5;
constexpr double REST_END = 0.625;
constexpr double FLIP_END = 0.75;

double about_progress = 0.0;
bool about_active = false;
GLuint about_logo_list = 0;
// The context the list was compiled in; it can only be deleted there.
const void *list_context = nullptr;

void request_frame(Morph *) {
    redraw_needed = true;
}

void draw_logo_part(double p, double a) {
    if (p < FLY_END) {
        // The logo comes out of the fog; its colour is GL's default black,
        // like the background.
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, 200.0f);
        glFogf(GL_FOG_END, 1800.0f);
    }

    // A 90-degree horizontal field of view.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-80.0, 80.0, -80.0 / a, 80.0 / a, 80.0, 2000.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    if (p < FLY_END) {
        // Decelerates into place from 1950 units away, turned 2.5 times.
        double s = std::pow(1.0 - 2.0 * p, 1.5);
        glTranslated(0.0, 0.0, -150.0 - 1800.0 * s);
        glRotated(900.0 * s, 0.0, 1.0, 0.0);
    } else if (p < REST_END) {
        glTranslated(0.0, 0.0, -150.0);
    } else if (p < FLIP_END) {
        double x = 1.0 - 8.0 * (p - REST_END);
        double b = 1.0 - x * x;
        glTranslated(0.0, 40.0 * b, -150.0 - 50.0 * b);
        glRotated(365.0 * b, 1.0, 0.0, 0.0);
    } else {
        glTranslated(0.0, 40.0, -200.0);
        glRotated(5.0, 1.0, 0.0, 0.0);
    }

    if (about_logo_list == 0) {
        about_logo_list = glGenLists(1);
        list_context = gl_current_context();
        glNewList(about_logo_list, GL_COMPILE_AND_EXECUTE);
        logo_draw();
        glEndList();
    } else {
        glCallList(about_logo_list);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_FOG);
}

void draw_line(const char *text, double y, double z, double height) {
    text_draw_flat(text, {0.0, y, z}, {400.0, height});
}

void draw_text_part(double p, double a) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-1.0, 1.0, -1.0 / a, 1.0 / a, 1.0, 205.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // The lines fly from the eye out to 200 units, slowing down.
    double x = p < FLIP_END ? 8.0 * (p - REST_END) : 1.0;
    double e = 1.0 - (1.0 - x) * (1.0 - x);
    double z = -200.0 * e;

    text_begin();
    glColor3f(1.0f, 1.0f, 1.0f);
    draw_line(_("brelm - 3D File System Visualizer"), -35.0, z, 18.0);
    draw_line(_("Version 0.9"), 40.0 * e - 95.0, z, 15.0);
    glColor3f(0.5f, 0.5f, 0.5f);
    draw_line(_("Copyright (C) the brelm developers"), 100.0 * e - 180.0, z, 12.0);
    draw_line(_("brelm only reads your files, it never changes them"), 140.0 * e - 235.0, z,
              12.0);
    if (p > FLIP_END) {
        // A yellow fading in from black.
        float c = static_cast<float>(std::pow(4.0 * (p - FLIP_END), 4.0));
        glColor3f(c, c, 0.0f);
        const char *last = _("Thank you for using brelm!");
        draw_line(last, -115.0, z, 12.0);
        // Same cells and box, so each underscore falls under its cell.
        std::string underline(text_cells(last), '_');
        draw_line(underline.c_str(), -115.0, z, 12.0);
    }
    text_end();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void delete_logo_list() {
    if (about_logo_list == 0) return;
    viewport_make_current();
    if (gl_current_context() == list_context) glDeleteLists(about_logo_list, 1);
    about_logo_list = 0;
    list_context = nullptr;
}

}  // namespace

bool about_control(AboutMesg message) {
    switch (message) {
        case ABOUT_BEGIN:
            // Beginning again while showing restarts the time line and
            // keeps the compiled logo.
            anim_morph_cancel(&about_progress);
            about_progress = 0.0;
            anim_morph_full(&about_progress, EASE_LINEAR, 1.0, DURATION, request_frame,
                            request_frame, nullptr);
            about_active = true;
            return false;
        case ABOUT_END:
            if (!about_active) return false;
            anim_morph_cancel(&about_progress);
            delete_logo_list();
            anim_request_redraw();
            about_active = false;
            return true;
        case ABOUT_DRAW:
            about_draw();
            return false;
        case ABOUT_CHECK:
            return about_active;
    }
    fatal_impossible("about message", message);
}

bool about_running() {
    return about_active;
}

void about_draw() {
    double p = about_progress;
    double a = viewport_aspect_ratio();
    GLint matrix_mode;
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    draw_logo_part(p, a);
    if (p >= REST_END) draw_text_part(p, a);
    glMatrixMode(static_cast<GLenum>(matrix_mode));
}
