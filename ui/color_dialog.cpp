// The colour setup dialog: the window, the "By node type" and "By
// date/time" pages, and installing or discarding the private copy of the
// configuration. The "By wildcards" page lives in color_dialog_wildcards.cpp.
#include "ui/color_dialog.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>

#include "core/node.h"
#include "core/util.h"
#include "ui/color_dialog_wildcards.h"
#include "ui/gui.h"
#include "ui/icons.h"
#include "ui/window.h"

namespace {

// XPM data: 20 by 20 pixels, three colours, one character per pixel, with the blank transparent.
// An edit has to keep 20 rows of 20 characters, or the header no longer describes the picture.
const char *const ok_xpm[] = {
    "20 20 3 1",
    "  c None",
    "# c #1E9E2E",
    "+ c #7FD08A",
    "                    ",
    "                    ",
    "                ++  ",
    "               +##+ ",
    "              +###+ ",
    "             ++###+ ",
    "             +###+  ",
    "            +###+   ",
    "  ++       +###++   ",
    " +##+     +####+    ",
    " +###+   +####+     ",
    " +####+ ++###+      ",
    "  +####++###+       ",
    "   +#######+        ",
    "    +#####++        ",
    "     +####+         ",
    "      +##+          ",
    "       ++           ",
    "                    ",
    "                    ",
};

const char *const cancel_xpm[] = {
    "20 20 3 1",
    "  c None",
    "# c #C8281E",
    "+ c #E89A94",
    "                    ",
    "                    ",
    "    +          +    ",
    "   +#++      ++#+   ",
    "  +###++    ++###+  ",
    "   +###++  ++###+   ",
    "   ++###++++###++   ",
    "    ++###++###++    ",
    "     ++######++     ",
    "      ++####++      ",
    "      ++####++      ",
    "     ++######++     ",
    "    ++###++###++    ",
    "   ++###++++###++   ",
    "   +###++  ++###+   ",
    "  +###++    ++###+  ",
    "   +#++      ++#+   ",
    "    +          +    ",
    "                    ",
    "                    ",
};

// The shortest time range the dialog lets through, in seconds.
constexpr time_t kMinRange = 60;

// Not null exactly while the dialog is open; dialog_color_setup uses it to keep to one dialog, and
// dialog_destroyed clears it together with the other widget pointers.
GtkWidget *dialog = nullptr;
GtkWidget *notebook = nullptr;
// Edited in place by the widgets; valid while `dialog` exists.
ColorConfig dialog_config;
GtkWidget *preview = nullptr;
GtkWidget *old_picker = nullptr;
GtkWidget *new_picker = nullptr;
GtkWidget *old_edit = nullptr;
GtkWidget *new_edit = nullptr;
GtkWidget *spectrum_items[3] = {};
GtkWidget *timestamp_items[3] = {};

// The preview repaints only when it is handed a function other than the
// one it shows, so the two identical functions take turns.
RGBcolor preview_color(double x) {
    const ColorConfig &c = dialog_config;
    const RGBcolor *ends[2] = {&c.by_timestamp.old_color, &c.by_timestamp.new_color};
    SpectrumKind kind = c.by_timestamp.spectrum_type;
    // Only the gradient has end colours of its own; the other spectra get null.
    return spectrum_color(kind, x, kind == SPECTRUM_GRADIENT ? ends : nullptr);
}
void repaint_preview() {
    gui_preview_spectrum(preview, preview_color);
}

// Greyed and blank unless the spectrum is the gradient, so that no colour
// is suggested; the configuration keeps the gradient colours meanwhile.
void set_gradient_pickers() {
    bool gradient = dialog_config.by_timestamp.spectrum_type == SPECTRUM_GRADIENT;
    gtk_widget_set_sensitive(old_picker, gradient);
    gtk_widget_set_sensitive(new_picker, gradient);
    if (gradient) {
        gui_colorpicker_set_color(old_picker, &dialog_config.by_timestamp.old_color);
        gui_colorpicker_set_color(new_picker, &dialog_config.by_timestamp.new_color);
        return;
    }
    // A light grey that stays in place when the theme does not define theme_bg_color.
    GdkRGBA bg = {0.9, 0.9, 0.9, 1.0};
    gtk_style_context_lookup_color(gtk_widget_get_style_context(old_picker), "theme_bg_color",
                                   &bg);
    // Cuts each channel down to a whole number of 65535ths: 0.9 gives 58981.5, cut to 58981, and
    // that is divided back into a float.
    auto to16 = [](double v) { return static_cast<int>(v * 65535.0) / 65535.0f; };
    RGBcolor blank = {to16(bg.red), to16(bg.green), to16(bg.blue)};
    gui_colorpicker_set_color(old_picker, &blank);
    gui_colorpicker_set_color(new_picker, &blank);
}

// The node kind travels in the pointer itself, as build_nodetype_page packed it. Only the private
// copy changes; the colours in use stay as they are until OK.
void kind_color_set(const void *result, void *data) {
    int kind = GPOINTER_TO_INT(data);
    dialog_config.by_nodetype[kind] = *static_cast<const RGBcolor *>(result);
}

// The kinds' names as the node type page labels its colour buttons; the
// letters differ from each other and from those of OK and Cancel.
const char *const kind_mnemonics[] = {nullptr,
                                      N_("_Directory"),
                                      N_("_Regular file"),
                                      N_("_Symbolic link"),
                                      N_("Named _pipe (FIFO)"),
                                      N_("_Network socket"),
                                      N_("C_haracter device"),
                                      N_("_Block device"),
                                      N_("_Unknown")};

// Lays the node kinds out in two columns, each with a colour button, its icon and a label whose
// mnemonic leads to the button. The buttons start from dialog_config, so that has to be loaded
// before the page is built.
GtkWidget *build_nodetype_page() {
    GtkWidget *page = gui_hbox_add(nullptr, 7);
    gui_box_set_packing(page, true, false, true);
    GtkWidget *columns[2];
    for (GtkWidget *&column : columns) {
        column = gui_vbox_add(page, 10);
        gtk_container_set_border_width(GTK_CONTAINER(column), 3);
        gui_box_set_packing(column, true, false, true);
    }
    for (int kind = static_cast<int>(NodeKind::directory);
         kind <= static_cast<int>(NodeKind::unknown); kind++) {
        // Odd kinds go to the left column and even ones to the right, so the rows read in the
        // order of kind_mnemonics: directory beside regular file, then symbolic link beside named
        // pipe.
        GtkWidget *frame = gui_frame_add(columns[kind % 2 == 1 ? 0 : 1], nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_OUT);
        GtkWidget *hbox = gui_hbox_add(frame, 10);
        // Translators: title of the colour chooser of a node kind.
        char *title = g_strdup_printf(_("Color: %s"), node_kind_names[kind]);
        GtkWidget *picker = gui_colorpicker_add(hbox, &dialog_config.by_nodetype[kind], title,
                                                kind_color_set, GINT_TO_POINTER(kind));
        g_free(title);
        gui_pixmap_xpm_add(hbox, kind_icons_32_xpm[kind]);
        // The label starts empty because its text and its mnemonic's target are set together, and
        // the picker has to exist by then.
        gui_label_set_mnemonic(gui_label_add(hbox, ""), _(kind_mnemonics[kind]), picker);
    }
    return page;
}

// Keeps the two dates in order, at least kMinRange apart and not in the future, then writes the
// corrected pair to both the widgets and the configuration. The date just edited is kept where
// possible and the other one gives way.
void date_edit_changed(GtkWidget *edit, gpointer) {
    time_t old_time = gui_dateedit_get_time(old_edit);
    time_t new_time = gui_dateedit_get_time(new_edit);
    time_t now = time(nullptr);
    // Both ends are capped before the range is measured, so two future dates both become the
    // present and are then pulled apart below.
    if (new_time > now) new_time = now;
    if (old_time > now) old_time = now;
    // With the oldest at 1000 and the newest at 1030, editing the oldest moves the newest to 1060,
    // while editing the newest moves the oldest to 970. Dates in the wrong order give a negative
    // difference and are put right the same way.
    if (new_time - old_time < kMinRange) {
        if (edit == old_edit)
            new_time = old_time + kMinRange;
        else
            old_time = new_time - kMinRange;
    }
    // Pushing the newest end forward must not carry it past the present.
    if (new_time > now) {
        // Reached when the oldest date was set within the last minute: an oldest date equal to now
        // would ask for a newest of now + 60, so the pair becomes now - 60 and now.
        new_time = now;
        old_time = now - kMinRange;
    }
    // Setting the dates from here must not run this handler again halfway through, with one widget
    // corrected and the other not. Blocking matches on function and data, so the null has to be
    // the same data the edits were created with.
    for (GtkWidget *w : {old_edit, new_edit})
        g_signal_handlers_block_by_func(w, reinterpret_cast<void *>(date_edit_changed),
                                        nullptr);
    gui_dateedit_set_time(old_edit, old_time);
    gui_dateedit_set_time(new_edit, new_time);
    for (GtkWidget *w : {old_edit, new_edit})
        g_signal_handlers_unblock_by_func(w, reinterpret_cast<void *>(date_edit_changed),
                                          nullptr);
    dialog_config.by_timestamp.old_time = old_time;
    dialog_config.by_timestamp.new_time = new_time;
}

// The preview shows only the spectrum, so choosing another timestamp needs no repaint.
void timestamp_chosen(GtkWidget *, gpointer data) {
    int kind = GPOINTER_TO_INT(data);
    switch (kind) {
        case TIMESTAMP_ACCESS:
        case TIMESTAMP_MODIFY:
        case TIMESTAMP_ATTRIB:
            dialog_config.by_timestamp.timestamp_type = static_cast<TimestampKind>(kind);
            break;
        default:
            fatal_impossible("timestamp kind", kind);
    }
}

void spectrum_chosen(GtkWidget *, gpointer data) {
    int kind = GPOINTER_TO_INT(data);
    switch (kind) {
        case SPECTRUM_RAINBOW:
        case SPECTRUM_HEAT:
        case SPECTRUM_GRADIENT:
            // Stored before the two calls below, since both read the kind from dialog_config.
            dialog_config.by_timestamp.spectrum_type = static_cast<SpectrumKind>(kind);
            break;
        default:
            fatal_impossible("spectrum kind", kind);
    }
    repaint_preview();
    set_gradient_pickers();
}

void gradient_color_set(const void *result, void *data) {
    // Points at old_color or new_color inside dialog_config, depending on the picker, so one
    // handler serves both ends of the gradient.
    RGBcolor *end = static_cast<RGBcolor *>(data);
    *end = *static_cast<const RGBcolor *>(result);
    repaint_preview();
}

// Makes a right-aligned caption for the date table. Its mnemonic has no target yet;
// build_timestamp_page links it once the widget beside it exists.
GtkWidget *caption(const char *text) {
    GtkWidget *label = gui_label_add(nullptr, "");
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), text);
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    return label;
}

// Builds the date range, the choice of timestamp, the spectrum preview and the row of gradient
// colours. Every starting value comes from dialog_config, and the handlers write back to the same
// copy.
GtkWidget *build_timestamp_page() {
    auto &ts = dialog_config.by_timestamp;
    GtkWidget *page = gui_vbox_add(nullptr, 10);

    GtkWidget *centre = gui_hbox_add(page, 0);
    gui_box_set_packing(centre, true, false, true);
    GtkWidget *table = gui_table_add(centre, 3, 2, false, 4);
    GtkWidget *captions[3] = {caption(_("Ol_dest:")), caption(_("_Newest:")),
                              caption(_("Color _by:"))};
    for (int row = 0; row < 3; row++)
        gui_table_attach(table, captions[row], 0, 1, row, row + 1);
    old_edit = gui_dateedit_add(nullptr, ts.old_time, G_CALLBACK(date_edit_changed), nullptr);
    new_edit = gui_dateedit_add(nullptr, ts.new_time, G_CALLBACK(date_edit_changed), nullptr);
    const char *timestamp_names[3] = {_("Time of last access"), _("Time of last modification"),
                                      _("Time of last attribute change")};
    // The index is handed to timestamp_chosen as the TimestampKind, so the names have to stand in
    // the order of that enumeration.
    for (int i = 0; i < 3; i++)
        timestamp_items[i] = gui_option_menu_item(
            timestamp_names[i], G_CALLBACK(timestamp_chosen), GINT_TO_POINTER(i));
    GtkWidget *timestamp_menu = gui_option_menu_add(nullptr, ts.timestamp_type);
    GtkWidget *values[3] = {old_edit, new_edit, timestamp_menu};
    for (int row = 0; row < 3; row++) {
        gui_table_attach(table, values[row], 1, 2, row, row + 1);
        gtk_widget_set_halign(values[row], GTK_ALIGN_START);
        // Makes Alt with the caption's underlined letter reach the date or menu in the same row.
        gtk_label_set_mnemonic_widget(GTK_LABEL(captions[row]), values[row]);
    }

    GtkWidget *frame = gui_frame_add(page, nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    preview = gui_preview_add(frame);
    gtk_widget_set_size_request(preview, 360, 32);
    repaint_preview();

    GtkWidget *row = gui_hbox_add(page, 0);
    // The address is given twice: as the colour to start with and as the place where
    // gradient_color_set stores the choice.
    old_picker = gui_colorpicker_add(row, &ts.old_color, _("Older Color"), gradient_color_set,
                                     &ts.old_color);
    // An empty box 5 pixels wide, serving as the gap between the button and its label.
    gtk_widget_set_size_request(gui_hbox_add(row, 0), 5, -1);
    gui_label_set_mnemonic(gui_label_add(row, ""), _("O_lder"), old_picker);
    const char *spectrum_names[3] = {_("Rainbow"), _("Heat"), _("Gradient")};
    // As with the timestamps, the index becomes the SpectrumKind, so the order of the names
    // matters.
    for (int i = 0; i < 3; i++)
        spectrum_items[i] = gui_option_menu_item(spectrum_names[i], G_CALLBACK(spectrum_chosen),
                                                 GINT_TO_POINTER(i));
    GtkWidget *spectrum_menu = gui_option_menu_add(row, ts.spectrum_type);
    // The menu has no caption of its own, so assistive technology gets its name from here.
    atk_object_set_name(gtk_widget_get_accessible(spectrum_menu), _("Spectrum"));
    gui_widget_set_packing(spectrum_menu, true, false, true);
    gui_box_set_packing(row, false, false, false);
    new_picker = gui_colorpicker_add(row, &ts.new_color, _("Newer Color"), gradient_color_set,
                                     &ts.new_color);
    gtk_widget_set_size_request(gui_hbox_add(row, 0), 5, -1);
    gui_label_set_mnemonic(gui_label_add(row, ""), _("N_ewer"), new_picker);

    // Comes last because it touches both pickers, and a spectrum other than the gradient has to
    // start with them greyed.
    set_gradient_pickers();
    return page;
}

// How the dialog was opened, remembered for ok_clicked: whether colours by change were in use, and
// which page was shown first.
bool opened_by_change = false;
int opened_page = 0;

// Installs the private copy, switches the window to the mode of the current page and saves. All of
// it has to come before gtk_widget_destroy, whose handler frees dialog_config.
void ok_clicked(GtkWidget *, gpointer) {
    int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook));
    switch (page) {
        case COLOR_BY_NODETYPE:
        case COLOR_BY_TIMESTAMP:
        case COLOR_BY_WPATTERN:
            break;
        default:
            fatal_impossible("notebook page", page);
    }
    // Page numbers double as ColorMode values, so the pages must be added in the order of the
    // modes.
    ColorMode mode = static_cast<ColorMode>(page);
    // Colours by change have no page: they stay unless another page was
    // chosen.
    if (opened_by_change && page == opened_page) mode = COLOR_BY_CHANGE;
    color_set_config(&dialog_config, mode);
    window_set_color_mode(mode);
    // The next start begins with what was set up here.
    color_write_config();
    gtk_widget_destroy(dialog);
}

// Nothing has been installed yet, so destroying the dialog is enough to drop the edits.
void cancel_clicked(GtkWidget *, gpointer) {
    gtk_widget_destroy(dialog);
}

// Every way the dialog goes (OK, Cancel, the window manager) ends here.
void dialog_destroyed(GtkWidget *, gpointer) {
    // The wildcard page was built on dialog_config, so it lets go before the configuration is
    // freed.
    wp_page_forget();
    color_config_free(&dialog_config);
    dialog = notebook = preview = nullptr;
    old_picker = new_picker = old_edit = new_edit = nullptr;
    for (GtkWidget *&item : spectrum_items) item = nullptr;
    for (GtkWidget *&item : timestamp_items) item = nullptr;
}

}  // namespace

void dialog_color_setup() {
    // A second request raises the open dialog and keeps the edits made in it; loading the
    // configuration again would overwrite them.
    if (dialog) {
        gtk_window_present(GTK_WINDOW(dialog));
        return;
    }
    dialog = gui_dialog_window(_("Color Setup"), nullptr);
    if (main_window) gui_window_modalize(dialog, main_window);
    GtkWidget *vbox = gui_vbox_add(dialog, 5);
    notebook = gui_notebook_add(vbox);
    ColorMode mode = color_get_mode();
    // Fills the private copy before the pages are built, since their widgets take their starting
    // values from it and keep pointers into it.
    color_get_config(&dialog_config);

    gui_notebook_page_add(notebook, _("By node type"), build_nodetype_page());
    gui_notebook_page_add(notebook, _("By date/time"), build_timestamp_page());
    gui_notebook_page_add(notebook, _("By wildcards"), wp_page_build(&dialog_config));

    GtkWidget *buttons = gui_hbox_add(vbox, 0);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gui_box_set_packing(buttons, true, true, true);
    // GTK's order: the affirmative button at the right end.
    gui_button_with_pixmap_add(buttons, cancel_xpm, _("_Cancel"), G_CALLBACK(cancel_clicked),
                               nullptr);
    // An empty middle cell: in a homogeneous row it takes a third of the width and holds the two
    // buttons apart.
    gui_hbox_add(buttons, 0);
    gui_button_with_pixmap_add(buttons, ok_xpm, _("_OK"), G_CALLBACK(ok_clicked), nullptr);

    opened_by_change = mode == COLOR_BY_CHANGE;
    // Colours by change have no page, so the dialog opens on the page of the plain mode instead.
    opened_page = opened_by_change ? color_get_plain_mode() : mode;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), opened_page);
    g_signal_connect(dialog, "destroy", G_CALLBACK(dialog_destroyed), nullptr);
    gtk_widget_show(dialog);
}

GtkWidget *color_dialog_window() {
    return dialog;
}

// Null once the dialog is closed, because the copy's contents are freed then. While it is open,
// this shows edits that OK has not installed yet.
const ColorConfig *color_dialog_config() {
    return dialog ? &dialog_config : nullptr;
}

GtkWidget *color_dialog_notebook() {
    return notebook;
}
