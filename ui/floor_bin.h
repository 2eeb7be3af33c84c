// A container that never gives its child less room than the child asks
// for at the least. Without a window manager, or under one that ignores
// size hints, a window can be made smaller than its minimum size; some
// GTK containers (the menu bar) then compute negative room and log
// criticals. Below the minimum the child keeps its minimum and is cut off
// at the window's edge instead.
#pragma once

#include <gtk/gtk.h>

// Adds the bin to `parent` (a GtkContainer) and shows it.
GtkWidget *gui_floor_bin_add(GtkWidget *parent);
