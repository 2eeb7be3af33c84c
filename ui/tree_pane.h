// The directory tree pane: one row per directory, grown during the scan,
// following the camera; its rows hold the expanded state of every directory
// for the whole program.
#pragma once

#include <gtk/gtk.h>

void tree_pane_attach(GtkWidget *tree_view);
void tree_pane_clear();
void tree_pane_add_dir(GNode *dnode);
void tree_pane_scan_done();
void tree_pane_show(GNode *dnode);
// Whether the directory's row is expanded: the system's one answer to
// "is this directory expanded".
bool tree_row_expanded(GNode *dnode);
void tree_pane_collapse_all(GNode *dnode);
void tree_pane_expand(GNode *dnode);
void tree_pane_expand_all(GNode *dnode);
// The text of a directory's row (UTF-8, valid until the next call): the
// translated "/. (root)" for a root whose name is empty, else the name.
const char *tree_pane_row_label(GNode *dnode);
// For benchmarks: seconds spent in tree_pane_add_dir since the last clear.
double tree_pane_add_seconds();
// For tests: the directory whose row is selected, or null.
GNode *tree_pane_selected();
