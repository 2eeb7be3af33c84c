// File / Compare With...: choosing an earlier scan (brelm's, ncdu's or
// gdu's, plain or compressed) to compare the shown tree with; the scans
// the history kept of the shown root come first, newest first.
#pragma once

#include <gtk/gtk.h>

void dialog_compare_with();
// The dialog's choice, as its Compare button delivers it: compares the
// shown tree with `file`, or says in a message why it cannot, keeping the
// comparison shown before.
void dialog_compare_with_chosen(const char *file);
// For tests: the open chooser and the open error message (null when closed).
GtkWidget *dialog_compare_with_window();
GtkWidget *dialog_compare_with_error();
// The list of the history's scans of the root (null when closed).
GtkWidget *dialog_compare_with_history();
