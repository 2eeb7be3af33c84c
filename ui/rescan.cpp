#include "ui/rescan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/anim.h"
#include "core/node.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "ui/file_pane.h"
#include "ui/find.h"
#include "ui/gui.h"
#include "ui/requests.h"
#include "ui/scan_feedback.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

// What the user had open is kept by name, relative to the directory read
// again: the records it was kept by are gone when the new ones arrive.

namespace {

// The expanded directories below one directory, as a tree of names.
struct OpenDirs {
    bool open = false;
    std::map<std::string, std::unique_ptr<OpenDirs>> below;
};

struct Kept {
    OpenDirs open;
    // From the directory read again down to the viewed node; `viewed_below`
    // when that node lies below it.
    std::vector<std::string> viewed;
    bool viewed_below = false;
};

bool running = false;

bool is_below(GNode *node, GNode *dnode) {
    for (GNode *up = node ? node->parent : nullptr; up; up = up->parent)
        if (up == dnode) return true;
    return false;
}

// The directories below `base` in pre-order, without recursion: trees can
// be far deeper than any stack. `visit(dir, depth)`, depth 1 right below.
template <typename F>
void for_dirs_below(GNode *base, F visit) {
    std::vector<std::pair<GNode *, size_t>> stack;
    auto push_children = [&stack](GNode *d, size_t depth) {
        size_t first = stack.size();
        for (GNode *c = d->children; c && NODE_IS_DIR(c); c = c->next)
            stack.emplace_back(c, depth);
        std::reverse(stack.begin() + static_cast<long>(first), stack.end());
    };
    push_children(base, 1);
    while (!stack.empty()) {
        auto [dir, depth] = stack.back();
        stack.pop_back();
        visit(dir, depth);
        push_children(dir, depth + 1);
    }
}

void keep(GNode *base, Kept *kept) {
    kept->open = OpenDirs{};
    kept->open.open = view_expanded(base);
    // made[k]: the entry of the directory at depth k on the current path,
    // made only once something below it (or it) is open.
    std::vector<GNode *> path{base};
    std::vector<OpenDirs *> made{&kept->open};
    for_dirs_below(base, [&](GNode *dir, size_t depth) {
        path.resize(depth + 1);
        made.resize(depth + 1);
        path[depth] = dir;
        made[depth] = nullptr;
        if (!view_expanded(dir)) return;
        for (size_t k = 1; k <= depth; k++) {
            if (made[k]) continue;
            auto &slot = made[k - 1]->below[NODE_NAME(path[k])];
            if (!slot) slot = std::make_unique<OpenDirs>();
            made[k] = slot.get();
        }
        made[depth]->open = true;
    });

    kept->viewed.clear();
    kept->viewed_below = is_below(view_node, base);
    if (!kept->viewed_below) return;
    for (GNode *n = view_node; n != base; n = n->parent) kept->viewed.push_back(NODE_NAME(n));
    std::reverse(kept->viewed.begin(), kept->viewed.end());
}

// Opens again, below `base`, what was open; `base` itself keeps its state.
void reopen_below(GNode *base, const OpenDirs &open) {
    std::vector<std::pair<GNode *, const OpenDirs *>> stack{{base, &open}};
    while (!stack.empty()) {
        auto [dir, entry] = stack.back();
        stack.pop_back();
        if (entry->below.empty()) continue;
        for (GNode *c = dir->children; c && NODE_IS_DIR(c); c = c->next) {
            auto found = entry->below.find(NODE_NAME(c));
            if (found == entry->below.end()) continue;
            if (found->second->open) view_set_expanded(c, true);
            stack.emplace_back(c, found->second.get());
        }
    }
}

// The viewed node by its names, or the nearest node above it still there.
GNode *find_viewed(GNode *base, const std::vector<std::string> &names) {
    GNode *node = base;
    for (const std::string &name : names) {
        GNode *c = node->children;
        while (c && name != NODE_NAME(c)) c = c->next;
        if (!c) break;
        node = c;
    }
    return node;
}

// --- One directory ---

struct Reading {
    std::vector<GNode *> found;
};

void (*watch_found)(GNode *, void *) = nullptr;
void *watch_data = nullptr;

void on_dir_found(GNode *dnode, void *data) {
    static_cast<Reading *>(data)->found.push_back(dnode);
    if (watch_found) watch_found(dnode, watch_data);
}

// The message of a stopped scan is said once the panes are back.
void on_table_ready(GNode **table, uint32_t count, void *) {
    viewport_set_node_table(table, count);
}

void drop_history_below(GNode *dnode) {
    GList *l = visit_history;
    while (l) {
        GList *next = l->next;
        if (is_below(static_cast<GNode *>(l->data), dnode))
            visit_history = g_list_delete_link(visit_history, l);
        l = next;
    }
}

// Nothing may point into the old contents once they leave the tree.
void on_releasing(GNode *dnode, void *) {
    find_forget_tree();
    viewport_input_forget();
    geometry_highlight_node(nullptr, 1);
    for (GNode *c = dnode->children; c && NODE_IS_DIR(c); c = c->next) geometry_free_dlists(c);
    for_dirs_below(dnode,
                   [](GNode *dir, size_t) { anim_morph_cancel(&DIR_GEOM(dir)->deployment); });
    tree_pane_forget_below(dnode);
    view_forget_below(dnode);
    drop_history_below(dnode);
    if (is_below(view_node, dnode)) view_node = dnode;
}

// The old contents stay on view while the new ones are read, and the
// window answers as during a scan: its progress shows, Stop and Escape end
// it, and what would act on the old contents takes no input.
void set_busy(bool busy) {
    running = busy;
    if (busy) {
        requested_mode = current_mode;
        window_set_access(false);
        window_set_reading_part(true);
        gui_set_cursor(main_window, 150);
        scan_stats_create();
    } else {
        window_set_reading_part(false);
        gui_set_cursor(main_window, -1);
    }
}

// The file list comes back in the statistics' place, showing the directory
// it showed, or what took its place.
void restore_file_list(GNode *d, GNode *shown, const std::vector<std::string> &shown_names,
                       bool shown_below) {
    file_pane_restore();
    file_pane_show_dir(shown_below ? find_viewed(d, shown_names) : shown);
}

void say_gone(const std::string &asked, GNode *read) {
    std::string gone = gui_display_name(asked.c_str());
    char *text;
    if (read) {
        std::string again = gui_display_name(node_path(read));
        // Translators: the directory asked for, then the one read in its
        // place.
        text = g_strdup_printf(_("%s is no longer there; read %s again"), gone.c_str(),
                               again.c_str());
    } else {
        // Translators: %s is the directory asked for.
        text = g_strdup_printf(_("%s is no longer there"), gone.c_str());
    }
    window_statusbar(SB_RIGHT, text);
    g_free(text);
}

}  // namespace

bool rescan_possible() {
    // A flight's landing would give the controls and the file list back
    // during the reading.
    if (running || !tree_top || window_scan_file() || camera_is_moving()) return false;
    return current_mode == DiscV || current_mode == MapV || current_mode == TreeV;
}

bool rescan_running() {
    return running;
}

namespace {

bool root_rescan_waiting = false;

gboolean rescan_root_later(gpointer) {
    if (gui_update_depth() > 0) return G_SOURCE_CONTINUE;
    root_rescan_waiting = false;
    rescan_root();
    return G_SOURCE_REMOVE;
}

}  // namespace

void rescan_root() {
    if (!rescan_possible() || !root_dnode()) return;
    // Asked from inside another handler's handling of events (a fold, a
    // landing): that handler goes on with nodes a reading would release.
    // The reading waits until the handler is done.
    if (gui_update_depth() > 0) {
        if (!root_rescan_waiting) g_timeout_add(50, rescan_root_later, nullptr);
        root_rescan_waiting = true;
        return;
    }
    Kept kept;
    keep(root_dnode(), &kept);
    bool earlier = ui_requests().reload_root([&kept]() -> GNode * {
        GNode *root = root_dnode();
        if (!root) return nullptr;
        view_set_expanded(root, kept.open.open);
        reopen_below(root, kept.open);
        return find_viewed(root, kept.viewed);
    });
    // Translators: after the user stopped a reading of the whole tree.
    if (earlier) window_statusbar(SB_RIGHT, _("Rescan stopped: the tree read before is kept"));
}

void rescan_dir(GNode *dnode) {
    if (!rescan_possible() || !dnode || !NODE_IS_DIR(dnode)) return;
    // As for the whole tree; the directory may be gone by then, so the
    // whole tree is read.
    if (gui_update_depth() > 0) {
        rescan_root();
        return;
    }
    // Names of a file outside the directory were counted by what only the
    // whole reading knows.
    if (scan_tree_options().links_once) {
        rescan_root();
        return;
    }
    std::string asked = node_path(dnode);
    GNode *shown = file_pane_shown_dir() ? file_pane_shown_dir() : root_dnode();
    set_busy(true);

    ScanObserver observer = *scan_feedback_observer();
    Reading reading;
    observer.data = &reading;
    observer.started = nullptr;
    observer.finished = nullptr;
    observer.dir_found = on_dir_found;
    observer.tree_releasing = on_releasing;
    observer.table_ready = on_table_ready;

    GNode *d = dnode;
    Kept kept;
    bool done = false;
    std::vector<std::string> shown_names;
    bool shown_below = false;
    for (;;) {
        keep(d, &kept);
        shown_below = is_below(shown, d);
        shown_names.clear();
        for (GNode *n = shown; shown_below && n != d; n = n->parent)
            shown_names.insert(shown_names.begin(), NODE_NAME(n));
        reading.found.clear();
        if (scan_subtree(d, &observer)) {
            done = true;
            break;
        }
        if (!d->parent || !NODE_IS_DIR(d->parent)) break;
        d = d->parent;
    }
    window_statusbar(SB_RIGHT, "");
    bool stopped = done && scan_was_stopped();
    // The directory itself is read again too.
    uint32_t read = 1;
    for (uint32_t c : scan_stat_counts) read += c;
    bool switching = false;
    if (done) {
        tree_pane_add_rows(reading.found.data(), reading.found.size());
        reopen_below(d, kept.open);
        if (kept.viewed_below) view_node = find_viewed(d, kept.viewed);
        // A mode chosen during the reading is taken now, as after a scan.
        switching = requested_mode != current_mode;
        if (!switching) geometry_init(current_mode);
        anim_request_redraw();
    }
    restore_file_list(d, shown, shown_names, shown_below);
    set_busy(false);
    if (switching) ui_requests().switch_mode(requested_mode);
    // The pointer's crossings while the view took no input come first: they
    // clear the status bar.
    gui_update();
    if (stopped)
        scan_feedback_say_stopped(read);
    else if (d != dnode || !done)
        say_gone(asked, done ? d : nullptr);
    // The layout moved under the camera: it frames its node again (and the
    // controls come back when it lands).
    if (switching) return;
    if (done && view_node)
        camera_look_at_auto(view_node);
    else
        window_set_access(true);
}

void rescan_watch(void (*found)(GNode *dnode, void *data), void *data) {
    watch_found = found;
    watch_data = data;
}
