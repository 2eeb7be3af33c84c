#include "ui/compare_dialog.h"

#include "core/compare.h"
#include "core/util.h"
#include "core/view.h"
#include "ui/changes.h"
#include "ui/gui.h"
#include "ui/rescan.h"
#include "ui/window.h"

namespace {

GtkWidget *chooser = nullptr;
GtkWidget *error_dialog = nullptr;

void on_chooser_destroyed(GtkWidget *widget, void *) {
    if (chooser == widget) chooser = nullptr;
}

void on_response(GtkDialog *dialog, int response, void *) {
    char *file = response == GTK_RESPONSE_ACCEPT
                     ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                     : nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (file) dialog_compare_with_chosen(file);
    g_free(file);
}

void add_filter(const char *name, const char *const *patterns) {
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char *const *p = patterns; *p; p++) gtk_file_filter_add_pattern(filter, *p);
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
}

}  // namespace

void dialog_compare_with() {
    if (chooser) {
        gtk_window_present(GTK_WINDOW(chooser));
        return;
    }
    // Translators: the title of the chooser of the earlier scan, and its
    // button that compares the tree with the chosen one.
    chooser = gtk_file_chooser_dialog_new(
        _("Compare With"), main_window ? GTK_WINDOW(main_window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, _("_Cancel"), GTK_RESPONSE_CANCEL, _("C_ompare"),
        GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    static const char *const scans[] = {"*.json", "*.json.gz", "*.json.zst",
                                        "*.gz",   "*.zst",     nullptr};
    static const char *const all[] = {"*", nullptr};
    add_filter(_("Scan files (*.json, *.gz, *.zst)"), scans);
    add_filter(_("All files"), all);
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), nullptr);
    g_signal_connect(chooser, "destroy", G_CALLBACK(on_chooser_destroyed), nullptr);
    gtk_widget_show(chooser);
}

void dialog_compare_with_chosen(const char *file) {
    // The tree is being read: there is nothing to compare yet.
    if (current_mode == Splash || rescan_running() || !root_dnode()) return;
    changes_forget_ghosts();
    GError *error = nullptr;
    if (compare_with_file(file, &error)) return;
    // The message may name the file in the file system's encoding.
    char *detail = g_utf8_make_valid(error && error->message ? error->message : "", -1);
    gui_error_window(&error_dialog, main_window, _("Compare With"),
                     _("The scans cannot be compared"), detail);
    g_free(detail);
    if (error) g_error_free(error);
}

GtkWidget *dialog_compare_with_window() {
    return chooser;
}

GtkWidget *dialog_compare_with_error() {
    return error_dialog;
}
