// The colour legend under the 3-D view: what the colours of the current
// colour mode stand for (the node kinds, the time spectrum between its
// dates, or the wildcard groups) and how directories are tinted. It follows
// every change of the mode and of the colour setup, reads as text to
// assistive tools, and can be hidden from the "Vis" menu; whether it shows
// is kept in the settings file.
//
//   legend_add(right_box);          // where it goes in the window
//   legend_menu_item_add(vis_menu); // its check item
#pragma once

#include <gtk/gtk.h>

// Packs the legend at the end of the box, shown or hidden as last time.
GtkWidget *legend_add(GtkWidget *box);
GtkWidget *legend_menu_item_add(GtkWidget *menu);

// The legend's widget (null before legend_add), for the window's tests.
GtkWidget *legend_widget();
