// The "Scan" menu: the scan options as check items, remembered in the
// settings file beside the colours.
#pragma once

#include <gtk/gtk.h>

#include "core/scanner.h"

// Adds the menu to the window's menu bar; returns the menu.
GtkWidget *scan_menu_add(GtkWidget *menu_bar);
// The options of the scans from now on: what the settings file remembers,
// with those the command line turns on for this run (which are not
// remembered); the menu shows them.
void scan_menu_init(const ScanOptions &from_command_line);
