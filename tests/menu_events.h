// A right-button press over the main window, as the 3-D view's input
// handler passes it on to the context menu. The caller frees it with
// gdk_event_free.
#pragma once

#include <gtk/gtk.h>

#include "ui/window.h"

inline GdkEventButton *right_press() {
    GdkEvent *event = gdk_event_new(GDK_BUTTON_PRESS);
    GdkWindow *window = gtk_widget_get_window(main_window);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = 3;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = event->button.y = 10;
    GdkSeat *seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    return &event->button;
}
