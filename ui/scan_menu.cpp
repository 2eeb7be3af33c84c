/*
 * Builds the menu of scan options and keeps three states in step: the options in effect, the
 * remembered ones in the settings file, and the ticks. A toggle by the user changes the first two
 * and writes the file. At startup the file is read, the command line is laid over it, and the
 * result is put in effect and shown. scan_menu_add must run before scan_menu_init, or the ticks
 * stay unset.
 */
#include "ui/scan_menu.h"

#include "color/config_store.h"
#include "core/util.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

struct OptionItem {
    bool ScanOptions::*field;
    const char *key;  // in the settings file's "scan" section
    GtkWidget *item;
};
// The index here is also the handler's data and the place in the labels and tips of scan_menu_add,
// so a new entry needs all three in the same order.
OptionItem option_items[] = {
    {&ScanOptions::one_file_system, "onefilesystem", nullptr},
    {&ScanOptions::disk_usage, "diskusage", nullptr},
    {&ScanOptions::links_once, "linksonce", nullptr},
};

// An entry's index is its value: 0 is false, 1 is true.
const char *const kBoolNames[] = {"false", "true", nullptr};

// What the settings file holds: the command line's options of one run are
// not among them, so a one-off -x does not become the default.
ScanOptions remembered;

ScanOptions read_remembered() {
    ScanOptions o;
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "scan");
    for (const OptionItem &i : option_items)
        o.*i.field = cfg_read_enum(store, i.key, kBoolNames, o.*i.field ? 1 : 0) == 1;
    cfg_enter(store, "..");
    cfg_close(store);
    return o;
}

void write_remembered() {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(kSettingsFile);
    cfg_enter(store, "scan");
    for (const OptionItem &i : option_items)
        cfg_write_enum(store, i.key, kBoolNames, remembered.*i.field ? 1 : 0);
    cfg_enter(store, "..");
    cfg_save(store);
    cfg_close(store);
}

void on_toggled(GtkWidget *widget, gpointer data) {
    const OptionItem &i = option_items[GPOINTER_TO_INT(data)];
    bool on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    // Two copies change apart: with one_file_system from the command line alone, toggling
    // disk_usage keeps both in effect but writes only disk_usage as true.
    ScanOptions next = scan_options();
    next.*i.field = on;
    scan_set_options(next);
    remembered.*i.field = on;
    write_remembered();
    window_statusbar(SB_RIGHT, _("The scan options apply from the next scan"));
}

void show(const ScanOptions &o) {
    for (int n = 0; n < static_cast<int>(G_N_ELEMENTS(option_items)); n++) {
        GtkWidget *item = option_items[n].item;
        if (!item) continue;
        // Setting a tick emits "toggled"; unblocked, the handler would write options of the
        // command line to the settings file. Function and data must both match those connected.
        g_signal_handlers_block_by_func(item, reinterpret_cast<void *>(on_toggled),
                                        GINT_TO_POINTER(n));
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), o.*option_items[n].field);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<void *>(on_toggled),
                                          GINT_TO_POINTER(n));
    }
}

}  // namespace

GtkWidget *scan_menu_add(GtkWidget *menu_bar) {
    GtkWidget *menu = gui_menu_add(menu_bar, _("_Scan"));
    const char *const labels[] = {_("_One File System"), _("_Disk Usage"),
                                  _("Hard _Links Once")};
    const char *const tips[] = {
        _("Do not enter directories on other file systems; they are shown empty"),
        _("Weigh the bytes files take on disk instead of their apparent size"),
        _("Count a file with several names (hard links) at its first name only")};
    for (int n = 0; n < static_cast<int>(G_N_ELEMENTS(option_items)); n++) {
        GtkWidget *item = gtk_check_menu_item_new_with_mnemonic(labels[n]);
        gtk_widget_set_tooltip_text(item, tips[n]);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
        g_signal_connect(item, "toggled", G_CALLBACK(on_toggled), GINT_TO_POINTER(n));
        option_items[n].item = item;
    }
    return menu;
}

namespace {

// The memory budget the settings file gives ("memorybudget" in "scan",
// such as "4G"); what cannot be read leaves the default.
void read_budget() {
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "scan");
    char *text = cfg_read_string(store, "memorybudget", "");
    uint64_t bytes = 0;
    // A size of 0 is refused like text that cannot be parsed.
    if (scan_parse_size(text, &bytes) && bytes > 0)
        scan_set_memory_budget(bytes);
    else if (*text)
        cfg_reject(store, "memorybudget");
    mem_free(text);
    cfg_enter(store, "..");
    cfg_close(store);
}

}  // namespace

void scan_menu_init(const ScanOptions &from_command_line) {
    read_budget();
    remembered = read_remembered();
    ScanOptions in_effect = remembered;
    // The command line can only switch an option on: a false there leaves a remembered true in
    // effect.
    for (const OptionItem &i : option_items)
        if (from_command_line.*i.field) in_effect.*i.field = true;
    scan_set_options(in_effect);
    show(in_effect);
}
