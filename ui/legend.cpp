#include "ui/legend.h"

#include <algorithm>
#include <ctime>
#include <string>

#include "color/color.h"
#include "color/color_change.h"
#include "color/config_store.h"
#include "core/compare.h"
#include "core/node.h"
#include "core/util.h"
#include "ui/change_text.h"
#include "ui/gui.h"

namespace {

GtkWidget *legend = nullptr;  // the box assistive tools see as the legend
GtkWidget *text = nullptr;    // the legend itself: one label that wraps
GtkWidget *check_item = nullptr;
GtkWidget *scrolled = nullptr;  // holds the label, as high as its lines

const char *const kBoolNames[] = {"false", "true", nullptr};

// Wildcard groups hold dozens of patterns; the legend shows their start.
constexpr long PATTERN_CHARS = 24;
constexpr int SPECTRUM_STEPS = 16;
constexpr const char *NBSP = "\u00A0";

// The legend as shown (Pango markup: swatches are coloured squares, so the
// entries wrap like words in a narrow window) and as read aloud.
struct Legend {
    std::string markup;
    std::string spoken;
};

std::string hex(const RGBcolor &c) {
    return rgb_to_hex(&c);
}

std::string escaped(const std::string &plain) {
    char *e = g_markup_escape_text(plain.c_str(), -1);
    std::string out = e;
    g_free(e);
    return out;
}

// An entry never breaks inside: its words are joined by no-break spaces.
std::string unbroken(const std::string &plain) {
    std::string out;
    for (char c : plain) out += c == ' ' ? std::string(NBSP) : std::string(1, c);
    return out;
}

std::string square(const RGBcolor &c) {
    return "<span foreground=\"" + hex(c) + "\">\u25A0</span>";
}

// An entry: its swatch (if any) and text, read aloud as `spoken` (by
// default the text itself).
void add(Legend &l, const std::string &swatch, const std::string &plain,
         const std::string *spoken = nullptr) {
    if (!l.markup.empty()) l.markup += "   ";
    if (!l.spoken.empty()) l.spoken += "; ";
    l.markup += swatch + (swatch.empty() ? "" : NBSP) + escaped(unbroken(plain));
    l.spoken += spoken ? *spoken : plain;
}

// A directory: the directory colour around the tint of what it holds.
std::string directory_square(const ColorConfig &config, const RGBcolor &example) {
    return "<span background=\"" +
           hex(config.by_nodetype[static_cast<int>(NodeKind::directory)]) + "\" foreground=\"" +
           hex(color_directory_tint(example)) + "\">\u25AA</span>";
}

Legend kinds(const ColorConfig &config) {
    Legend l;
    add(l,
        directory_square(config, config.by_nodetype[static_cast<int>(NodeKind::regularfile)]),
        _("Directories: mixed with the kind holding most of their bytes"));
    for (int k = static_cast<int>(NodeKind::regularfile);
         k <= static_cast<int>(NodeKind::unknown); k++)
        add(l, square(config.by_nodetype[k]), _(node_kind_plurals[k]));
    return l;
}

// A date of the spectrum's range as the user's locale writes dates, with
// the time of day when the range is short enough to need it.
std::string date_text(time_t t, bool with_time) {
    GDateTime *date = g_date_time_new_from_unix_local(t);
    if (!date) return "";
    char *formatted = g_date_time_format(date, with_time ? "%x %X" : "%x");
    g_date_time_unref(date);
    std::string out = formatted ? formatted : "";
    g_free(formatted);
    return out;
}

Legend times(const ColorConfig &config) {
    const auto &ts = config.by_timestamp;
    const char *stamps[3] = {_("Time of last access"), _("Time of last modification"),
                             _("Time of last attribute change")};
    Legend l;
    add(l, "", stamps[ts.timestamp_type >= 0 && ts.timestamp_type < 3 ? ts.timestamp_type : 1]);
    RGBcolor older, newer;
    color_out_of_range(&older, &newer);
    add(l, square(older), _("Older"));

    bool with_time = ts.new_time - ts.old_time < 2 * 86400;
    std::string oldest = date_text(ts.old_time, with_time);
    std::string newest = date_text(ts.new_time, with_time);
    const RGBcolor *ends[2] = {&ts.old_color, &ts.new_color};
    std::string bar;
    for (int i = 0; i < SPECTRUM_STEPS; i++)
        bar += "<span foreground=\"" +
               hex(spectrum_color(ts.spectrum_type, i / (SPECTRUM_STEPS - 1.0), ends)) +
               "\">\u2588</span>";
    l.markup +=
        "   " + escaped(unbroken(oldest)) + NBSP + bar + NBSP + escaped(unbroken(newest));
    // Translators: the legend's colour bar, read aloud; the oldest and the
    // newest date of its range.
    char *spoken = g_strdup_printf(_("Colors from %s to %s"), oldest.c_str(), newest.c_str());
    l.spoken += std::string("; ") + spoken;
    g_free(spoken);

    add(l, square(newer), _("Newer"));
    add(l, directory_square(config, newer),
        _("Directories: mixed with the color of their newest time stamp"));
    return l;
}

Legend groups(const ColorConfig &config) {
    Legend l;
    for (GList *g = config.by_wpattern.wpgroup_list; g; g = g->next) {
        const WildcardGroup *group = static_cast<const WildcardGroup *>(g->data);
        std::string patterns;
        for (GList *p = group->wp_list; p; p = p->next) {
            if (!patterns.empty()) patterns += " ";
            patterns += gui_display_name(static_cast<const char *>(p->data));
        }
        // A group without patterns colours nothing and says nothing.
        if (patterns.empty()) continue;
        std::string shown = patterns;
        if (g_utf8_strlen(shown.c_str(), -1) > PATTERN_CHARS) {
            const char *cut = g_utf8_offset_to_pointer(shown.c_str(), PATTERN_CHARS);
            shown = shown.substr(0, cut - shown.c_str()) + "\u2026";
        }
        add(l, square(group->color), shown, &patterns);
    }
    add(l, square(config.by_wpattern.default_color), _("Other files"));
    add(l, directory_square(config, config.by_wpattern.default_color),
        _("Directories: mixed with the group holding most of their bytes"));
    return l;
}

// The scale of changes from the largest shrinkage through no change to
// the largest growth, between its end points, and what has a colour of
// its own.
Legend changes(const ColorConfig &config) {
    Legend l;
    if (!compare_active()) {
        add(l, square(color_change_unchanged()),
            _("No comparison: File / Compare With... compares the tree with an earlier scan"));
        return l;
    }
    std::string old_date = change_date_text(compare_old_date());
    std::string new_date = change_date_text(compare_new_date());
    // Translators: the two scans the colours compare, older first.
    char *dates = g_strdup_printf(_("Changes from %s to %s"),
                                  old_date.empty() ? _("the earlier scan") : old_date.c_str(),
                                  new_date.empty() ? _("now") : new_date.c_str());
    add(l, "", dates);
    g_free(dates);

    int64_t end = color_change_scale_end();
    std::string shrunk = change_bytes_text(-end), grown = change_bytes_text(end);
    std::string bar;
    for (int i = 0; i < SPECTRUM_STEPS; i++) {
        double x = -1.0 + 2.0 * i / (SPECTRUM_STEPS - 1.0);
        bar += "<span foreground=\"" + hex(color_change_at(x)) + "\">\u2588</span>";
    }
    l.markup +=
        "   " + escaped(unbroken(shrunk)) + NBSP + bar + NBSP + escaped(unbroken(grown));
    // Translators: the legend's scale of changes, read aloud; the largest
    // shrinkage and the largest growth it reaches (logarithmic in bytes).
    char *spoken = g_strdup_printf(_("Shrunk, in blue, to grown, in red, from %s to %s"),
                                   shrunk.c_str(), grown.c_str());
    l.spoken += std::string("; ") + spoken;
    g_free(spoken);

    add(l, square(color_change_unchanged()), _("Unchanged"));
    add(l, square(color_change_added()), _("New"));
    add(l, square(color_change_deleted()), _("Deleted (flat, where they were)"));
    add(l, directory_square(config, color_change_of_delta(end)),
        _("Directories: by the change of their total"));
    return l;
}

// The height the label's lines take at the legend's width, asked for once
// the width is known (and again when the text or the width changes): at
// most a few lines, which scroll in a window too narrow for them.
constexpr int MAX_LINES = 3;
guint fit_source = 0;

gboolean fit_height(gpointer) {
    fit_source = 0;
    if (!text || !scrolled) return G_SOURCE_REMOVE;
    int width = gtk_widget_get_allocated_width(scrolled);
    if (width <= 1) return G_SOURCE_REMOVE;
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height_for_width(text, width, &minimum, &natural);
    PangoLayout *line = gtk_widget_create_pango_layout(text, "Ag");
    int line_height = 0;
    pango_layout_get_pixel_size(line, nullptr, &line_height);
    g_object_unref(line);
    int most = MAX_LINES * line_height + gtk_widget_get_margin_top(text) +
               gtk_widget_get_margin_bottom(text);
    int wanted = std::min(natural, most);
    int requested = -1;
    gtk_widget_get_size_request(scrolled, nullptr, &requested);
    if (wanted != requested) gtk_widget_set_size_request(scrolled, -1, wanted);
    return G_SOURCE_REMOVE;
}

// Before the next layout pass, so that a change of width is followed at
// once.
void fit_later() {
    if (!fit_source)
        fit_source = g_idle_add_full(G_PRIORITY_HIGH_IDLE, fit_height, nullptr, nullptr);
}

void on_allocate(GtkWidget *, GdkRectangle *, gpointer) {
    fit_later();
}

void refresh() {
    if (!text) return;
    ColorConfig config;
    color_get_config(&config);
    Legend l;
    switch (color_get_mode()) {
        case COLOR_BY_NODETYPE:
            l = kinds(config);
            break;
        case COLOR_BY_TIMESTAMP:
            l = times(config);
            break;
        case COLOR_BY_WPATTERN:
            l = groups(config);
            break;
        case COLOR_BY_CHANGE:
            l = changes(config);
            break;
    }
    color_config_free(&config);
    gtk_label_set_markup(GTK_LABEL(text), l.markup.c_str());
    // Read without the squares, entry by entry.
    atk_object_set_name(gtk_widget_get_accessible(text), l.spoken.c_str());
    fit_later();
}

bool read_shown() {
    CfgStore *store = cfg_open(kSettingsFile);
    cfg_enter(store, "view");
    bool on = cfg_read_enum(store, "legend", kBoolNames, 1) == 1;
    cfg_enter(store, "..");
    cfg_close(store);
    return on;
}

void write_shown(bool on) {
    // Read afresh, so what else the file holds stays as it is.
    CfgStore *store = cfg_open_for_update(kSettingsFile);
    cfg_enter(store, "view");
    cfg_write_enum(store, "legend", kBoolNames, on ? 1 : 0);
    cfg_enter(store, "..");
    cfg_save(store);
    cfg_close(store);
}

void on_toggled(GtkWidget *item, gpointer) {
    bool on = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    if (legend) gtk_widget_set_visible(legend, on);
    write_shown(on);
}

}  // namespace

GtkWidget *legend_add(GtkWidget *box) {
    legend = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    AtkObject *access = gtk_widget_get_accessible(legend);
    atk_object_set_name(access, _("Color legend"));
    atk_object_set_role(access, ATK_ROLE_PANEL);
    text = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    // It takes the width it is given, however long its text.
    gtk_label_set_width_chars(GTK_LABEL(text), 1);
    gtk_widget_set_margin_start(text, 4);
    gtk_widget_set_margin_end(text, 4);
    gtk_widget_set_margin_top(text, 1);
    gtk_widget_set_margin_bottom(text, 1);
    // A wrapped label asks for the height of its narrowest form, which
    // would make the window grow with every entry: inside a scrolled window
    // it asks for the height of its lines at the width it is given, and no
    // more.
    scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(scrolled), text);
    g_signal_connect(legend, "size-allocate", G_CALLBACK(on_allocate), nullptr);
    if (GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(scrolled)))
        if (GTK_IS_VIEWPORT(viewport))
            gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
    gtk_box_pack_start(GTK_BOX(legend), scrolled, TRUE, TRUE, 0);
    gtk_widget_show_all(scrolled);
    gtk_box_pack_start(GTK_BOX(box), legend, FALSE, FALSE, 0);
    bool on = read_shown();
    gtk_widget_set_no_show_all(legend, TRUE);
    gtk_widget_set_visible(legend, on);
    if (check_item) {
        g_signal_handlers_block_by_func(check_item, reinterpret_cast<void *>(on_toggled),
                                        nullptr);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check_item), on);
        g_signal_handlers_unblock_by_func(check_item, reinterpret_cast<void *>(on_toggled),
                                          nullptr);
    }
    color_on_change(refresh);
    refresh();
    return legend;
}

GtkWidget *legend_menu_item_add(GtkWidget *menu) {
    check_item = gtk_check_menu_item_new_with_mnemonic(_("Color _Legend"));
    gtk_widget_set_tooltip_text(check_item, _("Show what the colors of the view stand for"));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(check_item),
                                   legend ? gtk_widget_get_visible(legend) : read_shown());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), check_item);
    gtk_widget_show(check_item);
    g_signal_connect(check_item, "toggled", G_CALLBACK(on_toggled), nullptr);
    return check_item;
}

GtkWidget *legend_widget() {
    return legend;
}
