// The "By wildcards" page of the colour setup dialog: the list of wildcard
// groups with their patterns and the default colour, and its buttons.
#pragma once

#include <gtk/gtk.h>

#include "color/color.h"

// Builds the page (unparented) over the dialog's private configuration,
// which the page edits in place.
GtkWidget *wp_page_build(ColorConfig *config);
// The dialog is going: drops the rows' records and the page's widgets
// before the configuration they point into is freed.
void wp_page_forget();
