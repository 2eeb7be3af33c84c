#include "ui/node_actions.h"

#include <string>

#include "core/node.h"
#include "core/util.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

GtkWidget *open_error = nullptr;

void show_open_error(const std::string &path, const char *reason) {
    char *shown = g_filename_display_name(path.c_str());
    char *detail = g_strdup_printf("%s\n\n%s", shown, reason);
    gui_error_window(&open_error, main_window, _("Open"), _("No program could open this item."),
                     detail);
    g_free(detail);
    g_free(shown);
}

// The URI escapes every byte of the name, so spaces, quotes and names that
// are not UTF-8 reach the application as they are; no shell is involved.
void open_path(const std::string &path) {
    GError *error = nullptr;
    char *uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    // Without a parent window the toolkit launches at once and reports
    // whether it could; with one it hands the failure to a callback that
    // drops it.
    if (uri) gtk_show_uri_on_window(nullptr, uri, gtk_get_current_event_time(), &error);
    if (error) {
        show_open_error(path, error->message);
        g_error_free(error);
    }
    g_free(uri);
}

void item_open(GtkWidget *, void *data) {
    node_open(static_cast<GNode *>(data));
}
void item_open_folder(GtkWidget *, void *data) {
    node_open_containing_folder(static_cast<GNode *>(data));
}
void item_copy_path(GtkWidget *, void *data) {
    node_copy_path(static_cast<GNode *>(data));
}

}  // namespace

void node_actions_add_items(GtkWidget *menu, GNode *node) {
    gui_menu_item_add(menu, _("_Open"), G_CALLBACK(item_open), node);
    gui_menu_item_add(menu, _("Open Containing _Folder"), G_CALLBACK(item_open_folder), node);
    gui_menu_item_add(menu, _("Copy Pa_th"), G_CALLBACK(item_copy_path), node);
}

void node_open(GNode *node) {
    open_path(node_path(node));
}

void node_open_containing_folder(GNode *node) {
    char *folder = g_path_get_dirname(node_path(node));
    open_path(folder);
    g_free(folder);
}

void node_copy_path(GNode *node) {
    const char *path = node_path(node);
    char *text = g_filename_display_name(path);
    GtkClipboard *clipboard =
        gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text, -1);
    // Translators: %s is the absolute name just put on the clipboard.
    char *message = g_strdup_printf(_("Copied %s"), text);
    window_statusbar(SB_RIGHT, message);
    g_free(message);
    g_free(text);
}

GtkWidget *node_actions_error() {
    return open_error;
}
