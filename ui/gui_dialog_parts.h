// What the widget layer's ready-made dialogs share (gui_dialogs.cpp,
// gui_folder.cpp).
#pragma once

#include <gtk/gtk.h>

#include "ui/gui.h"

void gui_set_user_callback(GtkWidget *dialog, UserCallback callback, void *data);
UserCallback gui_user_callback(GtkWidget *dialog, void **data);
// A dialog opened while another modal dialog holds the grab must itself be
// modal, or it would not receive input.
void gui_modal_if_grabbed(GtkWidget *dialog);
// Dialogs open whole on the screen, over the window they belong to.
void gui_place_dialog(GtkWidget *dialog);
