// The file-system scan: reads every directory below a root into the node
// tree, then computes subtree totals, sorts children into display order and
// builds the node table. Keeps the window alive while it works.
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <cstdint>

#include "core/node.h"

// Replaces the current tree (if any) by a scan of `root`. Afterwards
// tree_top describes the new tree, the viewport holds its node table and
// the process's current directory is the root (or, when the root cannot be
// entered, the unchanged current directory, which is then scanned; standard
// error then says which directory could not be entered, why, and what is
// shown instead). Directories are read relative to open descriptors, so
// trees of any depth scan completely. File-system problems below the root
// are skipped silently: an unreadable directory has no children, an entry
// that vanished is left out.
void scan_tree(const char *root);

// The order of children: directories first, then by total size, largest
// first, then by name. Negative puts a first.
int compare_siblings(const NodeDesc *a, const NodeDesc *b);

// The final pass over the subtree of `node`: node table, totals, order.
void finish_tree(GNode *node, GNode **table);

// Number of nodes of the current tree (the node table's length).
uint32_t scan_node_count();
