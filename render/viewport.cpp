#include "render/viewport.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/angles.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/text.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/highlight.h"
#include "render/viewport_input.h"

GtkWidget *viewport_area = nullptr;

namespace {

constexpr int SELECTION_BUFFER_SIZE = 1024;

GLuint selection_buffer[SELECTION_BUFFER_SIZE];

GNode **node_table = nullptr;
uint32_t node_table_count = 0;

// The copy of the last finished frame that overlays (the highlight) draw
// from. It is taken right before each swap of a drawn frame, so it never
// contains an overlay.
struct FrameCopy {
    GLuint texture = 0;
    int width = 0, height = 0;          // the viewport it was made for
    int tex_width = 0, tex_height = 0;  // the texture (power of two without NPOT)
    bool valid = false;
};
FrameCopy frame_copy;

bool npot_textures() {
    static int known = -1;
    if (known < 0) {
        const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
        const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
        known = (version && atoi(version) >= 2) ||
                (ext && strstr(ext, "GL_ARB_texture_non_power_of_two"));
    }
    return known == 1;
}

int power_of_two_at_least(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

void viewport_size(int *width, int *height) {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    *width = vp[2];
    *height = vp[3];
}

// Re-creates the copy's texture when the viewport changed size.
void frame_copy_prepare(int width, int height) {
    if (frame_copy.texture && frame_copy.width == width && frame_copy.height == height) return;
    frame_copy.valid = false;
    frame_copy.width = width;
    frame_copy.height = height;
    if (width <= 0 || height <= 0) return;
    bool npot = npot_textures();
    frame_copy.tex_width = npot ? width : power_of_two_at_least(width);
    frame_copy.tex_height = npot ? height : power_of_two_at_least(height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (!frame_copy.texture) glGenTextures(1, &frame_copy.texture);
    glBindTexture(GL_TEXTURE_2D, frame_copy.texture);
    // Nearest texels on a pixel-aligned quad give the frame back exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame_copy.tex_width, frame_copy.tex_height, 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, bound);
}

// Copies the finished back buffer; runs right before its swap.
void frame_copy_take() {
    int width, height;
    viewport_size(&width, &height);
    frame_copy_prepare(width, height);
    if (!frame_copy.texture || width <= 0 || height <= 0) return;
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glReadBuffer(GL_BACK);
    glBindTexture(GL_TEXTURE_2D, frame_copy.texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    glBindTexture(GL_TEXTURE_2D, bound);
    frame_copy.valid = true;
}

void load_projection() {
    double half_width = camera.near_clip * tan(camera.fov * RAD_PER_DEG / 2.0);
    double half_height = half_width / viewport_aspect_ratio();
    glFrustum(-half_width, half_width, -half_height, half_height, camera.near_clip,
              camera.far_clip);
}

[[noreturn]] void bad_mode(
    const std::source_location &where = std::source_location::current()) {
    fatal_impossible("visualization mode", current_mode, where);
}

void on_realize(GtkWidget *area, gpointer) {
    // A new context: textures of an earlier one are gone.
    frame_copy = FrameCopy();
    if (!glarea_make_current(area)) return;
    viewport_init_gl();
}

// GTK 3 sends no configure events to child windows; the allocation is
// the size change.
void on_size_allocate(GtkWidget *area, GdkRectangle *, gpointer) {
    if (!glarea_make_current(area)) return;
    viewport_resize();
    camera_view_resized();
}

}  // namespace

GtkWidget *viewport_create_area() {
    if (viewport_area) return viewport_area;
    viewport_area = glarea_new();
    g_signal_connect(viewport_area, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect_after(viewport_area, "size-allocate", G_CALLBACK(on_size_allocate),
                           nullptr);
    return viewport_area;
}

namespace {

// Mesa builds its selection pipeline at the first selection pass, which
// costs more than a whole frame; pay that here rather than at the first
// pointer motion over the scene, in the state the level-of-detail walks
// pick in, for each kind of primitive they draw.
void warm_up_selection() {
    GLuint records[16];
    glSelectBuffer(16, records);
    glRenderMode(GL_SELECT);
    lod_pick_state_begin();
    glInitNames();
    glPushName(0);
    for (GLenum mode : {GL_TRIANGLES, GL_LINES, GL_POINTS}) {
        glBegin(mode);
        glVertex3f(0.0f, 0.0f, 0.0f);
        glVertex3f(1.0f, 0.0f, 0.0f);
        glVertex3f(0.0f, 1.0f, 0.0f);
        glEnd();
    }
    lod_pick_state_end();
    glRenderMode(GL_RENDER);
}

}  // namespace

void viewport_init_gl() {
    static const GLfloat light_ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
    static const GLfloat light_diffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const GLfloat light_specular[] = {0.4f, 0.4f, 0.4f, 1.0f};
    static const GLfloat light_position[] = {0.0f, 0.0f, 0.0f, 1.0f};

    viewport_resize();

    // The base matrix maps world (x, y, z) to eye (y, z, x): the eye looks
    // along world -x with z up. It stays one level down on the stack.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(-90.0, 1.0, 0.0, 0.0);
    glRotated(-90.0, 0.0, 0.0, 1.0);
    glPushMatrix();

    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
    // Set under the base matrix: a point light at the eye.
    glLightfv(GL_LIGHT0, GL_POSITION, light_position);

    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glAlphaFunc(GL_GEQUAL, 0.0625f);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Outlines drawn over faces stay visible.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    text_init();
    warm_up_selection();
}

void viewport_resize() {
    if (!viewport_area) return;
    int width, height;
    glarea_get_size(viewport_area, &width, &height);
    glViewport(0, 0, width, height);
}

double viewport_aspect_ratio() {
    int width, height;
    viewport_size(&width, &height);
    if (width <= 0 || height <= 0) return 1.0;
    return static_cast<double>(width) / height;
}

void viewport_apply_camera() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPushMatrix();
    switch (current_mode) {
        case DiscV:
            glTranslated(-camera.distance, 0.0, 0.0);
            glRotated(90.0, 0.0, 1.0, 0.0);
            glRotated(90.0, 0.0, 0.0, 1.0);
            glTranslated(-camera.target[0], -camera.target[1], 0.0);
            break;
        case MapV:
            glTranslated(-camera.distance, 0.0, 0.0);
            glRotated(camera.elevation, 0.0, 1.0, 0.0);
            glRotated(-camera.azimuth, 0.0, 0.0, 1.0);
            glTranslated(-camera.target[0], -camera.target[1], -camera.target[2]);
            break;
        case TreeV:
            glTranslated(-camera.distance, 0.0, 0.0);
            glRotated(camera.elevation, 0.0, 1.0, 0.0);
            glRotated(-camera.azimuth, 0.0, 0.0, 1.0);
            glTranslated(camera.target[0], 0.0, -camera.target[2]);
            glRotated(180.0 - camera.target[1], 0.0, 0.0, 1.0);
            break;
        case Splash:
            break;
        default:
            bad_mode();
    }
}

namespace {

// A frame's or a pick's scene: the about presentation while it shows (it
// has nothing to pick), else the tree's.
void draw_scene(int render) {
    if (about_running()) {
        geometry_draw_begin();
        if (render) about_draw();
        return;
    }
    geometry_draw(render, camera.flight_progress, viewport_aspect_ratio());
}

}  // namespace

void viewport_draw_frame() {
    if (!glarea_make_current(viewport_area)) return;
    // The new frame overwrites any outline and its saved pixels.
    geometry_highlight_node(nullptr, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    load_projection();
    viewport_apply_camera();
    draw_scene(1);

    GLenum error = glGetError();
    if (error != GL_NO_ERROR) g_log("brelm", G_LOG_LEVEL_WARNING, "GL error: 0x%X", error);

    // Every frame is shown, the first of a new mode too: it is drawn
    // directly from the new layout, complete (the caching stages only decide
    // how, not what), so holding it back would show the previous mode's
    // picture for one more frame.
    frame_copy_take();
    glarea_swap_buffers(viewport_area);
}

int viewport_select(int x, int y, const uint32_t **records) {
    if (records) *records = selection_buffer;
    if (!glarea_make_current(viewport_area)) return 0;
    glSelectBuffer(SELECTION_BUFFER_SIZE, selection_buffer);
    glRenderMode(GL_SELECT);

    // Pointer positions come in widget units; the viewport is in device
    // pixels.
    int scale = gtk_widget_get_scale_factor(viewport_area);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glMatrixMode(GL_PROJECTION);
    // The pass leaves out and simplifies what the frames do.
    glLoadIdentity();
    load_projection();
    GLdouble frames[16];
    glGetDoublev(GL_PROJECTION_MATRIX, frames);
    geometry_frame_projection(frames);
    glLoadIdentity();
    gluPickMatrix(x * scale, vp[3] - y * scale, 1.0, 1.0, vp);
    load_projection();
    viewport_apply_camera();
    draw_scene(0);

    int hits = glRenderMode(GL_RENDER);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    load_projection();
    viewport_apply_camera();
    return hits;
}

bool viewport_nearest_hit(const uint32_t *records, int hits, uint32_t *id, uint32_t *part) {
    *id = 0;
    *part = 0;
    if (hits <= 0) return false;
    // Depths compare as unsigned: the far half of the depth range has the
    // top bit set.
    uint32_t best_z = 0xFFFFFFFFu;
    bool found = false;
    const uint32_t *rec = records, *end = records + SELECTION_BUFFER_SIZE;
    for (int i = 0; i < hits && rec + 3 <= end; i++) {
        uint32_t names = rec[0], z1 = rec[1];
        if (rec + 3 + names > end) break;
        if (names > 0 && z1 < best_z) {
            best_z = z1;
            *id = rec[3];
            *part = names >= 2 ? rec[4] : 0;
            found = true;
        }
        rec += 3 + names;
    }
    return found;
}

GNode *viewport_pick_node(int x, int y, uint32_t *part) {
    const uint32_t *records = nullptr;
    int hits = viewport_select(x, y, &records);
    uint32_t id, hit_part;
    if (part) *part = 0;
    // Id 0 is the name pushed before any node is drawn.
    if (!viewport_nearest_hit(records, hits, &id, &hit_part) || id == 0) return nullptr;
    if (!node_table || id >= node_table_count) return nullptr;
    if (part) *part = hit_part;
    return node_table[id];
}

void viewport_set_node_table(GNode **table, uint32_t count) {
    // The click candidate points into the tree this table belonged to.
    viewport_input_forget();
    if (node_table && node_table != table) mem_free(node_table);
    node_table = table;
    node_table_count = table ? count : 0;
}

bool viewport_restore_frame() {
    if (!frame_copy.valid || !glarea_make_current(viewport_area)) return false;
    int width, height;
    viewport_size(&width, &height);
    if (width != frame_copy.width || height != frame_copy.height) return false;

    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT |
                 GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDrawBuffer(GL_BACK);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, frame_copy.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    float s = static_cast<float>(width) / frame_copy.tex_width;
    float t = static_cast<float>(height) / frame_copy.tex_height;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(s, t);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, t);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
    return true;
}

bool viewport_make_current() {
    return glarea_make_current(viewport_area);
}

void viewport_present() {
    if (!glarea_make_current(viewport_area)) return;
    glarea_swap_buffers(viewport_area);
}
