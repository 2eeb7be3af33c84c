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

// What the view's input tells the window: the node under the pointer (none
// when it points at nothing), a node's context menu at a button press or at
// a place of a window, a node for the panes to show, the pointer's shape
// (a cursor-font glyph, -1 the default).
struct ViewportObserver {
    void (*pointed)(GNode *node);
    void (*menu)(GNode *node, GdkEventButton *event);
    void (*menu_at)(GNode *node, GdkWindow *window, const GdkRectangle *area);
    void (*show_node)(GNode *node);
    void (*set_cursor)(GtkWidget *widget, int glyph);
};
// Until one is given the input tells no one.
void viewport_set_observer(const ViewportObserver &observer);
