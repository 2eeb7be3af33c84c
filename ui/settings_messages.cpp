/*
 * Collects settings file problems in `kept` until the main window is visible, then moves them into
 * one message window; with no window present or coming, each goes to standard error.
 */
#include "ui/settings_messages.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "core/util.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// One message window, which gathers what else comes while it is open.
GtkWidget *shown = nullptr;
std::string told;
// Said while the window was being built.
std::string kept;
bool window_coming = false;

void show() {
    // Text already told stays while its window is open, and the new problem follows after a blank
    // line.
    if (!shown) told.clear();
    told += (told.empty() ? "" : "\n\n") + kept;
    kept.clear();
    gui_error_window(&shown, main_window, _("Settings"), _("A problem with the settings file"),
                     told.c_str());
}

}  // namespace

void settings_messages_problem(const char *message, void *) {
    if (!main_window && !window_coming) {
        std::fprintf(stderr, "brelm: %s\n", message);
        return;
    }
    kept += (kept.empty() ? "" : "\n\n") + std::string(message);
    // A main window still hidden leaves the text in `kept` for settings_messages_window_ready().
    if (main_window && gtk_widget_get_visible(main_window)) show();
}

void settings_messages_window_coming() {
    window_coming = true;
}

void settings_messages_window_ready() {
    window_coming = false;
    if (!kept.empty()) show();
}

GtkWidget *settings_messages_window() {
    return shown;
}
