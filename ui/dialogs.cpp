// The context menu of a node, the change-root dialog and the help launcher.
// The properties dialog lives in properties.cpp.
#include "ui/dialogs.h"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/anim.h"
#include "core/node.h"
#include "core/paths.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/highlight.h"
#include "ui/gui.h"
#include "ui/node_actions.h"
#include "ui/requests.h"
#include "ui/rescan.h"
#include "ui/window.h"

namespace {

GtkWidget *current_menu = nullptr;
GtkWidget *help_notice = nullptr;
double help_notice_timer = 0.0;

GtkWidget *help_error = nullptr;

// The last resort when the desktop has no handler for the page. Each
// alternative's output is discarded; "||" falls back to the next. The
// arguments are quoted for the shell: the page's location comes from where
// the program was installed, and may hold any character.
const char help_command_template[] =
    "netscape -noraise -remote %s > /dev/null 2>&1 || "
    "netscape -no-about-splash -dont-save-geometry-prefs %s > /dev/null 2>&1 || "
    "xterm -title \"brelm help\" -e lynx %s > /dev/null 2>&1";

// --- Context menu ---

void menu_collapse(GtkWidget *, void *data) {
    colexp(static_cast<GNode *>(data), COLEXP_COLLAPSE_RECURSIVE);
}
void menu_expand(GtkWidget *, void *data) {
    colexp(static_cast<GNode *>(data), COLEXP_EXPAND);
}
void menu_expand_all(GtkWidget *, void *data) {
    colexp(static_cast<GNode *>(data), COLEXP_EXPAND_RECURSIVE);
}
void menu_look_at(GtkWidget *, void *data) {
    camera_look_at_auto(static_cast<GNode *>(data));
}
void menu_rescan(GtkWidget *, void *data) {
    rescan_dir(static_cast<GNode *>(data));
}
void menu_properties(GtkWidget *, void *data) {
    dialog_node_properties(static_cast<GNode *>(data));
}

void menu_destroyed(GtkWidget *widget, void *) {
    if (current_menu == widget) current_menu = nullptr;
}

// --- Change root ---

void change_root_chosen(const void *result, void *) {
    dialog_change_root_chosen(static_cast<const char *>(result));
}

// --- Help ---

void help_notice_destroyed(GtkWidget *widget, void *) {
    if (help_notice == widget) help_notice = nullptr;
}

void help_notice_end(Morph *morph) {
    if (help_notice && help_notice == morph->data) gtk_widget_destroy(help_notice);
    gui_set_cursor(main_window, -1);
}

void show_help_error(const char *message, const std::string &page) {
    // The path is in the file system's encoding; a label takes UTF-8.
    char *shown = g_filename_display_name(page.c_str());
    gui_error_window(&help_error, main_window, _("Help"), message, shown);
    g_free(shown);
}

// The shell ends with the status of the last alternative it tried: not 0
// when none of the browsers could be started.
void help_child_exited(GPid, gint status, gpointer data) {
    auto *page = static_cast<std::string *>(data);
    if (!g_spawn_check_wait_status(status, nullptr))
        show_help_error(_("No program could open the help page."), *page);
    delete page;
}

// The X connection of the parent: the child closes it before it runs the
// shell, so nothing of the parent's display or GL state reaches the browser.
int x_connection_fd() {
    GdkDisplay *display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return -1;
    return ConnectionNumber(gdk_x11_display_get_xdisplay(display));
}

// Only async-signal-safe calls are allowed between fork and exec: the
// parent may run other threads (GLib's worker, Mesa's), whose locks a child
// would inherit held.
[[noreturn]] void run_help_child(int report_fd, int x_fd, const char *command) {
    pid_t self = getpid();
    ssize_t written = write(report_fd, &self, sizeof self);
    (void)written;
    if (x_fd >= 0) close(x_fd);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    _exit(127);
}

std::string help_command(const char *uri) {
    std::string remote = std::string("openURL(") + uri + ",new-window)";
    char *quoted_remote = g_shell_quote(remote.c_str());
    char *quoted_uri = g_shell_quote(uri);
    char *command =
        g_strdup_printf(help_command_template, quoted_remote, quoted_uri, quoted_uri);
    std::string result = command;
    g_free(command);
    g_free(quoted_uri);
    g_free(quoted_remote);
    return result;
}

// Starts the browser command in a child that is never waited for; GLib
// reaps exactly that child when it ends, so no zombie stays and no other
// child of the process is touched.
void launch_help_browser(const char *uri, const std::string &page) {
    std::string command = help_command(uri);
    int x_fd = x_connection_fd();
    int report[2];
    if (pipe2(report, O_CLOEXEC) < 0) report[0] = report[1] = -1;

    if (spawn_child()) run_help_child(report[1], x_fd, command.c_str());

    if (report[1] >= 0) close(report[1]);
    if (report[0] < 0) return;
    pid_t child = 0;
    ssize_t got;
    do {
        got = read(report[0], &child, sizeof child);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (got == static_cast<ssize_t>(sizeof child) && child > 0)
        g_child_watch_add(child, help_child_exited, new std::string(page));
}

// The desktop's handler for HTML pages (a browser or help viewer) first;
// the designed browser command only when the desktop has none.
void open_help_page() {
    std::string page = paths_help_page();
    if (access(page.c_str(), R_OK) != 0) {
        show_help_error(_("The help page cannot be found."), page);
        return;
    }
    char *uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
    if (!uri) {
        show_help_error(_("No program could open the help page."), page);
        return;
    }
    // Without a parent window the toolkit launches at once and says whether
    // it could; with one it hands the launch to a callback that drops the
    // failure, and the last resort would never run. The parent only
    // matters to desktop portals, which this X11 program does not use.
    if (!gtk_show_uri_on_window(nullptr, uri, gtk_get_current_event_time(), nullptr))
        launch_help_browser(uri, page);
    g_free(uri);
}

// An item's text as it shows, without its mnemonic mark.
const char *shown_label(GtkWidget *item) {
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    return GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "";
}

// Builds the menu of a node, or opens its properties instead; returns the
// menu to pop up, or null.
GtkWidget *build_context_menu(GNode *node) {
    if (current_menu) gtk_widget_destroy(current_menu);
    current_menu = nullptr;

    if (!NODE_IS_DIR(node) && node == view_node) {
        dialog_node_properties(node);
        return nullptr;
    }

    GtkWidget *menu = gtk_menu_new();
    current_menu = menu;
    g_signal_connect(menu, "destroy", G_CALLBACK(menu_destroyed), nullptr);
    if (NODE_IS_DIR(node)) {
        if (view_expanded(node)) {
            gui_menu_item_add(menu, _("_Collapse"), G_CALLBACK(menu_collapse), node);
        } else {
            gui_menu_item_add(menu, _("_Expand"), G_CALLBACK(menu_expand), node);
            if (DIR_NODE_DESC(node)->subtree_counts[static_cast<int>(NodeKind::directory)])
                gui_menu_item_add(menu, _("Expand _all"), G_CALLBACK(menu_expand_all), node);
        }
    }
    if (node != view_node)
        gui_menu_item_add(menu, _("_Look at"), G_CALLBACK(menu_look_at), node);
    if (NODE_IS_DIR(node)) {
        GtkWidget *rescan =
            gui_menu_item_add(menu, _("_Rescan"), G_CALLBACK(menu_rescan), node);
        gtk_widget_set_sensitive(rescan, rescan_possible());
    }
    gui_separator_add(menu);
    node_actions_add_items(menu, node);
    gui_separator_add(menu);
    gui_menu_item_add(menu, _("_Properties"), G_CALLBACK(menu_properties), node);

    gtk_widget_show_all(menu);
    if (main_window && gtk_widget_get_realized(main_window))
        gtk_menu_attach_to_widget(GTK_MENU(menu), main_window, nullptr);
    return menu;
}

}  // namespace

void context_menu(GNode *node, GdkEventButton *event) {
    if (GtkWidget *menu = build_context_menu(node))
        gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
}

void context_menu_at(GNode *node, GdkWindow *window, const GdkRectangle *area) {
    GtkWidget *menu = build_context_menu(node);
    if (!menu) return;
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, area, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
    // Opened by a key, the menu is worked by keys: the first item is ready.
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu), FALSE);
}

void context_menu_at_row(GNode *node, GtkWidget *list, GtkTreePath *path) {
    GtkTreeView *view = GTK_TREE_VIEW(list);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
    geometry_highlight_node(node, 0);
    window_statusbar(SB_RIGHT, gui_display_name(node_path(node)));
    GdkRectangle area;
    gui_list_row_area(list, path, &area);
    context_menu_at(node, gtk_tree_view_get_bin_window(view), &area);
}

GList *context_menu_labels() {
    if (!current_menu) return nullptr;
    GList *labels = nullptr;
    GList *items = gtk_container_get_children(GTK_CONTAINER(current_menu));
    for (GList *item = items; item; item = item->next)
        if (GTK_IS_MENU_ITEM(item->data) && !GTK_IS_SEPARATOR_MENU_ITEM(item->data))
            labels =
                g_list_append(labels, const_cast<char *>(shown_label(GTK_WIDGET(item->data))));
    g_list_free(items);
    return labels;
}

GtkWidget *context_menu_widget() {
    return current_menu;
}

void dialog_change_root() {
    dialog_change_root_saying(nullptr);
}

void dialog_change_root_saying(const char *message) {
    // Before any tree, the selector opens where the program was started.
    GNode *root = root_dnode();
    char *initial = str_dup(root ? node_path(root) : current_dir());
    initial = str_append(initial, "/");

    gui_set_cursor(main_window, 150);
    gui_update();
    GtkWidget *selector =
        gui_filesel_window(_("Change Root Directory"), initial, change_root_chosen, nullptr);
    mem_free(initial);
    gui_set_cursor(main_window, -1);
    gui_update();

    if (!selector) return;
    gui_window_modalize(selector, main_window);
    if (message) gui_filesel_say(selector, message);
}

void dialog_change_root_chosen(const char *dir) {
    // A scan is running; it cannot be interrupted by another. Before the
    // first tree (its root could not be shown) nothing runs.
    if ((current_mode == Splash && tree_top) || rescan_running()) return;
    ui_requests().load_root(dir);
}

void dialog_help() {
    gui_set_cursor(main_window, 150);
    gui_update();

    // An earlier notice closes at once and the new one gets its full four
    // seconds. Finishing the running morph and queueing behind it would
    // time the new morph from the finished one's cleared end time, so the
    // new notice would vanish at the next step as well.
    anim_morph_cancel(&help_notice_timer);
    if (help_notice) gtk_widget_destroy(help_notice);

    GtkWidget *notice = gui_dialog_window(_("Help"), nullptr);
    help_notice = notice;
    g_signal_connect(notice, "destroy", G_CALLBACK(help_notice_destroyed), nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(notice), 5);
    GtkWidget *frame = gui_frame_add(notice, nullptr);
    GtkWidget *box = gui_hbox_add(frame, 10);
    gui_label_add(box, _("Launching help browser . . ."));
    gtk_widget_show(notice);

    help_notice_timer = 0.0;
    anim_morph_full(&help_notice_timer, EASE_LINEAR, 1.0, 4.0, nullptr, help_notice_end,
                    notice);

    open_help_page();
}

GtkWidget *dialog_help_notice() {
    return help_notice;
}

GtkWidget *dialog_help_error() {
    return help_error;
}
