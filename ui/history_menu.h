// The history's items in the Scan menu: whether scans are kept, and how
// many and how much of them, remembered in the settings file.
#pragma once

#include <gtk/gtk.h>

// Appends the items to `menu` and takes the remembered limits.
void history_menu_add(GtkWidget *menu);
// The limits dialog (History Limits...), made on first use.
GtkWidget *history_limits_dialog();
