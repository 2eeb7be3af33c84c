// Ready-made dialogs of the widget layer. Each destroys itself on OK,
// Cancel and window-manager close, and calls the user callback only after
// it is gone, so the callback may open the next dialog.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/util.h"
#include "ui/gui.h"
#include "ui/gui_dialog_parts.h"

// Both pointers are stored as plain object data with no destroy function, so the dialog never
// frees `data`; the caller keeps it alive until the callback has run or the dialog is gone.
void gui_set_user_callback(GtkWidget *dialog, UserCallback callback, void *data) {
    g_object_set_data(G_OBJECT(dialog), "user_callback", reinterpret_cast<void *>(callback));
    g_object_set_data(G_OBJECT(dialog), "user_callback_data", data);
}

// Call this while the dialog still exists. The response handlers below read the pair first,
// destroy the dialog and only then make the call. Keys that were never set, or were set to null,
// read back as null, hence the handlers' null tests.
UserCallback gui_user_callback(GtkWidget *dialog, void **data) {
    *data = g_object_get_data(G_OBJECT(dialog), "user_callback_data");
    return reinterpret_cast<UserCallback>(g_object_get_data(G_OBJECT(dialog), "user_callback"));
}

void gui_modal_if_grabbed(GtkWidget *dialog) {
    GtkWidget *grab = gtk_grab_get_current();
    if (!grab) return;
    // For a widget that is in no window this gives its topmost ancestor, so the result is checked
    // to be a window before it becomes the transient parent.
    GtkWidget *top = gtk_widget_get_toplevel(grab);
    if (GTK_IS_WINDOW(top) && top != dialog)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(top));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
}

namespace {

// The widget that had the keyboard in the window a modal dialog belongs
// to: the window loses it when it is made insensitive.
struct KeptFocus {
    // Weak, because the widget may be destroyed while the dialog is open; the reference then
    // yields null instead of a dangling pointer.
    GWeakRef widget;
};

// Runs on the dialog's "destroy", connected swapped, so the parent comes first. The object data is
// still readable then, as it is released only when the dialog is finalized.
void unmodalize(GtkWidget *parent, GtkWidget *dialog) {
    // Must come before the focus test below: a widget counts as sensitive only if its ancestors
    // are too.
    gtk_widget_set_sensitive(parent, TRUE);
    gui_set_cursor(parent, -1);
    auto *kept = static_cast<KeptFocus *>(g_object_get_data(G_OBJECT(dialog), "kept_focus"));
    // g_weak_ref_get returns a strong reference, which the unref at the end gives back.
    auto *focus = kept ? static_cast<GtkWidget *>(g_weak_ref_get(&kept->widget)) : nullptr;
    if (!focus) return;
    // While the dialog was open the widget may have been moved to another window, disabled or
    // hidden; the focus is then left alone.
    if (gtk_widget_get_toplevel(focus) == parent && gtk_widget_is_sensitive(focus) &&
        gtk_widget_get_mapped(focus)) {
        gtk_widget_grab_focus(focus);
        // As a window manager does for a closed transient dialog; without
        // one the keyboard would stay with no window at all.
        gtk_window_present_with_time(GTK_WINDOW(parent), gtk_get_current_event_time());
    }
    g_object_unref(focus);
}

void free_kept_focus(gpointer data) {
    auto *kept = static_cast<KeptFocus *>(data);
    // GObject remembers the address of a live weak reference, so it must be cleared before its
    // memory is freed.
    g_weak_ref_clear(&kept->widget);
    delete kept;
}

void colorsel_response(GtkDialog *dialog, int response, gpointer) {
    GtkWidget *widget = GTK_WIDGET(dialog);
    // Closing by the window manager also arrives here, as a response other than OK, and so counts
    // as Cancel.
    if (response != GTK_RESPONSE_OK) {
        gtk_widget_destroy(widget);
        return;
    }
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    // The colour is copied to a local before the dialog goes. The callback gets a pointer to that
    // local, valid only during the call.
    RGBcolor color = {static_cast<float>(rgba.red), static_cast<float>(rgba.green),
                      static_cast<float>(rgba.blue)};
    void *data;
    UserCallback callback = gui_user_callback(widget, &data);
    gtk_widget_destroy(widget);
    if (callback) callback(&color, data);
}

void entry_window_ok(GtkWidget *, gpointer window_ptr) {
    GtkWidget *window = static_cast<GtkWidget *>(window_ptr);
    GtkWidget *entry = static_cast<GtkWidget *>(g_object_get_data(G_OBJECT(window), "entry_w"));
    // The entry owns its text and dies with the window, so a copy is taken first. It is freed
    // right after the callback, which must copy whatever it wants to keep.
    char *text = g_strdup(gtk_entry_get_text(GTK_ENTRY(entry)));
    void *data;
    UserCallback callback = gui_user_callback(window, &data);
    gtk_widget_destroy(window);
    if (callback) callback(text, data);
    g_free(text);
}

void entry_window_cancel(GtkWidget *, gpointer window_ptr) {
    gtk_widget_destroy(static_cast<GtkWidget *>(window_ptr));
}

// Plain windows close with Escape, as GTK's own dialogs do.
gboolean dialog_key_press(GtkWidget *window, GdkEventKey *event, gpointer) {
    if (event->keyval != GDK_KEY_Escape) return FALSE;
    gtk_widget_destroy(window);
    return TRUE;
}

// The window a dialog is centred on: the one it belongs to, else the
// program's main window (its one ordinary top-level window).
GtkWindow *centre_window(GtkWidget *dialog) {
    if (GtkWindow *parent = gtk_window_get_transient_for(GTK_WINDOW(dialog))) return parent;
    GtkWindow *found = nullptr;
    GList *windows = gtk_window_list_toplevels();
    for (GList *l = windows; l && !found; l = l->next) {
        GtkWindow *w = GTK_WINDOW(l->data);
        // The type hint test passes over windows made by gui_dialog_window, which carry the dialog
        // hint.
        if (GTK_WIDGET(w) != dialog && gtk_widget_get_mapped(GTK_WIDGET(w)) &&
            gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL &&
            gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL)
            found = w;
    }
    // Frees only the list; the windows in it are not referenced by it.
    g_list_free(windows);
    return found;
}

// Runs once the dialog knows the size it will ask for (the file chooser
// brings a remembered size of its own at realize), before it is mapped.
void fit_and_centre(GtkWidget *dialog, gpointer) {
    GtkWindow *window = GTK_WINDOW(dialog);
    GtkWindow *over = centre_window(dialog);
    // Null when there is no such window or it is not realized yet; the dialog is then centred on a
    // monitor's work area.
    GdkWindow *over_gdk = over ? gtk_widget_get_window(GTK_WIDGET(over)) : nullptr;
    GdkDisplay *display = gtk_widget_get_display(dialog);
    GdkMonitor *monitor = over_gdk ? gdk_display_get_monitor_at_window(display, over_gdk)
                                   : gdk_display_get_primary_monitor(display);
    // Some display systems report no primary monitor, so the first one stands in.
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);

    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(dialog, &minimum, nullptr);
    // The work area caps the size, but the minimum wins over the cap. With a work area 1000 high
    // and a minimum of 400, a dialog asking for 1300 gets 1000; with a minimum of 1100 it gets
    // 1100.
    int fit_width = std::max(minimum.width, std::min(width, area.width));
    int fit_height = std::max(minimum.height, std::min(height, area.height));
    if (fit_width != width || fit_height != height)
        gtk_window_resize(window, fit_width, fit_height);
    // The file chooser asks for its own size again later: a resizable
    // dialog is kept within the work area for good.
    if (gtk_window_get_resizable(window)) {
        GdkGeometry limit = {};
        limit.max_width = std::max(minimum.width, area.width);
        limit.max_height = std::max(minimum.height, area.height);
        gtk_window_set_geometry_hints(window, nullptr, &limit, GDK_HINT_MAX_SIZE);
    }

    GdkRectangle centre = area;
    if (over_gdk) gdk_window_get_frame_extents(over_gdk, &centre);
    // A 300 wide dialog over a window at x 100 that is 800 wide goes to 100 + 500 / 2 = 350.
    int x = centre.x + (centre.width - fit_width) / 2;
    int y = centre.y + (centre.height - fit_height) / 2;
    // Keeps the dialog inside the work area. In an area from 0 to 1920, a 300 wide dialog at 1700
    // moves back to 1620. The outer max decides when the dialog is wider than the area: at 2000
    // wide the min gives -80 and the max 0, so the left edge stays visible.
    x = std::max(area.x, std::min(x, area.x + area.width - fit_width));
    y = std::max(area.y, std::min(y, area.y + area.height - fit_height));
    gtk_window_move(window, x, y);
}

}  // namespace

void gui_place_dialog(GtkWidget *dialog) {
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_NONE);
    // Call this before the dialog is realized, or the handler does not run for that showing.
    // Connecting after lets the widget's own realize code settle its size first.
    g_signal_connect_after(dialog, "realize", G_CALLBACK(fit_and_centre), nullptr);
}

void gui_window_modalize(GtkWidget *dialog, GtkWidget *parent) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(parent));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The focus is recorded before the parent is made insensitive, which would take it away.
    if (GtkWidget *focus =
            GTK_IS_WINDOW(parent) ? gtk_window_get_focus(GTK_WINDOW(parent)) : nullptr) {
        auto *kept = new KeptFocus;
        g_weak_ref_init(&kept->widget, focus);
        // The dialog owns the record and frees it through free_kept_focus.
        g_object_set_data_full(G_OBJECT(dialog), "kept_focus", kept, free_kept_focus);
    }
    gtk_widget_set_sensitive(parent, FALSE);
    gui_set_cursor(parent, 0);
    // Disconnected by itself when the parent goes first.
    g_signal_connect_object(dialog, "destroy", G_CALLBACK(unmodalize), parent,
                            G_CONNECT_SWAPPED);
}

GtkWidget *gui_dialog_window(const char *title, GCallback close_callback) {
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_title(GTK_WINDOW(window), title);
    // The size follows the contents, and fit_and_centre sets no maximum size on such a window.
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gui_place_dialog(window);
    // With no "delete-event" handler GTK destroys the window on a delete
    // request.
    if (close_callback) g_signal_connect(window, "destroy", close_callback, nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(dialog_key_press), nullptr);
    // Returned unshown, so the caller can fill it and set its modality before it is realized and
    // placed.
    return window;
}

namespace {

void error_window_destroyed(GtkWidget *widget, gpointer slot) {
    auto *kept = static_cast<GtkWidget **>(slot);
    // Clears the slot only if it still names this dialog, so a late destroy cannot wipe out a
    // newer one. The slot must outlive the dialog.
    if (*kept == widget) *kept = nullptr;
}

void error_window_response(GtkDialog *dialog, int, gpointer) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

GtkWidget *gui_error_window(GtkWidget **slot, GtkWidget *parent, const char *title,
                            const char *message, const char *detail) {
    // Destroying the old dialog runs error_window_destroyed, which nulls the slot before the new
    // dialog is stored in it.
    if (*slot) gtk_widget_destroy(*slot);
    // The message goes through "%s", so a percent sign in it is shown as it is.
    GtkWidget *dialog = gtk_message_dialog_new(
        parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message);
    if (detail)
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
    gtk_window_set_title(GTK_WINDOW(dialog), title);
    *slot = dialog;
    g_signal_connect(dialog, "destroy", G_CALLBACK(error_window_destroyed), slot);
    g_signal_connect(dialog, "response", G_CALLBACK(error_window_response), nullptr);
    gtk_widget_show(dialog);
    return dialog;
}

GtkWidget *gui_colorsel_window(const char *title, const RGBcolor *color, UserCallback callback,
                               void *data) {
    GtkWidget *dialog = gtk_color_chooser_dialog_new(title, nullptr);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    GdkRGBA rgba = {color->r, color->g, color->b, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    gui_place_dialog(dialog);
    gui_set_user_callback(dialog, callback, data);
    g_signal_connect(dialog, "response", G_CALLBACK(colorsel_response), nullptr);
    gui_modal_if_grabbed(dialog);
    gtk_widget_show(dialog);
    return dialog;
}

GtkWidget *gui_entry_window(const char *title, const char *text, UserCallback callback,
                            void *data) {
    GtkWidget *window = gui_dialog_window(title, nullptr);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);
    gtk_widget_set_size_request(window, gui_screen_width() / 2, -1);
    gui_set_user_callback(window, callback, data);

    GtkWidget *frame = gui_frame_add(window, nullptr);
    GtkWidget *vbox = gui_vbox_add(frame, 10);
    GtkWidget *entry = gui_entry_add(vbox, text, G_CALLBACK(entry_window_ok), window);
    // entry_window_ok finds the entry by this key, since its user data is the window.
    g_object_set_data(G_OBJECT(window), "entry_w", entry);
    GtkWidget *row = gui_hbox_add(vbox, 0);
    // Three equal cells: Cancel, an empty box as spacer, then OK. In a row 900 pixels wide each
    // gets 300.
    gtk_box_set_homogeneous(GTK_BOX(row), TRUE);
    gui_box_set_packing(row, true, true, true);
    // GTK's order: the affirmative button at the right end.
    gui_button_add(row, _("_Cancel"), G_CALLBACK(entry_window_cancel), window);
    gui_vbox_add(row, 0);
    gui_button_add(row, _("_OK"), G_CALLBACK(entry_window_ok), window);

    gtk_widget_grab_focus(entry);
    gui_modal_if_grabbed(window);
    gtk_widget_show(window);
    return window;
}
