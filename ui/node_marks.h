// Marks on the panes' rows where the scan left a node lighter or emptier
// than it is: a later name of a file counted once (hard links), a
// directory on another file system that was not entered, and a directory
// that is one of those it lies in (a loop), not read again, and one
// that could not be read, and a directory whose total stopped at the
// largest a total holds. Each would
// otherwise look like any small file or empty directory. The mark is a
// short text after the name; pointing at the row says why, in the words
// the properties dialog uses.
#pragma once

#include <gtk/gtk.h>

enum class NodeMark { none, counted_elsewhere, other_fs, loop, unreadable, largest_total };
constexpr NodeMark NODE_MARKS[] = {NodeMark::counted_elsewhere, NodeMark::other_fs,
                                   NodeMark::loop, NodeMark::unreadable,
                                   NodeMark::largest_total};

NodeMark node_mark_of(GNode *node);
// A mark's text (translated, one or two characters); null for none.
const char *node_mark_text(NodeMark mark);
// The text of the row's mark, or null.
const char *node_mark(GNode *node);
// Why the node's size or contents are not what they seem (translated),
// or null. Also covers directories a stopped scan left unread.
const char *node_mark_reason(GNode *node);

// Adds the mark's cell at the end of `column`; the rows of its view hold
// their node in model column `node_column`. Returns the cell.
GtkCellRenderer *node_marks_add_cell(GtkTreeViewColumn *column, int node_column);
// Tooltips on the rows of `view`: the reason for a marked row and, when
// `name_cell` (a cell of `column`, or null) shows a row's name cut short,
// the whole name.
void node_marks_add_tooltips(GtkTreeView *view, int node_column, GtkTreeViewColumn *column,
                             GtkCellRenderer *name_cell);
