#include "ui/tree_pane.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "core/anim.h"
#include "core/node.h"
#include "core/node_table.h"
#include "core/util.h"
#include "core/view.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "ui/dialogs.h"
#include "ui/gui.h"
#include "ui/icons.h"
#include "ui/node_marks.h"
#include "ui/rescan.h"
#include "ui/window.h"

// Rows hold nothing but the directory's tree node: icon and name are drawn
// from the node by cell-data functions, which keeps a row of a huge tree
// at the size of the store's own bookkeeping.
//
// The expanded state of every directory is the view's (core/view.h), not
// the tree view's: GTK forgets the expansion of rows inside a collapsed row,
// while the rest of the program needs a cheap, always-right answer for
// every directory. The pane follows the view's state wherever a row can
// show it, and reports the user's own expanders to it.
//
// The 3-D fold of a row the user opened or closed waits for an idle turn of
// the main loop: the fold handles pending events, and inside GTK's own
// expansion (a key binding walking a subtree) another fold or a rescan
// would free rows that GTK is still walking.
//
// GTK draws an expander only for a row with child rows, so a directory
// without subdirectories holds one placeholder row: a bare store node
// without values, not selectable, that says there is nothing below when
// unfolded. Its first subdirectory takes the placeholder over.

namespace {

enum { COL_NODE = 0 };

// Directories below this many levels get no row. X11 cannot place a row
// indented much further (its coordinates end at 32767 pixels), and every
// row costs the store time in proportion to its depth.
constexpr int kMaxRowDepth = 1000;

GtkWidget *tree_view;
GtkTreeStore *store;
int store_stamp;
bool stamp_known;
GdkPixbuf *folder_closed;
GdkPixbuf *folder_open;
gulong expand_handler;
gulong collapse_handler;
// Set by the expansion bookkeeping when GTK expanded a whole subtree at
// once (shift-click on an expander), so the 3-D view unfolds all of it.
bool open_all_seen;
double scroll_var;
double add_seconds;
// GtkTreeStore finds a new row's path by counting its siblings, so rows
// appended one by one to a wide directory cost quadratic time. Rows whose
// parent is not open in the view are therefore prepended, and the parent's
// children are reversed into listing order before anyone can see them:
// when the parent row is expanded, or at the end of the scan.
GHashTable *reversed_parents;
// Parents whose children have been seen in order while rows arrive: they
// only append.
GHashTable *appending_parents;
bool rows_arriving;
// Rows added after a directory was read again: the view does not follow
// them as it follows a scan.
bool rows_quiet;
// Set while the pane tells the view what GTK did: the view's report of it
// needs no mirroring.
bool reporting;

struct Fold {
    GNode *dir;
    ColexpAction action;
};
// The user's folds waiting for their turn, in the order made.
std::vector<Fold> folds;
guint fold_source;

// Each directory's row in the store, by the directory's id; the rows of
// another tree's ids go with that tree. Only directories have one, so a
// map costs less than a table of every node.
class Rows : public NodeTableBase {
public:
    void *get(GNode *dnode) const {
        auto found = rows_.find(NODE_ID(dnode));
        return found == rows_.end() ? nullptr : found->second;
    }
    void set(GNode *dnode, void *row) { rows_[NODE_ID(dnode)] = row; }
    void forget(GNode *dnode) { rows_.erase(NODE_ID(dnode)); }
    void clear() override { std::unordered_map<uint32_t, void *>().swap(rows_); }
    void forget_from(uint32_t first) override {
        std::erase_if(rows_, [first](const auto &row) { return row.first >= first; });
    }

private:
    std::unordered_map<uint32_t, void *> rows_;
};
Rows rows;

bool dir_expanded(GNode *dnode) {
    return view_expanded(dnode);
}

void report_expanded(GNode *dnode, bool expanded) {
    reporting = true;
    view_set_expanded(dnode, expanded);
    reporting = false;
}

GHashTable *pointer_set() {
    return g_hash_table_new(g_direct_hash, g_direct_equal);
}

bool row_iter(GNode *dnode, GtkTreeIter *iter);

// Puts the child rows of a directory into listing order, once.
void put_in_order(GNode *dnode) {
    if (rows_arriving) {
        if (!appending_parents) appending_parents = pointer_set();
        g_hash_table_add(appending_parents, dnode);
    }
    GtkTreeIter iter;
    if (!reversed_parents || !g_hash_table_remove(reversed_parents, dnode) ||
        !row_iter(dnode, &iter))
        return;
    int n = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), &iter);
    if (n < 2) return;
    int *order = g_new(int, n);
    for (int i = 0; i < n; i++) order[i] = n - 1 - i;
    gtk_tree_store_reorder(store, &iter, order);
    g_free(order);
}

bool row_iter(GNode *dnode, GtkTreeIter *iter) {
    if (!store || !stamp_known || !dnode || !NODE_HAS_DIR_PART(dnode)) return false;
    void *row = rows.get(dnode);
    if (!row) return false;
    iter->stamp = store_stamp;
    iter->user_data = row;
    iter->user_data2 = nullptr;
    iter->user_data3 = nullptr;
    return true;
}

GtkTreePath *row_path(GNode *dnode) {
    GtkTreeIter iter;
    if (!row_iter(dnode, &iter)) return nullptr;
    return gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
}

GNode *iter_node(GtkTreeModel *model, GtkTreeIter *iter) {
    gpointer node = nullptr;
    gtk_tree_model_get(model, iter, COL_NODE, &node, -1);
    return static_cast<GNode *>(node);
}

GNode *path_node(GtkTreePath *path) {
    GtkTreeIter iter;
    if (!store || !gtk_tree_model_get_iter(GTK_TREE_MODEL(store), &iter, path)) return nullptr;
    return iter_node(GTK_TREE_MODEL(store), &iter);
}

bool row_has_children(GNode *dnode) {
    GtkTreeIter iter;
    return row_iter(dnode, &iter) &&
           gtk_tree_model_iter_has_child(GTK_TREE_MODEL(store), &iter);
}

// A row is on view when every directory above it is expanded.
bool row_shown(GNode *dnode) {
    for (GNode *up = dnode->parent; up && NODE_IS_DIR(up); up = up->parent)
        if (!dir_expanded(up)) return false;
    return true;
}

bool row_open(GNode *dnode) {
    GtkTreePath *path = row_path(dnode);
    if (!path) return false;
    bool expanded = gtk_tree_view_row_expanded(GTK_TREE_VIEW(tree_view), path);
    gtk_tree_path_free(path);
    return expanded;
}

// Shows the expansion of a row in the view.
void open_row(GNode *dnode) {
    if (!tree_view || !row_has_children(dnode) || !row_shown(dnode)) return;
    GtkTreePath *path = row_path(dnode);
    gtk_tree_view_expand_row(GTK_TREE_VIEW(tree_view), path, FALSE);
    gtk_tree_path_free(path);
}

// Calls `visit` for every directory below `dnode` in pre-order, without
// recursion: trees can be far deeper than any stack.
template <typename F>
void for_dirs_below(GNode *dnode, F visit) {
    GNode *c = dnode->children;
    while (c && c != dnode) {
        bool dir = NODE_IS_DIR(c);
        if (dir) visit(c);
        if (dir && c->children) {
            c = c->children;
            continue;
        }
        while (c != dnode && !c->next) c = c->parent;
        if (c != dnode) c = c->next;
    }
}

void remember_open_subtree(GNode *dnode) {
    for_dirs_below(dnode, [](GNode *c) {
        if (!row_has_children(c)) return;
        report_expanded(c, true);
        put_in_order(c);
    });
}

// Bookkeeping of the view's own expansions (never blocked).
void on_row_expanded_sync(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer) {
    GNode *dnode = iter_node(GTK_TREE_MODEL(store), iter);
    if (!dnode) return;
    report_expanded(dnode, true);
    open_all_seen = false;
    // GTK expands a whole subtree silently on shift-click; one look at the
    // first child that we did not open ourselves tells whether it did.
    for (GNode *c = dnode->children; c; c = c->next) {
        if (!NODE_IS_DIR(c) || dir_expanded(c) || !row_has_children(c)) continue;
        if (row_open(c)) {
            open_all_seen = true;
            remember_open_subtree(dnode);
        }
        break;
    }
    // Rows below that were expanded while hidden show open again.
    if (!open_all_seen)
        for (GNode *c = dnode->children; c; c = c->next)
            if (NODE_IS_DIR(c) && dir_expanded(c)) open_row(c);
}

gboolean on_test_expand_row(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer) {
    if (GNode *dnode = iter_node(GTK_TREE_MODEL(store), iter)) put_in_order(dnode);
    return FALSE;
}

void on_row_collapsed_sync(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer) {
    GNode *dnode = iter_node(GTK_TREE_MODEL(store), iter);
    if (dnode) report_expanded(dnode, false);
}

// One fold per turn: a fold handles pending events, during which the tree
// may be released or read again in part (which drops the folds waiting).
// After a reading the layouts start from the view's state, so no fold is
// left to make.
gboolean run_fold(gpointer) {
    if (current_mode == Splash || rescan_running()) folds.clear();
    if (folds.empty()) {
        fold_source = 0;
        return G_SOURCE_REMOVE;
    }
    Fold fold = folds.front();
    folds.erase(folds.begin());
    colexp(fold.dir, fold.action);
    if (!folds.empty()) return G_SOURCE_CONTINUE;
    fold_source = 0;
    return G_SOURCE_REMOVE;
}

// Before the next frame, after the events already pending.
void queue_fold(GNode *dnode, ColexpAction action) {
    folds.push_back({dnode, action});
    if (!fold_source)
        fold_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_fold, nullptr, nullptr);
}

void on_row_expanded(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer) {
    if (current_mode == Splash) return;
    GNode *dnode = iter_node(GTK_TREE_MODEL(store), iter);
    if (dnode) queue_fold(dnode, open_all_seen ? COLEXP_EXPAND_RECURSIVE : COLEXP_EXPAND);
}

void on_row_collapsed(GtkTreeView *, GtkTreeIter *iter, GtkTreePath *, gpointer) {
    if (current_mode == Splash) return;
    GNode *dnode = iter_node(GTK_TREE_MODEL(store), iter);
    if (dnode) queue_fold(dnode, COLEXP_COLLAPSE_RECURSIVE);
}

void block_handlers(bool block) {
    if (!tree_view || !expand_handler) return;
    if (block) {
        g_signal_handler_block(tree_view, expand_handler);
        g_signal_handler_block(tree_view, collapse_handler);
    } else {
        g_signal_handler_unblock(tree_view, expand_handler);
        g_signal_handler_unblock(tree_view, collapse_handler);
    }
}

// One recursive expansion of the view: row by row, each expansion would
// look its row up from the top, which costs the square of a chain's depth.
void open_subtree(GNode *dnode) {
    if (!row_has_children(dnode) || !row_shown(dnode)) return;
    GtkTreePath *path = row_path(dnode);
    gtk_tree_view_expand_row(GTK_TREE_VIEW(tree_view), path, TRUE);
    gtk_tree_path_free(path);
}

// GTK's collapse hides every row below too; their state stays the view's,
// and they show open again as they come into view (the bookkeeping above).
void close_row(GNode *dnode) {
    if (!row_open(dnode)) return;
    GtkTreePath *path = row_path(dnode);
    gtk_tree_view_collapse_row(GTK_TREE_VIEW(tree_view), path);
    gtk_tree_path_free(path);
}

// The view's state changed elsewhere (a fold of the 3-D view, a menu, a
// rescan giving back what was open): the rows follow, without a fold of
// their own.
void on_expanded_changed(GNode *dnode, bool expanded, ViewReach reach, void *) {
    if (reporting || !tree_view || !store) return;
    block_handlers(true);
    if (!expanded)
        close_row(dnode);
    else if (reach == ViewReach::below)
        open_subtree(dnode);
    else
        open_row(dnode);
    gtk_widget_queue_draw(tree_view);
    block_handlers(false);
}

void name_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
               GtkTreeIter *iter, gpointer) {
    GNode *dnode = iter_node(model, iter);
    // Translators: the row below an unfolded directory of the tree pane
    // that holds no directories.
    const char *text = dnode ? tree_pane_row_label(dnode) : _("(no subdirectories)");
    g_object_set(cell, "text", text, "sensitive", dnode != nullptr, "style",
                 dnode ? PANGO_STYLE_NORMAL : PANGO_STYLE_ITALIC, nullptr);
}

void icon_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
               GtkTreeIter *iter, gpointer) {
    GNode *dnode = iter_node(model, iter);
    GdkPixbuf *icon = nullptr;
    if (dnode) icon = dir_expanded(dnode) ? folder_open : folder_closed;
    g_object_set(cell, "pixbuf", icon, nullptr);
}

gboolean directory_rows_only(GtkTreeSelection *, GtkTreeModel *model, GtkTreePath *path,
                             gboolean, gpointer) {
    GtkTreeIter iter;
    return gtk_tree_model_get_iter(model, &iter, path) && iter_node(model, &iter);
}

void status_path(GNode *node) {
    window_statusbar(SB_RIGHT, gui_display_name(node_path(node)));
}

// The other panes show what the user chose here.
void follow_in_file_list(GNode *dnode) {
    if (dnode != view_shown_dir()) view_show_dir(dnode, ViewShow::chosen);
}

gboolean on_button_press(GtkWidget *, GdkEventButton *event, gpointer) {
    about_control(ABOUT_END);
    if (current_mode == Splash) return FALSE;
    GtkTreeView *view = GTK_TREE_VIEW(tree_view);
    GtkTreePath *path = gui_list_path_at(GTK_WIDGET(view), event);
    if (!path) return FALSE;
    GNode *dnode = path_node(path);
    gboolean handled = FALSE;
    if (dnode && event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        geometry_highlight_node(dnode, 0);
        status_path(dnode);
        follow_in_file_list(dnode);
    } else if (dnode && event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
        camera_look_at_auto(dnode);
        handled = TRUE;
    } else if (dnode && event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        geometry_highlight_node(dnode, 0);
        status_path(dnode);
        follow_in_file_list(dnode);
        context_menu(dnode, event);
        handled = TRUE;
    }
    gtk_tree_path_free(path);
    return handled;
}

// Set while the pane moves its own cursor or selection: only the user's
// moves are followed.
bool moving_selection;

// Selects a row and puts the keyboard's cursor on it, so that the arrow
// keys go on from there; null selects nothing.
void select_row(GtkTreePath *path) {
    GtkTreeView *view = GTK_TREE_VIEW(tree_view);
    moving_selection = true;
    if (path)
        gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    else
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view));
    moving_selection = false;
}

// The keyboard moves the cursor through the rows: the directory under it
// is shown as a click shows it.
void on_cursor_changed(GtkTreeView *view, gpointer) {
    if (moving_selection || current_mode == Splash || !store) return;
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (!path) return;
    GNode *dnode = path_node(path);
    // GTK puts the cursor on a row when the pane takes the focus, without
    // selecting it: that is no move of the user's.
    bool chosen = gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(view), path);
    gtk_tree_path_free(path);
    if (!chosen || !dnode || dnode == view_shown_dir()) return;
    geometry_highlight_node(dnode, 0);
    status_path(dnode);
    follow_in_file_list(dnode);
}

// Return on a row flies there as a double click does; the double click
// itself is handled at its press.
void on_row_activated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer) {
    if (current_mode == Splash || gui_current_event_is_double_click()) return;
    if (GNode *dnode = path_node(path)) camera_look_at_auto(dnode);
}

// Shift+F10 and the Menu key: the keyboard's right click on the cursor row.
gboolean on_popup_menu(GtkWidget *widget, gpointer) {
    if (current_mode == Splash) return FALSE;
    GtkTreePath *path = gui_list_cursor_path(widget);
    if (!path) return FALSE;
    GNode *dnode = path_node(path);
    if (dnode) {
        follow_in_file_list(dnode);
        context_menu_at_row(dnode, widget, path);
    }
    gtk_tree_path_free(path);
    return dnode != nullptr;
}

void glide_step(Morph *morph) {
    if (!tree_view) return;
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree_view));
    if (!adj) return;
    if (!gui_throttle(adj) || std::fabs(*morph->var - morph->end_value) < 1e-6)
        gtk_adjustment_set_value(adj, *morph->var);
}

// Centres a row, gliding over `duration` seconds; a view that has not been
// laid out yet jumps instead.
void glide_to_row(GtkTreePath *path, double duration) {
    GtkTreeView *view = GTK_TREE_VIEW(tree_view);
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(tree_view));
    if (!adj || !gtk_widget_get_realized(tree_view) || duration <= 0.0) {
        gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.5f, 0.0f);
        return;
    }
    GdkRectangle area;
    gtk_tree_view_get_background_area(view, path, nullptr, &area);
    int tx = 0, ty = 0;
    gtk_tree_view_convert_bin_window_to_tree_coords(view, 0, area.y, &tx, &ty);
    double page = gtk_adjustment_get_page_size(adj);
    double target = ty + 0.5 * area.height - 0.5 * page;
    double top = gtk_adjustment_get_upper(adj) - page;
    if (target > top) target = top;
    if (target < gtk_adjustment_get_lower(adj)) target = gtk_adjustment_get_lower(adj);
    anim_morph_cancel(&scroll_var);
    scroll_var = gtk_adjustment_get_value(adj);
    anim_morph_full(&scroll_var, EASE_IN_OUT_COS, target, duration, glide_step, glide_step,
                    nullptr);
}

void set_up_column() {
    GtkTreeViewColumn *column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_spacing(column, 1);
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_set_cell_data_func(column, icon, icon_cell, nullptr, nullptr);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    // As wide as its own row's name, not the widest row's: a mark follows
    // the name it belongs to.
    gtk_cell_area_box_pack_start(
        GTK_CELL_AREA_BOX(gtk_cell_layout_get_area(GTK_CELL_LAYOUT(column))), text, FALSE,
        FALSE, FALSE);
    gtk_tree_view_column_set_cell_data_func(column, text, name_cell, nullptr, nullptr);
    // Names are never cut here (the pane scrolls sideways), so tooltips
    // only say why a row is marked.
    node_marks_add_cell(column, COL_NODE);
    node_marks_add_tooltips(GTK_TREE_VIEW(tree_view), COL_NODE, nullptr, nullptr);
    gtk_tree_view_append_column(GTK_TREE_VIEW(tree_view), column);
    gtk_tree_view_set_expander_column(GTK_TREE_VIEW(tree_view), column);
    gtk_tree_selection_set_select_function(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_view)), directory_rows_only, nullptr,
        nullptr);
}

void new_store() {
    if (store) g_object_unref(store);
    store = gtk_tree_store_new(1, G_TYPE_POINTER);
    stamp_known = false;
    if (tree_view) gtk_tree_view_set_model(GTK_TREE_VIEW(tree_view), GTK_TREE_MODEL(store));
}

void on_destroy(GtkWidget *, gpointer) {
    tree_view = nullptr;
    expand_handler = collapse_handler = 0;
}

// The panes show one directory: the row of the directory shown is the row
// selected, when it is on view. A directory the view went to is scrolled to
// (the first row when its own is hidden in a collapsed one).
void on_shown_dir_changed(GNode *dnode, ViewShow how, void *) {
    if (!tree_view || !store || !dnode || !NODE_IS_DIR(dnode)) return;
    GtkTreePath *path = row_shown(dnode) ? row_path(dnode) : nullptr;
    select_row(path);
    if (how == ViewShow::followed) {
        if (!path) path = gtk_tree_path_new_first();
        GtkTreeIter first;
        if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first))
            glide_to_row(path, 0.5);
    }
    if (path) gtk_tree_path_free(path);
}

const ViewObserver pane_observer = {
    .data = nullptr,
    .expanded_changed = on_expanded_changed,
    .shown_dir_changed = on_shown_dir_changed,
};

}  // namespace

const char *tree_pane_row_label(GNode *dnode) {
    const char *name = NODE_NAME(dnode);
    if ((!name || !*name) && dnode->parent && NODE_IS_METANODE(dnode->parent))
        return _("/. (root)");
    return gui_display_name(name ? name : "");
}

void tree_pane_attach(GtkWidget *widget) {
    view_add_observer(&pane_observer);
    tree_view = widget;
    if (!tree_view) return;
    g_signal_connect(tree_view, "destroy", G_CALLBACK(on_destroy), nullptr);
    set_up_column();
    new_store();
    g_signal_connect(tree_view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
    g_signal_connect(tree_view, "row-activated", G_CALLBACK(on_row_activated), nullptr);
    g_signal_connect(tree_view, "cursor-changed", G_CALLBACK(on_cursor_changed), nullptr);
    g_signal_connect(tree_view, "popup-menu", G_CALLBACK(on_popup_menu), nullptr);
    g_signal_connect(tree_view, "test-expand-row", G_CALLBACK(on_test_expand_row), nullptr);
    g_signal_connect(tree_view, "row-expanded", G_CALLBACK(on_row_expanded_sync), nullptr);
    g_signal_connect(tree_view, "row-collapsed", G_CALLBACK(on_row_collapsed_sync), nullptr);
    expand_handler =
        g_signal_connect(tree_view, "row-expanded", G_CALLBACK(on_row_expanded), nullptr);
    collapse_handler =
        g_signal_connect(tree_view, "row-collapsed", G_CALLBACK(on_row_collapsed), nullptr);
    // Translators: what a screen reader calls the pane of directories.
    atk_object_set_name(gtk_widget_get_accessible(tree_view), _("Directories"));
    gtk_widget_realize(tree_view);
    folder_closed = gui_pixbuf_from_xpm(icon_folder_closed_xpm);
    folder_open = gui_pixbuf_from_xpm(icon_folder_open_xpm);
}

void tree_pane_clear() {
    folds.clear();
    anim_morph_cancel(&scroll_var);
    // Dropping the whole store is far cheaper than deleting a huge tree row
    // by row under a view that listens to every deletion.
    if (tree_view) gtk_tree_view_set_model(GTK_TREE_VIEW(tree_view), nullptr);
    if (reversed_parents) g_hash_table_remove_all(reversed_parents);
    if (appending_parents) g_hash_table_remove_all(appending_parents);
    rows.clear();
    new_store();
    add_seconds = 0.0;
}

namespace {

void add_row(GNode *dnode) {
    rows_arriving = true;
    if (!store) new_store();
    GNode *parent = dnode->parent;
    GtkTreeIter parent_iter, iter;
    bool has_parent = parent && NODE_IS_DIR(parent) && row_iter(parent, &parent_iter);
    if (parent && NODE_IS_DIR(parent) &&
        (!has_parent || gtk_tree_store_iter_depth(store, &parent_iter) + 1 >= kMaxRowDepth))
        return;
    // A parent without subdirectories so far holds only its placeholder.
    bool first_child =
        has_parent &&
        gtk_tree_model_iter_children(GTK_TREE_MODEL(store), &iter, &parent_iter) &&
        !iter_node(GTK_TREE_MODEL(store), &iter);
    bool parent_open = has_parent && dir_expanded(parent) && row_shown(parent);
    bool append = !has_parent || parent_open ||
                  (appending_parents && g_hash_table_contains(appending_parents, parent));
    if (has_parent && !append) {
        if (!reversed_parents) reversed_parents = pointer_set();
        g_hash_table_add(reversed_parents, parent);
    } else if (parent_open) {
        put_in_order(parent);
    }
    if (first_child)
        gtk_tree_store_set(store, &iter, COL_NODE, dnode, -1);
    else
        gtk_tree_store_insert_with_values(store, &iter, has_parent ? &parent_iter : nullptr,
                                          append ? -1 : 0, COL_NODE, dnode, -1);
    if (!stamp_known) {
        store_stamp = iter.stamp;
        stamp_known = true;
    }
    rows.set(dnode, iter.user_data);
    GtkTreeIter placeholder;
    gtk_tree_store_insert(store, &placeholder, &iter, 0);
    // Only the root directory starts open.
    bool open = parent && NODE_IS_METANODE(parent);
    if (open) report_expanded(dnode, true);
    if (open && tree_view && row_shown(dnode)) {
        block_handlers(true);
        open_row(dnode);
        block_handlers(false);
    }
    if (!parent_open || !tree_view || rows_quiet) return;
    // A row under an open parent shows at once, and the view follows the
    // scan to it.
    GtkTreeView *view = GTK_TREE_VIEW(tree_view);
    GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
    select_row(path);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.5f, 0.0f);
    gtk_tree_path_free(path);
    gui_update();
}

}  // namespace

void tree_pane_add_dir(GNode *dnode) {
    double start = now_seconds();
    add_row(dnode);
    add_seconds += now_seconds() - start;
}

double tree_pane_add_seconds() {
    return add_seconds;
}

void tree_pane_scan_done() {
    if (reversed_parents) {
        GList *parents = g_hash_table_get_keys(reversed_parents);
        for (GList *l = parents; l; l = l->next) put_in_order(static_cast<GNode *>(l->data));
        g_list_free(parents);
    }
    if (appending_parents) g_hash_table_remove_all(appending_parents);
    rows_arriving = false;
    if (tree_view) gtk_widget_queue_draw(tree_view);
}

void tree_pane_show(GNode *dnode) {
    if (dnode && NODE_IS_DIR(dnode)) view_show_dir(dnode, ViewShow::followed);
}

bool tree_pane_folds_waiting() {
    return !folds.empty();
}

GtkWidget *tree_pane_widget() {
    return tree_view;
}

void *tree_pane_row(GNode *dnode) {
    return dnode && NODE_HAS_DIR_PART(dnode) ? rows.get(dnode) : nullptr;
}

GNode *tree_pane_selected() {
    if (!tree_view || !store) return nullptr;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(tree_view)),
                                         &model, &iter))
        return nullptr;
    return iter_node(model, &iter);
}

void tree_pane_forget_below(GNode *dnode) {
    if (!dnode) return;
    std::erase_if(folds, [dnode](const Fold &f) {
        return f.dir != dnode && g_node_is_ancestor(dnode, f.dir);
    });
    for_dirs_below(dnode, [](GNode *c) {
        rows.forget(c);
        if (reversed_parents) g_hash_table_remove(reversed_parents, c);
        if (appending_parents) g_hash_table_remove(appending_parents, c);
    });
    if (reversed_parents) g_hash_table_remove(reversed_parents, dnode);
    GtkTreeIter parent, iter;
    if (!row_iter(dnode, &parent)) return;
    block_handlers(true);
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    // The placeholder goes in first, so the row never loses its expander
    // (nor the view its expanded state).
    bool placeholder = false;
    for (bool ok = gtk_tree_model_iter_children(model, &iter, &parent); ok && !placeholder;
         ok = gtk_tree_model_iter_next(model, &iter))
        placeholder = !iter_node(model, &iter);
    if (!placeholder) gtk_tree_store_insert(store, &iter, &parent, -1);
    while (gtk_tree_model_iter_children(model, &iter, &parent) && iter_node(model, &iter))
        gtk_tree_store_remove(store, &iter);
    block_handlers(false);
}

void tree_pane_add_rows(GNode *const *dirs, size_t count) {
    rows_quiet = true;
    for (size_t i = 0; i < count; i++) add_row(dirs[i]);
    rows_quiet = false;
    tree_pane_scan_done();
}
