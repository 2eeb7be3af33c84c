// The settings file's problems, told to a desktop user in the main window.
#pragma once

#include <gtk/gtk.h>

// The configuration store's observer: in the window while it is up, kept
// for it while it is being built (a part of it may read the settings), and
// on standard error without one (an export).
void settings_messages_problem(const char *message, void *data);
// The main window is being built: what is said meanwhile waits for it.
void settings_messages_window_coming();
// The main window is up: what was kept for it shows now.
void settings_messages_window_ready();
// For tests: the message window, or null.
GtkWidget *settings_messages_window();
