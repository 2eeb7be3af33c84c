// All input of the 3-D view: highlight and status of the node under the
// pointer, clicks that fly the camera, the context menu, dolly and revolve.
#pragma once

#include <gtk/gtk.h>

// The drawing area's "event" handler. Pointer events always go on (FALSE);
// a key the view acts on is taken (TRUE): arrows turn the camera, Page Up
// and Page Down (+ and -) move it closer and farther, Return flies to the
// node in the middle of the view, Escape lands a flight or ends the about
// presentation.
gboolean viewport_event(GtkWidget *widget, GdkEvent *event, gpointer data);
// The drawing area's "popup-menu" handler (Shift+F10, the Menu key): the
// context menu of the node in the middle of the view.
gboolean viewport_popup_menu(GtkWidget *widget, gpointer data);
// Drops the click candidate; the tree it pointed into is being replaced.
void viewport_input_forget();
