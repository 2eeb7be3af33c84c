#include "ui/scan_feedback.h"

#include <cstdio>
#include <string>

#include "core/anim.h"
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
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

// Each directory once, without recursion: trees can be far deeper than any
// stack. Children list their directories first.
void cancel_folds(GNode *top) {
    GNode *n = top;
    while (n) {
        if (NODE_HAS_DIR_PART(n)) anim_morph_cancel(&DIR_GEOM(n)->deployment);
        GNode *c = n->children;
        if (c && NODE_IS_DIR(c)) {
            n = c;
            continue;
        }
        while (n != top && !(n->next && NODE_IS_DIR(n->next))) n = n->parent;
        n = n == top ? nullptr : n->next;
    }
}

// Nothing may point into the old tree once it is released: no fold goes
// on writing into its records, no flight lands on its nodes, no pick,
// highlight or search result names one.
void on_tree_releasing(GNode *top, void *) {
    cancel_folds(top);
    view_forget_tree();
    camera_forget_tree();
    find_forget_tree();
    viewport_input_forget();
    geometry_highlight_node(nullptr, 1);
    geometry_free_dlists(top);
}

void on_started(void *) {
    tree_pane_clear();
    scan_stats_create();
    window_set_scanning(true);
}

void on_dir_found(GNode *dnode, void *) {
    tree_pane_add_dir(dnode);
}

void on_reading(GNode *dnode, void *) {
    // The status bar takes UTF-8; names are bytes.
    std::string name = gui_display_name(node_path(dnode));
    char buf[1024];
    // Translators: %s is the name of the directory being read.
    std::snprintf(buf, sizeof buf, _("Scanning: %s"), name.c_str());
    // A cut in the middle of a character would not be valid UTF-8.
    const char *valid_end;
    if (!g_utf8_validate(buf, -1, &valid_end)) buf[valid_end - buf] = '\0';
    window_statusbar(SB_RIGHT, buf);
}

void on_rate(int stats_per_second, void *) {
    scan_stats_update(scan_stat_counts, scan_stat_bytes);
    char buf[64];
    // Translators: the number of file statuses read per second.
    std::snprintf(buf, sizeof buf, _("%d stats/sec"), stats_per_second);
    window_statusbar(SB_LEFT, buf);
}

void on_idle(void *) {
    gui_update();
}

void on_finished(void *) {
    window_set_scanning(false);
    window_statusbar(SB_RIGHT, "");
    tree_pane_scan_done();
    gui_update();
}

void on_table_ready(GNode **table, uint32_t count, void *) {
    viewport_set_node_table(table, count);
    // The metanode is no node the user has seen read.
    if (scan_was_stopped()) scan_feedback_say_stopped(count - 1);
}

const ScanObserver feedback = {
    .data = nullptr,
    .tree_releasing = on_tree_releasing,
    .started = on_started,
    .dir_found = on_dir_found,
    .reading = on_reading,
    .rate = on_rate,
    .idle = on_idle,
    .finished = on_finished,
    .table_ready = on_table_ready,
};

}  // namespace

void scan_feedback_say_stopped(uint32_t read) {
    // Translators: after the user stopped a scan; %s is the number of nodes
    // (files and directories) read, with digit grouping.
    char *text = g_strdup_printf(
        ngettext("Scan stopped: %s node read", "Scan stopped: %s nodes read", read),
        format_count(read));
    window_statusbar(SB_RIGHT, text);
    g_free(text);
}

void scan_feedback_attach() {
    scan_set_observer(&feedback);
}

const ScanObserver *scan_feedback_observer() {
    return &feedback;
}
