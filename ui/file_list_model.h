// The file list's rows: a list model over a directory's children sorted by
// name or by size, whose rows are the nodes themselves. A directory may hold
// millions of entries; a row costs one pointer here, and nothing is copied
// out of the tree. Columns as in every list of the program (gui_clist_add):
// 0 the kind icon, 1 the name as UTF-8, 2 the size as text, 3 the node.
#pragma once

#include <gtk/gtk.h>

#include "core/node.h"

enum class FileListKey { name, size };

// Names in byte order; sizes with equal sizes in name order either way, so
// every order is total and a row is found by binary search.
struct FileListOrder {
    FileListKey key = FileListKey::name;
    bool descending = false;
};

// A new model (one reference) of the children of `dnode` in `order`;
// `icon` gives each kind's icon.
GtkTreeModel *file_list_model_new(GNode *dnode, GdkPixbuf *(*icon)(NodeKind),
                                  FileListOrder order = {});
// What the size column shows and sorts by: a directory's total, its own
// entry with everything below it (as du counts and the layouts weigh it),
// else the node's own size.
int64_t file_list_node_size(GNode *node);
int file_list_model_rows(GtkTreeModel *model);
GNode *file_list_model_node(GtkTreeModel *model, int row);
// The row of `node`, or -1 when it is not one of the rows.
int file_list_model_row_of(GtkTreeModel *model, GNode *node);
bool is_file_list_model(GtkTreeModel *model);

// A view given a list takes every row at once, and with the accessibility
// bridge loaded each of its cells is announced then: a second or more for a
// million rows. A model can show views its first rows only and the others
// later, a slice at a time. The functions above always see every row.
// Shows views only the first `rows`; for a model no view holds yet.
void file_list_model_limit(GtkTreeModel *model, int rows);
// The rows views see.
int file_list_model_shown(GtkTreeModel *model);
// Shows views up to `rows` more rows; returns whether some are still
// hidden.
bool file_list_model_reveal(GtkTreeModel *model, int rows);
