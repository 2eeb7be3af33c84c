#include "ui/file_pane.h"

void file_pane_attach(GtkWidget *) {}
void file_pane_show_dir(GNode *) {}
void file_pane_show_node(GNode *) {}
void file_pane_update_access() {}
void scan_stats_create() {}
void scan_stats_update(const uint32_t[NUM_NODE_KINDS], const int64_t[NUM_NODE_KINDS]) {}
void file_pane_restore() {}
GtkWidget *kind_count_table(GNode *) { return nullptr; }
GdkPixbuf *file_pane_kind_icon(NodeKind) { return nullptr; }
GtkWidget *file_pane_widget() { return nullptr; }
GNode *file_pane_selected() { return nullptr; }
