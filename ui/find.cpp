#include "ui/find.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/compare.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/viewport.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// Names are folded the same way as the pattern. Most names are ASCII and
// fold in place; the rest go through Unicode case folding, bytes that are
// not UTF-8 as replacement characters.
void fold_into(const char *text, std::string *out) {
    out->clear();
    bool ascii = true;
    for (const char *p = text; *p; p++) {
        if (static_cast<unsigned char>(*p) >= 0x80) {
            ascii = false;
            break;
        }
        out->push_back(g_ascii_tolower(*p));
    }
    if (ascii) return;
    char *valid = g_utf8_make_valid(text, -1);
    char *folded = g_utf8_casefold(valid, -1);
    out->assign(folded);
    g_free(folded);
    g_free(valid);
}

}  // namespace

FindPattern::FindPattern(const char *text, bool match_case)
    : wildcard_(strpbrk(text, "*?[") != nullptr), match_case_(match_case) {
    if (match_case)
        pattern_ = text;
    else
        fold_into(text, &pattern_);
}

bool FindPattern::matches(const char *name) const {
    if (pattern_.empty()) return false;
    const char *subject = name;
    if (!match_case_) {
        fold_into(name, &folded_);
        subject = folded_.c_str();
    }
    // Like find -name: a leading dot needs no dot in the pattern.
    if (wildcard_) return fnmatch(pattern_.c_str(), subject, 0) == 0;
    return strstr(subject, pattern_.c_str()) != nullptr;
}

namespace {

// The list shows this many; the count line counts them all. Beyond a few
// hundred rows nobody reads a list, and filling it would cost the time the
// walk saves by going in slices.
constexpr size_t kMaxListed = 1000;
// Nodes visited per idle call: small enough that frames keep coming.
constexpr int kNodesPerSlice = 8192;

enum Column { COL_ICON, COL_NAME, COL_FOLDER, COL_NODE, NUM_COLUMNS };

struct Search {
    Search(const char *text_, bool match_case_)
        : text(text_), match_case(match_case_), pattern(text_, match_case_) {}
    std::string text;
    bool match_case;
    FindPattern pattern;
    GNode *root = nullptr;
    GNode *cursor = nullptr;  // the next node to look at; null when done
    std::vector<GNode *> matches;
    // The match flown to last; -1 before the first.
    long current = -1;
    // Return came before the next match was found: fly when it is.
    bool fly_pending = false;
};

GtkWidget *window = nullptr;
GtkWidget *entry = nullptr;
GtkWidget *case_toggle = nullptr;
GtkWidget *count_label = nullptr;
GtkWidget *list = nullptr;
GtkListStore *store = nullptr;
std::unique_ptr<Search> search;
guint slice_source = 0;
// What the field held when it was last closed, offered again on opening.
std::string last_text;

GNode *step_in_walk(GNode *node, GNode *root) {
    if (node->children) return node->children;
    while (node != root) {
        if (node->next) return node->next;
        node = node->parent;
    }
    return nullptr;
}

// The walk in display order, one node at a time, without recursion: any
// depth costs the same per node. Deleted entries that a comparison shows
// are not searched, nor where the walk waits: they leave with it.
GNode *next_in_walk(GNode *node, GNode *root) {
    do node = step_in_walk(node, root);
    while (node && compare_is_ghost(node));
    return node;
}

void show_count() {
    if (!count_label) return;
    std::string text;
    if (search && !search->pattern.empty()) {
        size_t n = search->matches.size();
        bool done = !search->cursor;
        auto count = static_cast<unsigned long>(n);
        if (n == 0) {
            text = done ? _("No matches") : _("Searching...");
        } else {
            // Translators: %s is a number of matching nodes (grouped
            // digits).
            const char *format = done ? ngettext("%s match", "%s matches", count)
                                      : ngettext("%s match so far", "%s matches so far", count);
            char *t = g_strdup_printf(format, format_count(static_cast<int64_t>(n)));
            text = t;
            g_free(t);
        }
        if (n > kMaxListed) {
            // Translators: follows the count when the list holds only the
            // first matches; %s is their number.
            char *t = g_strdup_printf(_(", the first %s listed"),
                                      format_count(static_cast<int64_t>(kMaxListed)));
            text += t;
            g_free(t);
        }
    }
    gtk_label_set_text(GTK_LABEL(count_label), text.c_str());
}

void list_match(GNode *node) {
    GtkTreeIter iter;
    std::string name = gui_display_name(NODE_NAME(node));
    std::string folder = gui_display_name(node_path(node->parent));
    gtk_list_store_insert_with_values(
        store, &iter, -1, COL_ICON, file_pane_kind_icon(NODE_KIND(node)), COL_NAME,
        name.c_str(), COL_FOLDER, folder.c_str(), COL_NODE, node, -1);
}

void stop_walk() {
    if (slice_source) g_source_remove(slice_source);
    slice_source = 0;
}

void fly_to_match(long index);

// --- Keeping the window off the view's middle ---

// Where the camera puts what it flies to.
GdkRectangle view_middle() {
    GdkRectangle middle{0, 0, 0, 0};
    if (!viewport_area || !gtk_widget_get_mapped(viewport_area)) return middle;
    GdkWindow *win = gtk_widget_get_window(viewport_area);
    int x = 0, y = 0;
    gdk_window_get_origin(win, &x, &y);
    GtkAllocation a;
    gtk_widget_get_allocation(viewport_area, &a);
    if (!gtk_widget_get_has_window(viewport_area)) {
        x += a.x;
        y += a.y;
    }
    middle = {x + a.width / 4, y + a.height / 4, a.width / 2, a.height / 2};
    return middle;
}

int overlap(const GdkRectangle &a, const GdkRectangle &b) {
    GdkRectangle both;
    return gdk_rectangle_intersect(&a, &b, &both) ? both.width * both.height : 0;
}

GdkRectangle fit_into(GdkRectangle r, const GdkRectangle &area) {
    r.x = std::max(area.x, std::min(r.x, area.x + area.width - r.width));
    r.y = std::max(area.y, std::min(r.y, area.y + area.height - r.height));
    return r;
}

// Moves the window beside the main window where the screen has room, else
// into a corner of the screen, whichever covers least of the view's middle.
// A window already out of the way stays where it is (the user may have put
// it there).
void keep_off_the_view() {
    if (!window || !main_window || !gtk_widget_get_realized(window)) return;
    GdkRectangle middle = view_middle();
    if (middle.width <= 0) return;
    GdkRectangle here;
    gdk_window_get_frame_extents(gtk_widget_get_window(window), &here);
    if (overlap(here, middle) == 0) return;
    GdkWindow *main_gdk = gtk_widget_get_window(main_window);
    GdkMonitor *monitor =
        gdk_display_get_monitor_at_window(gtk_widget_get_display(main_window), main_gdk);
    if (!monitor) return;
    GdkRectangle area, main_frame;
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(main_gdk, &main_frame);
    int w = here.width, h = here.height;
    const GdkRectangle candidates[] = {
        {main_frame.x + main_frame.width, main_frame.y, w, h},
        {main_frame.x - w, main_frame.y, w, h},
        {main_frame.x, main_frame.y + main_frame.height, w, h},
        {main_frame.x, main_frame.y - h, w, h},
        {area.x, area.y + area.height - h, w, h},
        {area.x, area.y, w, h},
        {area.x + area.width - w, area.y + area.height - h, w, h},
        {area.x + area.width - w, area.y, w, h},
    };
    GdkRectangle best = here;
    int least = overlap(here, middle);
    for (const GdkRectangle &c : candidates) {
        GdkRectangle r = fit_into(c, area);
        int covered = overlap(r, middle);
        if (covered < least) {
            best = r;
            least = covered;
        }
        if (least == 0) break;
    }
    // The frame's corner is where the window manager puts the window.
    gtk_window_move(GTK_WINDOW(window), best.x, best.y);
}

gboolean search_slice(gpointer) {
    // A scan is rebuilding the tree; its nodes are not to be touched.
    if (!search || current_mode == Splash) {
        slice_source = 0;
        return G_SOURCE_REMOVE;
    }
    Search &s = *search;
    for (int i = 0; i < kNodesPerSlice && s.cursor; i++) {
        GNode *node = s.cursor;
        s.cursor = next_in_walk(node, s.root);
        if (node == s.root || !s.pattern.matches(NODE_NAME(node))) continue;
        s.matches.push_back(node);
        if (s.matches.size() <= kMaxListed) list_match(node);
    }
    long found = static_cast<long>(s.matches.size());
    if (s.fly_pending && (s.current + 1 < found || (!s.cursor && found > 0))) {
        s.fly_pending = false;
        fly_to_match((s.current + 1) % found);
    }
    if (!s.cursor) s.fly_pending = false;
    show_count();
    if (s.cursor) return G_SOURCE_CONTINUE;
    slice_source = 0;
    return G_SOURCE_REMOVE;
}

void clear_results() {
    stop_walk();
    search.reset();
    if (store) gtk_list_store_clear(store);
}

void start_search() {
    clear_results();
    if (!entry) return;
    GNode *root = root_dnode();
    if (!root || current_mode == Splash) {
        show_count();
        return;
    }
    bool match_case = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(case_toggle));
    search = std::make_unique<Search>(gtk_entry_get_text(GTK_ENTRY(entry)), match_case);
    if (!search->pattern.empty()) {
        search->root = root;
        search->cursor = root;
        slice_source = g_idle_add(search_slice, nullptr);
    }
    show_count();
}

// The node's folder unfolds first (and every folded one above it), so the
// camera has something to land on.
void fly_to_match(long index) {
    if (!search || current_mode == Splash) return;
    search->current = index;
    GNode *node = search->matches[index];
    if (node->parent && NODE_IS_DIR(node->parent) && !view_expanded(node->parent))
        colexp(node->parent, COLEXP_EXPAND_ANY);
    camera_look_at_auto(node);
    keep_off_the_view();
    if (static_cast<size_t>(index) < kMaxListed) {
        GtkTreePath *path = gtk_tree_path_new_from_indices(static_cast<int>(index), -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)), path);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(list), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    } else {
        gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)));
    }
}

void step_match(int direction) {
    // The tree was replaced since the matches were found: find them again.
    if (!search) start_search();
    if (!search || search->pattern.empty()) return;
    long n = static_cast<long>(search->matches.size());
    if (direction > 0) {
        // While the walk goes on, the match after the last one found is
        // still to come: fly when it is found rather than wrap early.
        if (search->current + 1 >= n && search->cursor) {
            search->fly_pending = true;
            return;
        }
        if (n > 0) fly_to_match((search->current + 1) % n);
        return;
    }
    if (n > 0) fly_to_match(search->current <= 0 ? n - 1 : search->current - 1);
}

void on_search_changed(GtkSearchEntry *, gpointer) {
    start_search();
}
void on_activate(GtkEntry *, gpointer) {
    step_match(+1);
}
void on_next_match(GtkSearchEntry *, gpointer) {
    step_match(+1);
}
void on_previous_match(GtkSearchEntry *, gpointer) {
    step_match(-1);
}
void on_stop_search(GtkSearchEntry *, gpointer) {
    if (window) gtk_widget_destroy(window);
}
void on_case_toggled(GtkToggleButton *, gpointer) {
    start_search();
}
// Shift+Return goes back, as in the search bars of the desktop.
gboolean on_entry_key(GtkWidget *, GdkEventKey *event, gpointer) {
    bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                 event->keyval == GDK_KEY_ISO_Enter;
    auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    if (!enter || mods != GDK_SHIFT_MASK) return FALSE;
    step_match(-1);
    return TRUE;
}
gboolean on_window_mapped(GtkWidget *, GdkEvent *, gpointer) {
    keep_off_the_view();
    return FALSE;
}

void on_row_activated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer) {
    int *indices = gtk_tree_path_get_indices(path);
    if (search && indices && indices[0] < static_cast<int>(search->matches.size()))
        fly_to_match(indices[0]);
}

void on_destroy(GtkWidget *widget, gpointer) {
    if (widget != window) return;
    last_text = gtk_entry_get_text(GTK_ENTRY(entry));
    clear_results();
    g_object_unref(store);
    store = nullptr;
    window = entry = case_toggle = count_label = list = nullptr;
}

GtkWidget *build_list(GtkWidget *parent) {
    store = gtk_list_store_new(NUM_COLUMNS, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING,
                               G_TYPE_POINTER);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_box_pack_start(GTK_BOX(parent), scrolled, TRUE, TRUE, 0);
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    gtk_container_add(GTK_CONTAINER(scrolled), view);

    GtkTreeViewColumn *column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, _("Name"));
    GtkCellRenderer *icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "pixbuf", COL_ICON);
    GtkCellRenderer *text = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(column, text, TRUE);
    gtk_tree_view_column_add_attribute(column, text, "text", COL_NAME);
    gtk_tree_view_column_set_resizable(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view), -1, _("Folder"),
                                                gtk_cell_renderer_text_new(), "text",
                                                COL_FOLDER, nullptr);
    atk_object_set_name(gtk_widget_get_accessible(view), _("Matches"));
    g_signal_connect(view, "row-activated", G_CALLBACK(on_row_activated), nullptr);
    gtk_widget_show_all(scrolled);
    return view;
}

void build_window() {
    window = gui_dialog_window(_("Find"), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(main_window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(window), 480, 360);
    gtk_container_set_border_width(GTK_CONTAINER(window), 5);

    GtkWidget *vbox = gui_vbox_add(window, 5);
    GtkWidget *row = gui_hbox_add(vbox, 5);
    gui_widget_set_packing(row, false, false, true);
    GtkWidget *label = gui_label_add(row, "");
    entry = gtk_search_entry_new();
    gtk_box_pack_start(GTK_BOX(row), entry, TRUE, TRUE, 0);
    gtk_widget_show(entry);
    gui_label_set_mnemonic(label, _("_Name or pattern:"), entry);
    gtk_widget_set_tooltip_text(entry, _("A part of a name, or a pattern with * ? [...]"));
    case_toggle = gtk_check_button_new_with_mnemonic(_("Match _case"));
    gtk_box_pack_start(GTK_BOX(row), case_toggle, FALSE, FALSE, 0);
    gtk_widget_show(case_toggle);

    count_label = gui_label_add(vbox, "");
    gtk_label_set_xalign(GTK_LABEL(count_label), 0.0f);
    gui_widget_set_packing(count_label, false, false, true);
    list = build_list(vbox);

    g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), nullptr);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_window_mapped), nullptr);
    g_signal_connect(entry, "next-match", G_CALLBACK(on_next_match), nullptr);
    g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous_match), nullptr);
    g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop_search), nullptr);
    g_signal_connect(case_toggle, "toggled", G_CALLBACK(on_case_toggled), nullptr);
}

}  // namespace

void find_open() {
    if (!window) {
        build_window();
        gtk_entry_set_text(GTK_ENTRY(entry), last_text.c_str());
        gtk_widget_show(window);
    }
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(entry);
}

void find_forget_tree() {
    clear_results();
    show_count();
}

GtkWidget *find_window() {
    return window;
}
GtkWidget *find_entry() {
    return entry;
}
GtkWidget *find_case_toggle() {
    return case_toggle;
}
GtkWidget *find_list() {
    return list;
}
const char *find_count_text() {
    return count_label ? gtk_label_get_text(GTK_LABEL(count_label)) : "";
}
bool find_searching() {
    return slice_source != 0;
}
bool find_results_for(const char *text, bool match_case) {
    return search && !search->cursor && search->text == text &&
           search->match_case == match_case;
}
