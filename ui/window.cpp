#include "ui/window.h"

#include <cstdlib>
#include <string>

#include "core/compare.h"
#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "render/about.h"
#include "render/camera.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "ui/changes.h"
#include "ui/color_dialog.h"
#include "ui/compare_dialog.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/find.h"
#include "ui/floor_bin.h"
#include "ui/gui.h"
#include "ui/history_menu.h"
#include "ui/icons.h"
#include "ui/legend.h"
#include "ui/open_scan.h"
#include "ui/requests.h"
#include "ui/rescan.h"
#include "ui/scan_feedback.h"
#include "ui/scan_menu.h"
#include "ui/settings_messages.h"
#include "ui/size_units.h"
#include "ui/tree_pane.h"
#include "ui/tree_total.h"

GtkWidget *main_window = nullptr;

namespace {

GtkWidget *status_bars[2] = {nullptr, nullptr};
// Indexed by ColorMode.
GtkWidget *color_items[4] = {nullptr, nullptr, nullptr, nullptr};
GtkWidget *birdseye_toggle = nullptr;
GtkWidget *growth_button = nullptr;
// Sensitive while a scan reads, whatever the access list says.
GtkWidget *stop_button = nullptr;
bool scanning = false;
// The program is to end once the scan has stopped.
bool quit_asked = false;
// Off while a directory is read again.
GtkWidget *view_area = nullptr;
GtkWidget *tree_view = nullptr;
GtkWidget *find_item = nullptr;
// What window_set_access switches, in insertion order.
GList *access_widgets = nullptr;

void on_change_root(GtkWidget *, gpointer) {
    dialog_change_root();
}

void on_open_scan(GtkWidget *, gpointer) {
    dialog_open_scan();
}

void on_rescan(GtkWidget *, gpointer) {
    rescan_root();
}

void on_find(GtkWidget *, gpointer) {
    find_open();
}

void on_compare_with(GtkWidget *, gpointer) {
    dialog_compare_with();
}

void on_largest_changes(GtkWidget *, gpointer) {
    changes_open();
}

void on_growth(GtkWidget *, gpointer) {
    changes_fly_to_growth();
}

// Readers on other threads must not outlive the program's own data: a
// scan is stopped first, and the program ends when it has returned.
void quit_program() {
    if (scanning) {
        scan_request_stop();
        // Outside the main loop (the first scan) the end of the reading
        // ends the program.
        if (gtk_main_level() > 0)
            gtk_main_quit();
        else
            quit_asked = true;
        return;
    }
    // The first scan runs before the main loop starts; a close request then
    // has no loop to end and would be lost, so it ends the program itself.
    if (gtk_main_level() == 0) exit(0);
    gtk_main_quit();
}

void on_exit(GtkWidget *, gpointer) {
    if (scanning)
        quit_program();
    else
        exit(0);
}

void on_mode(GtkWidget *item, gpointer data) {
    VizMode mode = static_cast<VizMode>(GPOINTER_TO_INT(data));
    if (!gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) return;
    // The layout would be made of the contents about to be replaced: the
    // mode is taken once they are in, as a scan takes it once it is done.
    if (rescan_running())
        requested_mode = mode;
    else if (current_mode != mode)
        ui_requests().switch_mode(mode);
}

void on_color_mode(GtkWidget *item, gpointer data) {
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)))
        color_set_mode(static_cast<ColorMode>(GPOINTER_TO_INT(data)));
}

void on_color_setup(GtkWidget *, gpointer) {
    dialog_color_setup();
}

void on_help_contents(GtkWidget *, gpointer) {
    dialog_help();
}

void on_about(GtkWidget *, gpointer) {
    about_control(ABOUT_BEGIN);
}

// The presentation plays in the view, but the keyboard may be anywhere in
// the window: Escape ends it from there too.
gboolean on_window_key(GtkWidget *, GdkEventKey *event, gpointer) {
    if (event->keyval != GDK_KEY_Escape ||
        (event->state & gtk_accelerator_get_default_mod_mask()) || !about_running())
        return FALSE;
    about_control(ABOUT_END);
    return TRUE;
}

void on_back(GtkWidget *, gpointer) {
    camera_back();
}

void on_root(GtkWidget *, gpointer) {
    if (GNode *root = root_dnode()) camera_look_at_auto(root);
}

void on_parent(GtkWidget *, gpointer) {
    if (view_node && view_node->parent && NODE_IS_DIR(view_node->parent))
        camera_look_at_auto(view_node->parent);
}

void on_stop(GtkWidget *, gpointer) {
    scan_request_stop();
}

void on_birdseye(GtkWidget *button, gpointer) {
    // No tree yet (its root could not be shown): nothing to look down on.
    if (!root_dnode()) {
        window_birdseye_view_off();
        return;
    }
    camera_birdseye(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button)));
}

gboolean on_delete(GtkWidget *, GdkEvent *, gpointer) {
    quit_program();
    // The window stays until the process ends.
    return TRUE;
}

// While a menu is up it holds the grab, and GTK drops a close request for
// any window outside the grab: the program would stay open. The menus are
// closed first, so the request reaches the window as at any other time.
void on_gdk_event(GdkEvent *event, gpointer) {
    if (event->type == GDK_DELETE)
        for (int depth = 0; depth < 16; depth++) {
            GtkWidget *grab = gtk_grab_get_current();
            if (!GTK_IS_MENU_SHELL(grab)) break;
            gtk_menu_shell_cancel(GTK_MENU_SHELL(grab));
        }
    gtk_main_do_event(event);
}

void block_handler(GtkWidget *widget, GCallback handler, bool block) {
    auto mask = static_cast<GSignalMatchType>(G_SIGNAL_MATCH_FUNC);
    void *func = reinterpret_cast<void *>(handler);
    if (block)
        g_signal_handlers_block_matched(widget, mask, 0, 0, nullptr, func, nullptr);
    else
        g_signal_handlers_unblock_matched(widget, mask, 0, 0, nullptr, func, nullptr);
}

GtkWidget *open_scan_item = nullptr;
// Not in the access list: it is also off for a tree read from a scan file.
GtkWidget *rescan_item = nullptr;
bool access_sensitive = true;

void add_access(GtkWidget *widget) {
    access_widgets = g_list_append(access_widgets, widget);
}

GtkWidget *build_menu_bar() {
    GtkWidget *bar = gtk_menu_bar_new();

    GtkWidget *menu = gui_menu_add(bar, _("_File"));
    GtkWidget *item =
        gui_menu_item_add(menu, _("_Change root..."), G_CALLBACK(on_change_root), nullptr);
    gui_keybind(item, N_("^N"));
    add_access(item);
    open_scan_item =
        gui_menu_item_add(menu, _("_Open Scan..."), G_CALLBACK(on_open_scan), nullptr);
    gui_keybind(open_scan_item, N_("^O"));
    rescan_item = gui_menu_item_add(menu, _("_Rescan"), G_CALLBACK(on_rescan), nullptr);
    gui_keybind(rescan_item, N_("F5"));
    gui_keybind(rescan_item, N_("^R"));
    item = gui_menu_item_add(menu, _("Co_mpare With..."), G_CALLBACK(on_compare_with), nullptr);
    changes_add_control(item, false);
    item = gui_menu_item_add(menu, _("Largest C_hanges..."), G_CALLBACK(on_largest_changes),
                             nullptr);
    changes_add_control(item);
    find_item = gui_menu_item_add(menu, _("_Find..."), G_CALLBACK(on_find), nullptr);
    gui_keybind(find_item, N_("^F"));
    gui_separator_add(menu);
    item = gui_menu_item_add(menu, _("E_xit"), G_CALLBACK(on_exit), nullptr);
    gui_keybind(item, N_("^Q"));
    return bar;
}

void build_vis_menu(GtkWidget *bar, VizMode initial_mode) {
    GtkWidget *menu = gui_menu_add(bar, _("_Vis"));
    // The items in the order of the menu; the one of the initial mode is
    // active.
    const struct {
        VizMode mode;
        const char *label, *key;
    } items[] = {
        {MapV, N_("_MapV"), N_("^M")},
        {TreeV, N_("_TreeV"), N_("^T")},
        {DiscV, N_("_DiscV"), N_("^D")},
    };
    int initial = -1;
    for (int i = 0; i < 3; i++)
        if (items[i].mode == initial_mode) initial = i;
    gui_radio_menu_begin(initial);
    for (const auto &it : items) {
        GtkWidget *item = gui_radio_menu_item_add(menu, _(it.label), G_CALLBACK(on_mode),
                                                  GINT_TO_POINTER(it.mode));
        gui_keybind(item, it.key);
    }
    gui_separator_add(menu);
    legend_menu_item_add(menu);
}

void build_colors_menu(GtkWidget *bar) {
    GtkWidget *menu = gui_menu_add(bar, _("_Colors"));
    gui_radio_menu_begin(0);
    color_items[COLOR_BY_NODETYPE] =
        gui_radio_menu_item_add(menu, _("By _node type"), G_CALLBACK(on_color_mode),
                                GINT_TO_POINTER(COLOR_BY_NODETYPE));
    color_items[COLOR_BY_TIMESTAMP] =
        gui_radio_menu_item_add(menu, _("By _timestamp"), G_CALLBACK(on_color_mode),
                                GINT_TO_POINTER(COLOR_BY_TIMESTAMP));
    color_items[COLOR_BY_WPATTERN] =
        gui_radio_menu_item_add(menu, _("By _wildcards"), G_CALLBACK(on_color_mode),
                                GINT_TO_POINTER(COLOR_BY_WPATTERN));
    // Only a tree compared with an earlier scan has changes to show.
    color_items[COLOR_BY_CHANGE] = gui_radio_menu_item_add(
        menu, _("By _change"), G_CALLBACK(on_color_mode), GINT_TO_POINTER(COLOR_BY_CHANGE));
    const char *const keys[4] = {N_("^1"), N_("^2"), N_("^3"), N_("^4")};
    for (int mode = 0; mode < 4; mode++) gui_keybind(color_items[mode], keys[mode]);
    for (int mode = 0; mode < 3; mode++) add_access(color_items[mode]);
    changes_add_control(color_items[COLOR_BY_CHANGE]);
    gui_separator_add(menu);
    gui_menu_item_add(menu, _("_Setup..."), G_CALLBACK(on_color_setup), nullptr);
}

void build_help_menu(GtkWidget *bar) {
    GtkWidget *menu = gui_menu_add(bar, _("_Help"));
    GtkWidget *owner = gtk_menu_get_attach_widget(GTK_MENU(menu));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // GtkMenuBar lays its items out itself and ignores alignment; this is
    // still the one way to put an item at its right end.
    gtk_menu_item_set_right_justified(GTK_MENU_ITEM(owner), TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkWidget *contents =
        gui_menu_item_add(menu, _("_Contents..."), G_CALLBACK(on_help_contents), nullptr);
    gui_keybind(contents, N_("F1"));
    gui_separator_add(menu);
    gui_menu_item_add(menu, _("_About brelm..."), G_CALLBACK(on_about), nullptr);
}

// The theme's button padding would make the five buttons wider than the
// left pane.
void make_compact(GtkWidget *button) {
    static GtkCssProvider *css = nullptr;
    if (!css) {
        css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            css, "button { padding: 1px; min-width: 0; min-height: 0; }", -1, nullptr);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(button),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// An image button says what it does in its tooltip and to assistive
// tools; its key, if any, is named in the tooltip.
void describe_button(GtkWidget *button, const char *name, const char *what, const char *keys) {
    std::string tooltip = what;
    if (keys) {
        gui_keybind(button, keys);
        guint key = 0;
        GdkModifierType mods = static_cast<GdkModifierType>(0);
        gtk_accelerator_parse(_(keys), &key, &mods);
        char *shown = gtk_accelerator_get_label(key, mods);
        tooltip += std::string(" (") + shown + ")";
        g_free(shown);
    }
    gui_widget_describe(button, name, tooltip.c_str());
}

// The toolbar buttons, back to bird's-eye, join the access list.
void build_toolbar(GtkWidget *parent) {
    GtkWidget *toolbar = gui_hbox_add(parent, 2);
    GtkWidget *button = gui_button_with_pixmap_add(toolbar, icon_back_xpm, nullptr,
                                                   G_CALLBACK(on_back), nullptr);
    describe_button(button, _("Back"), _("Fly back to the node viewed before"),
                    N_("<Alt>Left"));
    add_access(button);
    button = gui_button_with_pixmap_add(toolbar, icon_root_xpm, nullptr, G_CALLBACK(on_root),
                                        nullptr);
    describe_button(button, _("Root"), _("Fly to the root directory"), N_("<Alt>Home"));
    add_access(button);
    button = gui_button_with_pixmap_add(toolbar, icon_parent_xpm, nullptr,
                                        G_CALLBACK(on_parent), nullptr);
    describe_button(button, _("Parent"), _("Fly to the parent directory"), N_("<Alt>Up"));
    add_access(button);
    birdseye_toggle =
        gui_toggle_button_add(toolbar, nullptr, false, G_CALLBACK(on_birdseye), nullptr);
    gui_pixmap_xpm_add(birdseye_toggle, icon_birdseye_xpm);
    describe_button(birdseye_toggle, _("Bird's-eye view"),
                    _("Look down on the whole tree from above, or fly back"), nullptr);
    add_access(birdseye_toggle);
    // Not in the access list: it is for the time the others are off. Its
    // key is only taken while it is sensitive, so Escape keeps its other
    // uses between scans.
    stop_button = gui_button_with_pixmap_add(toolbar, icon_stop_xpm, nullptr,
                                             G_CALLBACK(on_stop), nullptr);
    describe_button(stop_button, _("Stop"), _("Stop the scan and keep what was read"),
                    N_("Escape"));
    gtk_widget_set_sensitive(stop_button, FALSE);
    // Not in the access list either: it needs a comparison as well. It
    // takes Stop's place while a compared tree is shown, as a scan drops
    // the comparison: the toolbar stays as narrow as the pane.
    growth_button = gui_button_with_pixmap_add(toolbar, icon_growth_xpm, nullptr,
                                               G_CALLBACK(on_growth), nullptr);
    describe_button(growth_button, _("Biggest growth"),
                    _("Fly to where the tree grew most since the scan it is compared with"),
                    N_("^G"));
    changes_add_control(growth_button);
    gtk_widget_set_no_show_all(growth_button, TRUE);
    gtk_widget_set_no_show_all(stop_button, TRUE);
    window_compare_changed();
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(toolbar));
    for (GList *l = buttons; l; l = l->next) make_compact(GTK_WIDGET(l->data));
    g_list_free(buttons);
}

// A screen reader follows the flights through the view's description.
void describe_view(GNode *node) {
    if (!viewport_area) return;
    // Translators: the 3-D view's description for assistive tools; %s is
    // the absolute name of the node the camera looks at.
    char *text = g_strdup_printf(_("Looking at %s"), gui_display_name(node_path(node)));
    atk_object_set_description(gtk_widget_get_accessible(viewport_area), text);
    g_free(text);
}

}  // namespace

void window_init(VizMode initial_mode) {
    settings_messages_window_coming();
    int width = (3 * gui_screen_width()) / 4;
    int height = (width * 2584) / 4181;

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), _("brelm"));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    // The only way GTK 3 sets WM_CLASS; the window manager groups by it.
    gtk_window_set_wmclass(GTK_WINDOW(window), "main", "brelm");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
    gdk_event_handler_set(on_gdk_event, nullptr, nullptr);

    GtkWidget *main_vbox = gui_vbox_add(gui_floor_bin_add(window), 0);
    GtkWidget *menu_bar = build_menu_bar();
    gtk_box_pack_start(GTK_BOX(main_vbox), menu_bar, FALSE, FALSE, 0);
    gtk_widget_show(menu_bar);
    build_vis_menu(menu_bar, initial_mode);
    build_colors_menu(menu_bar);
    GtkWidget *scan_menu = scan_menu_add(menu_bar);
    size_units_menu_add(scan_menu);
    history_menu_add(scan_menu);
    build_help_menu(menu_bar);

    GtkWidget *hpaned = gui_hpaned_add(main_vbox, width / 5);

    GtkWidget *left_vbox = gui_vbox_add(hpaned, 0);
    build_toolbar(left_vbox);
    GtkWidget *frame = gui_frame_add(left_vbox, nullptr);
    GtkWidget *vpaned = gui_vpaned_add(frame, height / 3);
    GtkWidget *tree = gui_ctree_add(vpaned);
    tree_view = tree;
    GtkWidget *list = gui_clist_add(vpaned, 3, nullptr);
    status_bars[SB_LEFT] = gui_statusbar_add(left_vbox);

    GtkWidget *right_vbox = gui_vbox_add(hpaned, 0);
    GtkWidget *view_hbox = gui_hbox_add(right_vbox, 0);
    gui_widget_set_packing(view_hbox, true, true, true);
    GtkWidget *area = gui_gl_area_add(view_hbox);
    view_area = area;
    g_signal_connect(area, "event", G_CALLBACK(viewport_event), nullptr);
    g_signal_connect(area, "popup-menu", G_CALLBACK(viewport_popup_menu), nullptr);
    atk_object_set_name(gtk_widget_get_accessible(area), _("3-D view of the file tree"));
    camera_on_landing(describe_view);
    GtkWidget *y_scrollbar = gui_vscrollbar_add(view_hbox, nullptr);
    GtkWidget *x_scrollbar = gui_hscrollbar_add(right_vbox, nullptr);
    legend_add(right_vbox);
    status_bars[SB_RIGHT] = gui_statusbar_add(right_vbox);
    tree_total_attach(status_bars[SB_RIGHT]);
    // After the designed menu and toolbar controls, which keep their places
    // in the list; the scroll bars stay last.
    add_access(open_scan_item);
    add_access(y_scrollbar);
    add_access(x_scrollbar);

    gui_window_icon_xpm(window, icon_window_xpm);
    gui_keybind(window, nullptr);

    main_window = window;
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key), nullptr);
    tree_pane_attach(tree);
    file_pane_attach(list);
    camera_attach_scrollbars(x_scrollbar, y_scrollbar);
    scan_feedback_attach();
    gtk_widget_show(window);
    settings_messages_window_ready();
}

namespace {
std::string shown_scan_file;
bool from_scan_file = false;

void update_rescan_item() {
    if (rescan_item)
        gtk_widget_set_sensitive(rescan_item,
                                 access_sensitive && !from_scan_file && !rescan_running());
}
}  // namespace

void window_set_scan_file(const char *file) {
    from_scan_file = file != nullptr;
    shown_scan_file = file ? file : "";
    update_rescan_item();
    if (!main_window) return;
    if (!file) {
        gtk_window_set_title(GTK_WINDOW(main_window), _("brelm"));
        return;
    }
    std::string name = gui_display_name(file);
    // Translators: %s is the name of the scan file shown.
    char *title = g_strdup_printf(_("brelm: %s (from a scan file)"), name.c_str());
    gtk_window_set_title(GTK_WINDOW(main_window), title);
    g_free(title);
}

const char *window_scan_file() {
    return from_scan_file ? shown_scan_file.c_str() : nullptr;
}

void window_statusbar(StatusBarId bar, const char *text) {
    switch (bar) {
        case SB_LEFT:
        case SB_RIGHT:
            if (status_bars[bar]) gui_statusbar_message(status_bars[bar], text);
            return;
    }
    fatal_impossible("status bar", bar);
}

void window_set_access(bool sensitive) {
    for (GList *l = access_widgets; l; l = l->next)
        gtk_widget_set_sensitive(GTK_WIDGET(l->data), sensitive);
    access_sensitive = sensitive;
    update_rescan_item();
    changes_set_access(sensitive);
}

void window_compare_changed() {
    if (!stop_button || !growth_button) return;
    bool growth = compare_active() && !scanning;
    gtk_widget_set_visible(growth_button, growth);
    gtk_widget_set_visible(stop_button, !growth);
}

void window_set_scanning(bool on) {
    scanning = on;
    if (stop_button) gtk_widget_set_sensitive(stop_button, on);
    window_compare_changed();
    if (on || !quit_asked) return;
    // The readers have ended.
    if (gtk_main_level() == 0) exit(0);
}

void window_set_reading_part(bool reading) {
    window_set_scanning(reading);
    for (GtkWidget *w : {view_area, tree_view, find_item, find_window()})
        if (w) gtk_widget_set_sensitive(w, !reading);
}

void window_birdseye_view_off() {
    if (!birdseye_toggle) return;
    block_handler(birdseye_toggle, G_CALLBACK(on_birdseye), true);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(birdseye_toggle), FALSE);
    block_handler(birdseye_toggle, G_CALLBACK(on_birdseye), false);
}

void window_set_color_mode(ColorMode mode) {
    switch (mode) {
        case COLOR_BY_NODETYPE:
        case COLOR_BY_TIMESTAMP:
        case COLOR_BY_WPATTERN:
        case COLOR_BY_CHANGE:
            break;
        default:
            fatal_impossible("colour mode", mode);
    }
    if (!color_items[mode]) return;
    // The item that goes inactive toggles too; keep them all quiet.
    for (GtkWidget *item : color_items) block_handler(item, G_CALLBACK(on_color_mode), true);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(color_items[mode]), TRUE);
    for (GtkWidget *item : color_items) block_handler(item, G_CALLBACK(on_color_mode), false);
}

GList *window_access_widgets() {
    return access_widgets;
}

GtkWidget *window_stop_button() {
    return stop_button;
}

GtkWidget *window_tree_view() {
    return tree_view;
}

GtkWidget *window_statusbar_widget(StatusBarId bar) {
    return (bar == SB_LEFT || bar == SB_RIGHT) ? status_bars[bar] : nullptr;
}

const char *window_statusbar_text(StatusBarId bar) {
    GtkWidget *widget = window_statusbar_widget(bar);
    if (!widget) return "";
    GtkWidget *area = gtk_statusbar_get_message_area(GTK_STATUSBAR(widget));
    GList *children = gtk_container_get_children(GTK_CONTAINER(area));
    const char *text = "";
    for (GList *l = children; l; l = l->next)
        if (GTK_IS_LABEL(l->data)) {
            text = gtk_label_get_text(GTK_LABEL(l->data));
            break;
        }
    g_list_free(children);
    return text;
}
