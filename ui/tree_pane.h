// The directory tree pane: one row per directory, grown during the scan. It
// follows the view (core/view.h): its rows open and close as the view's
// expanded state does, and the row selected is the directory shown. The
// user's expanders change that state and fold the 3-D view.
#pragma once

#include <gtk/gtk.h>

void tree_pane_attach(GtkWidget *tree_view);
void tree_pane_clear();
void tree_pane_add_dir(GNode *dnode);
void tree_pane_scan_done();
// Shows the directory as the view does after a landing: the panes follow it
// (view_show_dir), the row is selected and scrolled to.
void tree_pane_show(GNode *dnode);
// A directory read again: the rows below its row go (the directory keeps
// an expander), and so do the folds waiting for them.
void tree_pane_forget_below(GNode *dnode);
// Rows for the directories found when it was read, in reading order; the
// view does not scroll to them.
void tree_pane_add_rows(GNode *const *dirs, size_t count);
// The text of a directory's row (UTF-8, valid until the next call): the
// translated "/. (root)" for a root whose name is empty, else the name.
const char *tree_pane_row_label(GNode *dnode);
// For benchmarks: seconds spent in tree_pane_add_dir since the last clear.
double tree_pane_add_seconds();
// For tests: the pane's tree view, the directory whose row is selected (or
// null), and whether folds of the user's expanders wait for their turn.
GtkWidget *tree_pane_widget();
GNode *tree_pane_selected();
bool tree_pane_folds_waiting();
// The directory's row handle in the pane's store; null for none.
void *tree_pane_row(GNode *dnode);
