// A thin layer of constructors over GTK: each creates one widget, adds it
// to its parent (by the box's packing flags), shows it and returns it, so a
// window reads as nested calls. A null parent leaves the widget unparented
// and unshown. Also: accelerators from short key texts, pointer shapes, a
// rate limiter, smooth list scrolling and ready-made modal dialogs.
//
//   GtkWidget *vbox = gui_vbox_add(window, 10);
//   gui_box_set_packing(vbox, false, false, true);  // later children: start
//   gui_label_add(vbox, _("Name:"));
//   gui_button_add(vbox, _("OK"), G_CALLBACK(on_ok), data);
//   gui_entry_window(_("Change root"), dir, on_text, data);  // on_text(text, data)
#pragma once

#include <gtk/gtk.h>

#include "core/node.h"

typedef void (*UserCallback)(const void *result, void *data);
typedef RGBcolor (*SpectrumFunc)(double x);

void gui_widget_packing(GtkWidget *parent, GtkWidget *child, bool expand, bool fill);
void gui_box_set_packing(GtkWidget *box, bool expand, bool fill, bool start);
void gui_widget_set_packing(GtkWidget *child, bool expand, bool fill, bool start);

GtkWidget *gui_hbox_add(GtkWidget *parent, int spacing);
GtkWidget *gui_vbox_add(GtkWidget *parent, int spacing);
GtkWidget *gui_frame_add(GtkWidget *parent, const char *title);
GtkWidget *gui_label_add(GtkWidget *parent, const char *text);
GtkWidget *gui_pixmap_xpm_add(GtkWidget *parent, const char *const *xpm_data);
GtkWidget *gui_button_add(GtkWidget *parent, const char *label, GCallback callback, void *data);
GtkWidget *gui_button_with_pixmap_add(GtkWidget *parent, const char *const *xpm_data,
                                      const char *label, GCallback callback, void *data);
GtkWidget *gui_toggle_button_add(GtkWidget *parent, const char *label, bool active,
                                 GCallback callback, void *data);
GtkWidget *gui_entry_add(GtkWidget *parent, const char *text, GCallback callback, void *data);
GtkWidget *gui_separator_add(GtkWidget *parent);
GtkWidget *gui_statusbar_add(GtkWidget *parent);
void gui_statusbar_message(GtkWidget *statusbar, const char *text);
GtkWidget *gui_hpaned_add(GtkWidget *parent, int divider);
GtkWidget *gui_vpaned_add(GtkWidget *parent, int divider);
GtkWidget *gui_hscrollbar_add(GtkWidget *parent, GtkAdjustment *adjustment);
GtkWidget *gui_vscrollbar_add(GtkWidget *parent, GtkAdjustment *adjustment);

// A multi-column list: a GtkTreeView inside a scrolled window (the list's
// parent), on a GtkListStore whose columns are: 0 an icon (GdkPixbuf),
// 1 .. `columns` the texts of the shown columns, then the row's data
// pointer (gui_clist_data_column). Shown column 0 draws the icon before
// text column 1. `titles` null hides the headers. Single selection.
GtkWidget *gui_clist_add(GtkWidget *parent, int columns, const char *const *titles);
int gui_clist_data_column(GtkWidget *list);
// The row under a button press on a list or tree list (null when the
// press is not on a row); the caller frees the path.
GtkTreePath *gui_list_path_at(GtkWidget *list, const GdkEventButton *event);
// The keyboard's row of a list or tree list: its cursor row, else its
// selected row (null when it has neither); the caller frees the path.
GtkTreePath *gui_list_cursor_path(GtkWidget *list);
// Where a row shows, in the coordinates of the list's own window (what a
// menu popped up at the row is placed against).
void gui_list_row_area(GtkWidget *list, GtkTreePath *path, GdkRectangle *area);
// Whether the event being handled is the second press of a double click,
// which GTK follows with a row activation of its own.
bool gui_current_event_is_double_click();
// A one-column tree list: an empty GtkTreeView (no model yet) inside a
// scrolled window, browse selection, 16-pixel indentation; its user sets the
// model and the column.
GtkWidget *gui_ctree_add(GtkWidget *parent);
// Style rules for one widget alone (not its children), over the theme's.
void gui_widget_add_css(GtkWidget *widget, const char *css);
GtkWidget *gui_table_add(GtkWidget *parent, int rows, int columns, bool homogeneous,
                         int cell_padding);
void gui_table_attach(GtkWidget *table, GtkWidget *child, int left, int right, int top,
                      int bottom);
GtkWidget *gui_notebook_add(GtkWidget *parent);
void gui_notebook_page_add(GtkWidget *notebook, const char *tab_text, GtkWidget *page);
GtkWidget *gui_preview_add(GtkWidget *parent);
GtkWidget *gui_gl_area_add(GtkWidget *parent);
GtkWidget *gui_colorpicker_add(GtkWidget *parent, const RGBcolor *color, const char *title,
                               UserCallback callback, void *data);
void gui_colorpicker_set_color(GtkWidget *picker, const RGBcolor *color);
GtkWidget *gui_dateedit_add(GtkWidget *parent, time_t the_time, GCallback callback, void *data);
time_t gui_dateedit_get_time(GtkWidget *edit);
void gui_dateedit_set_time(GtkWidget *edit, time_t the_time);

GtkWidget *gui_menu_add(GtkWidget *parent, const char *label);
GtkWidget *gui_menu_item_add(GtkWidget *menu, const char *label, GCallback callback,
                             void *data);
void gui_radio_menu_begin(int init_selected);
GtkWidget *gui_radio_menu_item_add(GtkWidget *menu, const char *label, GCallback callback,
                                   void *data);
GtkWidget *gui_option_menu_item(const char *label, GCallback callback, void *data);
GtkWidget *gui_option_menu_add(GtkWidget *parent, int init_selected);

// "^N" is Control+N; a longer text names a key in GTK's syntax ("F1",
// "<Alt>Left"); a single character is that key. With a window,
// attaches the pending accelerator group to it.
void gui_keybind(GtkWidget *widget, const char *keys);

// Gives a label the mnemonic text ("_Oldest:") whose key focuses or
// activates `target`, which the label then names for assistive tools.
void gui_label_set_mnemonic(GtkWidget *label, const char *text, GtkWidget *target);
// A tooltip and the name assistive tools read for a widget without text
// of its own (an image button).
void gui_widget_describe(GtkWidget *widget, const char *name, const char *tooltip);

// Width in pixels of the screen (its primary monitor).
int gui_screen_width();

// Processes every pending toolkit event.
void gui_update();
// How many gui_update calls are running now: above 0, the handler running
// was called from inside another one, which may hold nodes of the tree.
unsigned gui_update_depth();
// Cursor-font glyph (0 X, 42 double arrow, 52 fleur, 150 watch); -1 default.
void gui_set_cursor(GtkWidget *widget, int glyph);
// True when less than 1/18 s passed since the last call on `object` that
// returned false. The time is the animation clock's: the updates it paces
// follow animations.
bool gui_throttle(void *object);
// Centres `row` (-1 = last) of a list, gliding over `duration` seconds.
void gui_clist_moveto_row(GtkWidget *list, int row, double duration);
void gui_preview_spectrum(GtkWidget *preview, SpectrumFunc func);
void gui_window_icon_xpm(GtkWidget *window, const char *const *xpm_data);
void gui_window_modalize(GtkWidget *dialog, GtkWidget *parent);

GtkWidget *gui_dialog_window(const char *title, GCallback close_callback);
// An error message over `parent` with a Close button; `detail` (UTF-8, may
// be null) goes below the message. At most one per `slot`: one shown there
// before goes first, and the slot is null again once the message is closed.
GtkWidget *gui_error_window(GtkWidget **slot, GtkWidget *parent, const char *title,
                            const char *message, const char *detail);
GtkWidget *gui_colorsel_window(const char *title, const RGBcolor *color, UserCallback callback,
                               void *data);
GtkWidget *gui_entry_window(const char *title, const char *text, UserCallback callback,
                            void *data);
// Chooses a directory: a field for its name (completed from the folders
// below what is typed) over a folder browser. Nothing is ever made on disk:
// OK on a name that is not a readable directory says so in the dialog,
// which stays open; the callback gets the chosen name.
GtkWidget *gui_filesel_window(const char *title, const char *file_name, UserCallback callback,
                              void *data);
// The folder selection's browser (a GtkFileChooser) and its name field.
GtkWidget *gui_filesel_chooser(GtkWidget *dialog);
GtkWidget *gui_filesel_field(GtkWidget *dialog);
// Shows a message in the folder selection (null hides it).
void gui_filesel_say(GtkWidget *dialog, const char *message);

// A GdkPixbuf from XPM data (colour "None" transparent); cached per data.
GdkPixbuf *gui_pixbuf_from_xpm(const char *const *xpm_data);
// Text safe to show in a widget for a file name in bytes (valid until the
// next call).
const char *gui_display_name(const char *file_name);
