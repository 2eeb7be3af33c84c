// The file list pane: the contents of the directory the view shows
// (core/view.h), in the order the user chose by a column header, following
// the camera; during a scan the scan statistics table in its place. Also
// the per-kind count table of the properties dialog.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "core/node.h"

void file_pane_attach(GtkWidget *list);
// Fills the list with the directory's contents and makes it the one the
// view shows (the other panes follow).
void file_pane_show_dir(GNode *dnode);
// Follows a node the view went to: its directory is shown (the other panes
// follow and scroll to it) and the node's row selected.
void file_pane_show_node(GNode *node);
void file_pane_update_access();
// The directory whose contents the list shows (null: none, or the scan
// statistics).
GNode *file_pane_shown_dir();
void scan_stats_create();
void scan_stats_update(const uint32_t counts[NUM_NODE_KINDS],
                       const int64_t bytes[NUM_NODE_KINDS]);
void file_pane_restore();
// Draws every size on view again, in the units now chosen.
void file_pane_sizes_changed();
GtkWidget *kind_count_table(GNode *dnode);
// The 16 x 16 icon of a kind (1..8).
GdkPixbuf *file_pane_kind_icon(NodeKind kind);

// For tests: the widget in the pane's place now, and the selected node.
GtkWidget *file_pane_widget();
GNode *file_pane_selected();
