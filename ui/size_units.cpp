/*
 * Offers a check item that switches displayed sizes between units of 1000 and 1024 bytes. Adding
 * the item loads the remembered choice into the program-wide size format; a toggle changes that
 * format, writes it to the settings file and refreshes the panes.
 */
#include "ui/size_units.h"

#include "color/config_store.h"
#include "core/util.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_total.h"

namespace {

// In the settings file's "display" section.
constexpr char kBinaryKey[] = "binaryunits";
// The position is the value: 0 stands for false, 1 for true.
const char *const kBoolNames[] = {"false", "true", nullptr};

bool read_remembered() {
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "display");
    bool binary = cfg_read_enum(store, kBinaryKey, kBoolNames, 0) == 1;
    cfg_enter(store, "..");
    cfg_close(store);
    return binary;
}

void write_remembered(bool binary) {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(kSettingsFile);
    cfg_enter(store, "display");
    cfg_write_enum(store, kBinaryKey, kBoolNames, binary ? 1 : 0);
    cfg_enter(store, "..");
    cfg_save(store);
    cfg_close(store);
}

void on_toggled(GtkWidget *item, gpointer) {
    bool binary = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    // An item that already agrees with the format needs no file write or refresh.
    if (binary == format_size_binary()) return;
    // Comes before the refreshes below, which show sizes in the new units.
    format_size_set_binary(binary);
    write_remembered(binary);
    // Every size on view at once, not at the next directory.
    file_pane_sizes_changed();
    tree_total_update();
}

}  // namespace

void size_units_menu_add(GtkWidget *menu) {
    format_size_set_binary(read_remembered());
    gui_separator_add(menu);
    GtkWidget *item = gtk_check_menu_item_new_with_mnemonic(_("_Binary Units (KiB, MiB, GiB)"));
    gtk_widget_set_tooltip_text(
        item,
        _("Show sizes in units of 1024 bytes (KiB, MiB, GiB) instead of 1000 (kB, MB, GB)"));
    // Set before "toggled" is connected, so showing the remembered choice does not run
    // on_toggled().
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), format_size_binary());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    g_signal_connect(item, "toggled", G_CALLBACK(on_toggled), nullptr);
}
