#include "ui/file_pane.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "color/config_store.h"
#include "core/compare.h"
#include "core/util.h"
#include "core/view.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "ui/change_text.h"
#include "ui/dialogs.h"
#include "ui/file_list_model.h"
#include "ui/gui.h"
#include "ui/icons.h"
#include "ui/node_marks.h"
#include "ui/tree_total.h"
#include "ui/window.h"

// The pane's place holds three different lists in turn: the empty one the
// main window made, the scan statistics during a scan, and the file list
// after it. Each is destroyed with its scrolled window when the next one
// comes, so `file_list` is the only reference kept, cleared on destroy.

namespace {

GtkWidget *file_list;
bool list_is_stats;
GNode *file_pane_current;
GdkPixbuf *kind_icons[NUM_NODE_KINDS];
// The order the user chose by a column header. It holds for every directory
// listed afterwards, as in a file manager: the list follows the camera, and
// an order lost at each flight would be an order lost at each click.
FileListOrder list_order;

constexpr int FIRST_KIND = static_cast<int>(NodeKind::directory);
constexpr int LAST_KIND = static_cast<int>(NodeKind::unknown);
constexpr int STATS_TOTAL_ROW = LAST_KIND;

// The file list's change column, held while it is out of the view.
GtkTreeViewColumn *change_column = nullptr;

void on_list_destroy(GtkWidget *widget, gpointer) {
    if (widget == file_list) {
        file_list = nullptr;
        list_is_stats = false;
        if (change_column) g_object_unref(change_column);
        change_column = nullptr;
    }
}

void take_list(GtkWidget *list, bool stats) {
    file_list = list;
    list_is_stats = stats;
    if (!list) return;
    g_signal_connect(list, "destroy", G_CALLBACK(on_list_destroy), nullptr);
    // Translators: what a screen reader calls the file list, and the table
    // in its place during a scan.
    atk_object_set_name(gtk_widget_get_accessible(list),
                        stats ? _("Scan statistics") : _("Contents"));
    // Two pixels between a kind icon and its text.
    if (GtkTreeViewColumn *first = gtk_tree_view_get_column(GTK_TREE_VIEW(list), 0))
        gtk_tree_view_column_set_spacing(first, 2);
}

GtkListStore *list_store(GtkWidget *list) {
    if (!list) return nullptr;
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(list));
    return model ? GTK_LIST_STORE(model) : nullptr;
}

GNode *row_node(GtkWidget *list, GtkTreeModel *model, GtkTreeIter *iter) {
    gpointer node = nullptr;
    gtk_tree_model_get(model, iter, gui_clist_data_column(list), &node, -1);
    return static_cast<GNode *>(node);
}

// Removes the list in the pane's place with its scrolled window and
// returns the container they were in.
GtkWidget *clear_place() {
    if (!file_list) return nullptr;
    GtkWidget *scrolled = gtk_widget_get_parent(file_list);
    GtkWidget *parent = scrolled ? gtk_widget_get_parent(scrolled) : nullptr;
    gtk_widget_destroy(scrolled ? scrolled : file_list);
    return parent;
}

void status_path(GNode *node) {
    window_statusbar(SB_RIGHT, change_status_text(node).c_str());
}

// A folded directory's list stays usable: its rows fly there, unfolding
// the directory first (look_at_row).
void apply_access(GNode *) {
    if (!file_list) return;
    gtk_widget_set_sensitive(file_list, TRUE);
    gui_set_cursor(file_list, -1);
}

// The camera needs the directory unfolded to land on what is in it.
void look_at_row(GNode *node) {
    GNode *up = node->parent;
    if (up && NODE_IS_DIR(up) && !view_expanded(up)) colexp(up, COLEXP_EXPAND_ANY);
    camera_look_at_auto(node);
}

gboolean on_button_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
    about_control(ABOUT_END);
    if (current_mode == Splash) return FALSE;
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    GtkTreePath *path = gui_list_path_at(GTK_WIDGET(view), event);
    if (!path) return FALSE;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    GNode *node = model && gtk_tree_model_get_iter(model, &iter, path)
                      ? row_node(widget, model, &iter)
                      : nullptr;
    gboolean handled = FALSE;
    if (node && event->button == 1 && event->type == GDK_BUTTON_PRESS) {
        geometry_highlight_node(node, 0);
        status_path(node);
    } else if (node && event->button == 1 && event->type == GDK_2BUTTON_PRESS) {
        look_at_row(node);
    } else if (node && event->button == 3 && event->type == GDK_BUTTON_PRESS) {
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        geometry_highlight_node(node, 0);
        status_path(node);
        context_menu(node, event);
        handled = TRUE;
    }
    gtk_tree_path_free(path);
    return handled;
}

// Return on a row flies there as a double click does; the double click
// itself is handled at its press.
void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *, gpointer) {
    if (current_mode == Splash || gui_current_event_is_double_click()) return;
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    if (!model || !gtk_tree_model_get_iter(model, &iter, path)) return;
    if (GNode *node = row_node(GTK_WIDGET(view), model, &iter)) look_at_row(node);
}

// Shift+F10 and the Menu key: the keyboard's right click on the cursor row.
gboolean on_popup_menu(GtkWidget *widget, gpointer) {
    if (current_mode == Splash) return FALSE;
    GtkTreePath *path = gui_list_cursor_path(widget);
    if (!path) return FALSE;
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    GNode *node = model && gtk_tree_model_get_iter(model, &iter, path)
                      ? row_node(widget, model, &iter)
                      : nullptr;
    if (node) context_menu_at_row(node, widget, path);
    gtk_tree_path_free(path);
    return node != nullptr;
}

// Numbers read best aligned on their last digit.
void align_numbers_right(GtkTreeView *view) {
    for (int i = 1; GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i); i++) {
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        for (GList *c = cells; c; c = c->next) g_object_set(c->data, "xalign", 1.0f, nullptr);
        g_list_free(cells);
    }
}

// Fills column 0 of a statistics or per-kind table: icon and plural name
// of kinds 1 .. 8 in rows 0 .. 7.
void append_kind_rows(GtkListStore *store, int data_column) {
    for (int k = FIRST_KIND; k <= LAST_KIND; k++) {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, kind_icons[k], 1, _(node_kind_plurals[k]),
                           data_column, nullptr, -1);
    }
}

// Columns are sized by hand (fixed sizing ignores the titles), so each is
// at least as wide as its title with the sort arrow.
int header_width(GtkTreeViewColumn *column) {
    GtkWidget *button = gtk_tree_view_column_get_button(column);
    int width = 1;
    if (button && gtk_widget_get_visible(button))
        gtk_widget_get_preferred_width(button, nullptr, &width);
    return std::max(width, 1);
}

// The first text cell of a column: the one that shows the name.
GtkCellRenderer *text_cell(GtkTreeViewColumn *column) {
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer *found = nullptr;
    for (GList *c = cells; c && !found; c = c->next)
        if (GTK_IS_CELL_RENDERER_TEXT(c->data)) found = GTK_CELL_RENDERER(c->data);
    g_list_free(cells);
    return found;
}

// The name column takes what the sizes leave of the pane, and gives way
// down to its header, or the icon, a mark and a few letters of the name,
// whichever is wider. Narrower than that the list scrolls sideways.
int name_min_width(GtkTreeView *view) {
    GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 0);
    int widest = header_width(column);
    int spacing = gtk_tree_view_column_get_spacing(column);
    int separator = 0;
    gtk_widget_style_get(GTK_WIDGET(view), "horizontal-separator", &separator, nullptr);
    int cells_width = separator;
    GtkCellRenderer *name = text_cell(column);
    GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    for (GList *c = cells; c; c = c->next) {
        auto *cell = GTK_CELL_RENDERER(c->data);
        // Stand-ins for the icon, the widest mark and a name cut short; the
        // next row drawn sets the cells' own contents again.
        int minimum = 0;
        if (GTK_IS_CELL_RENDERER_PIXBUF(cell)) {
            g_object_set(cell, "pixbuf", kind_icons[FIRST_KIND], nullptr);
            gtk_cell_renderer_get_preferred_width(cell, GTK_WIDGET(view), &minimum, nullptr);
        } else if (cell == name) {
            g_object_set(cell, "text", "WWWW", nullptr);
            gtk_cell_renderer_get_preferred_width(cell, GTK_WIDGET(view), &minimum, nullptr);
        } else {
            for (NodeMark mark : NODE_MARKS) {
                g_object_set(cell, "text", node_mark_text(mark), "visible", TRUE, nullptr);
                int width = 0;
                gtk_cell_renderer_get_preferred_width(cell, GTK_WIDGET(view), &width, nullptr);
                minimum = std::max(minimum, width);
            }
        }
        cells_width += minimum + (c->next ? spacing : 0);
    }
    g_list_free(cells);
    return std::max(widest, cells_width);
}

// The width `text` takes in the first text cell of a column, with the
// space between columns.
int text_cell_width(GtkTreeView *view, GtkTreeViewColumn *column, const char *text) {
    GtkCellRenderer *cell = text_cell(column);
    if (!cell) return 1;
    int separator = 0;
    gtk_widget_style_get(GTK_WIDGET(view), "horizontal-separator", &separator, nullptr);
    g_object_set(cell, "text", text, nullptr);
    int width = 0;
    gtk_cell_renderer_get_preferred_width(cell, GTK_WIDGET(view), nullptr, &width);
    return width + separator;
}

// The size column's width for the rows of `model`: the widest texts the
// size format gives in the units up to that of the largest row, so a
// million rows cost one pass over their sizes and a few measures.
int size_width(GtkTreeView *view, GtkTreeViewColumn *column, GtkTreeModel *model) {
    int64_t largest = 0;
    for (int row = 0, n = file_list_model_rows(model); row < n; row++)
        largest = std::max(largest, file_list_node_size(file_list_model_node(model, row)));
    int widest = header_width(column);
    constexpr double kLargestSize = 9.2e18;  // below INT64_MAX
    const double unit = static_cast<double>(format_size_unit());
    for (double scale = 1.0; scale < kLargestSize; scale *= unit) {
        // "999 bytes", then "999.9 kB" and so on: the widest of each unit
        // but the rare "1000.0 kB" that rounding can give just below 1 MB.
        double value = std::min(scale == 1.0 ? unit - 1.0 : scale * (unit - 0.1), kLargestSize);
        widest = std::max(
            widest, text_cell_width(view, column, format_size(static_cast<int64_t>(value))));
        if (static_cast<double>(largest) < scale * unit) break;
    }
    return widest;
}

// The share's bar beside its figure.
constexpr int kShareBarWidth = 36;

int share_width(GtkTreeView *view, GtkTreeViewColumn *column) {
    int spacing = gtk_tree_view_column_get_spacing(column);
    return std::max(
        header_width(column),
        kShareBarWidth + spacing + text_cell_width(view, column, file_list_share_text(1.0)));
}

// As wide as the count of the fullest directory, grouped.
int entries_width(GtkTreeView *view, GtkTreeViewColumn *column, GtkTreeModel *model) {
    int64_t most = 0;
    for (int row = 0, n = file_list_model_rows(model); row < n; row++)
        most = std::max(most, file_list_node_entries(file_list_model_node(model, row)));
    // Every digit as wide as an 8, the widest in most faces.
    std::string digits(std::to_string(most).size(), '8');
    return std::max(header_width(column),
                    text_cell_width(view, column, format_count(std::atoll(digits.c_str()))));
}

// A date and time of wide digits in the locale's form.
int modified_width(GtkTreeView *view, GtkTreeViewColumn *column) {
    GDateTime *sample = g_date_time_new_local(2028, 12, 28, 20, 58, 58);
    char *text = sample ? g_date_time_format(sample, "%x %X") : g_strdup("");
    if (sample) g_date_time_unref(sample);
    int width = std::max(header_width(column), text_cell_width(view, column, text));
    g_free(text);
    return width;
}

// The widest change: a sign and the widest size, or a word.
int change_width(GtkTreeView *view, GtkTreeViewColumn *column) {
    int widest = header_width(column);
    for (const std::string &text : {change_bytes_text(-999'900'000'000'000),
                                    std::string(_("new")), std::string(_("deleted"))})
        widest = std::max(widest, text_cell_width(view, column, text.c_str()));
    return widest;
}

// Widths the user gave the columns by dragging their edges, kept in the
// settings file; 0 where none was given. The name column takes what the
// others leave.
int user_widths[kFileListColumns];
// The widths last set, to tell the user's drags from them.
int set_widths[kFileListColumns];
constexpr const char *kWidthKeys[kFileListColumns] = {
    nullptr, "sizewidth", "sharewidth", "entrieswidth", "modifiedwidth", "changewidth"};
constexpr int kMaxColumnWidth = 2000;

void read_user_widths() {
    static bool read = false;
    if (read) return;
    read = true;
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "filelist");
    for (int i = 1; i < kFileListColumns; i++) {
        int width = cfg_read_int(store, kWidthKeys[i], 0);
        if (width < 0 || width > kMaxColumnWidth) {
            cfg_reject(store, kWidthKeys[i]);
            width = 0;
        }
        user_widths[i] = width;
    }
    cfg_enter(store, "..");
    cfg_close(store);
}

void write_user_widths() {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(kSettingsFile);
    cfg_enter(store, "filelist");
    for (int i = 1; i < kFileListColumns; i++)
        if (user_widths[i] > 0) cfg_write_int(store, kWidthKeys[i], user_widths[i]);
    cfg_enter(store, "..");
    cfg_save(store);
    cfg_close(store);
}

void set_width(GtkTreeView *view, int i, int width) {
    GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i);
    if (!column) return;
    if (user_widths[i] > 0) width = user_widths[i];
    set_widths[i] = width;
    gtk_tree_view_column_set_fixed_width(column, width);
}

// A drag on a header's edge resizes its column as the pointer moves and
// lays the columns out again in the next frame: at the end of a press the
// next layout tells which column is no longer as wide as it was set, and
// that width is the user's.
bool widths_to_check = false;

gboolean on_button_release(GtkWidget *, GdkEventButton *, gpointer) {
    widths_to_check = true;
    return FALSE;
}

void fit_name_column(GtkTreeView *view);

// A width set while the list is being laid out would be lost: the next
// layout takes it.
guint fit_source = 0;

gboolean fit_later(gpointer) {
    fit_source = 0;
    if (file_list && !list_is_stats) fit_name_column(GTK_TREE_VIEW(file_list));
    return G_SOURCE_REMOVE;
}

void on_size_allocate(GtkWidget *widget, GdkRectangle *, gpointer) {
    if (!fit_source)
        fit_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, fit_later, nullptr, nullptr);
    if (!widths_to_check) return;
    widths_to_check = false;
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    bool changed = false;
    for (int i = 1; i < kFileListColumns; i++) {
        GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i);
        int width = column ? gtk_tree_view_column_get_width(column) : 0;
        // A column is never narrower than its header (which a sort arrow
        // widens).
        int least = 0;
        if (GtkWidget *button = column ? gtk_tree_view_column_get_button(column) : nullptr)
            gtk_widget_get_preferred_width(button, &least, nullptr);
        if (width > 0 && set_widths[i] > 0 && width != std::max(set_widths[i], least)) {
            user_widths[i] = set_widths[i] = std::min(width, kMaxColumnWidth);
            changed = true;
        }
    }
    if (changed) write_user_widths();
}

// Rows the list takes at once. With the accessibility bridge loaded every
// cell of a new list is announced, a few microseconds each: a million rows
// held the window for seconds. The rest follow in slices between events
// and frames.
constexpr int kRowsAtOnce = 100000;
constexpr double kRevealSlice = 0.02;
guint reveal_source = 0;

gboolean reveal_slice(gpointer) {
    GtkTreeModel *model =
        file_list ? gtk_tree_view_get_model(GTK_TREE_VIEW(file_list)) : nullptr;
    bool more = true;
    for (double end = now_seconds() + kRevealSlice; more && now_seconds() < end;)
        more = file_list_model_reveal(model, 1000);
    if (more) return G_SOURCE_CONTINUE;
    reveal_source = 0;
    return G_SOURCE_REMOVE;
}

// A row about to be selected or scrolled to is shown at once.
void reveal_through(GtkTreeModel *model, int row) {
    int shown = file_list_model_shown(model);
    if (row >= shown) file_list_model_reveal(model, row + 1 - shown);
}

// Puts the rows of `model` into the file list, its columns sized first so
// the view never measures the rows.
// The name column's narrowest, for the rows shown.
int name_min = 1;

// Where every column fits, the name takes what the others leave (it
// expands). Where they do not, name and size still fill the visible part
// of the list, as they would alone, and the other columns follow past its
// edge, reached by scrolling sideways.
void fit_name_column(GtkTreeView *view) {
    GtkTreeViewColumn *name = gtk_tree_view_get_column(view, 0);
    if (!name) return;
    int visible = gtk_widget_get_allocated_width(GTK_WIDGET(view));
    int others = 0, size = 0;
    for (int i = 1; i < kFileListColumns; i++) {
        GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i);
        bool shown = column && gtk_tree_view_column_get_visible(column);
        int width = shown ? gtk_tree_view_column_get_fixed_width(column) : 0;
        others += width;
        if (i == 1) size = width;
    }
    int width = name_min;
    if (visible > 0 && name_min + others > visible) width = std::max(name_min, visible - size);
    if (gtk_tree_view_column_get_fixed_width(name) != width)
        gtk_tree_view_column_set_fixed_width(name, width);
}

void set_column_widths(GtkTreeView *view, GtkTreeModel *model) {
    name_min = name_min_width(view);
    if (GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 1))
        set_width(view, 1, size_width(view, column, model));
    if (GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 2))
        set_width(view, 2, share_width(view, column));
    if (GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 3))
        set_width(view, 3, entries_width(view, column, model));
    if (GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 4))
        set_width(view, 4, modified_width(view, column));
    // Only a tree compared with an earlier scan has changes to list; the
    // column is taken out of the view without one (a hidden last column
    // would make GTK widen the one before it).
    if (change_column) {
        bool in_view = gtk_tree_view_column_get_tree_view(change_column) != nullptr;
        if (compare_active() && !in_view) gtk_tree_view_append_column(view, change_column);
        if (!compare_active() && in_view) gtk_tree_view_remove_column(view, change_column);
    }
    if (GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 5))
        set_width(view, 5, change_width(view, column));
    fit_name_column(view);
}

void set_rows(GtkTreeView *view, GtkTreeModel *model) {
    set_column_widths(view, model);
    file_list_model_limit(model, kRowsAtOnce);
    gtk_tree_view_set_model(view, model);
    // The animation's passes run at the same priority, so frames go on.
    if (file_list_model_shown(model) < file_list_model_rows(model) && !reveal_source)
        reveal_source = g_timeout_add_full(300, 1, reveal_slice, nullptr, nullptr);
}

void show_order(GtkTreeView *view) {
    for (int i = 0; i < kFileListColumns; i++) {
        GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i);
        if (!column) continue;
        bool sorted = static_cast<int>(list_order.key) == i;
        gtk_tree_view_column_set_sort_indicator(column, sorted);
        if (sorted)
            gtk_tree_view_column_set_sort_order(
                column, list_order.descending ? GTK_SORT_DESCENDING : GTK_SORT_ASCENDING);
    }
}

// A header click: another column sorts in its own first order (names A to
// Z, the numbers largest first as disk-usage lists do, the newest first);
// the sorted column turns its order round. The rows are sorted once, then the selected node
// is selected again and kept in view.
void on_header_clicked(GtkTreeViewColumn *column, gpointer data) {
    if (!file_list || list_is_stats) return;
    auto key = static_cast<FileListKey>(GPOINTER_TO_INT(data));
    if (list_order.key == key)
        list_order.descending = !list_order.descending;
    else
        list_order = FileListOrder{key, key != FileListKey::name};
    GtkTreeView *view = GTK_TREE_VIEW(gtk_tree_view_column_get_tree_view(column));
    show_order(view);
    GtkTreeModel *old_model = gtk_tree_view_get_model(view);
    GNode *first = file_list_model_node(old_model, 0);
    if (!first) return;
    GNode *selected = file_pane_selected();
    GtkTreeModel *model = file_list_model_new(first->parent, file_pane_kind_icon, list_order);
    set_rows(view, model);
    g_object_unref(model);
    int row = file_list_model_row_of(model, selected);
    reveal_through(model, row);
    GtkTreeIter iter;
    if (row >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, row))
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view), &iter);
    gui_clist_moveto_row(file_list, std::max(row, 0), 0.0);
}

void share_bar_data(GtkTreeViewColumn *, GtkCellRenderer *bar, GtkTreeModel *model,
                    GtkTreeIter *iter, gpointer data) {
    gpointer node = nullptr;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(data), &node, -1);
    double share = node ? file_list_node_share(static_cast<GNode *>(node)) : 0.0;
    g_object_set(bar, "value", static_cast<int>(share * 100.0 + 0.5), nullptr);
}

// The share column draws a bar before its figure, as disk-usage tools do;
// the figure is what assistive tools read.
void add_share_bar(GtkTreeView *view, int data_column) {
    GtkTreeViewColumn *column = gtk_tree_view_get_column(view, 2);
    if (!column) return;
    GtkCellRenderer *bar = gtk_cell_renderer_progress_new();
    g_object_set(bar, "text", "", "ypad", 2, nullptr);
    gtk_cell_renderer_set_fixed_size(bar, kShareBarWidth, -1);
    gtk_tree_view_column_pack_start(column, bar, FALSE);
    gtk_cell_layout_reorder(GTK_CELL_LAYOUT(column), bar, 0);
    gtk_tree_view_column_set_cell_data_func(column, bar, share_bar_data,
                                            GINT_TO_POINTER(data_column), nullptr);
}

}  // namespace

GdkPixbuf *file_pane_kind_icon(NodeKind kind) {
    int k = static_cast<int>(kind);
    return k >= FIRST_KIND && k <= LAST_KIND ? kind_icons[k] : nullptr;
}

namespace {

void fill(GNode *dnode) {
    GtkTreeModel *model = file_list_model_new(dnode, file_pane_kind_icon, list_order);
    if (file_list && !list_is_stats) set_rows(GTK_TREE_VIEW(file_list), model);
    int n = file_list_model_rows(model);
    // The ghosts of deleted entries are rows, not entries.
    if (compare_active())
        for (int row = 0, rows = n; row < rows; row++)
            if (compare_is_ghost(file_list_model_node(model, row))) n--;
    g_object_unref(model);

    if (n == 0) {
        window_statusbar(SB_LEFT, "");
    } else {
        // Translators: the number of entries of the directory shown in the
        // file list; the number is not grouped.
        char *text =
            window_scan_file()
                // Translators: the same count, for a tree read from a scan file.
                ? g_strdup_printf(ngettext("%d node, from a file", "%d nodes, from a file", n),
                                  static_cast<int>(n))
                : g_strdup_printf(ngettext("%d node", "%d nodes", n), static_cast<int>(n));
        window_statusbar(SB_LEFT, text);
        g_free(text);
    }
    file_pane_current = dnode;
    apply_access(dnode);
}

void on_expanded_changed(GNode *, bool, ViewReach, void *) {
    file_pane_update_access();
}

// The list is filled once per directory shown; a pane that chose it has
// filled it already.
void on_shown_dir_changed(GNode *dnode, ViewShow, void *) {
    if (dnode && dnode != file_pane_current) fill(dnode);
}

const ViewObserver list_observer = {
    .data = nullptr,
    .expanded_changed = on_expanded_changed,
    .shown_dir_changed = on_shown_dir_changed,
};

}  // namespace

void file_pane_attach(GtkWidget *list) {
    view_add_observer(&list_observer);
    take_list(list, false);
    if (list) gtk_widget_realize(list);
    for (int k = FIRST_KIND; k <= LAST_KIND; k++)
        kind_icons[k] = gui_pixbuf_from_xpm(kind_icons_xpm[k]);
}

void file_pane_show_dir(GNode *dnode) {
    if (!dnode) return;
    fill(dnode);
    view_show_dir(dnode, ViewShow::chosen);
}

void file_pane_show_node(GNode *node) {
    if (!node || NODE_IS_METANODE(node)) return;
    GNode *dnode = NODE_IS_DIR(node) ? node : node->parent;
    if (dnode != file_pane_current) {
        view_show_dir(dnode, ViewShow::followed);
        // The new contents show before the list scrolls.
        gui_update();
    }
    if (!file_list || list_is_stats) return;
    GtkTreeView *view = GTK_TREE_VIEW(file_list);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    int found = file_list_model_row_of(model, node);
    reveal_through(model, found);
    GtkTreeIter iter;
    if (found >= 0 && gtk_tree_model_iter_nth_child(model, &iter, nullptr, found))
        gtk_tree_selection_select_iter(selection, &iter);
    else
        gtk_tree_selection_unselect_all(selection);
    gui_clist_moveto_row(file_list, found >= 0 ? found : 0, 0.5);
}

void file_pane_update_access() {
    if (file_pane_current) apply_access(file_pane_current);
}

GNode *file_pane_shown_dir() {
    return list_is_stats ? nullptr : file_pane_current;
}

namespace {

// The statistics must be read whole in the narrow pane, three columns of
// them: small type, cells without padding, column titles no wider than
// their words, and numbers kept short.
constexpr double STATS_TEXT_SCALE = PANGO_SCALE_X_SMALL;

// The width of the widest word of the kinds' names in the table's type: a
// name wider than that wraps at its space instead of widening the column.
int widest_kind_word(GtkTreeView *view) {
    PangoLayout *layout = gtk_widget_create_pango_layout(GTK_WIDGET(view), nullptr);
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_scale_new(STATS_TEXT_SCALE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int widest = 0;
    for (int k = FIRST_KIND; k <= LAST_KIND; k++) {
        char **words = g_strsplit(_(node_kind_plurals[k]), " ", -1);
        for (char **w = words; *w; w++) {
            pango_layout_set_text(layout, *w, -1);
            int width = 0;
            pango_layout_get_pixel_size(layout, &width, nullptr);
            widest = std::max(widest, width);
        }
        g_strfreev(words);
    }
    g_object_unref(layout);
    return widest;
}

void compact_table(GtkTreeView *view) {
    int wrap = widest_kind_word(view);
    gui_widget_add_css(GTK_WIDGET(view),
                       "treeview { -GtkTreeView-horizontal-separator: 0; "
                       "-GtkTreeView-vertical-separator: 0; }");
    for (int i = 0; GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i); i++) {
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        for (GList *c = cells; c; c = c->next) {
            g_object_set(c->data, "xpad", 0, "ypad", 0, nullptr);
            if (GTK_IS_CELL_RENDERER_TEXT(c->data))
                g_object_set(c->data, "scale", STATS_TEXT_SCALE, nullptr);
            if (GTK_IS_CELL_RENDERER_TEXT(c->data) && i == 0)
                g_object_set(c->data, "wrap-mode", PANGO_WRAP_WORD, "wrap-width", wrap,
                             nullptr);
        }
        g_list_free(cells);
        if (GtkWidget *button = gtk_tree_view_column_get_button(column))
            gui_widget_add_css(button, "button { padding: 0 1px; font-size: 70%; }");
    }
}

// Counts as found so far, in five characters at most: exact below ten
// thousand, then in thousands and millions.
const char *short_count(int64_t n) {
    static char text[32];
    if (n < 10000) return format_count(n);
    auto put = [](int64_t scaled, bool tenths, char unit) {
        if (tenths)
            std::snprintf(text, sizeof text, "%lld.%lld%c", static_cast<long long>(scaled / 10),
                          static_cast<long long>(scaled % 10), unit);
        else
            std::snprintf(text, sizeof text, "%lld%c", static_cast<long long>(scaled), unit);
        return text;
    };
    if (int64_t t = (n + 50) / 100; t < 1000) return put(t, true, 'k');
    if (int64_t k = (n + 500) / 1000; k < 1000) return put(k, false, 'k');
    if (int64_t t = (n + 50000) / 100000; t < 100) return put(t, true, 'M');
    return put((n + 500000) / 1000000, false, 'M');
}

}  // namespace

void scan_stats_create() {
    GtkWidget *parent = clear_place();
    if (!parent) return;
    const char *titles[] = {_("Type"), _("Found"), _("Bytes")};
    GtkWidget *table = gui_clist_add(parent, 3, titles);
    take_list(table, true);
    // The directory listed before belongs to the tree being replaced.
    file_pane_current = nullptr;
    GtkListStore *store = list_store(table);
    if (!store) return;
    int data_column = gui_clist_data_column(table);
    append_kind_rows(store, data_column);
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 1, _("TOTAL"), data_column, nullptr, -1);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(table)),
                                GTK_SELECTION_NONE);
    align_numbers_right(GTK_TREE_VIEW(table));
    compact_table(GTK_TREE_VIEW(table));
}

namespace {
// The statistics last shown, for a change of units between two updates.
uint32_t shown_counts[NUM_NODE_KINDS];
int64_t shown_bytes[NUM_NODE_KINDS];
}  // namespace

void scan_stats_update(const uint32_t counts[NUM_NODE_KINDS],
                       const int64_t bytes[NUM_NODE_KINDS]) {
    if (counts != shown_counts) std::copy(counts, counts + NUM_NODE_KINDS, shown_counts);
    if (bytes != shown_bytes) std::copy(bytes, bytes + NUM_NODE_KINDS, shown_bytes);
    GtkListStore *store = list_is_stats ? list_store(file_list) : nullptr;
    if (!store) return;
    GtkTreeModel *model = GTK_TREE_MODEL(store);
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_first(model, &iter)) return;
    int64_t total_count = 0, total_bytes = 0;
    // The texts last only until the next call: one cell per set.
    for (int k = FIRST_KIND; k <= LAST_KIND; k++) {
        gtk_list_store_set(store, &iter, 2, short_count(counts[k]), -1);
        gtk_list_store_set(store, &iter, 3, format_size(bytes[k]), -1);
        total_count += counts[k];
        total_bytes += bytes[k];
        if (!gtk_tree_model_iter_next(model, &iter)) return;
    }
    gtk_list_store_set(store, &iter, 2, short_count(total_count), -1);
    gtk_list_store_set(store, &iter, 3, format_size(total_bytes), -1);
}

void file_pane_restore() {
    GtkWidget *parent = clear_place();
    if (parent) {
        // Translators: the file list's column titles: the share of the
        // directory's total, the entries below a directory, the time of
        // the last modification, and the change since an earlier scan.
        const char *titles[kFileListColumns] = {_("Name"),    _("Size"),     _("Share"),
                                                _("Entries"), _("Modified"), _("Change")};
        GtkWidget *list = gui_clist_add(parent, kFileListColumns, titles);
        take_list(list, false);
        if (list) {
            GtkTreeView *view = GTK_TREE_VIEW(list);
            // Every row as high as the first and the columns as wide as a
            // sample of the rows: a directory of a million entries is shown
            // without measuring each.
            read_user_widths();
            for (int i = 0; i < kFileListColumns; i++) {
                GtkTreeViewColumn *column = gtk_tree_view_get_column(view, i);
                gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_clickable(column, TRUE);
                gtk_tree_view_column_set_resizable(column, i > 0);
                g_signal_connect(column, "clicked", G_CALLBACK(on_header_clicked),
                                 GINT_TO_POINTER(i));
            }
            add_share_bar(view, gui_clist_data_column(list));
            change_column =
                GTK_TREE_VIEW_COLUMN(g_object_ref(gtk_tree_view_get_column(view, 5)));
            // The sizes stay whole at any width of the pane; a long name is
            // cut at its end instead, and shown whole in its tooltip.
            GtkTreeViewColumn *names = gtk_tree_view_get_column(view, 0);
            gtk_tree_view_column_set_expand(names, TRUE);
            GtkCellRenderer *name = text_cell(names);
            g_object_set(name, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
            // Scroll bars of their own: one laid over the list would cover
            // the sizes' last letters.
            gtk_scrolled_window_set_overlay_scrolling(
                GTK_SCROLLED_WINDOW(gtk_widget_get_parent(list)), FALSE);
            int data_column = gui_clist_data_column(list);
            node_marks_add_cell(names, data_column);
            node_marks_add_tooltips(view, data_column, names, name);
            align_numbers_right(view);
            show_order(view);
            gtk_tree_view_set_fixed_height_mode(view, TRUE);
            g_signal_connect(list, "button-press-event", G_CALLBACK(on_button_press), nullptr);
            g_signal_connect(list, "button-release-event", G_CALLBACK(on_button_release),
                             nullptr);
            g_signal_connect_after(list, "size-allocate", G_CALLBACK(on_size_allocate),
                                   nullptr);
            g_signal_connect(list, "row-activated", G_CALLBACK(on_row_activated), nullptr);
            g_signal_connect(list, "popup-menu", G_CALLBACK(on_popup_menu), nullptr);
        }
    }
    if (root_dnode()) file_pane_show_dir(root_dnode());
    file_pane_current = nullptr;
    tree_total_update();
}

void file_pane_sizes_changed() {
    if (!file_list) return;
    if (list_is_stats) {
        scan_stats_update(shown_counts, shown_bytes);
        return;
    }
    GtkTreeView *view = GTK_TREE_VIEW(file_list);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    if (!model) return;
    set_column_widths(view, model);
    // The rows on view are drawn again, and what assistive tools hold of
    // them is told; the others are read afresh when they come into view.
    GtkTreePath *start = nullptr, *end = nullptr;
    if (gtk_tree_view_get_visible_range(view, &start, &end)) {
        for (GtkTreePath *path = start; gtk_tree_path_compare(path, end) <= 0;
             gtk_tree_path_next(path)) {
            GtkTreeIter iter;
            if (!gtk_tree_model_get_iter(model, &iter, path)) break;
            gtk_tree_model_row_changed(model, path, &iter);
        }
        gtk_tree_path_free(start);
        gtk_tree_path_free(end);
    }
    gtk_widget_queue_draw(file_list);
}

GtkWidget *kind_count_table(GNode *dnode) {
    // Columns as in every list of the program: icon, two texts, row data.
    GtkListStore *store =
        gtk_list_store_new(4, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_POINTER);
    append_kind_rows(store, 3);
    GtkTreeIter iter;
    bool more = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter);
    for (int k = FIRST_KIND; more && k <= LAST_KIND; k++) {
        uint32_t count =
            dnode && NODE_HAS_DIR_PART(dnode) ? DIR_NODE_DESC(dnode)->subtree_counts[k] : 0;
        gtk_list_store_set(store, &iter, 2, format_count(count), -1);
        more = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &iter);
    }
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_SINGLE);

    GtkTreeViewColumn *kind_column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(kind_column, _("Node type"));
    gtk_tree_view_column_set_spacing(kind_column, 2);
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(kind_column, icon, FALSE);
    gtk_tree_view_column_add_attribute(kind_column, icon, "pixbuf", 0);
    GtkCellRenderer *name = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(kind_column, name, TRUE);
    gtk_tree_view_column_add_attribute(kind_column, name, "text", 1);
    gtk_tree_view_column_set_sizing(kind_column, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), kind_column);

    GtkTreeViewColumn *count_column = gtk_tree_view_column_new_with_attributes(
        _("Quantity"), gtk_cell_renderer_text_new(), "text", 2, nullptr);
    gtk_tree_view_column_set_sizing(count_column, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), count_column);
    align_numbers_right(GTK_TREE_VIEW(view));
    gtk_widget_show(view);
    return view;
}

GtkWidget *file_pane_widget() {
    return file_list;
}

GNode *file_pane_selected() {
    if (!file_list || list_is_stats) return nullptr;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(file_list)),
                                         &model, &iter))
        return nullptr;
    return row_node(file_list, model, &iter);
}
