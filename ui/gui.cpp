#include "ui/gui.h"

void gui_widget_packing(GtkWidget *, GtkWidget *, bool, bool) {}
void gui_box_set_packing(GtkWidget *, bool, bool, bool) {}
void gui_widget_set_packing(GtkWidget *, bool, bool, bool) {}
GtkWidget *gui_hbox_add(GtkWidget *, int) {
    return nullptr;
}
GtkWidget *gui_vbox_add(GtkWidget *, int) {
    return nullptr;
}
GtkWidget *gui_frame_add(GtkWidget *, const char *) {
    return nullptr;
}
GtkWidget *gui_label_add(GtkWidget *, const char *) {
    return nullptr;
}
GtkWidget *gui_pixmap_xpm_add(GtkWidget *, const char *const *) {
    return nullptr;
}
GtkWidget *gui_button_add(GtkWidget *, const char *, GCallback, void *) {
    return nullptr;
}
GtkWidget *gui_button_with_pixmap_add(GtkWidget *, const char *const *, const char *, GCallback,
                                      void *) {
    return nullptr;
}
GtkWidget *gui_toggle_button_add(GtkWidget *, const char *, bool, GCallback, void *) {
    return nullptr;
}
GtkWidget *gui_entry_add(GtkWidget *, const char *, GCallback, void *) {
    return nullptr;
}
GtkWidget *gui_separator_add(GtkWidget *) {
    return nullptr;
}
GtkWidget *gui_statusbar_add(GtkWidget *) {
    return nullptr;
}
void gui_statusbar_message(GtkWidget *, const char *) {}
GtkWidget *gui_hpaned_add(GtkWidget *, int) {
    return nullptr;
}
GtkWidget *gui_vpaned_add(GtkWidget *, int) {
    return nullptr;
}
GtkWidget *gui_hscrollbar_add(GtkWidget *, GtkAdjustment *) {
    return nullptr;
}
GtkWidget *gui_vscrollbar_add(GtkWidget *, GtkAdjustment *) {
    return nullptr;
}
GtkWidget *gui_clist_add(GtkWidget *, int, const char *const *) {
    return nullptr;
}
int gui_clist_data_column(GtkWidget *) {
    return 0;
}
GtkWidget *gui_ctree_add(GtkWidget *) {
    return nullptr;
}
GtkWidget *gui_table_add(GtkWidget *, int, int, bool, int) {
    return nullptr;
}
void gui_table_attach(GtkWidget *, GtkWidget *, int, int, int, int) {}
GtkWidget *gui_notebook_add(GtkWidget *) {
    return nullptr;
}
void gui_notebook_page_add(GtkWidget *, const char *, GtkWidget *) {}
GtkWidget *gui_preview_add(GtkWidget *) {
    return nullptr;
}
GtkWidget *gui_gl_area_add(GtkWidget *) {
    return nullptr;
}
GtkWidget *gui_colorpicker_add(GtkWidget *, const RGBcolor *, const char *, UserCallback,
                               void *) {
    return nullptr;
}
void gui_colorpicker_set_color(GtkWidget *, const RGBcolor *) {}
GtkWidget *gui_dateedit_add(GtkWidget *, time_t, GCallback, void *) {
    return nullptr;
}
time_t gui_dateedit_get_time(GtkWidget *) {
    return 0;
}
void gui_dateedit_set_time(GtkWidget *, time_t) {}
GtkWidget *gui_menu_add(GtkWidget *, const char *) {
    return nullptr;
}
GtkWidget *gui_menu_item_add(GtkWidget *, const char *, GCallback, void *) {
    return nullptr;
}
void gui_radio_menu_begin(int) {}
GtkWidget *gui_radio_menu_item_add(GtkWidget *, const char *, GCallback, void *) {
    return nullptr;
}
GtkWidget *gui_option_menu_item(const char *, GCallback, void *) {
    return nullptr;
}
GtkWidget *gui_option_menu_add(GtkWidget *, int) {
    return nullptr;
}
void gui_keybind(GtkWidget *, const char *) {}
void gui_update() {}
void gui_set_cursor(GtkWidget *, int) {}
bool gui_throttle(void *) {
    return false;
}
void gui_clist_moveto_row(GtkWidget *, int, double) {}
void gui_preview_spectrum(GtkWidget *, SpectrumFunc) {}
void gui_window_icon_xpm(GtkWidget *, const char *const *) {}
void gui_window_modalize(GtkWidget *, GtkWidget *) {}
GtkWidget *gui_dialog_window(const char *, GCallback) {
    return nullptr;
}
GtkWidget *gui_colorsel_window(const char *, const RGBcolor *, UserCallback, void *) {
    return nullptr;
}
GtkWidget *gui_entry_window(const char *, const char *, UserCallback, void *) {
    return nullptr;
}
GtkWidget *gui_filesel_window(const char *, const char *, UserCallback, void *) {
    return nullptr;
}
GdkPixbuf *gui_pixbuf_from_xpm(const char *const *) {
    return nullptr;
}
const char *gui_display_name(const char *name) {
    return name;
}
