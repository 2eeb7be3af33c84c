// What the context menu does with a node outside the program: open it with
// the desktop's application, show its folder in the file manager, copy its
// name. brelm itself still only reads the file system.
#pragma once

#include <gtk/gtk.h>

// Appends "Open", "Open Containing Folder" and "Copy Path" for `node` to a
// context menu.
void node_actions_add_items(GtkWidget *menu, GNode *node);

void node_open(GNode *node);
void node_open_containing_folder(GNode *node);
// The absolute name as text on the clipboard; a name that is not UTF-8 goes
// as its display form, the one text any program can paste.
void node_copy_path(GNode *node);

// For tests: the open error message (null when none is shown).
GtkWidget *node_actions_error();
