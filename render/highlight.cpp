#include "render/highlight.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>

#include "core/node.h"
#include "core/view.h"
#include "geometry/discv.h"
#include "geometry/geometry.h"
#include "geometry/mapv.h"
#include "geometry/treev.h"
#include "render/viewport.h"

// The outline is drawn over the shown frame without redrawing the scene.
// Drawing into the front buffer shows a stale picture on Mesa's GLX, so
// the viewport keeps a copy of the last finished frame: showing an outline
// puts that copy back into the back buffer, draws the outline over it and
// swaps; erasing puts the copy back and swaps. The copy itself never holds
// an outline, so an erase gives back the frame exactly.

namespace {

constexpr int FEEDBACK_SIZE = 1024;

struct Highlight {
    bool shown = false;
    bool strong = false;
    GNode *node = nullptr;
    // The scene matrices the outline was measured with; a strong outline
    // drawn over a weak one reuses them so both lie on the same pixels.
    GLdouble projection[16];
    GLdouble modelview[16];
    // Window rectangle the outline covers (x, y from the lower left); an
    // empty one when the node drew nothing on screen.
    int rect[4] = {0, 0, 0, 0};
};
Highlight hl;

GLfloat feedback_buffer[FEEDBACK_SIZE];

// Screen box of the node's faces and lines, grown by 4 pixels and clamped
// to the viewport; false when the node draws nothing on screen.
//
// The faces are measured filled: in line mode Mesa's feedback leaves out
// every edge of a polygon drawn after an explicit edge flag (which the
// TreeV platforms use to hide their seams), so part of the outline would
// fall outside the box. The filled polygons have the same corners.
bool measure_area(GNode *node, int rect[4]) {
    glPushAttrib(GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glFeedbackBuffer(FEEDBACK_SIZE, GL_2D, feedback_buffer);
    glRenderMode(GL_FEEDBACK);
    geometry_draw_single_node(node);
    int count = glRenderMode(GL_RENDER);
    glPopAttrib();
    // An overflow still leaves a full buffer of complete tokens.
    if (count < 0 || count > FEEDBACK_SIZE) count = FEEDBACK_SIZE;

    int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
    auto take = [&](int at, int vertices) {
        for (int v = 0; v < vertices; v++) {
            int x = static_cast<int>(feedback_buffer[at + 2 * v]);
            int y = static_cast<int>(feedback_buffer[at + 1 + 2 * v]);
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    };
    int i = 0;
    while (i < count) {
        int token = static_cast<int>(feedback_buffer[i]);
        int len;
        switch (token) {
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN:
                len = 5;
                if (i + len <= count) take(i + 1, 2);
                break;
            case GL_POLYGON_TOKEN: {
                int vertices = i + 1 < count ? static_cast<int>(feedback_buffer[i + 1]) : 0;
                len = 2 + 2 * vertices;
                if (vertices > 0 && i + len <= count) take(i + 2, vertices);
                if (vertices <= 0) len = count;
                break;
            }
            case GL_POINT_TOKEN:
            case GL_BITMAP_TOKEN:
            case GL_DRAW_PIXEL_TOKEN:
            case GL_COPY_PIXEL_TOKEN:
                len = 3;
                break;
            case GL_PASS_THROUGH_TOKEN:
                len = 2;
                break;
            default:
                len = count;  // not a token: the rest cannot be parsed
                break;
        }
        i += len;
    }
    if (min_x > max_x) return false;

    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    int x0 = std::max(0, min_x - 4), y0 = std::max(0, min_y - 4);
    int x1 = std::min(vp[2] - 1, max_x + 4), y1 = std::min(vp[3] - 1, max_y + 4);
    if (x1 < x0 || y1 < y0) return false;
    rect[0] = x0;
    rect[1] = y0;
    rect[2] = x1 - x0 + 1;
    rect[3] = y1 - y0 + 1;
    return true;
}

void draw_outline(GNode *node, bool strong) {
    if (strong) {
        glLineWidth(7.0f);
        glColor3f(1.0f, 0.75f, 0.0f);
        geometry_draw_single_node(node);
        glColor3f(1.0f, 0.5f, 0.0f);
    } else {
        glColor3f(1.0f, 1.0f, 1.0f);
    }
    glLineWidth(3.0f);
    geometry_draw_single_node(node);
    glLineWidth(1.0f);
}

// Outline state the GL calls below change, saved and given back whole.
void outline_state_begin() {
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT | GL_CURRENT_BIT);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

void outline_state_end() {
    glPopAttrib();
    glFlush();
}

void load_matrices(const GLdouble projection[16], const GLdouble modelview[16]) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixd(projection);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixd(modelview);
}

void restore_matrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// Puts the clean frame back on screen.
void erase() {
    if (viewport_restore_frame()) viewport_present();
}

}  // namespace

void geometry_highlight_node(GNode *node, int strong) {
    if (!node && strong) {
        hl.shown = false;
        return;
    }
    if (!viewport_make_current()) return;
    bool was_shown = hl.shown, draw_over = false;
    // An outline on screen (a non-empty area) that has to go. When a new
    // one follows, putting the clean frame back under it erases the old
    // one in the same swap.
    bool erase_pending = false;
    if (hl.shown) {
        if (node != hl.node || (!strong && hl.strong)) {
            erase_pending = hl.rect[2] > 0;
            hl.shown = false;
        } else if (static_cast<bool>(strong) == hl.strong) {
            return;
        } else {
            draw_over = true;  // strong over weak on the same node
        }
    }
    if (!node) {
        if (erase_pending) erase();
        glFlush();
        return;
    }

    outline_state_begin();
    // Weak after strong on the same node keeps the measured area.
    if (!was_shown || node != hl.node) {
        glGetDoublev(GL_PROJECTION_MATRIX, hl.projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, hl.modelview);
        if (!measure_area(node, hl.rect)) hl.rect[2] = hl.rect[3] = 0;
    }
    if (hl.rect[2] > 0 && viewport_restore_frame()) {
        load_matrices(hl.projection, hl.modelview);
        if (draw_over) draw_outline(node, false);
        draw_outline(node, strong != 0);
        restore_matrices();
        viewport_present();
    } else if (erase_pending) {
        erase();
    }
    outline_state_end();
    hl.shown = true;
    hl.strong = strong != 0;
    hl.node = node;
}

int geometry_should_highlight(GNode *node, uint32_t part) {
    if (!NODE_IS_DIR(node) || part != PART_TOP) return 1;
    switch (current_mode) {
        case MapV:
            return DIR_GEOM(node)->deployment < DEPLOY_COLLAPSED;
        case TreeV:
            return !view_expanded(node);
        case DiscV:
            return 1;
        default:
            return 1;
    }
}

void geometry_draw_single_node(GNode *node) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    switch (current_mode) {
        case MapV:
            glTranslated(0.0, 0.0, mapv_node_base_z(node));
            mapv_draw_block(node);
            break;
        case TreeV:
            if (node_is_closed(node)) {
                GNode *parent = node->parent;
                glRotated(treev_node_theta(parent), 0.0, 0.0, 1.0);
                treev_draw_block(node, treev_platform_radius(parent));
            } else {
                glRotated(treev_node_theta(node), 0.0, 0.0, 1.0);
                treev_draw_platform(node, treev_platform_radius(node));
            }
            break;
        case DiscV:
            discv_draw_outline(node);
            break;
        default:
            break;
    }
    glPopMatrix();
}

void geometry_highlight_rect(int rect[4]) {
    for (int i = 0; i < 4; i++) rect[i] = hl.shown ? hl.rect[i] : 0;
}

GNode *geometry_highlighted_node(int *strong) {
    if (strong) *strong = hl.shown && hl.strong;
    return hl.shown ? hl.node : nullptr;
}
