#include "ui/tree_pane.h"

void tree_pane_attach(GtkWidget *) {}
void tree_pane_clear() {}
void tree_pane_add_dir(GNode *) {}
void tree_pane_scan_done() {}
void tree_pane_show(GNode *) {}
bool tree_row_expanded(GNode *) { return false; }
void tree_pane_collapse_all(GNode *) {}
void tree_pane_expand(GNode *) {}
void tree_pane_expand_all(GNode *) {}
GNode *tree_pane_selected() { return nullptr; }
