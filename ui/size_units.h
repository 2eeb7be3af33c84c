// The units sizes are shown in: the desktop's decimal ones (kB, MB), or
// binary ones (KiB, MiB) when the user asks for them, by a check item
// remembered in the settings file.
#pragma once

#include <gtk/gtk.h>

// Appends the check item to `menu` and takes the remembered choice.
void size_units_menu_add(GtkWidget *menu);
