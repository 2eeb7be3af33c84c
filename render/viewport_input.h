// All input of the 3-D view: highlight and status of the node under the
// pointer, clicks that fly the camera, the context menu, dolly and revolve.
#pragma once

#include <gtk/gtk.h>

// The drawing area's "event" handler; always returns FALSE.
gboolean viewport_event(GtkWidget *widget, GdkEvent *event, gpointer data);
// Drops the click candidate; the tree it pointed into is being replaced.
void viewport_input_forget();
