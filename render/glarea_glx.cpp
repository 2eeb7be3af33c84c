// The GL area on X11: a native X window with the GLX visual and a GLX
// context on it.
#include <GL/glx.h>
#include <gdk/gdkx.h>

#include "core/util.h"
#include "render/glarea_backend.h"

namespace {

// The one visual every area uses, found by glarea_gl_available.
XVisualInfo *gl_visual = nullptr;

const char *const AREA_KEY = "glarea_state";

struct AreaState {
    Display *display = nullptr;
    GLXContext context = nullptr;
    Window xid = 0;
};

XVisualInfo *choose_visual(Display *dpy) {
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE,   1, GLX_GREEN_SIZE,   1,   GLX_BLUE_SIZE,
                        1,        GLX_DEPTH_SIZE, 1, GLX_DOUBLEBUFFER, None};
    return glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
}

AreaState *area_state(GtkWidget *area) {
    return static_cast<AreaState *>(g_object_get_data(G_OBJECT(area), AREA_KEY));
}

void destroy_context(AreaState *st) {
    if (!st->context) return;
    if (glXGetCurrentContext() == st->context) glXMakeCurrent(st->display, None, nullptr);
    glXDestroyContext(st->display, st->context);
    st->context = nullptr;
    st->xid = 0;
}

void free_state(gpointer data) {
    auto *st = static_cast<AreaState *>(data);
    destroy_context(st);
    delete st;
}

// Runs after the drawing area's own realize, before any realize handler
// connected later (the viewport's), so those find a current-able context.
void on_realize(GtkWidget *area, gpointer) {
    AreaState *st = area_state(area);
    GdkWindow *win = gtk_widget_get_window(area);
    // GTK 3 child windows are client-side unless asked; GLX needs an X
    // window of its own with the GL visual.
    gdk_window_ensure_native(win);
    // No background: the X server must not clear the window on exposure,
    // which would flash black between frames.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_pattern(win, nullptr);
    G_GNUC_END_IGNORE_DEPRECATIONS
    st->display = gdk_x11_display_get_xdisplay(gdk_window_get_display(win));
    st->xid = gdk_x11_window_get_xid(win);
    if (!gl_visual) gl_visual = choose_visual(st->display);
    if (!gl_visual) return;
    // A window GLX cannot render to (a visual mismatch) raises an X error;
    // caught here it leaves an area without context, which draws nothing,
    // instead of ending the program in GDK's error handler.
    GdkDisplay *display = gdk_window_get_display(win);
    gdk_x11_display_error_trap_push(display);
    st->context = glXCreateContext(st->display, gl_visual, nullptr, True);
    if (!st->context) st->context = glXCreateContext(st->display, gl_visual, nullptr, False);
    bool current = st->context && glXMakeCurrent(st->display, st->xid, st->context);
    if (gdk_x11_display_error_trap_pop(display) || !current) {
        g_log("brelm", G_LOG_LEVEL_WARNING, "%s",
              _("cannot draw with OpenGL into the 3-D view"));
        destroy_context(st);
    }
}

void on_unrealize(GtkWidget *area, gpointer) {
    destroy_context(area_state(area));
}

bool glx_available(GdkDisplay *display) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display *dpy = gdk_x11_display_get_xdisplay(display);
    int error_base = 0, event_base = 0;
    if (!glXQueryExtension(dpy, &error_base, &event_base)) return false;
    if (!gl_visual) gl_visual = choose_visual(dpy);
    return gl_visual != nullptr;
}

void glx_prepare(GtkWidget *area) {
    if (!gl_visual) glx_available(gtk_widget_get_display(area));
    if (gl_visual) {
        GdkScreen *screen = gtk_widget_get_screen(area);
        GdkVisual *visual = gdk_x11_screen_lookup_visual(screen, gl_visual->visualid);
        if (visual) gtk_widget_set_visual(area, visual);
    }
    g_object_set_data_full(G_OBJECT(area), AREA_KEY, new AreaState, free_state);
    g_signal_connect(area, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(area, "unrealize", G_CALLBACK(on_unrealize), nullptr);
}

bool glx_make_current(GtkWidget *area) {
    AreaState *st = area_state(area);
    if (!st || !st->context || !gtk_widget_get_realized(area)) return false;
    if (glXGetCurrentContext() == st->context && glXGetCurrentDrawable() == st->xid)
        return true;
    return glXMakeCurrent(st->display, st->xid, st->context);
}

void glx_swap_buffers(GtkWidget *area) {
    AreaState *st = area_state(area);
    if (!st || !st->context) return;
    glXSwapBuffers(st->display, st->xid);
}

// The X server shows a frame at its swap.
bool glx_frame_shown(GtkWidget *) {
    return true;
}

}  // namespace

const GlAreaBackend glarea_glx_backend = {glx_available, glx_prepare, glx_make_current,
                                          glx_swap_buffers, glx_frame_shown};
