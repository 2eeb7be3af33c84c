/*
 * Hands the GL work on a drawing area to the GLX or EGL function table, looked up from the display
 * at each call, so no state is kept here. GTK's draw signal paints nothing and only requests a
 * redraw.
 */
#include "render/glarea.h"

#include <gdk/gdkwayland.h>

#include "core/anim.h"
#include "render/glarea_backend.h"

namespace {

// The window system's half, chosen by the display GDK opened.
const GlAreaBackend *backend_of(GdkDisplay *display) {
    if (display && GDK_IS_WAYLAND_DISPLAY(display)) return &glarea_egl_backend;
    return &glarea_glx_backend;
}

// Frames come only from the animation idle pass; an exposure just asks
// for one.
gboolean on_draw(GtkWidget *, cairo_t *, gpointer) {
    anim_request_redraw();
    // TRUE ends the emission, so GTK's default draw handler does not run after this one.
    return TRUE;
}

}  // namespace

bool glarea_gl_available() {
    GdkDisplay *display = gdk_display_get_default();
    return display && backend_of(display)->available(display);
}

GtkWidget *glarea_new() {
    GtkWidget *area = gtk_drawing_area_new();
    // Must come before realize, because the EGL half creates its context in a realize handler
    // connected here.
    backend_of(gtk_widget_get_display(area))->prepare(area);
    gtk_widget_set_has_window(area, TRUE);
    gtk_widget_set_app_paintable(area, TRUE);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(area, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
    return area;
}

bool glarea_make_current(GtkWidget *area) {
    return area && backend_of(gtk_widget_get_display(area))->make_current(area);
}

void glarea_swap_buffers(GtkWidget *area) {
    if (area) backend_of(gtk_widget_get_display(area))->swap_buffers(area);
}

bool glarea_frame_shown(GtkWidget *area) {
    // No area counts as shown, so there is no frame to wait for.
    return !area || backend_of(gtk_widget_get_display(area))->frame_shown(area);
}

void glarea_get_size(GtkWidget *area, int *width, int *height) {
    // GTK allocates in logical pixels: 400 x 300 at scale 2 gives 800 x 600.
    int scale = gtk_widget_get_scale_factor(area);
    if (width) *width = gtk_widget_get_allocated_width(area) * scale;
    if (height) *height = gtk_widget_get_allocated_height(area) * scale;
}
