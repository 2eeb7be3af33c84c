/*
 * Lets the user pick a scan file and loads it in place of the current tree. dialog_open_scan keeps
 * a single chooser open; its response passes the name to dialog_open_scan_chosen, which reads the
 * file into a ScanFileTree and hands that to the load_scan_file request, or shows the error and
 * leaves the tree alone. The two static pointers hold the open dialogs and go back to null when
 * those are destroyed.
 */
#include "ui/open_scan.h"

#include <string>

#include "core/scanfile.h"
#include "core/util.h"
#include "ui/requests.h"
#include "ui/rescan.h"
#include "ui/window.h"

namespace {

GtkWidget *chooser = nullptr;
GtkWidget *error_dialog = nullptr;

void on_chooser_destroyed(GtkWidget *widget, void *) {
    // Only the dialog still on record clears the pointer, so a late signal from an older one
    // cannot drop a newer one.
    if (chooser == widget) chooser = nullptr;
}

void on_error_destroyed(GtkWidget *widget, void *) {
    if (error_dialog == widget) error_dialog = nullptr;
}

void on_response(GtkDialog *dialog, int response, void *) {
    // The name is fetched while the dialog still exists; any response but Open gives null, and
    // nothing is loaded.
    char *file = response == GTK_RESPONSE_ACCEPT
                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                     : nullptr;
    // Closed before the reading, which runs the main loop and would otherwise leave the modal
    // chooser on screen meanwhile.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (file) dialog_open_scan_chosen(file);
    g_free(file);
}

void show_error(const std::string &message) {
    // Destroying the old message runs on_error_destroyed, so the pointer is null again before the
    // new dialog is stored.
    if (error_dialog) gtk_widget_destroy(error_dialog);
    // The message names the file in the file system's encoding.
    const char *end;
    std::string shown = message;
    if (!g_utf8_validate(shown.c_str(), -1, &end)) {
        char *valid = g_utf8_make_valid(shown.c_str(), -1);
        // Bytes that are not UTF-8 become replacement characters, since GTK shows only UTF-8 text.
        shown = valid;
        g_free(valid);
    }
    error_dialog = gtk_message_dialog_new(
        main_window ? GTK_WINDOW(main_window) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", _("The scan file cannot be shown"));
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(error_dialog), "%s",
                                             shown.c_str());
    g_signal_connect(error_dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    g_signal_connect(error_dialog, "destroy", G_CALLBACK(on_error_destroyed), nullptr);
    gtk_widget_show(error_dialog);
}

}  // namespace

void dialog_open_scan() {
    if (chooser) {
        gtk_window_present(GTK_WINDOW(chooser));
        return;
    }
    chooser = gtk_file_chooser_dialog_new(
        _("Open Scan"), main_window ? GTK_WINDOW(main_window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL, _("_Open"),
        GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    GtkFileFilter *json = gtk_file_filter_new();
    gtk_file_filter_set_name(json, _("Scan files (*.json, *.gz, *.zst)"));
    // Compressed ones too: they read as the plain ones do.
    for (const char *pattern : {"*.json", "*.json.gz", "*.json.zst", "*.gz", "*.zst"})
        gtk_file_filter_add_pattern(json, pattern);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), json);
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, _("All files"));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), all);
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), nullptr);
    g_signal_connect(chooser, "destroy", G_CALLBACK(on_chooser_destroyed), nullptr);
    gtk_widget_show(chooser);
}

void dialog_open_scan_chosen(const char *file) {
    // A scan is running; it cannot be interrupted by another. Nor can the
    // reading of a file, which handles the window's events as it goes.
    static bool reading = false;
    // The request is dropped without a message. `reading` is static because a nested call can
    // arrive from the main loop while scanfile_read below is still on the stack.
    if (current_mode == Splash || rescan_running() || reading) return;
    ScanFileTree tree;
    std::string error;
    // The reading runs on the main loop: a pipe or a device could hold the
    // window up for good.
    reading = true;
    bool read = scanfile_read(file, &tree, &error, true);
    reading = false;
    if (!read) {
        show_error(error);
        return;
    }
    ui_requests().load_scan_file(tree, file);
}

GtkWidget *dialog_open_scan_window() {
    return chooser;
}

GtkWidget *dialog_open_scan_error() {
    return error_dialog;
}
