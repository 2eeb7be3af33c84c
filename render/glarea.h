// A GL drawing area of our own: a GtkDrawingArea with a GLX visual and a
// native X window, a GLX context created on realize, and glXSwapBuffers.
// (GTK 3's GtkGLArea renders off-screen and cannot give us a front buffer
// or fixed-function GL.)
#pragma once

#include <gtk/gtk.h>

// Whether the display offers GLX with a visual from the attribute list
// (RGBA, 1 bit per colour, depth 1, double buffer). Call after gtk_init.
bool glarea_gl_available();
// A new drawing area; the context is created when it is realized.
GtkWidget *glarea_new();
// Makes the area's context current; false before realize.
bool glarea_make_current(GtkWidget *area);
void glarea_swap_buffers(GtkWidget *area);
// Size of the GL drawable in device pixels.
void glarea_get_size(GtkWidget *area, int *width, int *height);
