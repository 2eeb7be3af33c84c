// "Colors" / "Setup...": a modal dialog that edits a private copy of the
// colour configuration on three pages, one per colour mode. "OK" installs
// the copy with the mode of the page shown; "Cancel" and closing the
// window discard it. Nothing of the running system changes before "OK".
//
//   dialog_color_setup();              // opens it, or raises the open one
//   ... the user edits, presses "OK" ...
//   // color_set_config (copy, page's mode) and the "Colors" menu follows
#pragma once

#include <gtk/gtk.h>

#include "color/color.h"

// Builds and shows the dialog; while one is open, raises that one instead.
void dialog_color_setup();

// For tests: the open dialog (null when none), its private configuration
// (null when none), its notebook and the wildcard list.
GtkWidget *color_dialog_window();
const ColorConfig *color_dialog_config();
GtkWidget *color_dialog_notebook();
GtkWidget *color_dialog_wp_list();
// For tests: what a drag in the wildcard list delivers. Moves row `source`
// so that it lands before the row now at index `before` (the number of
// rows = after the last one). Returns whether the move was accepted.
bool color_dialog_wp_drop(int source, int before);
