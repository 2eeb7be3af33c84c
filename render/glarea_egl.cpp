// The GL area on Wayland: an EGL context with desktop OpenGL's
// compatibility profile (the fixed-function state the views use), drawing
// on a Wayland subsurface of the window laid over the area. GTK 3 draws
// child windows into the top-level's buffer and its own GL contexts give
// only core profiles, so the area's pixels come from a surface of ours.
// Input passes through it: the subsurface takes none, so pointer events
// reach the area in the top-level's surface as GTK expects.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdkwayland.h>
#include <poll.h>
#include <wayland-client.h>
#include <wayland-egl.h>

#include <algorithm>
#include <cstring>

#include "core/util.h"
#include "core/anim.h"
#include "render/glarea_backend.h"

namespace {

// One EGL display and configuration for the GDK display, found once.
struct EglDisplay {
    GdkDisplay *gdk = nullptr;
    EGLDisplay egl = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    wl_subcompositor *subcompositor = nullptr;
    bool tried = false;
};
EglDisplay shared;

const char *const AREA_KEY = "glarea_egl_state";

struct AreaState {
    EGLContext context = EGL_NO_CONTEXT;
    wl_surface *surface = nullptr;
    wl_subsurface *subsurface = nullptr;
    wl_egl_window *native = nullptr;
    EGLSurface egl_surface = EGL_NO_SURFACE;
    // The top-level surface the subsurface hangs from; GTK makes a new one
    // each time the window is shown.
    wl_surface *parent = nullptr;
    // What the compositor was last told: place, buffer size, scale.
    int x = 0, y = 0, width = 0, height = 0, scale = 0;
    // Frames swapped, and the last of them the compositor has shown: its
    // frame callback, asked for with each swap, answers on a queue of the
    // area's own, read when asked, outside GTK's main loop.
    unsigned swapped = 0, shown = 0;
    wl_callback *shown_callback = nullptr;
    wl_event_queue *queue = nullptr;
};

AreaState *area_state(GtkWidget *area) {
    return static_cast<AreaState *>(g_object_get_data(G_OBJECT(area), AREA_KEY));
}

void registry_global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                     uint32_t) {
    auto *found = static_cast<wl_subcompositor **>(data);
    if (std::strcmp(interface, wl_subcompositor_interface.name) == 0)
        *found = static_cast<wl_subcompositor *>(
            wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
}

void registry_global_remove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener registry_listener = {registry_global, registry_global_remove};

// GDK keeps the subcompositor to itself. The registry is read on a queue
// of our own so that none of GTK's events are dispatched out of turn.
wl_subcompositor *find_subcompositor(wl_display *display) {
    wl_event_queue *queue = wl_display_create_queue(display);
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_subcompositor *found = nullptr;
    wl_registry_add_listener(registry, &registry_listener, &found);
    wl_display_roundtrip_queue(display, queue);
    wl_registry_destroy(registry);
    // The bound object has no events, so its queue may go.
    if (found) wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(found), nullptr);
    wl_event_queue_destroy(queue);
    return found;
}

// An opaque configuration of 8 bits a colour, as the X visual has: with
// alpha the compositor would blend the view with what lies under the
// window wherever GL leaves alpha below one.
EGLConfig choose_config(EGLDisplay dpy) {
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 1,
                                 EGL_GREEN_SIZE,
                                 1,
                                 EGL_BLUE_SIZE,
                                 1,
                                 EGL_DEPTH_SIZE,
                                 1,
                                 EGL_NONE};
    EGLConfig configs[256];
    EGLint count = 0;
    if (!eglChooseConfig(dpy, attributes, configs, 256, &count) || count <= 0) return nullptr;
    auto attribute = [&](EGLConfig config, EGLint name) {
        EGLint value = 0;
        eglGetConfigAttrib(dpy, config, name, &value);
        return value;
    };
    EGLConfig opaque = nullptr;
    for (EGLint i = 0; i < count; i++) {
        if (attribute(configs[i], EGL_ALPHA_SIZE) != 0) continue;
        if (attribute(configs[i], EGL_RED_SIZE) == 8 &&
            attribute(configs[i], EGL_GREEN_SIZE) == 8 &&
            attribute(configs[i], EGL_BLUE_SIZE) == 8)
            return configs[i];
        if (!opaque) opaque = configs[i];
    }
    return opaque ? opaque : configs[0];
}

EGLContext create_context() {
    const EGLint compatibility[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                    EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(shared.egl, shared.config, EGL_NO_CONTEXT, compatibility);
    // Without EGL_KHR_create_context the default context is the
    // compatibility one already.
    if (context == EGL_NO_CONTEXT)
        context = eglCreateContext(shared.egl, shared.config, EGL_NO_CONTEXT, nullptr);
    return context;
}

bool egl_available(GdkDisplay *display) {
    if (!display || !GDK_IS_WAYLAND_DISPLAY(display)) return false;
    if (shared.tried) return shared.gdk == display && shared.config;
    shared.tried = true;
    shared.gdk = display;
    wl_display *wl = gdk_wayland_display_get_wl_display(display);
    shared.egl = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wl, nullptr);
    if (shared.egl == EGL_NO_DISPLAY) return false;
    if (!eglInitialize(shared.egl, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) {
        shared.egl = EGL_NO_DISPLAY;
        return false;
    }
    shared.subcompositor = find_subcompositor(wl);
    EGLConfig config = shared.subcompositor ? choose_config(shared.egl) : nullptr;
    if (!config) return false;
    shared.config = config;
    // A configuration is not yet a context: try one, as GLX is tried.
    EGLContext probe = create_context();
    if (probe == EGL_NO_CONTEXT) {
        shared.config = nullptr;
        return false;
    }
    eglDestroyContext(shared.egl, probe);
    return true;
}

void release_current(AreaState *st) {
    if (eglGetCurrentContext() == st->context)
        eglMakeCurrent(shared.egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void detach(AreaState *st) {
    if (st->subsurface) wl_subsurface_destroy(st->subsurface);
    st->subsurface = nullptr;
    st->parent = nullptr;
}

void forget_shown_callback(AreaState *st) {
    if (st->shown_callback) wl_callback_destroy(st->shown_callback);
    st->shown_callback = nullptr;
}

void destroy_context(AreaState *st) {
    forget_shown_callback(st);
    detach(st);
    release_current(st);
    if (st->egl_surface != EGL_NO_SURFACE) eglDestroySurface(shared.egl, st->egl_surface);
    if (st->native) wl_egl_window_destroy(st->native);
    if (st->surface) wl_surface_destroy(st->surface);
    if (st->context != EGL_NO_CONTEXT) eglDestroyContext(shared.egl, st->context);
    if (st->queue) wl_event_queue_destroy(st->queue);
    *st = AreaState();
}

void free_state(gpointer data) {
    auto *st = static_cast<AreaState *>(data);
    destroy_context(st);
    delete st;
}

// Where the area lies in the top-level's surface, in its coordinates
// (which include the client-side decorations' shadow).
void area_origin(GtkWidget *area, int *x, int *y) {
    GdkWindow *win = gtk_widget_get_window(area);
    GdkWindow *top = gdk_window_get_toplevel(win);
    double dx = 0.0, dy = 0.0;
    for (GdkWindow *w = win; w && w != top; w = gdk_window_get_parent(w))
        gdk_window_coords_to_parent(w, dx, dy, &dx, &dy);
    *x = static_cast<int>(dx);
    *y = static_cast<int>(dy);
}

// Follows the area's place, size and scale. The place applies with the
// top-level's next commit, the size and scale with the next frame drawn.
void place_surface(GtkWidget *area, AreaState *st) {
    if (!st->surface) return;
    int x, y;
    area_origin(area, &x, &y);
    if (st->subsurface && (x != st->x || y != st->y)) {
        wl_subsurface_set_position(st->subsurface, x, y);
        st->x = x;
        st->y = y;
        gtk_widget_queue_draw(area);
    }
    int scale = gtk_widget_get_scale_factor(area);
    if (scale != st->scale) {
        wl_surface_set_buffer_scale(st->surface, scale);
        st->scale = scale;
    }
    int width = std::max(gtk_widget_get_allocated_width(area), 1) * scale;
    int height = std::max(gtk_widget_get_allocated_height(area), 1) * scale;
    if (width != st->width || height != st->height) {
        wl_egl_window_resize(st->native, width, height, 0, 0);
        st->width = width;
        st->height = height;
    }
}

// The surface hangs from the top-level's once that has one, which GTK
// gives it only when it is shown (after its children are mapped), and
// anew each time it is shown again.
void attach(GtkWidget *area, AreaState *st) {
    GdkWindow *top = gdk_window_get_toplevel(gtk_widget_get_window(area));
    wl_surface *parent = gdk_wayland_window_get_wl_surface(top);
    if (parent == st->parent) return;
    detach(st);
    if (!parent || !gtk_widget_get_mapped(area)) return;
    st->parent = parent;
    st->subsurface = wl_subcompositor_get_subsurface(shared.subcompositor, st->surface, parent);
    // Frames are drawn when the view changes, not when GTK paints.
    wl_subsurface_set_desync(st->subsurface);
    st->x = st->y = -1;
    place_surface(area, st);
    // The subsurface is linked to the top-level by its next commit, and
    // shows from the next frame.
    gtk_widget_queue_draw(area);
    anim_request_redraw();
}

// The context and its surface are made at realize, as on X11, so that the
// views can set their state up then; the surface has no place on the
// screen until the window shows, and frames drawn before that show nowhere.
void on_realize(GtkWidget *area, gpointer) {
    AreaState *st = area_state(area);
    if (egl_available(gtk_widget_get_display(area))) st->context = create_context();
    if (st->context != EGL_NO_CONTEXT) {
        wl_compositor *compositor =
            gdk_wayland_display_get_wl_compositor(gtk_widget_get_display(area));
        st->surface = wl_compositor_create_surface(compositor);
        st->queue = wl_display_create_queue(
            gdk_wayland_display_get_wl_display(gtk_widget_get_display(area)));
        // Input goes to the area below, in the top-level's surface.
        wl_region *nothing = wl_compositor_create_region(compositor);
        wl_surface_set_input_region(st->surface, nothing);
        wl_region_destroy(nothing);
        st->native = wl_egl_window_create(st->surface, 1, 1);
        st->width = st->height = 1;
        place_surface(area, st);
        st->egl_surface =
            eglCreatePlatformWindowSurface(shared.egl, shared.config, st->native, nullptr);
    }
    if (st->egl_surface == EGL_NO_SURFACE ||
        !eglMakeCurrent(shared.egl, st->egl_surface, st->egl_surface, st->context)) {
        g_log("brelm", G_LOG_LEVEL_WARNING, "%s",
              _("cannot draw with OpenGL into the 3-D view"));
        destroy_context(st);
        return;
    }
    // A swap must never wait for the compositor's next frame: a hidden or
    // covered window gets none, and the main loop would stop with it.
    eglSwapInterval(shared.egl, 0);
}

void on_unrealize(GtkWidget *area, gpointer) {
    destroy_context(area_state(area));
}

void on_map(GtkWidget *area, gpointer) {
    attach(area, area_state(area));
}

// Hidden, the top-level's surface goes; the subsurface goes with it.
void on_unmap(GtkWidget *area, gpointer) {
    detach(area_state(area));
}

void on_size_allocate(GtkWidget *area, GdkRectangle *, gpointer) {
    place_surface(area, area_state(area));
}

void on_scale(GtkWidget *area, GParamSpec *, gpointer) {
    place_surface(area, area_state(area));
}

void egl_prepare(GtkWidget *area) {
    g_object_set_data_full(G_OBJECT(area), AREA_KEY, new AreaState, free_state);
    g_signal_connect(area, "realize", G_CALLBACK(on_realize), nullptr);
    g_signal_connect(area, "unrealize", G_CALLBACK(on_unrealize), nullptr);
    g_signal_connect(area, "map", G_CALLBACK(on_map), nullptr);
    g_signal_connect(area, "unmap", G_CALLBACK(on_unmap), nullptr);
    g_signal_connect(area, "size-allocate", G_CALLBACK(on_size_allocate), nullptr);
    g_signal_connect(area, "notify::scale-factor", G_CALLBACK(on_scale), nullptr);
}

bool egl_make_current(GtkWidget *area) {
    AreaState *st = area_state(area);
    if (!st || st->context == EGL_NO_CONTEXT || !gtk_widget_get_realized(area)) return false;
    attach(area, st);
    if (eglGetCurrentContext() == st->context &&
        eglGetCurrentSurface(EGL_DRAW) == st->egl_surface)
        return true;
    return eglMakeCurrent(shared.egl, st->egl_surface, st->egl_surface, st->context);
}

void frame_shown(void *data, wl_callback *, uint32_t) {
    auto *st = static_cast<AreaState *>(data);
    forget_shown_callback(st);
    st->shown = st->swapped;
}

const wl_callback_listener shown_listener = {frame_shown};

void egl_swap_buffers(GtkWidget *area) {
    AreaState *st = area_state(area);
    if (!st || st->egl_surface == EGL_NO_SURFACE) return;
    // Only the last frame's answer matters; the swap commits the request.
    forget_shown_callback(st);
    auto *surface = static_cast<wl_surface *>(wl_proxy_create_wrapper(st->surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(surface), st->queue);
    st->shown_callback = wl_surface_frame(surface);
    wl_proxy_wrapper_destroy(surface);
    wl_callback_add_listener(st->shown_callback, &shown_listener, st);
    st->swapped++;
    eglSwapBuffers(shared.egl, st->egl_surface);
}

bool egl_frame_shown(GtkWidget *area) {
    AreaState *st = area_state(area);
    if (!st || !st->queue || st->shown == st->swapped) return true;
    // What the compositor sent is read without waiting; GTK's events go to
    // its own queue, for its main loop to dispatch.
    wl_display *display = gdk_wayland_display_get_wl_display(gtk_widget_get_display(area));
    while (wl_display_prepare_read_queue(display, st->queue) != 0)
        wl_display_dispatch_queue_pending(display, st->queue);
    wl_display_flush(display);
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    if (poll(&fd, 1, 0) > 0)
        wl_display_read_events(display);
    else
        wl_display_cancel_read(display);
    wl_display_dispatch_queue_pending(display, st->queue);
    return st->shown == st->swapped;
}

}  // namespace

const GlAreaBackend glarea_egl_backend = {egl_available, egl_prepare, egl_make_current,
                                          egl_swap_buffers, egl_frame_shown};
