/*
 * Puts the scan history's settings into a menu and a dialog, and carries them between the settings
 * file and the limits in force. history_menu_add reads the file and hands the result to
 * history_set_limits. After that the check item and the dialog work alike: each changes a copy of
 * history_limits(), sets it, and writes all of it back. Sizes are bytes in the limits but whole
 * megabytes in the file and the dialog.
 */
#include "ui/history_menu.h"

#include <algorithm>

#include "color/config_store.h"
#include "core/history.h"
#include "core/util.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// In the settings file's "history" section.
constexpr char kKeepKey[] = "keep";
constexpr char kScansKey[] = "scansperroot";
constexpr char kRootKey[] = "mbperroot";
constexpr char kAllKey[] = "mbinall";
const char *const kBoolNames[] = {"false", "true", nullptr};
// Being 64 bits wide, it keeps the products below from overflowing an int: 1000000 megabytes make
// 1000000000000 bytes.
constexpr int64_t kMB = 1000 * 1000;
// What a spin button offers: up to a hundred scans, a terabyte.
constexpr int kMostScans = 100, kMostMB = 1000000;

// Rounds down, then clamps before the cast: 2500000 bytes give 2, and 400000 give 1 rather than a
// 0 that read_remembered would reject.
int mb_of(int64_t bytes) {
    return static_cast<int>(std::clamp<int64_t>(bytes / kMB, 1, kMostMB));
}

// Each setting falls back to its own default, so one bad number leaves the others as read. Default
// sizes pass through mb_of too and come back as whole megabytes.
HistoryLimits read_remembered() {
    HistoryLimits d;
    HistoryLimits l = d;
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "history");
    l.keep = cfg_read_enum(store, kKeepKey, kBoolNames, d.keep ? 1 : 0) == 1;
    int scans = cfg_read_int(store, kScansKey, d.scans_per_root);
    int root_mb = cfg_read_int(store, kRootKey, mb_of(d.bytes_per_root));
    int all_mb = cfg_read_int(store, kAllKey, mb_of(d.bytes_in_all));
    if (scans < 1 || scans > kMostScans) {
        cfg_reject(store, kScansKey);
        scans = d.scans_per_root;
    }
    if (root_mb < 1 || root_mb > kMostMB) {
        cfg_reject(store, kRootKey);
        root_mb = mb_of(d.bytes_per_root);
    }
    if (all_mb < 1 || all_mb > kMostMB) {
        cfg_reject(store, kAllKey);
        all_mb = mb_of(d.bytes_in_all);
    }
    l.scans_per_root = scans;
    l.bytes_per_root = root_mb * kMB;
    l.bytes_in_all = all_mb * kMB;
    cfg_enter(store, "..");
    cfg_close(store);
    return l;
}

void write_remembered(const HistoryLimits &l) {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(kSettingsFile);
    cfg_enter(store, "history");
    cfg_write_enum(store, kKeepKey, kBoolNames, l.keep ? 1 : 0);
    cfg_write_int(store, kScansKey, l.scans_per_root);
    cfg_write_int(store, kRootKey, mb_of(l.bytes_per_root));
    cfg_write_int(store, kAllKey, mb_of(l.bytes_in_all));
    cfg_enter(store, "..");
    cfg_save(store);
    cfg_close(store);
}

// Starts from the limits in force, so a toggle changes `keep` and leaves the numbers alone.
void on_keep_toggled(GtkWidget *item, gpointer) {
    HistoryLimits l = history_limits();
    l.keep = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    history_set_limits(l);
    write_remembered(l);
}

// Null until first use, and again after destruction: the "destroy" handler clears it, so the next
// request builds a new dialog instead of using a dead one.
GtkWidget *dialog = nullptr;
// Scans, megabytes for each root, megabytes in all: on_response reads them by this order. They are
// valid only while `dialog` is set.
GtkWidget *spins[3];

// The spin button holds its value within 1 to `most`, the same bounds read_remembered accepts.
GtkWidget *spin_row(GtkWidget *grid, int row, const char *label, int most, int value) {
    GtkWidget *caption = gtk_label_new_with_mnemonic(label);
    gtk_widget_set_halign(caption, GTK_ALIGN_START);
    GtkWidget *spin = gtk_spin_button_new_with_range(1, most, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    gtk_label_set_mnemonic_widget(GTK_LABEL(caption), spin);
    // A screen reader names the field by its caption.
    atk_object_set_name(gtk_widget_get_accessible(spin),
                        gtk_label_get_text(GTK_LABEL(caption)));
    gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), spin, 1, row, 1, 1);
    return spin;
}

void on_response(GtkDialog *d, int response, gpointer) {
    if (response == GTK_RESPONSE_OK) {
        // The dialog has no field for `keep`, so it is carried over from the limits in force.
        HistoryLimits l = history_limits();
        auto value = [](int i) {
            return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(spins[i]));
        };
        l.scans_per_root = value(0);
        l.bytes_per_root = value(1) * kMB;
        l.bytes_in_all = value(2) * kMB;
        history_set_limits(l);
        write_remembered(l);
    }
    gtk_widget_hide(GTK_WIDGET(d));
}

void on_limits(GtkWidget *, gpointer) {
    gtk_window_present(GTK_WINDOW(history_limits_dialog()));
}

}  // namespace

GtkWidget *history_limits_dialog() {
    const HistoryLimits &l = history_limits();
    if (!dialog) {
        dialog = gtk_dialog_new_with_buttons(
            _("History Limits"), GTK_WINDOW(main_window), GTK_DIALOG_DESTROY_WITH_PARENT,
            _("_Cancel"), GTK_RESPONSE_CANCEL, _("_OK"), GTK_RESPONSE_OK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        // Closing the window only hides it; GTK's default would destroy it.
        g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete),
                         nullptr);
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), nullptr);
        g_signal_connect(dialog, "destroy", G_CALLBACK(gtk_widget_destroyed), &dialog);
        GtkWidget *area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
        GtkWidget *grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
        gtk_box_pack_start(GTK_BOX(area), grid, TRUE, TRUE, 0);
        spins[0] = spin_row(grid, 0, _("_Scans kept of each root:"), kMostScans, 1);
        spins[1] = spin_row(grid, 1, _("Megabytes for each _root:"), kMostMB, 1);
        spins[2] = spin_row(grid, 2, _("Megabytes _in all:"), kMostMB, 1);
        gtk_widget_show_all(grid);
    }
    // Filled on every call, not just the first, so numbers left behind by a cancelled edit do not
    // reappear.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[0]), l.scans_per_root);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[1]), mb_of(l.bytes_per_root));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2]), mb_of(l.bytes_in_all));
    return dialog;
}

void history_menu_add(GtkWidget *menu) {
    // Comes first because the check item below takes its state from these limits.
    history_set_limits(read_remembered());
    gui_separator_add(menu);
    GtkWidget *keep = gtk_check_menu_item_new_with_mnemonic(_("Keep Scan _History"));
    gtk_widget_set_tooltip_text(
        keep, _("After each whole scan, keep a compressed copy in brelm's cache to compare "
                "later scans with"));
    // Set before "toggled" is connected; otherwise a remembered "true" would run on_keep_toggled
    // and rewrite the settings file while the menu is being built.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(keep), history_limits().keep);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), keep);
    gtk_widget_show(keep);
    g_signal_connect(keep, "toggled", G_CALLBACK(on_keep_toggled), nullptr);
    gui_menu_item_add(menu, _("History _Limits..."), G_CALLBACK(on_limits), nullptr);
}
