// File / Open Scan...: choosing a scan file (ncdu's, gdu's or brelm's) and
// showing it in place of the current tree.
#pragma once

#include <gtk/gtk.h>

void dialog_open_scan();
// The dialog's choice, as its Open button delivers it: shows `file`, or
// says in a message why it cannot, keeping the current tree.
void dialog_open_scan_chosen(const char *file);
// For tests: the open chooser and the open error message (null when closed).
GtkWidget *dialog_open_scan_window();
GtkWidget *dialog_open_scan_error();
