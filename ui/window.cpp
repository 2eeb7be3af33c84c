#include "ui/window.h"

GtkWidget *main_window = nullptr;

void window_init(VizMode) {}
void window_statusbar(StatusBarId, const char *) {}
void window_set_access(bool) {}
void window_birdseye_view_off() {}
void window_set_color_mode(ColorMode) {}
GList *window_access_widgets() {
    return nullptr;
}
GtkWidget *window_statusbar_widget(StatusBarId) {
    return nullptr;
}
const char *window_statusbar_text(StatusBarId) {
    return "";
}
