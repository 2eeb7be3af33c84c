// What each window system's half of the GL area gives the common part
// (render/glarea.cpp): GLX on X11, EGL on Wayland.
#pragma once

#include <gtk/gtk.h>

struct GlAreaBackend {
    // Whether the display can give the area an OpenGL context.
    bool (*available)(GdkDisplay *display);
    // Prepares a new area (visual, signals) before it is realized.
    void (*prepare)(GtkWidget *area);
    bool (*make_current)(GtkWidget *area);
    void (*swap_buffers)(GtkWidget *area);
    bool (*frame_shown)(GtkWidget *area);
};

extern const GlAreaBackend glarea_glx_backend;
extern const GlAreaBackend glarea_egl_backend;
