#include "ui/compare_dialog.h"

#include <string>
#include <vector>

#include "core/compare.h"
#include "core/history.h"
#include "core/util.h"
#include "core/view.h"
#include "ui/change_text.h"
#include "ui/changes.h"
#include "ui/gui.h"
#include "ui/rescan.h"
#include "ui/window.h"

namespace {

GtkWidget *chooser = nullptr;
GtkWidget *error_dialog = nullptr;
GtkWidget *history_combo = nullptr;
// The files of the history's entries, in the combo's order.
std::vector<std::string> history_files;

void on_chooser_destroyed(GtkWidget *widget, void *) {
    if (chooser != widget) return;
    chooser = history_combo = nullptr;
    history_files.clear();
}

void on_history_changed(GtkComboBox *combo, gpointer) {
    int i = gtk_combo_box_get_active(combo);
    if (chooser && i >= 0 && i < static_cast<int>(history_files.size()))
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), history_files[i].c_str());
}

// The scans the history kept of the root shown, newest first, above the
// chooser: choosing one selects its file. A kept file that cannot be read
// is left out and said below them.
void add_history(GtkWidget *dialog) {
    GNode *root = root_dnode();
    if (!root) return;
    std::string root_path = node_path(root);
    std::vector<std::string> problems;
    std::vector<HistoryScan> scans = history_scans(root_path, &problems);
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    GtkWidget *row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
    // Translators: the list of the scans brelm kept of the shown root.
    GtkWidget *label = gtk_label_new_with_mnemonic(_("_Kept scans of this root:"));
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    history_combo = gtk_combo_box_text_new();
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), history_combo);
    for (const HistoryScan &scan : scans) {
        history_files.push_back(scan.file);
        std::string date = change_date_text(scan.date);
        // Translators: a kept scan: its date and the size of its file.
        char *text = g_strdup_printf(_("%s (%s)"), date.c_str(), format_size(scan.bytes));
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(history_combo), text);
        g_free(text);
    }
    if (scans.empty())
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(history_combo), _("none yet"));
    gtk_widget_set_sensitive(history_combo, !scans.empty());
    gtk_box_pack_start(GTK_BOX(row), history_combo, TRUE, TRUE, 0);
    for (const std::string &problem : problems) {
        char *valid = g_utf8_make_valid(problem.c_str(), -1);
        GtkWidget *said = gtk_label_new(valid);
        g_free(valid);
        gtk_label_set_line_wrap(GTK_LABEL(said), TRUE);
        gtk_label_set_xalign(GTK_LABEL(said), 0.0f);
        gtk_box_pack_start(GTK_BOX(box), said, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(box);
    gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog), box);
    g_signal_connect(history_combo, "changed", G_CALLBACK(on_history_changed), nullptr);
    if (scans.empty()) return;
    // The newest kept scan is what a person most often compares with.
    std::string dir = history_root_dir(root_path);
    gtk_file_chooser_add_shortcut_folder(GTK_FILE_CHOOSER(dialog), dir.c_str(), nullptr);
    gtk_combo_box_set_active(GTK_COMBO_BOX(history_combo), 0);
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
    add_history(chooser);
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

GtkWidget *dialog_compare_with_history() {
    return history_combo;
}
