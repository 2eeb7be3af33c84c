/*
 * Ranks the nodes that grew and shrank most in two lists of one window, and flies the camera to a
 * chosen row or to the place of strongest growth. changes_refresh refills both lists from the
 * comparison and then sets the sensitivity of the registered controls; changes_open calls it only
 * for a window it has just built. Rows carry bare GNode pointers, so changes_forget_ghosts has to
 * run while the ghosts still exist, and it also moves the camera's node, the history and the file
 * pane off them. The window and list pointers are null while the window is closed, and the
 * functions that run at any time test them.
 */
#include "ui/changes.h"

#include <vector>

#include "core/compare.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "ui/change_text.h"
#include "ui/file_list_model.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// The order has to match the types given to gtk_list_store_new in build_list. COL_NODE is a bare
// pointer that no visible column shows.
enum { COL_CHANGE, COL_SIZE, COL_PATH, COL_NODE, NUM_COLUMNS };

GtkWidget *window = nullptr;
GtkWidget *lists[2] = {nullptr, nullptr};  // growth, shrinkage
struct Control {
    GtkWidget *widget;
    bool needs_comparison;
};
// Nothing here takes an entry out again, so a widget added must outlive every later
// update_controls.
std::vector<Control> controls;
bool access_on = true;

// Both conditions must hold: with access off everything is greyed, and with access on a control
// that needs no comparison is sensitive even without one.
void update_controls() {
    for (const Control &c : controls)
        gtk_widget_set_sensitive(c.widget,
                                 access_on && (!c.needs_comparison || compare_active()));
}

// The node's folder unfolds first (and every folded one above it), so the
// camera has something to land on.
void fly_to(GNode *node) {
    // The splash screen has no tree to fly through, and the metanode is no place to land.
    if (!node || current_mode == Splash || NODE_IS_METANODE(node)) return;
    if (node->parent && NODE_IS_DIR(node->parent) && !view_expanded(node->parent))
        colexp(node->parent, COLEXP_EXPAND_ANY);
    camera_look_at_auto(node);
}

void fill(GtkWidget *list, bool growth) {
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    gtk_list_store_clear(store);
    // The list is cleared before this test, so dropping the comparison leaves it empty rather than
    // stale.
    if (!compare_active()) return;
    for (GNode *node : compare_ranked(growth, kChangesListed)) {
        // Skipped after ranking, so a list can come out shorter than kChangesListed.
        if (NODE_IS_METANODE(node)) continue;
        std::string change = change_text(node);
        // A ghost has no size now; its cell stays blank instead of claiming zero bytes.
        std::string size = compare_is_ghost(node) ? "" : format_size(file_list_node_size(node));
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, COL_CHANGE, change.c_str(), COL_SIZE, size.c_str(),
                           COL_PATH, gui_display_name(node_path(node)), COL_NODE, node, -1);
    }
}

void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer) {
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    // Stays null when the row cannot be found, which fly_to ignores.
    gpointer node = nullptr;
    if (model && gtk_tree_model_get_iter(model, &iter, path))
        gtk_tree_model_get(model, &iter, COL_NODE, &node, -1);
    fly_to(static_cast<GNode *>(node));
}

GtkWidget *build_list(GtkWidget *notebook, const char *title, const char *name) {
    GtkListStore *store = gtk_list_store_new(NUM_COLUMNS, G_TYPE_STRING, G_TYPE_STRING,
                                             G_TYPE_STRING, G_TYPE_POINTER);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference, so the store now lives and dies with the view.
    g_object_unref(store);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    // Translators: the columns of the lists of largest changes: the signed
    // change, the size now, and the node's absolute name.
    const struct {
        const char *title;
        int column;
        bool number;
    } columns[] = {{_("Change"), COL_CHANGE, true},
                   {_("Size"), COL_SIZE, true},
                   {_("Path"), COL_PATH, false}};
    for (const auto &c : columns) {
        GtkCellRenderer *cell = gtk_cell_renderer_text_new();
        if (c.number) g_object_set(cell, "xalign", 1.0f, nullptr);
        GtkTreeViewColumn *column =
            gtk_tree_view_column_new_with_attributes(c.title, cell, "text", c.column, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    // One click flies, as in the file list a double click does: the list
    // is there to go places.
    gtk_tree_view_set_activate_on_single_click(GTK_TREE_VIEW(view), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(view), name);
    g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), nullptr);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), scrolled,
                             gtk_label_new_with_mnemonic(title));
    gtk_widget_show_all(scrolled);
    return view;
}

void on_destroy(GtkWidget *widget, gpointer) {
    // Only the window the pointers belong to may clear them.
    if (widget != window) return;
    window = nullptr;
    lists[0] = lists[1] = nullptr;
}

void build_window() {
    window = gui_dialog_window(_("Largest Changes"), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    if (main_window) gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main_window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 560, 400);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    GtkWidget *notebook = gui_notebook_add(gui_vbox_add(window, 0));
    lists[0] = build_list(notebook, _("_Grown"), _("Largest growth"));
    lists[1] = build_list(notebook, _("_Shrunk"), _("Largest shrinkage"));
    // The window itself stays hidden here; changes_open fills the lists before showing it.
    gtk_widget_show(notebook);
}

}  // namespace

void changes_open() {
    if (!window) {
        build_window();
        changes_refresh();
        gtk_widget_show(window);
    }
    gtk_window_present(GTK_WINDOW(window));
    if (lists[0]) gtk_widget_grab_focus(lists[0]);
}

void changes_refresh() {
    // A closed window has null lists, but the controls and the main window still have to follow
    // the comparison.
    for (int i = 0; i < 2; i++)
        if (lists[i]) fill(lists[i], i == 0);
    update_controls();
    window_compare_changed();
}

void changes_add_control(GtkWidget *widget, bool needs_comparison) {
    controls.push_back({widget, needs_comparison});
    update_controls();
}

void changes_set_access(bool sensitive) {
    access_on = sensitive;
    update_controls();
}

// Starts at the top of the growth ranking and walks down as long as one child accounts for at
// least half of its directory's change.
GNode *changes_growth_target() {
    if (!compare_active()) return nullptr;
    std::vector<GNode *> most = compare_ranked(true, 1);
    if (most.empty() || compare_delta(most.front()) <= 0) return nullptr;
    GNode *node = most.front();
    while (NODE_IS_DIR(node)) {
        GNode *best = nullptr;
        // Starting from zero with a strict comparison leaves out children that shrank or stayed
        // the same; of equal children the first wins.
        int64_t best_delta = 0;
        for (GNode *c = node->children; c; c = c->next)
            if (int64_t d = compare_delta(c); d > best_delta) {
                best = c;
                best_delta = d;
            }
        // Spread over many children, the growth is this directory's own.
        if (!best || best_delta < compare_delta(node) - best_delta) break;
        node = best;
    }
    return node;
}

void changes_fly_to_growth() {
    if (GNode *target = changes_growth_target()) fly_to(target);
}

void changes_forget_ghosts() {
    for (int i = 0; i < 2; i++)
        if (lists[i])
            gtk_list_store_clear(
                GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(lists[i]))));
    // Done before the test below, so the highlight goes even when no comparison is active.
    geometry_highlight_node(nullptr, 0);
    if (!compare_active()) return;
    // The camera, its history and the file list keep the nearest node that
    // stays.
    while (view_node && compare_is_ghost(view_node)) view_node = view_node->parent;
    // The next link is read first because g_list_delete_link frees the current one, and the head
    // is assigned again because the deleted link may be the head.
    GList *l = visit_history;
    while (l) {
        GList *next = l->next;
        if (l->data && compare_is_ghost(static_cast<GNode *>(l->data)))
            visit_history = g_list_delete_link(visit_history, l);
        l = next;
    }
    GNode *shown = file_pane_shown_dir();
    if (shown) {
        GNode *up = shown;
        while (up && compare_is_ghost(up)) up = up->parent;
        // When the shown directory is no ghost, the walk ends at once and the same directory is
        // handed to the pane again.
        file_pane_show_dir(up);
    }
}

GtkWidget *changes_window() {
    return window;
}

GtkWidget *changes_list(bool growth) {
    return lists[growth ? 0 : 1];
}
