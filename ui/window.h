// The main window: menu bar, toolbar, the directory tree pane above the
// file list, the 3-D view with two scroll bars, and a status bar under each
// side.
#pragma once

#include <gtk/gtk.h>

#include "color/color.h"
#include "core/view.h"

enum StatusBarId : int { SB_LEFT = 0, SB_RIGHT = 1 };

extern GtkWidget *main_window;

void window_init(VizMode initial_mode);
// Replaces the message of a status bar. `text` is UTF-8 (file names must
// already have gone through gui_display_name).
void window_statusbar(StatusBarId bar, const char *text);
// Makes the navigation controls (the access list) sensitive or not.
void window_set_access(bool sensitive);
void window_birdseye_view_off();
// Makes the Stop button (and its key, Escape) usable while a scan reads.
// A close request or Exit meanwhile stops the scan and ends the program
// once the reading has ended.
void window_set_scanning(bool scanning);
// While a directory of the shown tree is read again: as while scanning,
// and what acts on the nodes about to be replaced (the 3-D view, the tree
// pane, Find) takes no input. The access list is the caller's.
void window_set_reading_part(bool reading);
void window_set_color_mode(ColorMode mode);
// The tree's comparison was made or dropped: the toolbar shows the flight
// to the biggest growth in the place of Stop while there is one.
void window_compare_changed();

// For tests: the access list in insertion order, and the widgets by role.
GList *window_access_widgets();
GtkWidget *window_statusbar_widget(StatusBarId bar);
GtkWidget *window_stop_button();
GtkWidget *window_tree_view();
const char *window_statusbar_text(StatusBarId bar);
// The scan file the shown tree was read from (null: a scan of the file
// system); the title and the file list's count say so.
void window_set_scan_file(const char *file);
const char *window_scan_file();
