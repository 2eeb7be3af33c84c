// Widget constructors, packing, menus, accelerators, pointer shapes, the
// rate limiter and the smooth scroll of lists. Dialog windows live in
// gui_dialogs.cpp, the date edit, colour picker and spectrum preview in
// gui_widgets.cpp.
#include "ui/gui.h"

#include <cmath>

#include "core/anim.h"
#include "core/util.h"
#include "render/viewport.h"

namespace {

// Waiting for the next window given to gui_keybind.
GtkAccelGroup *pending_accel_group = nullptr;

// The radio group under construction.
GSList *radio_group = nullptr;
// How many shown items the group has so far. Zero tells gui_radio_menu_item_add that it is adding
// the first one and must create the hidden anchor.
int radio_count = 0;
// Compared with radio_count as each item is added, so it is a zero-based index; a value no item
// reaches, such as -1, leaves every shown item of the group off.
int radio_init_selected = 0;

// The option menu under construction: the items, in order.
GList *pending_option_items = nullptr;

// gui_clist_add stores the number of text columns under this key on the view, and
// gui_clist_data_column derives the pointer column from it.
const char *const kClistColumnsKey = "clist_columns";

// Keeps a heap copy of the value on the object. GObject frees it when the key is set again or the
// object goes. Readers get a pointer, so null (not set) differs from a stored 0.
void set_int_data(GObject *object, const char *key, int value) {
    int *p = static_cast<int *>(g_malloc(sizeof(int)));
    *p = value;
    g_object_set_data_full(object, key, p, g_free);
}

// The caller still has to put its view inside. The scrolled window is packed to expand and fill,
// because a list should take the room that is left, unless the parent box carries packing flags of
// its own.
GtkWidget *scrolled_window_add(GtkWidget *parent) {
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gui_widget_packing(parent, sw, true, true);
    return sw;
}

// Returns the bar, not the frame around it. gui_widget_packing shows the frame it packs, but the
// bar goes in with a plain gtk_container_add and needs its own gtk_widget_show.
GtkWidget *scrollbar_add(GtkWidget *parent, GtkOrientation orientation, GtkAdjustment *adj) {
    GtkWidget *frame = gtk_frame_new(nullptr);
    gui_widget_packing(parent, frame, false, false);
    GtkWidget *bar = gtk_scrollbar_new(orientation, adj);
    gtk_container_add(GTK_CONTAINER(frame), bar);
    gtk_widget_show(bar);
    return bar;
}

// Every later option item is activated when the combo box selects it, so
// callers keep the "activate" convention of menu items.
void option_changed(GtkComboBox *combo, gpointer) {
    // The index is -1 when nothing is selected. Otherwise it is also the position in the item
    // list, since gui_option_menu_add appends the texts in list order.
    int index = gtk_combo_box_get_active(combo);
    if (index < 0) return;
    GList *items = static_cast<GList *>(g_object_get_data(G_OBJECT(combo), "option_items"));
    if (GtkWidget *item = static_cast<GtkWidget *>(g_list_nth_data(items, index)))
        gtk_menu_item_activate(GTK_MENU_ITEM(item));
}

// Runs when the combo box drops its "option_items" data. Each item carries the reference
// gui_option_menu_item took with g_object_ref_sink; releasing it here ends that ownership along
// with the list.
void option_items_free(gpointer data) {
    g_list_free_full(static_cast<GList *>(data), g_object_unref);
}

// The scroll morph's variable belongs to the adjustment; whoever drops it
// (a newer scroll, or the adjustment's end) stops its morph first.
void anim_value_free(gpointer data) {
    // The cancel has to come before the free: the morph works through this pointer, and a later
    // step would write to released memory.
    double *var = static_cast<double *>(data);
    anim_morph_cancel(var);
    g_free(var);
}

// Serves as both the step and the end callback of the scroll morph. While gui_throttle returns
// true the adjustment is left alone, which spares redraws. A value within 1e-6 of the target is
// written regardless, so the list doesn't stop short when its last step falls in a throttled
// moment.
void scroll_step(Morph *m) {
    GtkAdjustment *adj = static_cast<GtkAdjustment *>(m->data);
    if (!gui_throttle(adj) || std::fabs(*m->var - m->end_value) < 1e-6)
        gtk_adjustment_set_value(adj, static_cast<float>(*m->var));
}

}  // namespace

// The common path by which most constructors here place their widget: packed into a box, appended
// to a menu shell, or added to another container, then shown. With a null parent nothing happens,
// so the new widget stays hidden and the caller has to place and show it.
void gui_widget_packing(GtkWidget *parent, GtkWidget *child, bool expand, bool fill) {
    if (!parent) return;
    if (GTK_IS_BOX(parent)) {
        bool start = true;
        // Flags set by gui_box_set_packing override the arguments the constructor passed. A stored
        // 5 (binary 101) gives expand on, fill off, packed at the start.
        if (int *flags =
                static_cast<int *>(g_object_get_data(G_OBJECT(parent), "packing_flags"))) {
            expand = *flags & 1;
            fill = *flags & 2;
            start = *flags & 4;
        }
        if (start)
            gtk_box_pack_start(GTK_BOX(parent), child, expand, fill, 0);
        else
            gtk_box_pack_end(GTK_BOX(parent), child, expand, fill, 0);
    } else if (GTK_IS_MENU_SHELL(parent)) {
        gtk_menu_shell_append(GTK_MENU_SHELL(parent), child);
    } else {
        gtk_container_add(GTK_CONTAINER(parent), child);
    }
    gtk_widget_show(child);
}

// Sets how later children of this box are packed; those already in it keep their packing. Expand
// counts 1, fill 2 and start 4, so (true, false, true) stores 5. It works through
// gui_widget_packing, so a child packed directly with gtk_box_pack_start is not affected.
void gui_box_set_packing(GtkWidget *box, bool expand, bool fill, bool start) {
    set_int_data(G_OBJECT(box), "packing_flags",
                 (expand ? 1 : 0) + (fill ? 2 : 0) + (start ? 4 : 0));
}

// Repacks one child that is already in a box, after its constructor chose the defaults. It must
// come after the child is added: without a parent, or in a container that is no box, the call does
// nothing. The padding becomes 0.
void gui_widget_set_packing(GtkWidget *child, bool expand, bool fill, bool start) {
    GtkWidget *box = gtk_widget_get_parent(child);
    if (!box || !GTK_IS_BOX(box)) return;
    gtk_box_set_child_packing(GTK_BOX(box), child, expand, fill, 0,
                              start ? GTK_PACK_START : GTK_PACK_END);
}

// Width of the primary monitor. A display need not name a primary one, so the first monitor is
// tried next; with no display or no monitor at all the result is 1024, so callers get a usable
// width.
int gui_screen_width() {
    GdkDisplay *display = gdk_display_get_default();
    if (!display) return 1024;
    GdkMonitor *monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 1024;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry.width;
}

// The spacing is used twice, between the children and as the border around them: 5 gives gaps of 5
// pixels and a margin of 5 on each side. Pass 0 for a box that should sit flush.
GtkWidget *gui_hbox_add(GtkWidget *parent, int spacing) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), spacing);
    gui_widget_packing(parent, box, false, false);
    return box;
}

// As with gui_hbox_add, the spacing is also the border width, so nested boxes add up their
// borders.
GtkWidget *gui_vbox_add(GtkWidget *parent, int spacing) {
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), spacing);
    gui_widget_packing(parent, box, false, false);
    return box;
}

GtkWidget *gui_frame_add(GtkWidget *parent, const char *title) {
    GtkWidget *frame = gtk_frame_new(title);
    gui_widget_packing(parent, frame, true, true);
    return frame;
}

// Inside a button the label goes into a box of its own and its mnemonic presses the button;
// elsewhere the text is taken literally, underscores included. The button has to be empty, since a
// GtkButton holds a single child. Outside a button, gui_label_set_mnemonic can add a mnemonic
// later.
GtkWidget *gui_label_add(GtkWidget *parent, const char *text) {
    GtkWidget *label = gtk_label_new(text);
    if (parent && GTK_IS_BUTTON(parent)) {
        // A button's text carries its mnemonic ("_OK": Alt+O presses it).
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text);
        gtk_label_set_mnemonic_widget(GTK_LABEL(label), parent);
        GtkWidget *hbox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_container_add(GTK_CONTAINER(parent), hbox);
        gtk_widget_show(hbox);
        // Expand without fill gives the label all the spare width but leaves it at its own size,
        // which centres it in the button.
        gtk_box_pack_start(GTK_BOX(hbox), label, TRUE, FALSE, 5);
        gtk_widget_show(label);
    } else {
        gui_widget_packing(parent, label, false, false);
    }
    return label;
}

GtkWidget *gui_pixmap_xpm_add(GtkWidget *parent, const char *const *xpm_data) {
    // GdkPixbuf keeps XPM "None" as alpha, so no background colour has to
    // stand in for transparency.
    GtkWidget *image = gtk_image_new_from_pixbuf(gui_pixbuf_from_xpm(xpm_data));
    // The image holds its own reference to the pixbuf, and the one in the cache of
    // gui_pixbuf_from_xpm stays there, so nothing has to be released here.
    gui_widget_packing(parent, image, false, false);
    return image;
}

// A null label leaves the button empty, so the caller can add a child of its own. A null callback
// connects nothing.
GtkWidget *gui_button_add(GtkWidget *parent, const char *label, GCallback callback,
                          void *data) {
    GtkWidget *button = gtk_button_new();
    if (label) gui_label_add(button, label);
    if (callback) g_signal_connect(button, "clicked", callback, data);
    gui_widget_packing(parent, button, false, false);
    return button;
}

// The outer box fills the button; the inner one is packed with expand but no fill, so icon and
// text stay together in the middle however wide the button becomes.
GtkWidget *gui_button_with_pixmap_add(GtkWidget *parent, const char *const *xpm_data,
                                      const char *label, GCallback callback, void *data) {
    GtkWidget *button = gtk_button_new();
    GtkWidget *outer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_container_add(GTK_CONTAINER(button), outer);
    gtk_widget_show(outer);
    GtkWidget *inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(outer), inner, TRUE, FALSE, 0);
    gtk_widget_show(inner);
    gui_pixmap_xpm_add(inner, xpm_data);
    if (label) {
        // An empty box whose border of 2 on each side makes a gap 4 pixels wide between icon and
        // text. Without a label it is left out, so the icon alone stays centred.
        GtkWidget *gap = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_set_border_width(GTK_CONTAINER(gap), 2);
        gtk_box_pack_start(GTK_BOX(inner), gap, FALSE, FALSE, 0);
        gtk_widget_show(gap);
        GtkWidget *text = gtk_label_new_with_mnemonic(label);
        gtk_label_set_mnemonic_widget(GTK_LABEL(text), button);
        gtk_box_pack_start(GTK_BOX(inner), text, FALSE, FALSE, 0);
        gtk_widget_show(text);
    }
    if (callback) g_signal_connect(button, "clicked", callback, data);
    gui_widget_packing(parent, button, false, false);
    return button;
}

GtkWidget *gui_toggle_button_add(GtkWidget *parent, const char *label, bool active,
                                 GCallback callback, void *data) {
    GtkWidget *button = gtk_toggle_button_new();
    if (label) gui_label_add(button, label);
    // Set before the callback is connected, so building the button in its initial state does not
    // run the callback.
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active);
    if (callback) g_signal_connect(button, "toggled", callback, data);
    gui_widget_packing(parent, button, false, false);
    return button;
}

// The callback follows "activate", so it runs when the user presses Return in the field and not on
// each edit.
GtkWidget *gui_entry_add(GtkWidget *parent, const char *text, GCallback callback, void *data) {
    GtkWidget *entry = gtk_entry_new();
    if (text) gtk_entry_set_text(GTK_ENTRY(entry), text);
    if (callback) g_signal_connect(entry, "activate", callback, data);
    gui_widget_packing(parent, entry, true, true);
    return entry;
}

// A menu needs a separator item, since a menu shell takes menu items as children. In a box the
// line is packed directly with 10 pixels of padding, so flags from gui_box_set_packing do not
// apply to it. Other parents go through gui_widget_packing.
GtkWidget *gui_separator_add(GtkWidget *parent) {
    if (parent && GTK_IS_MENU_SHELL(parent)) {
        GtkWidget *item = gtk_separator_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(parent), item);
        gtk_widget_show(item);
        return item;
    }
    GtkWidget *sep = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    if (parent && GTK_IS_BOX(parent)) {
        gtk_box_pack_start(GTK_BOX(parent), sep, FALSE, FALSE, 10);
        gtk_widget_show(sep);
    } else {
        gui_widget_packing(parent, sep, false, false);
    }
    return sep;
}

GtkWidget *gui_statusbar_add(GtkWidget *parent) {
    GtkWidget *bar = gtk_statusbar_new();
    gui_widget_packing(parent, bar, false, false);
    return bar;
}

void gui_statusbar_message(GtkWidget *statusbar, const char *text) {
    GtkStatusbar *bar = GTK_STATUSBAR(statusbar);
    guint context = gtk_statusbar_get_context_id(bar, "brelm");
    // Statusbar messages form a stack. Clearing this context before the push keeps one message in
    // it; otherwise each call would leave the older texts underneath.
    gtk_statusbar_remove_all(bar, context);
    char *shown = g_strconcat(" ", text ? text : "", nullptr);
    gtk_statusbar_push(bar, context, shown);
    g_free(shown);
}

// The divider is the width in pixels of the left child. The two children are added by the caller.
GtkWidget *gui_hpaned_add(GtkWidget *parent, int divider) {
    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_position(GTK_PANED(paned), divider);
    gui_widget_packing(parent, paned, true, true);
    return paned;
}

GtkWidget *gui_vpaned_add(GtkWidget *parent, int divider) {
    GtkWidget *paned = gtk_paned_new(GTK_ORIENTATION_VERTICAL);
    gtk_paned_set_position(GTK_PANED(paned), divider);
    gui_widget_packing(parent, paned, true, true);
    return paned;
}

GtkWidget *gui_hscrollbar_add(GtkWidget *parent, GtkAdjustment *adjustment) {
    return scrollbar_add(parent, GTK_ORIENTATION_HORIZONTAL, adjustment);
}

GtkWidget *gui_vscrollbar_add(GtkWidget *parent, GtkAdjustment *adjustment) {
    return scrollbar_add(parent, GTK_ORIENTATION_VERTICAL, adjustment);
}

// Builds a list whose model has two columns more than are shown: 0 holds the icon, 1 to `columns`
// the texts, and the last a pointer for the caller's row data. With 3 columns the model has 5:
// icon 0, texts 1 to 3, pointer 4. Returns the tree view, not the scrolled window around it.
GtkWidget *gui_clist_add(GtkWidget *parent, int columns, const char *const *titles) {
    GtkWidget *sw = scrolled_window_add(parent);
    GType *types = g_new(GType, columns + 2);
    types[0] = GDK_TYPE_PIXBUF;
    for (int i = 1; i <= columns; i++) types[i] = G_TYPE_STRING;
    types[columns + 1] = G_TYPE_POINTER;
    GtkListStore *store = gtk_list_store_newv(columns + 2, types);
    g_free(types);

    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view took its own reference, so after this the store lives as long as the view uses it.
    g_object_unref(store);
    set_int_data(G_OBJECT(view), kClistColumnsKey, columns);
    // Null titles mean a list without a header row.
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), titles != nullptr);
    for (int i = 0; i < columns; i++) {
        GtkTreeViewColumn *column = gtk_tree_view_column_new();
        if (titles) gtk_tree_view_column_set_title(column, titles[i]);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_AUTOSIZE);
        // The icon shares the first visible column with the first text, so visible columns and
        // model columns do not line up.
        if (i == 0) {
            GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
            gtk_tree_view_column_pack_start(column, icon, FALSE);
            gtk_tree_view_column_add_attribute(column, icon, "pixbuf", 0);
        }
        GtkCellRenderer *text = gtk_cell_renderer_text_new();
        gtk_tree_view_column_pack_start(column, text, TRUE);
        // Text i sits one further on in the model, because model column 0 is the icon.
        gtk_tree_view_column_add_attribute(column, text, "text", i + 1);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_SINGLE);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_widget_show(view);
    return view;
}

// Where a row's pointer is stored: for a list made with 3 columns, 3 + 1 = 4. A list without the
// stored count gives 0, which in a list of gui_clist_add would be the icon column, so pass lists
// made there.
int gui_clist_data_column(GtkWidget *list) {
    int *columns = static_cast<int *>(g_object_get_data(G_OBJECT(list), kClistColumnsKey));
    return columns ? *columns + 1 : 0;
}

namespace {

// GTK indents each level by the expander's size, half its horizontal
// separator and the view's own indentation, which cannot be negative. A
// theme whose expanders alone take more (the default theme's take 18) gets
// smaller expanders on this view.
void set_level_indentation(GtkWidget *view, int indent) {
    // Makes each level step `indent` pixels where it can. With expander 18, separator 2 and indent
    // 16, 18 + 1 exceeds 16: the expander shrinks to 15 and the extra indentation is 16 - 15 - 1 =
    // 0. With expander 10 and separator 4, 12 fits and the view adds the missing 4.
    int expander_size = 0, separator = 0;
    gtk_widget_style_get(view, "expander-size", &expander_size, "horizontal-separator",
                         &separator, nullptr);
    if (expander_size + separator / 2 > indent) {
        // If half the separator alone exceeds the indent, the expander stops at 0 rather than
        // going negative.
        expander_size = MAX(0, indent - separator / 2);
        char *css =
            g_strdup_printf("treeview { -GtkTreeView-expander-size: %d; }", expander_size);
        gui_widget_add_css(view, css);
        g_free(css);
    }
    gtk_tree_view_set_level_indentation(GTK_TREE_VIEW(view),
                                        MAX(0, indent - expander_size - separator / 2));
}

}  // namespace

// The rules reach this widget's own style context, not its children. Application priority puts
// them above the theme. Each call adds a further provider; earlier ones stay in force.
void gui_widget_add_css(GtkWidget *widget, const char *css) {
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

// The view comes without model or columns, which the caller sets. Browse mode keeps a row selected
// once there is one, unlike the single mode of gui_clist_add, where the user can deselect it.
GtkWidget *gui_ctree_add(GtkWidget *parent) {
    GtkWidget *sw = scrolled_window_add(parent);
    GtkWidget *view = gtk_tree_view_new();
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                GTK_SELECTION_BROWSE);
    set_level_indentation(view, 16);
    gtk_container_add(GTK_CONTAINER(sw), view);
    gtk_widget_show(view);
    return view;
}

GtkWidget *gui_table_add(GtkWidget *parent, int rows, int columns, bool homogeneous,
                         int cell_padding) {
    (void)rows;  // a grid grows with what is attached
    (void)columns;
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_row_homogeneous(GTK_GRID(grid), homogeneous);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid), homogeneous);
    // A grid has no padding per cell, so the value waits here until gui_table_attach turns it into
    // margins of each child.
    set_int_data(G_OBJECT(grid), "cell_padding", cell_padding);
    gui_widget_packing(parent, grid, true, true);
    return grid;
}

// Takes cell edges, as tables did, and converts them to the position and span a grid expects: left
// 1, right 3, top 0, bottom 1 means column 1, row 0, 2 wide, 1 high. Right must exceed left and
// bottom must exceed top, as a grid refuses an empty span.
void gui_table_attach(GtkWidget *table, GtkWidget *child, int left, int right, int top,
                      int bottom) {
    int *padding = static_cast<int *>(g_object_get_data(G_OBJECT(table), "cell_padding"));
    // Applied on all four sides, so two neighbouring children with padding 5 stand 10 pixels
    // apart. A grid not made by gui_table_add gets 0.
    int pad = padding ? *padding : 0;
    gtk_widget_set_margin_start(child, pad);
    gtk_widget_set_margin_end(child, pad);
    gtk_widget_set_margin_top(child, pad);
    gtk_widget_set_margin_bottom(child, pad);
    gtk_widget_set_halign(child, GTK_ALIGN_FILL);
    gtk_widget_set_valign(child, GTK_ALIGN_FILL);
    gtk_grid_attach(GTK_GRID(table), child, left, top, right - left, bottom - top);
    gtk_widget_show(child);
}

namespace {

// A page's accessible takes its name from its tab. GTK reports a page's
// removal to the accessibility bus after the page has left the notebook,
// and a screen reader asking for the name then would look up the tab of a
// page the notebook no longer has (a GTK critical). Without tabs the name
// is not looked up; the notebook is going anyway.
void notebook_destroyed(GtkWidget *notebook, gpointer) {
    gtk_notebook_set_show_tabs(GTK_NOTEBOOK(notebook), FALSE);
}

}  // namespace

GtkWidget *gui_notebook_add(GtkWidget *parent) {
    GtkWidget *notebook = gtk_notebook_new();
    g_signal_connect(notebook, "destroy", G_CALLBACK(notebook_destroyed), nullptr);
    gui_widget_packing(parent, notebook, true, true);
    return notebook;
}

// Pages appear in the order of the calls. The page is shown here too, because a notebook gives a
// hidden child no tab.
void gui_notebook_page_add(GtkWidget *notebook, const char *tab_text, GtkWidget *page) {
    GtkWidget *tab = gtk_label_new(tab_text);
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, tab);
    gtk_widget_show(tab);
    gtk_widget_show(page);
}

GtkWidget *gui_gl_area_add(GtkWidget *parent) {
    GtkWidget *area = viewport_create_area();
    // GDK delivers just the kinds of events a widget asked for; without these, pointer motion,
    // buttons and the pointer leaving would not reach the handlers of the view.
    gtk_widget_add_events(area, GDK_EXPOSURE_MASK | GDK_POINTER_MOTION_MASK |
                                    GDK_BUTTON_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                    GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    // The view is driven from the keyboard too: Tab reaches it.
    gtk_widget_set_can_focus(area, TRUE);
    gui_widget_packing(parent, area, true, true);
    return area;
}

// Menu labels carry their mnemonics ("_File").
GtkWidget *gui_menu_add(GtkWidget *parent, const char *label) {
    // Returns the submenu, not the item that opens it, so the result can be passed on to
    // gui_menu_item_add, or to this function again for a nested menu.
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(parent), item);
    gtk_widget_show(item);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    // gtk_menu_get_attach_widget (menu) leads back to the item.
    return menu;
}

GtkWidget *gui_menu_item_add(GtkWidget *menu, const char *label, GCallback callback,
                             void *data) {
    GtkWidget *item = gtk_menu_item_new_with_mnemonic(label);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    if (callback) g_signal_connect(item, "activate", callback, data);
    return item;
}

// Must be called before the first item of each group, or the new items would join the previous
// one. The state is shared by the file, so finish one group before beginning the next.
void gui_radio_menu_begin(int init_selected) {
    radio_group = nullptr;
    radio_count = 0;
    radio_init_selected = init_selected;
}

GtkWidget *gui_radio_menu_item_add(GtkWidget *menu, const char *label, GCallback callback,
                                   void *data) {
    GtkWidget *anchor = nullptr;
    if (radio_count == 0) {
        // GTK makes the first member of a group active. A hidden first
        // member takes that role, so a group can start with none of its
        // shown items active.
        anchor = gtk_radio_menu_item_new(nullptr);
        // The anchor sits in no menu, so no container would take its floating reference; this
        // makes the reference ours until the first item takes it over.
        g_object_ref_sink(anchor);
        radio_group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(anchor));
    }
    GtkWidget *item = gtk_radio_menu_item_new_with_mnemonic(radio_group, label);
    // Adding a member changes the head of GTK's group list, so it is fetched again before the next
    // item uses it.
    radio_group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(item));
    // Ties the anchor's life to the first shown item: when that goes, the anchor is destroyed and
    // its reference dropped.
    if (anchor)
        g_object_set_data_full(G_OBJECT(item), "radio_anchor", anchor, [](gpointer w) {
            gtk_widget_destroy(GTK_WIDGET(w));
            g_object_unref(w);
        });
    // Activated before "toggled" is connected below, so this item's callback stays silent. The
    // member that goes off is the anchor, which has no callback either.
    if (radio_count == radio_init_selected)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
    radio_count++;
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    // "toggled" fires for the item going off as well as for the one coming on, so the callback has
    // to check which it is.
    if (callback) g_signal_connect(item, "toggled", callback, data);
    return item;
}

// Prepares one choice for the next gui_option_menu_add, so call it for each item first and then
// create the menu. The menu item is not shown itself: it supplies the text and carries the
// callback, which option_changed triggers. Having no parent, it needs the reference taken here.
GtkWidget *gui_option_menu_item(const char *label, GCallback callback, void *data) {
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    g_object_ref_sink(item);
    if (callback) g_signal_connect(item, "activate", callback, data);
    pending_option_items = g_list_append(pending_option_items, item);
    return item;
}

// Takes over all items collected so far, in order, and turns their labels into the entries of a
// combo box. `init_selected` is a zero-based index into them; -1 selects none.
GtkWidget *gui_option_menu_add(GtkWidget *parent, int init_selected) {
    GtkWidget *combo = gtk_combo_box_text_new();
    for (GList *l = pending_option_items; l; l = l->next)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo),
                                       gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    g_object_set_data_full(G_OBJECT(combo), "option_items", pending_option_items,
                           option_items_free);
    // The combo box owns the list now. Starting again from null keeps the next menu from appending
    // to it.
    pending_option_items = nullptr;
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), init_selected);
    // Connected after the initial selection, as menus are built silently.
    g_signal_connect(combo, "changed", G_CALLBACK(option_changed), nullptr);
    gui_widget_packing(parent, combo, false, false);
    return combo;
}

namespace {
// Accelerator keys are matched in lower case, so "^Q" and "^q" bind the same key. The cast keeps a
// byte of 0x80 or more from turning into a huge code point where char is signed.
guint char_keyval(char c) {
    return gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
}
}  // namespace

// Used in two steps: bind the widgets first, then pass their window, which receives all bindings
// collected since the last window; `keys` is ignored in that call. "^Q" binds Ctrl+Q, a single
// character binds itself, and longer texts are read as GTK accelerators.
void gui_keybind(GtkWidget *widget, const char *keys) {
    if (GTK_IS_WINDOW(widget)) {
        if (pending_accel_group) {
            // The window keeps its own reference to the group. Dropping ours and clearing the
            // pointer makes the next binding start a new group for another window.
            gtk_window_add_accel_group(GTK_WINDOW(widget), pending_accel_group);
            g_object_unref(pending_accel_group);
            pending_accel_group = nullptr;
        }
        return;
    }
    const char *text = _(keys);
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    // A lone "^" has no second character and falls through to the single-character case, which
    // binds the ^ key itself.
    if (text[0] == '^' && text[1]) {
        key = char_keyval(text[1]);
        mods = GDK_CONTROL_MASK;
    } else if (text[0] && text[1]) {
        // A key with a name of its own ("F1", "<Alt>Left"), in GTK's syntax.
        gtk_accelerator_parse(text, &key, &mods);
        // GTK reports a text it cannot parse as key 0; the widget then stays without a shortcut.
        if (!key) return;
    } else if (text[0]) {
        key = char_keyval(text[0]);
    } else {
        return;
    }
    if (!pending_accel_group) pending_accel_group = gtk_accel_group_new();
    // What the shortcut does depends on the widget: menu items are activated, buttons clicked, and
    // anything else, such as an entry, receives the focus.
    const char *signal = "grab-focus";
    if (GTK_IS_MENU_ITEM(widget))
        signal = "activate";
    else if (GTK_IS_BUTTON(widget))
        signal = "clicked";
    gtk_widget_add_accelerator(widget, signal, pending_accel_group, key, mods,
                               GTK_ACCEL_VISIBLE);
}

// The row under a button event, or null for a click below the rows. The caller frees the path with
// gtk_tree_path_free.
GtkTreePath *gui_list_path_at(GtkWidget *list, const GdkEventButton *event) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    // Event positions are relative to the window they came from, and the lookup expects the one
    // holding the rows. A click on a column header comes from another window and would otherwise
    // be taken for a row.
    if (event->window != gtk_tree_view_get_bin_window(view)) return nullptr;
    GtkTreePath *path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(view, static_cast<int>(event->x),
                                       static_cast<int>(event->y), &path, nullptr, nullptr,
                                       nullptr))
        return nullptr;
    return path;
}

// The row the keyboard is on, for actions without a pointer position. If the view has no cursor
// yet, the selected row stands in. Null means neither exists; otherwise the caller frees the path.
GtkTreePath *gui_list_cursor_path(GtkWidget *list) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    GtkTreePath *path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (path) return path;
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
    // GTK does not allow asking for the one selected row in multiple mode, so this has to be
    // tested first.
    if (gtk_tree_selection_get_mode(selection) == GTK_SELECTION_MULTIPLE) return nullptr;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return nullptr;
    return gtk_tree_model_get_path(model, &iter);
}

// Measures the cell of the first column, not the full width of the row, in the coordinates of the
// window that holds the rows.
void gui_list_row_area(GtkWidget *list, GtkTreePath *path, GdkRectangle *area) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), area);
}

bool gui_current_event_is_double_click() {
    // GTK hands out a copy that must be freed, or null when no event is being handled, for example
    // in an idle callback.
    GdkEvent *event = gtk_get_current_event();
    if (!event) return false;
    bool twice = event->type == GDK_2BUTTON_PRESS;
    gdk_event_free(event);
    return twice;
}

void gui_label_set_mnemonic(GtkWidget *label, const char *text, GtkWidget *target) {
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), target);
}

// The name goes to assistive technology, the tooltip to the screen; a widget showing just an icon
// needs both to be understood.
void gui_widget_describe(GtkWidget *widget, const char *name, const char *tooltip) {
    gtk_widget_set_tooltip_text(widget, tooltip);
    atk_object_set_name(gtk_widget_get_accessible(widget), name);
}

namespace {
// Counts nested calls rather than holding a flag: a handler run by gui_update may call it again,
// and the return of the inner call must not make the outer one look finished.
unsigned update_depth = 0;
}  // namespace

void gui_update() {
    // The animation's idle handler stays ready while anything moves, so
    // waiting for nothing to be pending would wait for every animation to
    // end. It has the lowest priority: once it has run, everything else that
    // was pending has been handled, and one frame drawn.
    unsigned passes = anim_pass_count();
    update_depth++;
    while (gtk_events_pending() && anim_pass_count() == passes) gtk_main_iteration();
    update_depth--;
}

// Nonzero means the caller is running from inside the loop of gui_update, in the middle of
// whatever called that.
unsigned gui_update_depth() {
    return update_depth;
}

// The glyph is a GdkCursorType; a negative one restores the default pointer. The cursor and its
// glyph are kept on the widget, so repeated calls with the same shape, as from motion handlers,
// return early without creating anything.
void gui_set_cursor(GtkWidget *widget, int glyph) {
    GObject *object = G_OBJECT(widget);
    int *current = static_cast<int *>(g_object_get_data(object, "gui_glyph"));
    GdkWindow *window = gtk_widget_get_window(widget);
    if (glyph < 0) {
        if (!g_object_get_data(object, "gui_cursor")) return;
        // A null cursor makes the window use its parent's again. It is taken off the window before
        // the stored reference is dropped.
        if (window) gdk_window_set_cursor(window, nullptr);
        g_object_set_data(object, "gui_cursor", nullptr);
        g_object_set_data(object, "gui_glyph", nullptr);
        return;
    }
    if (current && *current == glyph) return;
    GdkCursor *cursor = gdk_cursor_new_for_display(gtk_widget_get_display(widget),
                                                   static_cast<GdkCursorType>(glyph));
    // On failure the previous cursor and its stored glyph both stay, so the two still agree.
    if (!cursor) return;
    if (window) gdk_window_set_cursor(window, cursor);
    // Replacing the key releases the previous cursor, now that it is unused.
    g_object_set_data_full(object, "gui_cursor", cursor, g_object_unref);
    set_int_data(object, "gui_glyph", glyph);
}

bool gui_throttle(void *object) {
    return anim_throttle(object);
}

// Scrolls so that the row lies in the middle of the view, at once when the duration is not
// positive, else as an animation. A negative row means the end of the list. The animated way works
// from the adjustment alone and takes all rows to be equally high.
void gui_clist_moveto_row(GtkWidget *list, int row, double duration) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    GtkTreeModel *model = gtk_tree_view_get_model(view);
    int n = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
    if (duration <= 0.0) {
        if (n == 0) return;
        // Rows out of range go to the last one: with 10 rows, both -1 and 12 become 9.
        int index = (row < 0 || row >= n) ? n - 1 : row;
        GtkTreePath *path = gtk_tree_path_new_from_indices(index, -1);
        gtk_tree_view_scroll_to_cell(view, path, gtk_tree_view_get_column(view, 0), TRUE, 0.5f,
                                     0.0f);
        gtk_tree_path_free(path);
        return;
    }
    // The row's share of the whole height: row 25 of 100 gives 0.25. With a height of 2000 and a
    // page of 400 the target is 0.25 * 2000 - 200 = 300. An empty list gives 0 and stays at the
    // top.
    float f = row < 0 ? 1.0f : (n > 0 ? static_cast<float>(row) / n : 0.0f);
    GtkAdjustment *adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list));
    double upper = gtk_adjustment_get_upper(adj);
    double page = gtk_adjustment_get_page_size(adj);
    double target = f * upper - 0.5 * page;
    // A negative row aims at 2000 - 200 = 1800 in that example and is held to 1600, the lowest
    // scroll position. The limit at 0 comes last, so the top wins when the contents are shorter
    // than the page.
    target = MIN(target, upper - page);
    target = MAX(target, 0.0);

    // On the heap because the morph goes on changing it after this function has returned. It
    // starts at the present position, so a scroll that interrupts another continues from where the
    // list stands.
    double *var = static_cast<double *>(g_malloc(sizeof(double)));
    *var = gtk_adjustment_get_value(adj);
    // Replacing the key cancels the morph of an earlier scroll.
    g_object_set_data_full(G_OBJECT(adj), "anim_value_var", var, anim_value_free);
    // scroll_step is passed for both callbacks, so the end of the morph writes the final position
    // too.
    anim_morph_full(var, EASE_IN_OUT_COS, target, duration, scroll_step, scroll_step, adj);
}

void gui_window_icon_xpm(GtkWidget *window, const char *const *xpm_data) {
    gtk_widget_realize(window);
    gtk_window_set_icon(GTK_WINDOW(window), gui_pixbuf_from_xpm(xpm_data));
}

// The cache goes by the address of the XPM array, not its contents, so the array must stay in
// place unchanged, as static data does. The cache keeps the reference: callers must not unref the
// result, and take their own if they need one.
GdkPixbuf *gui_pixbuf_from_xpm(const char *const *xpm_data) {
    static GHashTable *cache = g_hash_table_new(g_direct_hash, g_direct_equal);
    GdkPixbuf *pixbuf = static_cast<GdkPixbuf *>(g_hash_table_lookup(cache, xpm_data));
    if (!pixbuf) {
        pixbuf = gdk_pixbuf_new_from_xpm_data(const_cast<const char **>(xpm_data));
        // Data that cannot be parsed yields a 1 x 1 pixbuf in place of null. It is cached like any
        // other, so the parse is not tried again.
        if (!pixbuf) pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 1, 1);
        g_hash_table_insert(cache, const_cast<char **>(xpm_data), pixbuf);
    }
    return pixbuf;
}

// Makes a file name fit for GTK, which expects UTF-8. A valid name comes back as the same pointer;
// others are converted into one buffer shared by all calls. Copy the result before the next call,
// as list_match in find.cpp does with its two strings, or the next conversion frees it. Null gives
// an empty text.
const char *gui_display_name(const char *file_name) {
    static char *converted = nullptr;
    if (!file_name) return "";
    if (g_utf8_validate(file_name, -1, nullptr)) return file_name;
    g_free(converted);
    converted = g_filename_display_name(file_name);
    return converted;
}
