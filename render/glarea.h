// A GL drawing area of our own: a GtkDrawingArea with, on X11, a GLX visual,
// a native X window and a GLX context created on realize
// (render/glarea_glx.cpp), and on Wayland an EGL context on a subsurface
// of the window (render/glarea_egl.cpp). (GTK 3's GtkGLArea renders
// off-screen and cannot give us a front buffer or fixed-function GL.)
#pragma once

#include <gtk/gtk.h>

// Whether the display gives OpenGL: on X11 GLX with a visual from the
// attribute list (RGBA, 1 bit per colour, depth 1, double buffer), on
// Wayland EGL with desktop OpenGL. Call after gtk_init.
bool glarea_gl_available();
// A new drawing area; the context is created when it is realized.
GtkWidget *glarea_new();
// Makes the area's context current; false before realize.
bool glarea_make_current(GtkWidget *area);
void glarea_swap_buffers(GtkWidget *area);
// Whether the last frame swapped is on the screen: on X11 from the swap,
// on Wayland once the compositor has said it has shown it (read here,
// without running the main loop).
bool glarea_frame_shown(GtkWidget *area);
// Size of the GL drawable in device pixels.
void glarea_get_size(GtkWidget *area, int *width, int *height);
