#include "ui/node_marks.h"

#include <string>

#include "core/node.h"
#include "core/util.h"

namespace {

bool counted_elsewhere(GNode *node) {
    return !NODE_IS_DIR(node) && (NODE_DESC(node)->links & NODE_COUNTED_ELSEWHERE);
}

uint32_t dir_flags(GNode *node) {
    return NODE_IS_DIR(node) ? DIR_NODE_DESC(node)->dir_flags : 0;
}

// Its total stopped at the largest a total holds: it may be more.
bool at_most(GNode *node) {
    return NODE_IS_DIR(node) && DIR_NODE_DESC(node)->subtree_size == NODE_SIZE_MAX;
}

GNode *row_node(GtkTreeModel *model, GtkTreeIter *iter, int node_column) {
    gpointer node = nullptr;
    gtk_tree_model_get(model, iter, node_column, &node, -1);
    return static_cast<GNode *>(node);
}

void mark_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
               GtkTreeIter *iter, gpointer node_column) {
    GNode *node = row_node(model, iter, GPOINTER_TO_INT(node_column));
    const char *mark = node ? node_mark(node) : nullptr;
    // An unmarked row gives the name all the room.
    g_object_set(cell, "text", mark ? mark : "", "visible", mark != nullptr, nullptr);
}

struct TooltipSource {
    int node_column;
    GtkTreeViewColumn *column;
    GtkCellRenderer *name_cell;
};

// Whether the name cell shows less than the whole text of the row whose
// data the column's cells hold now.
bool name_cut(GtkTreeView *view, const TooltipSource &source) {
    if (!source.column || !source.name_cell) return false;
    int start = 0, width = 0;
    if (!gtk_tree_view_column_cell_get_position(source.column, source.name_cell, &start,
                                                &width))
        return false;
    int natural = 0;
    gtk_cell_renderer_get_preferred_width(source.name_cell, GTK_WIDGET(view), nullptr,
                                          &natural);
    return natural > width;
}

gboolean on_query_tooltip(GtkWidget *widget, int x, int y, gboolean keyboard,
                          GtkTooltip *tooltip, gpointer data) {
    const auto *source = static_cast<const TooltipSource *>(data);
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    GtkTreeModel *model = nullptr;
    GtkTreePath *path = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_view_get_tooltip_context(view, &x, &y, keyboard, &model, &path, &iter))
        return FALSE;
    std::string text;
    if (GNode *node = row_node(model, &iter, source->node_column)) {
        if (source->column)
            gtk_tree_view_column_cell_set_cell_data(source->column, model, &iter, FALSE, FALSE);
        if (name_cut(view, *source)) {
            gchar *name = nullptr;
            g_object_get(source->name_cell, "text", &name, nullptr);
            if (name) text = name;
            g_free(name);
        }
        if (const char *reason = node_mark_reason(node)) {
            if (!text.empty()) text += "\n";
            text += reason;
        }
    }
    if (!text.empty()) {
        gtk_tooltip_set_text(tooltip, text.c_str());
        gtk_tree_view_set_tooltip_row(view, tooltip, path);
    }
    gtk_tree_path_free(path);
    return !text.empty();
}

}  // namespace

NodeMark node_mark_of(GNode *node) {
    if (!node) return NodeMark::none;
    if (counted_elsewhere(node)) return NodeMark::counted_elsewhere;
    if (dir_flags(node) & DIR_LOOP) return NodeMark::loop;
    if (dir_flags(node) & DIR_OTHER_FS) return NodeMark::other_fs;
    if (dir_flags(node) & DIR_READ_ERROR) return NodeMark::unreadable;
    if (at_most(node)) return NodeMark::largest_total;
    return NodeMark::none;
}

const char *node_mark_text(NodeMark mark) {
    switch (mark) {
        case NodeMark::counted_elsewhere:
            // Translators: the mark after a name of a file with several names
            // (hard links) whose size is counted at another of its names; one
            // or two characters.
            return _("H");
        case NodeMark::other_fs:
            // Translators: the mark after a directory on another file system,
            // which was not entered; one or two characters.
            return _(">");
        case NodeMark::loop:
            // Translators: the mark after a directory that is one of the
            // directories it lies in (a file-system loop), which was not read
            // again; one or two characters.
            return _("↻");
        case NodeMark::unreadable:
            // Translators: the mark after a directory that could not be read
            // (no permission, an error of the file system); one or two
            // characters.
            return _("!");
        case NodeMark::largest_total:
            // Translators: the mark after a directory whose contents add up to
            // the largest total that can be held, or more; one or two
            // characters.
            return _("+");
        case NodeMark::none:
            break;
    }
    return nullptr;
}

const char *node_mark(GNode *node) {
    return node_mark_text(node_mark_of(node));
}

const char *node_mark_reason(GNode *node) {
    if (!node) return nullptr;
    if (counted_elsewhere(node))
        return _(
            "Another name of this file was counted first: this one adds nothing to "
            "the totals.");
    uint32_t flags = dir_flags(node);
    if (flags & DIR_LOOP)
        return _(
            "This directory is one of the directories it lies in (a file system loop, "
            "as a directory mounted below itself makes): it was read once, above, and "
            "not again here.");
    if (flags & DIR_OTHER_FS)
        return _("This directory is on another file system and was not read.");
    if (flags & DIR_READ_ERROR)
        return node->children ? _("Read in part (it could not be read to the end)")
                              : _("Not read (it could not be read)");
    if (flags & DIR_NOT_READ)
        return node->children ? _("Read in part (the scan was stopped)")
                              : _("Not read (the scan was stopped)");
    if (at_most(node))
        return _(
            "What this directory holds adds up to the largest total that can be held, "
            "or more: its total is at least that.");
    return nullptr;
}

GtkCellRenderer *node_marks_add_cell(GtkTreeViewColumn *column, int node_column) {
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    // Drawn as the theme draws what is beside the point, so the mark does
    // not read as part of the name.
    g_object_set(cell, "sensitive", FALSE, "weight", PANGO_WEIGHT_BOLD, nullptr);
    // Sized row by row: a mark follows its own row's name.
    gtk_cell_area_box_pack_start(
        GTK_CELL_AREA_BOX(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(column))), cell, FALSE,
        FALSE, FALSE);
    gtk_tree_view_column_set_cell_data_func(column, cell, mark_cell,
                                            GINT_TO_POINTER(node_column), nullptr);
    return cell;
}

void node_marks_add_tooltips(GtkTreeView *view, int node_column, GtkTreeViewColumn *column,
                             GtkCellRenderer *name_cell) {
    auto *source = new TooltipSource{node_column, column, name_cell};
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), TRUE);
    g_signal_connect_data(
        view, "query-tooltip", G_CALLBACK(on_query_tooltip), source,
        [](gpointer data, GClosure *) { delete static_cast<TooltipSource *>(data); },
        GConnectFlags(0));
}
