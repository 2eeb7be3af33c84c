// The whole tree at a glance: the root directory's total size and the
// number of entries below it, at the end of the status bar under the 3-D
// view, beside the bar's messages.
#pragma once

#include <gtk/gtk.h>

// Puts the total's label at the end of `statusbar`'s line (once, when the
// window is built).
void tree_total_attach(GtkWidget *statusbar);
// Shows the current tree's total (none without a tree).
void tree_total_update();

// For tests: the label.
GtkWidget *tree_total_label();
