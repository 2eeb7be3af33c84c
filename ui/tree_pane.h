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
// Selects the directory's row when it is on view, else nothing: the file
// list calls it whenever it shows a directory, so the pane's selection is
// always the directory shown there.
void tree_pane_select(GNode *dnode);
// Whether the directory's row is expanded: the system's one answer to
// "is this directory expanded".
bool tree_row_expanded(GNode *dnode);
void tree_pane_collapse_all(GNode *dnode);
void tree_pane_expand(GNode *dnode);
void tree_pane_expand_all(GNode *dnode);
// A directory read again: the rows below its row and the expanded state
// of the directories below it go (the directory keeps an expander); a
// pane that followed one of them follows the directory.
void tree_pane_forget_below(GNode *dnode);
// Rows for the directories found when it was read, in reading order; the
// view does not scroll to them.
void tree_pane_add_rows(GNode *const *dirs, size_t count);
// Expands or collapses exactly this directory's row, as it was before it
// was read again (nothing above or below it changes; the 3-D view is not
// told).
void tree_pane_set_expanded(GNode *dnode, bool expanded);
// The text of a directory's row (UTF-8, valid until the next call): the
// translated "/. (root)" for a root whose name is empty, else the name.
const char *tree_pane_row_label(GNode *dnode);
// For benchmarks: seconds spent in tree_pane_add_dir since the last clear.
double tree_pane_add_seconds();
// For tests: the pane's tree view, and the directory whose row is
// selected, or null.
GtkWidget *tree_pane_widget();
GNode *tree_pane_selected();
