// The small windows around the 3-D view: node properties, the per-node
// context menu, the change-root dialog and the help launcher.
#pragma once

#include <gtk/gtk.h>

void dialog_node_properties(GNode *node);
// Pops up the node's context menu at the pointer for the button event.
void context_menu(GNode *node, GdkEventButton *event);
// The same menu opened from the keyboard (Shift+F10, the Menu key), placed
// below `area` of `window` (a row of a list, the middle of the 3-D view),
// with its first item selected.
void context_menu_at(GNode *node, GdkWindow *window, const GdkRectangle *area);
// The keyboard's right click on a row of a pane: selects the row, outlines
// its node in the 3-D view, names it in the status bar and opens its menu
// below the row.
void context_menu_at_row(GNode *node, GtkWidget *list, GtkTreePath *path);
void dialog_change_root();
// The same, saying why a root is asked for (for one that cannot be shown).
void dialog_change_root_saying(const char *message);
void dialog_help();

// For tests: the labels of the current context menu's items in order,
// separators left out (a list of const char *, owned by the caller's list
// only).
GList *context_menu_labels();

// For tests: the current context menu (null before the first), the open
// properties dialog, the open help notice and the help's error message
// (null when closed).
GtkWidget *context_menu_widget();
GtkWidget *dialog_properties_window();
GtkWidget *dialog_help_notice();
GtkWidget *dialog_help_error();
// The change-root dialog's choice, as its OK button delivers it: loads
// `dir` unless a scan is running.
void dialog_change_root_chosen(const char *dir);
