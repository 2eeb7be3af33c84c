// The widget layer's own widgets: the colour picker, the date-and-time
// edit and the colour-spectrum preview.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/util.h"
#include "ui/gui.h"

// A date entry with a calendar pop-up beside a time entry with a pop-up
// list of the hours; "date-changed" and "time-changed" tell what the user
// changed.
struct BrelmDateEdit {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent type.
    GtkBox parent;
    // The last committed time. The entries may hold newer text that commit has not taken over yet.
    time_t value;
    GtkWidget *date_entry;
    GtkWidget *calendar;
    GtkWidget *popover;
    GtkWidget *time_entry;
    // True while show_value writes to the child widgets, so that signals they raise are not taken
    // for user changes.
    bool updating;
};
struct BrelmDateEditClass {
    // First for the same reason as in the instance struct.
    GtkBoxClass parent_class;
};

// Generates brelm_date_edit_get_type and expects functions named brelm_date_edit_class_init and
// brelm_date_edit_init at file scope, so those two stay outside the unnamed namespace.
G_DEFINE_TYPE(BrelmDateEdit, brelm_date_edit, GTK_TYPE_BOX)

namespace {

// Signal ids, filled in by class_init and passed to commit to say which half the user changed.
guint date_changed_signal = 0;
guint time_changed_signal = 0;

BrelmDateEdit *date_edit(GtkWidget *widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, brelm_date_edit_get_type(), BrelmDateEdit);
}

GtkEntry *time_entry(BrelmDateEdit *edit) {
    return GTK_ENTRY(edit->time_entry);
}

// Writes the stored value, in local time, to both entries and the calendar. It emits neither of
// the edit's own signals.
void show_value(BrelmDateEdit *edit) {
    struct tm tm;
    localtime_r(&edit->value, &tm);
    char text[64];
    edit->updating = true;
    snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    gtk_entry_set_text(GTK_ENTRY(edit->date_entry), text);
    snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    gtk_entry_set_text(time_entry(edit), text);
    // The month goes first so that the day is valid in it: selecting 31 while the calendar still
    // shows February would not fit. GTK's calendar counts months from 0, as struct tm does.
    gtk_calendar_select_month(GTK_CALENDAR(edit->calendar), tm.tm_mon, tm.tm_year + 1900);
    gtk_calendar_select_day(GTK_CALENDAR(edit->calendar), tm.tm_mday);
    edit->updating = false;
}

// The final %c catches trailing text: "2024-05-06" converts 3 fields and passes, "2024-05-06x"
// converts 4 and fails. Days are checked only against 31, not against the month's length. The
// outputs are meaningful only when this returns true.
bool parse_date(const char *text, int *year, int *month, int *day) {
    char rest;
    return sscanf(text, " %d-%d-%d %c", year, month, day, &rest) == 3 && *month >= 1 &&
           *month <= 12 && *day >= 1 && *day <= 31;
}

bool parse_time(const char *text, int *hour, int *minute, int *second) {
    char rest;
    *second = 0;
    // Seconds may be left out: "7:05" converts 2 fields and keeps the second at the 0 set above.
    int n = sscanf(text, " %d:%d:%d %c", hour, minute, second, &rest);
    if (n != 2 && n != 3) return false;
    return *hour >= 0 && *hour <= 23 && *minute >= 0 && *minute <= 59 && *second >= 0 &&
           *second <= 60;
}

// The time the entries show, or the stored value where a text does not
// parse.
time_t entered_value(BrelmDateEdit *edit) {
    struct tm tm;
    // Starts from the stored value, so that a half that does not parse keeps its old date or time
    // while the other half is still taken over.
    localtime_r(&edit->value, &tm);
    int year, month, day, hour, minute, second;
    if (parse_date(gtk_entry_get_text(GTK_ENTRY(edit->date_entry)), &year, &month, &day)) {
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
    }
    if (parse_time(gtk_entry_get_text(time_entry(edit)), &hour, &minute, &second)) {
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
    }
    // Lets mktime work out whether daylight saving applies to the new date instead of keeping the
    // old date's flag.
    tm.tm_isdst = -1;
    // mktime also normalises days beyond the month's end: 2023-02-31 passes parse_date and becomes
    // 2023-03-03. A result of -1 counts as failure and keeps the stored value.
    time_t t = mktime(&tm);
    return t == static_cast<time_t>(-1) ? edit->value : t;
}

// The common end of every user change. It reads both entries, stores the result and writes it
// back, so unparsable text reverts and loose text is reformatted. The signal comes last, when
// handlers already see the new value, and only if the time differs: Enter followed by leaving the
// entry reports one change, not two.
void commit(BrelmDateEdit *edit, guint signal) {
    if (edit->updating) return;
    time_t t = entered_value(edit);
    bool changed = t != edit->value;
    edit->value = t;
    show_value(edit);
    if (changed) g_signal_emit(edit, signal, 0);
}

void date_entry_activate(GtkEntry *, gpointer edit) {
    commit(static_cast<BrelmDateEdit *>(edit), date_changed_signal);
}

gboolean date_entry_focus_out(GtkWidget *, GdkEvent *, gpointer edit) {
    commit(static_cast<BrelmDateEdit *>(edit), date_changed_signal);
    // GtkEntry must still get the event to do its own focus-out work.
    return FALSE;
}

void calendar_day_selected(GtkCalendar *calendar, gpointer edit_ptr) {
    BrelmDateEdit *edit = static_cast<BrelmDateEdit *>(edit_ptr);
    // show_value selects the day in the calendar, which raises this signal again; without the
    // check that would write to the entry in the middle of the update.
    if (edit->updating) return;
    guint year, month, day;
    gtk_calendar_get_date(calendar, &year, &month, &day);
    char text[32];
    // The calendar's month is 0 to 11, hence the + 1. Going through the entry's text lets commit
    // combine the new date with the time entry as for typed input.
    snprintf(text, sizeof text, "%04u-%02u-%02u", year, month + 1, day);
    gtk_entry_set_text(GTK_ENTRY(edit->date_entry), text);
    commit(edit, date_changed_signal);
}

// A double click only closes the pop-up; the date itself was taken over by calendar_day_selected.
void calendar_day_chosen(GtkCalendar *, gpointer edit_ptr) {
    gtk_popover_popdown(GTK_POPOVER(static_cast<BrelmDateEdit *>(edit_ptr)->popover));
}

void hour_chosen(GtkMenuItem *item, gpointer edit_ptr) {
    BrelmDateEdit *edit = static_cast<BrelmDateEdit *>(edit_ptr);
    int hour = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "hour"));
    char text[16];
    // Choosing an hour resets minutes and seconds: 9 gives "09:00:00". The date is left to the
    // date entry.
    snprintf(text, sizeof text, "%02d:00:00", hour);
    gtk_entry_set_text(time_entry(edit), text);
    commit(edit, time_changed_signal);
}

void time_entry_activate(GtkEntry *, gpointer edit) {
    commit(static_cast<BrelmDateEdit *>(edit), time_changed_signal);
}

gboolean time_entry_focus_out(GtkWidget *, GdkEvent *, gpointer edit) {
    commit(static_cast<BrelmDateEdit *>(edit), time_changed_signal);
    return FALSE;
}

void colorpicker_set(GtkColorButton *button, gpointer) {
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
    // Rounds each channel to the nearest of 65536 levels: 0.5 gives 32767.5 + 0.5 = 32768, and so
    // 32768 / 65535, just above a half.
    auto to16 = [](double v) { return static_cast<int>(v * 65535.0 + 0.5) / 65535.0f; };
    RGBcolor color = {to16(rgba.red), to16(rgba.green), to16(rgba.blue)};
    UserCallback callback =
        reinterpret_cast<UserCallback>(g_object_get_data(G_OBJECT(button), "user_callback"));
    if (callback) callback(&color, g_object_get_data(G_OBJECT(button), "user_callback_data"));
}

// Owned by the preview widget, which frees it through spectrum_cache_free. A null `func` marks the
// picture as out of date.
struct SpectrumCache {
    cairo_surface_t *surface = nullptr;
    SpectrumFunc func = nullptr;
};

void spectrum_cache_free(gpointer data) {
    SpectrumCache *cache = static_cast<SpectrumCache *>(data);
    if (cache->surface) cairo_surface_destroy(cache->surface);
    delete cache;
}

// The spectrum is computed once per size and function; one row, copied to
// every line.
gboolean spectrum_draw(GtkWidget *preview, cairo_t *cr, gpointer) {
    SpectrumFunc func =
        reinterpret_cast<SpectrumFunc>(g_object_get_data(G_OBJECT(preview), "spectrum_func"));
    SpectrumCache *cache =
        static_cast<SpectrumCache *>(g_object_get_data(G_OBJECT(preview), "spectrum_cache"));
    int w = gtk_widget_get_allocated_width(preview);
    int h = gtk_widget_get_allocated_height(preview);
    // Nothing to paint without a function or an area; this also keeps a zero size away from the
    // surface creation.
    if (!func || !cache || w <= 0 || h <= 0) return FALSE;
    if (!cache->surface || cache->func != func ||
        cairo_image_surface_get_width(cache->surface) != w ||
        cairo_image_surface_get_height(cache->surface) != h) {
        if (cache->surface) cairo_surface_destroy(cache->surface);
        cache->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        cache->func = func;
        // Cairo requires a flush before the pixels are accessed directly, and the mark_dirty below
        // afterwards.
        cairo_surface_flush(cache->surface);
        unsigned char *pixels = cairo_image_surface_get_data(cache->surface);
        int stride = cairo_image_surface_get_stride(cache->surface);
        uint32_t *row = reinterpret_cast<uint32_t *>(pixels);
        for (int i = 0; i < w; i++) {
            // Maps the columns onto 0 to 1 with both ends included: a width of 5 gives 0, 0.25,
            // 0.5, 0.75 and 1. A width of 1 would divide by zero, so it uses 0.
            RGBcolor c = func(w > 1 ? static_cast<double>(i) / (w - 1) : 0.0);
            auto byte = [](float v) {
                double b = v * 255.0;
                // Clamped before the cast, because converting an out-of-range double to an
                // unsigned integer is undefined. The fraction is cut off: 0.5 gives 127.
                return static_cast<uint32_t>(b < 0.0 ? 0.0 : (b > 255.0 ? 255.0 : b));
            };
            // RGB24 pixels are native-endian 32-bit words with red in bits 16 to 23, so (1, 0.5,
            // 0) becomes 0xFF7F00.
            row[i] = (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
        }
        // The stride is in bytes and may exceed 4 * w, so rows are addressed by it, while only the
        // 4 * w bytes of pixels are copied.
        for (int y = 1; y < h; y++) memcpy(pixels + y * stride, pixels, 4 * w);
        cairo_surface_mark_dirty(cache->surface);
    }
    cairo_set_source_surface(cr, cache->surface, 0, 0);
    cairo_paint(cr);
    return FALSE;
}

// A label's mnemonic for the edit leads to its date entry.
gboolean date_edit_mnemonic_activate(GtkWidget *widget, gboolean) {
    gtk_widget_grab_focus(date_edit(widget)->date_entry);
    return TRUE;
}

}  // namespace

static void brelm_date_edit_class_init(BrelmDateEditClass *klass) {
    GType type = G_TYPE_FROM_CLASS(klass);
    GTK_WIDGET_CLASS(klass)->mnemonic_activate = date_edit_mnemonic_activate;
    // Neither signal carries arguments: a handler gets the edit and its user data, and asks
    // gui_dateedit_get_time for the time.
    date_changed_signal = g_signal_new("date-changed", type, G_SIGNAL_RUN_LAST, 0, nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 0);
    time_changed_signal = g_signal_new("time-changed", type, G_SIGNAL_RUN_LAST, 0, nullptr,
                                       nullptr, nullptr, G_TYPE_NONE, 0);
}

// Builds and wires up the children but leaves both entries empty; gui_dateedit_add stores the real
// time and calls show_value.
static void brelm_date_edit_init(BrelmDateEdit *edit) {
    GtkBox *box = GTK_BOX(edit);
    gtk_box_set_spacing(box, 2);
    edit->value = 0;
    edit->updating = false;

    edit->date_entry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(edit->date_entry), 10);
    gtk_box_pack_start(box, edit->date_entry, FALSE, FALSE, 0);
    GtkWidget *calendar_button = gtk_menu_button_new();
    gtk_box_pack_start(box, calendar_button, FALSE, FALSE, 0);
    edit->popover = gtk_popover_new(calendar_button);
    gtk_menu_button_set_popover(GTK_MENU_BUTTON(calendar_button), edit->popover);
    edit->calendar = gtk_calendar_new();
    gtk_container_add(GTK_CONTAINER(edit->popover), edit->calendar);
    gtk_widget_show(edit->calendar);

    edit->time_entry = gtk_entry_new();
    gtk_entry_set_width_chars(time_entry(edit), 8);
    gtk_box_pack_start(box, edit->time_entry, FALSE, FALSE, 0);
    GtkWidget *hours_button = gtk_menu_button_new();
    gtk_box_pack_start(box, hours_button, FALSE, FALSE, 0);
    GtkWidget *hours = gtk_menu_new();
    for (int hour = 0; hour < 24; hour++) {
        char text[16];
        snprintf(text, sizeof text, "%02d:00", hour);
        GtkWidget *item = gtk_menu_item_new_with_label(text);
        // The hour travels on the menu item, so one handler serves all 24.
        g_object_set_data(G_OBJECT(item), "hour", GINT_TO_POINTER(hour));
        g_signal_connect(item, "activate", G_CALLBACK(hour_chosen), edit);
        gtk_menu_shell_append(GTK_MENU_SHELL(hours), item);
        gtk_widget_show(item);
    }
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(hours_button), hours);

    g_signal_connect(edit->date_entry, "activate", G_CALLBACK(date_entry_activate), edit);
    g_signal_connect(edit->date_entry, "focus-out-event", G_CALLBACK(date_entry_focus_out),
                     edit);
    g_signal_connect(edit->calendar, "day-selected", G_CALLBACK(calendar_day_selected), edit);
    g_signal_connect(edit->calendar, "day-selected-double-click",
                     G_CALLBACK(calendar_day_chosen), edit);
    g_signal_connect(time_entry(edit), "activate", G_CALLBACK(time_entry_activate), edit);
    g_signal_connect(time_entry(edit), "focus-out-event", G_CALLBACK(time_entry_focus_out),
                     edit);
    // Each child is shown here because showing the box does not show its children. The calendar
    // and the hour items were shown above, while their pop-ups wait for the buttons.
    gtk_widget_show(edit->date_entry);
    gtk_widget_show(calendar_button);
    gtk_widget_show(edit->time_entry);
    gtk_widget_show(hours_button);
}

GtkWidget *gui_colorpicker_add(GtkWidget *parent, const RGBcolor *color, const char *title,
                               UserCallback callback, void *data) {
    GdkRGBA rgba = {color->r, color->g, color->b, 1.0};
    GtkWidget *picker = gtk_color_button_new_with_rgba(&rgba);
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(picker), FALSE);
    gtk_color_button_set_title(GTK_COLOR_BUTTON(picker), title);
    g_object_set_data(G_OBJECT(picker), "user_callback", reinterpret_cast<void *>(callback));
    g_object_set_data(G_OBJECT(picker), "user_callback_data", data);
    // GTK emits "color-set" only when the user picks a colour, so gui_colorpicker_set_color does
    // not run the callback.
    g_signal_connect(picker, "color-set", G_CALLBACK(colorpicker_set), nullptr);
    gui_widget_packing(parent, picker, false, false);
    return picker;
}

void gui_colorpicker_set_color(GtkWidget *picker, const RGBcolor *color) {
    GdkRGBA rgba = {color->r, color->g, color->b, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(picker), &rgba);
}

GtkWidget *gui_dateedit_add(GtkWidget *parent, time_t the_time, GCallback callback,
                            void *data) {
    GtkWidget *widget = GTK_WIDGET(g_object_new(brelm_date_edit_get_type(), "orientation",
                                                GTK_ORIENTATION_HORIZONTAL, nullptr));
    BrelmDateEdit *edit = date_edit(widget);
    edit->value = the_time;
    show_value(edit);
    if (callback) {
        // GLib treats "_" and "-" in signal names alike, so these are the two signals registered
        // in class_init. One callback serves both.
        g_signal_connect(widget, "date_changed", callback, data);
        g_signal_connect(widget, "time_changed", callback, data);
    }
    gui_widget_packing(parent, widget, false, false);
    return widget;
}

time_t gui_dateedit_get_time(GtkWidget *widget) {
    // Reads the entries and not the stored value, so text typed but not yet committed counts.
    // Nothing is stored and no signal is emitted.
    return entered_value(date_edit(widget));
}

// Replaces whatever is in the entries, uncommitted text included, without running the change
// callback.
void gui_dateedit_set_time(GtkWidget *widget, time_t the_time) {
    BrelmDateEdit *edit = date_edit(widget);
    edit->value = the_time;
    show_value(edit);
}

GtkWidget *gui_preview_add(GtkWidget *parent) {
    GtkWidget *preview = gtk_drawing_area_new();
    gui_widget_packing(parent, preview, true, true);
    return preview;
}

void gui_preview_spectrum(GtkWidget *preview, SpectrumFunc func) {
    g_object_set_data(G_OBJECT(preview), "spectrum_func", reinterpret_cast<void *>(func));
    auto *cache =
        static_cast<SpectrumCache *>(g_object_get_data(G_OBJECT(preview), "spectrum_cache"));
    // The cache doubles as the mark that the draw handler is connected, so repeated calls do not
    // connect it twice.
    if (!cache) {
        g_object_set_data_full(G_OBJECT(preview), "spectrum_cache", new SpectrumCache,
                               spectrum_cache_free);
        g_signal_connect(preview, "draw", G_CALLBACK(spectrum_draw), nullptr);
    } else {
        // The same function may now give other colours (it reads settings
        // that changed): paint anew.
        cache->func = nullptr;
    }
    gtk_widget_queue_draw(preview);
}
