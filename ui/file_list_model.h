// The file list's rows: a list model over a directory's children sorted by
// one of its columns, whose rows are the nodes themselves. A directory may
// hold millions of entries; a row costs one pointer here, nothing is copied
// out of the tree, and a row's texts are made when a view asks for them.
// Columns as in every list of the program (gui_clist_add): 0 the kind
// icon, 1 the name as UTF-8, 2 the size, 3 the share of the parent, 4 the
// entries below a directory, 5 the modification time, 6 the change since
// the scan the tree is compared with (all as text), 7 the node.
#pragma once

#include <gtk/gtk.h>

#include "core/node.h"

// The shown columns, in order; each sorts by its own key.
enum class FileListKey { name, size, share, entries, modified, change };
constexpr int kFileListColumns = 6;

// Names in byte order; equal keys in name order either way, so every order
// is total and a row is found by binary search.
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
// Its share of its directory's total, 0 .. 1: what it adds to that total
// (nothing for a name counted at another name) over the total below the
// directory.
double file_list_node_share(GNode *node);
// The entries below a directory; -1 for any other node.
int64_t file_list_node_entries(GNode *node);
// The texts of the share, entries and modification time columns.
const char *file_list_share_text(double share);
// What the change column sorts by: the signed change of the node's total
// (a ghost's is minus its old size); 0 without a comparison.
int64_t file_list_node_change(GNode *node);
// The modification time as the list shows it: the locale's date and time.
char *file_list_time_text(time_t when);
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
