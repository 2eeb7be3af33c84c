// The "By wildcards" page of the colour setup dialog: a list that shows
// every wildcard group as a header row in its colour, one row per pattern
// and a "(New pattern)" row, then the default section; buttons add groups,
// edit and delete patterns; dragging rows reorders groups and moves
// patterns between groups.
#include "ui/color_dialog_wildcards.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/util.h"
#include "ui/color_dialog.h"
#include "ui/gui.h"

namespace {

enum WpRowKind : int {
    WP_GROUP = 0,
    WP_PATTERN = 1,
    WP_NEW_PATTERN = 2,
    WP_DEFAULT_GROUP = 3,
    WP_DEFAULT = 4,
};

enum WpButton : int { WP_BUTTON_NEW = 0, WP_BUTTON_EDIT = 1, WP_BUTTON_DELETE = 2 };

struct WpRowData {
    WpRowKind kind;
    WildcardGroup *group;  // none for the default section
    char *pattern;         // the very string in the group's wp_list
    const GdkRGBA *style;  // shared by the rows of a group
};

ColorConfig *config = nullptr;
GtkWidget *list = nullptr;
GtkWidget *buttons[3] = {};
bool drag_in_progress = false;
int drag_source_row = -1;

// The records behind the list's rows and their shared colours, rebuilt
// with the rows.
std::vector<std::unique_ptr<WpRowData>> rows;
std::vector<std::unique_ptr<GdkRGBA>> styles;

// What an open colour or pattern dialog will act on when it delivers. Such
// a dialog goes with the setup dialog, and every delivery still checks that
// its group exists.
WildcardGroup *color_target = nullptr;  // null: the default colour
WildcardGroup *new_group_before = nullptr;
WildcardGroup *edit_group = nullptr;
char *edit_pattern = nullptr;  // null: a new pattern

// The colour and pattern dialogs sit over the setup dialog (they are modal
// while it is, so the window manager cannot close it under them) and go
// whenever it goes.
void close_with_setup(GtkWidget *window) {
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
}

void check_kind(int kind) {
    switch (kind) {
        case WP_GROUP:
        case WP_PATTERN:
        case WP_NEW_PATTERN:
        case WP_DEFAULT_GROUP:
        case WP_DEFAULT:
            return;
        default:
            fatal_impossible("wildcard row kind", kind);
    }
}

GList *&groups() {
    return config->by_wpattern.wpgroup_list;
}

bool group_exists(WildcardGroup *group) {
    return config && group && g_list_find(groups(), group);
}

// The list's rows.
GtkListStore *wp_store = nullptr;

GtkListStore *store() {
    return wp_store;
}

int row_count() {
    return static_cast<int>(rows.size());
}

WpRowData *row_at_iter(GtkTreeModel *model, GtkTreeIter *iter) {
    void *data = nullptr;
    gtk_tree_model_get(model, iter, gui_clist_data_column(list), &data, -1);
    WpRowData *row = static_cast<WpRowData *>(data);
    if (row) check_kind(row->kind);
    return row;
}

WpRowData *row_at(int index) {
    if (index < 0 || index >= row_count()) return nullptr;
    GtkTreeIter iter;
    GtkTreeModel *model = GTK_TREE_MODEL(store());
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return nullptr;
    return row_at_iter(model, &iter);
}

// The first selected row and its index, or null.
WpRowData *selected_row(int *index) {
    GtkTreeModel *model;
    GtkTreeIter iter;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return nullptr;
    if (index) {
        GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
        *index = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
    }
    return row_at_iter(model, &iter);
}

void select_index(int index) {
    if (index < 0 || index >= row_count()) return;
    GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), path);
    gtk_tree_path_free(path);
}

void update_buttons() {
    if (!list) return;
    WpRowData *row = selected_row(nullptr);
    bool is_default = row && row->kind == WP_DEFAULT;
    bool deletable = row && !is_default &&
                     (row->kind == WP_PATTERN ||
                      (row->kind == WP_NEW_PATTERN && row->group->wp_list == nullptr));
    gtk_widget_set_sensitive(buttons[WP_BUTTON_NEW], !is_default);
    gtk_widget_set_sensitive(buttons[WP_BUTTON_EDIT], row && !is_default);
    gtk_widget_set_sensitive(buttons[WP_BUTTON_DELETE], deletable);
}

const GdkRGBA *make_style(const RGBcolor &color) {
    auto to16 = [](float v) { return static_cast<guint16>(v * 65535.0f) / 65535.0; };
    styles.push_back(
        std::make_unique<GdkRGBA>(GdkRGBA{to16(color.r), to16(color.g), to16(color.b), 1.0}));
    return styles.back().get();
}

// Sets the next row of a refresh, reusing the list's row at that position.
void add_row(WpRowKind kind, WildcardGroup *group, char *pattern, const GdkRGBA *style,
             const char *text) {
    rows.push_back(std::make_unique<WpRowData>(WpRowData{kind, group, pattern, style}));
    GtkTreeIter iter;
    GtkTreeModel *model = GTK_TREE_MODEL(store());
    if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, row_count() - 1))
        gtk_list_store_append(store(), &iter);
    gtk_list_store_set(store(), &iter, 1, "", 2, text, gui_clist_data_column(list),
                       rows.back().get(), -1);
}

// Rebuilt after every change of the groups. The rows are set in place
// rather than the store being emptied or detached from the view, either of
// which would scroll the list back to its top; the list is a few dozen
// rows, so relayout per row costs nothing that shows.
void wp_list_refresh() {
    // What was selected may be a header row after the rebuild.
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));
    // The rows in the list point at the old records until they are set anew.
    std::vector<std::unique_ptr<WpRowData>> old_rows = std::move(rows);
    std::vector<std::unique_ptr<GdkRGBA>> old_styles = std::move(styles);
    rows.clear();
    styles.clear();
    int number = 1;
    for (GList *g = groups(); g; g = g->next, number++) {
        WildcardGroup *group = static_cast<WildcardGroup *>(g->data);
        const GdkRGBA *style = make_style(group->color);
        // Translators: the header row of a wildcard group, by its place.
        char *header = g_strdup_printf(_("Group %d"), number);
        add_row(WP_GROUP, group, nullptr, style, header);
        g_free(header);
        for (GList *p = group->wp_list; p; p = p->next) {
            char *pattern = static_cast<char *>(p->data);
            add_row(WP_PATTERN, group, pattern, style, gui_display_name(pattern));
        }
        add_row(WP_NEW_PATTERN, group, nullptr, style, _("(New pattern)"));
    }
    const GdkRGBA *style = make_style(config->by_wpattern.default_color);
    // Translators: the header row of the colour of files no pattern matches.
    add_row(WP_DEFAULT_GROUP, nullptr, nullptr, style, _("Other files"));
    add_row(WP_DEFAULT, nullptr, nullptr, style, _("(Default color)"));
    GtkTreeIter iter;
    while (gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store()), &iter, nullptr, row_count()))
        gtk_list_store_remove(store(), &iter);
    update_buttons();
}

int row_index_of_pattern(const char *pattern) {
    for (int i = 0; i < row_count(); i++)
        if (rows[i]->kind == WP_PATTERN && rows[i]->pattern == pattern) return i;
    return -1;
}

// Header rows are coloured whole, the other rows only in their first
// cell, as a swatch of the group's colour.
void paint_cell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model,
                GtkTreeIter *iter, gpointer column) {
    WpRowData *row = row_at_iter(model, iter);
    bool whole = row && (row->kind == WP_GROUP || row->kind == WP_DEFAULT_GROUP);
    if (row && (whole || GPOINTER_TO_INT(column) == 0))
        g_object_set(cell, "cell-background-rgba", row->style, nullptr);
    else
        g_object_set(cell, "cell-background-set", FALSE, nullptr);
    if (!GTK_IS_CELL_RENDERER_TEXT(cell)) return;
    if (whole) {
        // The header's name stays readable on any group colour.
        const GdkRGBA &c = *row->style;
        bool light = 0.299 * c.red + 0.587 * c.green + 0.114 * c.blue > 0.5;
        GdkRGBA text = light ? GdkRGBA{0, 0, 0, 1} : GdkRGBA{1, 1, 1, 1};
        g_object_set(cell, "foreground-rgba", &text, nullptr);
    } else {
        g_object_set(cell, "foreground-set", FALSE, nullptr);
    }
}

// GTK leaves cell backgrounds out of selected rows and fills them with the
// theme's selection colour: the selected row's swatch is painted again, in
// its group's colour, over what the list drew.
gboolean paint_selected_swatch(GtkWidget *widget, cairo_t *cr, gpointer) {
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &iter))
        return FALSE;
    WpRowData *row = row_at_iter(model, &iter);
    if (!row || !row->style) return FALSE;
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    GdkRectangle area;
    gtk_tree_view_get_background_area(view, path, gtk_tree_view_get_column(view, 0), &area);
    gtk_tree_path_free(path);
    int x = 0, y = 0, left = 0, rows_top = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(view, 0, 0, &left, &rows_top);
    gtk_tree_view_convert_bin_window_to_widget_coords(view, area.x, area.y, &x, &y);
    cairo_save(cr);
    // Not over the column titles when the row is scrolled half under them.
    cairo_rectangle(cr, 0, rows_top, gtk_widget_get_allocated_width(widget),
                    gtk_widget_get_allocated_height(widget) - rows_top);
    cairo_clip(cr);
    cairo_rectangle(cr, x, y, area.width, area.height);
    gdk_cairo_set_source_rgba(cr, row->style);
    cairo_fill(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean row_selectable(GtkTreeSelection *, GtkTreeModel *model, GtkTreePath *path,
                        gboolean currently_selected, gpointer) {
    if (currently_selected) return TRUE;
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(model, &iter, path)) return FALSE;
    WpRowData *row = row_at_iter(model, &iter);
    return row && row->kind != WP_GROUP && row->kind != WP_DEFAULT_GROUP;
}

void selection_changed(GtkTreeSelection *, gpointer) {
    update_buttons();
}

void color_chosen(const void *result, void *) {
    if (!config) return;
    const RGBcolor *color = static_cast<const RGBcolor *>(result);
    if (!color_target) {
        config->by_wpattern.default_color = *color;
    } else if (group_exists(color_target)) {
        color_target->color = *color;
    } else {
        return;
    }
    wp_list_refresh();
}

void open_group_color(WildcardGroup *group) {
    color_target = group;
    if (group)
        close_with_setup(
            gui_colorsel_window(_("Group Color"), &group->color, color_chosen, nullptr));
    else
        close_with_setup(gui_colorsel_window(
            _("Default Color"), &config->by_wpattern.default_color, color_chosen, nullptr));
}

gboolean list_button_release(GtkWidget *widget, GdkEventButton *event, gpointer) {
    if (event->button != 1) return FALSE;
    if (drag_in_progress) {
        drag_in_progress = false;
        return FALSE;
    }
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    if (event->window != gtk_tree_view_get_bin_window(view)) return FALSE;
    GtkTreePath *path = nullptr;
    GtkTreeViewColumn *column = nullptr;
    if (!gtk_tree_view_get_path_at_pos(view, static_cast<int>(event->x),
                                       static_cast<int>(event->y), &path, &column, nullptr,
                                       nullptr))
        return FALSE;
    WpRowData *row = row_at(gtk_tree_path_get_indices(path)[0]);
    gtk_tree_path_free(path);
    if (!row) return FALSE;
    bool swatch = column == gtk_tree_view_get_column(view, 0);
    switch (row->kind) {
        case WP_GROUP:
            open_group_color(row->group);
            break;
        case WP_PATTERN:
        case WP_NEW_PATTERN:
            if (swatch) open_group_color(row->group);
            break;
        case WP_DEFAULT_GROUP:
            open_group_color(nullptr);
            break;
        case WP_DEFAULT:
            if (swatch) open_group_color(nullptr);
            break;
        default:
            fatal_impossible("wildcard row kind", row->kind);
    }
    return FALSE;
}

void new_group_chosen(const void *result, void *) {
    if (!config) return;
    WildcardGroup *group = static_cast<WildcardGroup *>(mem_alloc(sizeof(WildcardGroup)));
    group->color = *static_cast<const RGBcolor *>(result);
    group->wp_list = nullptr;
    WildcardGroup *before = group_exists(new_group_before) ? new_group_before : nullptr;
    groups() = list_insert_before(groups(), before, group);
    wp_list_refresh();
    if (!before) gui_clist_moveto_row(list, -1, 0.0);
}

void pattern_entered(const void *result, void *) {
    if (!group_exists(edit_group)) return;
    if (edit_pattern && !g_list_find(edit_group->wp_list, edit_pattern)) return;
    char *text = str_strip(str_dup(static_cast<const char *>(result)));
    bool taken = g_list_find_custom(edit_group->wp_list, text,
                                    reinterpret_cast<GCompareFunc>(strcmp)) != nullptr;
    if (!*text || taken) {
        mem_free(text);
        return;
    }
    if (edit_pattern) {
        list_replace(edit_group->wp_list, edit_pattern, text);
        mem_free(edit_pattern);
    } else {
        edit_group->wp_list = g_list_append(edit_group->wp_list, text);
    }
    wp_list_refresh();
}

void new_color_clicked() {
    WpRowData *row = selected_row(nullptr);
    RGBcolor start = {0.0f, 0.0f, 0.75f};
    new_group_before = row ? row->group : nullptr;
    if (new_group_before) start = new_group_before->color;
    close_with_setup(
        gui_colorsel_window(_("New Color Group"), &start, new_group_chosen, nullptr));
}

void edit_clicked() {
    WpRowData *row = selected_row(nullptr);
    if (!row || !row->group) return;
    edit_group = row->group;
    if (row->kind == WP_PATTERN) {
        edit_pattern = row->pattern;
        close_with_setup(gui_entry_window(_("Edit Wildcard Pattern"),
                                          gui_display_name(row->pattern), pattern_entered,
                                          nullptr));
    } else if (row->kind == WP_NEW_PATTERN) {
        edit_pattern = nullptr;
        close_with_setup(
            gui_entry_window(_("New Wildcard Pattern"), nullptr, pattern_entered, nullptr));
    }
}

void delete_clicked() {
    int index = 0;
    WpRowData *row = selected_row(&index);
    if (!row) return;
    WildcardGroup *group = row->group;
    if (row->kind == WP_PATTERN) {
        char *pattern = row->pattern;
        group->wp_list = g_list_remove(group->wp_list, pattern);
        mem_free(pattern);
        wp_list_refresh();
        select_index(index);
    } else if (row->kind == WP_NEW_PATTERN && !group->wp_list) {
        groups() = g_list_remove(groups(), group);
        mem_free(group);
        wp_list_refresh();
    }
}

void button_clicked(GtkWidget *, gpointer which) {
    switch (GPOINTER_TO_INT(which)) {
        case WP_BUTTON_NEW:
            new_color_clicked();
            break;
        case WP_BUTTON_EDIT:
            edit_clicked();
            break;
        case WP_BUTTON_DELETE:
            delete_clicked();
            break;
        default:
            fatal_impossible("wildcard button", GPOINTER_TO_INT(which));
    }
}

gboolean drag_motion(GtkWidget *, GdkDragContext *, int, int, guint, gpointer) {
    drag_in_progress = true;
    return FALSE;
}

// The button release that ends a drag goes to the drag, not to the list.
void drag_end(GtkWidget *, GdkDragContext *, gpointer) {
    drag_in_progress = false;
}

// The row a drag starts from: the one under the button press.
gboolean list_button_press(GtkWidget *widget, GdkEventButton *event, gpointer) {
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    GtkTreePath *path = nullptr;
    drag_source_row = -1;
    if (event->window == gtk_tree_view_get_bin_window(view) &&
        gtk_tree_view_get_path_at_pos(view, static_cast<int>(event->x),
                                      static_cast<int>(event->y), &path, nullptr, nullptr,
                                      nullptr)) {
        drag_source_row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
    }
    return FALSE;
}

// The list's own drop would copy the row in the store; the groups decide
// instead, and the list is rebuilt from them. (The list also asks for the
// drag's data while the pointer moves, so the drop itself is taken here.)
gboolean list_drag_drop(GtkWidget *widget, GdkDragContext *context, int x, int y, guint time,
                        gpointer) {
    g_signal_stop_emission_by_name(widget, "drag-drop");
    GtkTreeView *view = GTK_TREE_VIEW(widget);
    int before = row_count();
    GtkTreePath *dest = nullptr;
    GtkTreeViewDropPosition pos;
    if (gtk_tree_view_get_dest_row_at_pos(view, x, y, &dest, &pos)) {
        int i = gtk_tree_path_get_indices(dest)[0];
        bool above =
            pos == GTK_TREE_VIEW_DROP_BEFORE || pos == GTK_TREE_VIEW_DROP_INTO_OR_BEFORE;
        before = above ? i : i + 1;
        gtk_tree_path_free(dest);
    }
    bool moved = drag_source_row >= 0 && color_dialog_wp_drop(drag_source_row, before);
    gtk_drag_finish(context, moved, FALSE, time);
    return TRUE;
}

}  // namespace

GtkWidget *wp_page_build(ColorConfig *dialog_config) {
    config = dialog_config;
    drag_in_progress = false;
    GtkWidget *page = gui_vbox_add(nullptr, 10);
    const char *titles[2] = {_("Color "), _("Wildcard pattern")};
    list = gui_clist_add(page, 2, titles);
    atk_object_set_name(gtk_widget_get_accessible(list), _("Wildcard groups"));
    // Kept until the page goes, for wp_page_forget to empty.
    wp_store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list)));
    g_object_ref(wp_store);
    gtk_widget_set_size_request(gtk_widget_get_parent(list), -1, 180);
    GtkTreeView *view = GTK_TREE_VIEW(list);
    for (int c = 0; c < 2; c++) {
        GtkTreeViewColumn *column = gtk_tree_view_get_column(view, c);
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
        for (GList *r = cells; r; r = r->next)
            gtk_tree_view_column_set_cell_data_func(column, GTK_CELL_RENDERER(r->data),
                                                    paint_cell, GINT_TO_POINTER(c), nullptr);
        g_list_free(cells);
    }
    // Room for the swatch, which has no text to size it.
    gtk_tree_view_column_set_min_width(gtk_tree_view_get_column(view, 0), 48);

    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    gtk_tree_selection_set_select_function(selection, row_selectable, nullptr, nullptr);
    g_signal_connect(selection, "changed", G_CALLBACK(selection_changed), nullptr);
    g_signal_connect(list, "button-release-event", G_CALLBACK(list_button_release), nullptr);
    g_signal_connect_after(list, "draw", G_CALLBACK(paint_selected_swatch), nullptr);

    static const GtkTargetEntry row_target = {const_cast<char *>("GTK_TREE_MODEL_ROW"),
                                              GTK_TARGET_SAME_WIDGET, 0};
    gtk_tree_view_enable_model_drag_source(view, GDK_BUTTON1_MASK, &row_target, 1,
                                           GDK_ACTION_MOVE);
    gtk_tree_view_enable_model_drag_dest(view, &row_target, 1, GDK_ACTION_MOVE);
    g_signal_connect(list, "drag-motion", G_CALLBACK(drag_motion), nullptr);
    g_signal_connect(list, "drag-end", G_CALLBACK(drag_end), nullptr);
    g_signal_connect(list, "button-press-event", G_CALLBACK(list_button_press), nullptr);
    g_signal_connect(list, "drag-drop", G_CALLBACK(list_drag_drop), nullptr);

    GtkWidget *box = gui_vbox_add(page, 0);
    buttons[WP_BUTTON_NEW] = gui_button_add(box, _("_New color"), G_CALLBACK(button_clicked),
                                            GINT_TO_POINTER(WP_BUTTON_NEW));
    gui_separator_add(box);
    buttons[WP_BUTTON_EDIT] = gui_button_add(
        box, _("_Edit pattern"), G_CALLBACK(button_clicked), GINT_TO_POINTER(WP_BUTTON_EDIT));
    gui_separator_add(box);
    buttons[WP_BUTTON_DELETE] = gui_button_add(box, _("_Delete"), G_CALLBACK(button_clicked),
                                               GINT_TO_POINTER(WP_BUTTON_DELETE));
    wp_list_refresh();
    return page;
}

void wp_page_forget() {
    if (list) {
        g_signal_handlers_disconnect_by_func(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)),
                                             reinterpret_cast<void *>(selection_changed),
                                             nullptr);
        gtk_list_store_clear(store());
    }
    if (wp_store) g_object_unref(wp_store);
    wp_store = nullptr;
    rows.clear();
    styles.clear();
    list = nullptr;
    for (GtkWidget *&b : buttons) b = nullptr;
    config = nullptr;
    color_target = new_group_before = edit_group = nullptr;
    edit_pattern = nullptr;
    drag_in_progress = false;
}

GtkWidget *color_dialog_wp_list() {
    return list;
}

bool color_dialog_wp_drop(int source, int before) {
    if (!list) return false;
    int n = row_count();
    // Onto itself, or after "(Default color)": nothing moves.
    if (source < 0 || source >= n || before < 0 || before >= n) return false;
    if (before == source || before == source + 1) return false;
    WpRowData *moved = row_at(source);
    WpRowData *next = row_at(before);
    switch (moved->kind) {
        case WP_GROUP: {
            if (next->kind != WP_GROUP && next->kind != WP_DEFAULT_GROUP) return false;
            WildcardGroup *group = moved->group;
            groups() = g_list_remove(groups(), group);
            groups() = list_insert_before(groups(), next->group, group);
            wp_list_refresh();
            return true;
        }
        case WP_PATTERN: {
            if (next->kind != WP_PATTERN && next->kind != WP_NEW_PATTERN) return false;
            char *pattern = moved->pattern;
            moved->group->wp_list = g_list_remove(moved->group->wp_list, pattern);
            next->group->wp_list =
                list_insert_before(next->group->wp_list, next->pattern, pattern);
            wp_list_refresh();
            select_index(row_index_of_pattern(pattern));
            return true;
        }
        case WP_NEW_PATTERN:
        case WP_DEFAULT_GROUP:
        case WP_DEFAULT:
            return false;
        default:
            fatal_impossible("wildcard row kind", moved->kind);
    }
}
