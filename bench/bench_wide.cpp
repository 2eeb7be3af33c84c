// Wide and deep trees in the real window, with `du -s --apparent-size` on
// the same trees in the same run:
// - a flat directory of N entries (default 1,000,000): the time from the
//   click on its row to its list being drawn, the longest the main loop
//   then stalls within 5 seconds (a timer due every 10 ms), the file
//   list's memory per row, and a click on each column header to the
//   re-sorted list drawn;
// - a chain of L directories (default 100,000): the scan, the first frame
//   of each mode, "Expand all" and "Collapse" until everything rests.
//
//   xvfb-run -a -s "-screen 0 1024x768x24 +extension GLX" bench_wide [N [L]]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/observers.h"
#include "app/startup.h"
#include "bench/support.h"
#include "core/anim.h"
#include "core/deep_stack.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "ui/file_pane.h"
#include "ui/window.h"

namespace {

double du_seconds(const std::string &dir) {
    return bench_run_quiet({"du", "-s", "--apparent-size", dir});
}

void pump_until(bool (*cond)(), double timeout) {
    double end = now_seconds() + timeout;
    while (!cond() && now_seconds() < end) gtk_main_iteration_do(FALSE) || (g_usleep(500), 0);
}

bool settled() {
    return current_mode != Splash && !camera_is_moving() && !anim_idle_active();
}

// The main loop's longest stall: a timer due every 10 ms notes how late it
// runs.
double last_tick, worst_gap;
gboolean tick(gpointer) {
    double t = now_seconds();
    if (t - last_tick > worst_gap) worst_gap = t - last_tick;
    last_tick = t;
    return G_SOURCE_CONTINUE;
}

double worst_stall(double seconds) {
    last_tick = now_seconds();
    worst_gap = 0.0;
    guint id = g_timeout_add(10, tick, nullptr);
    double end = now_seconds() + seconds;
    while (now_seconds() < end) gtk_main_iteration_do(FALSE) || (g_usleep(500), 0);
    g_source_remove(id);
    return worst_gap;
}

bool list_drawn;

struct Args {
    int entries, levels;
};

int run(void *data) {
    const Args *args = static_cast<const Args *>(data);
    std::string root = bench_temp_dir("wide");
    std::printf("building %d entries and a chain of %d levels in %s\n", args->entries,
                args->levels, root.c_str());
    bench_make_flat(root + "/flat", args->entries);
    bench_make_chain(root + "/chain", args->levels);
    bench_open_window(nullptr, nullptr, MapV);

    // The flat directory, below a root holding it.
    double du_flat = du_seconds(root + "/flat");
    double t0 = now_seconds();
    load_root(root.c_str());
    double scan = now_seconds() - t0;
    pump_until(settled, 120.0);
    GNode *flat = bench_child_named(root_dnode(), "flat");
    if (!flat) return 1;
    long before = bench_status_kb("VmRSS:");
    list_drawn = false;
    t0 = now_seconds();
    file_pane_show_dir(flat);
    bench_note_draws(file_pane_widget(), &list_drawn);
    pump_until([] { return list_drawn; }, 120.0);
    double shown = now_seconds() - t0;
    double stall = worst_stall(5.0);
    long after = bench_status_kb("VmRSS:");
    // Sorted by size at a click on its header, then back by name.
    double sorted[2];
    for (int i = 0; i < 2; i++) {
        GtkTreeViewColumn *column =
            gtk_tree_view_get_column(GTK_TREE_VIEW(file_pane_widget()), 1 - i);
        list_drawn = false;
        t0 = now_seconds();
        gtk_button_clicked(GTK_BUTTON(gtk_tree_view_column_get_button(column)));
        pump_until([] { return list_drawn; }, 120.0);
        sorted[i] = now_seconds() - t0;
    }
    std::printf("flat %d: du %.3f s, brelm scan (both trees) %.3f s\n", args->entries, du_flat,
                scan);
    std::printf("  click to list drawn %.3f s (%.1f x du's scan of it)\n", shown,
                shown / du_flat);
    std::printf("  longest main-loop stall in the 5 s after: %.3f s\n", stall);
    std::printf("  click on Size to sorted list drawn %.3f s, on Name %.3f s\n", sorted[0],
                sorted[1]);
    std::printf("  file list memory: %.1f bytes per row\n",
                1024.0 * static_cast<double>(after - before) / args->entries);

    // The chain alone.
    double du_chain = du_seconds(root + "/chain");
    t0 = now_seconds();
    load_root((root + "/chain").c_str());
    double chain_scan = now_seconds() - t0;
    std::printf("chain %d: du %.3f s, brelm scan %.3f s (%.2f x du)\n", args->levels, du_chain,
                chain_scan, chain_scan / du_chain);
    pump_until(settled, 300.0);
    for (VizMode mode : {MapV, TreeV, DiscV}) {
        t0 = now_seconds();
        if (current_mode != mode) switch_mode(mode);
        anim_request_redraw();
        // The first frame is drawn by the first animation pass.
        unsigned passes = anim_pass_count();
        while (anim_pass_count() == passes) gtk_main_iteration();
        double first = now_seconds() - t0;
        pump_until(settled, 300.0);
        t0 = now_seconds();
        colexp(root_dnode(), COLEXP_EXPAND_RECURSIVE);
        pump_until(settled, 600.0);
        double expand = now_seconds() - t0;
        t0 = now_seconds();
        colexp(root_dnode(), COLEXP_COLLAPSE_RECURSIVE);
        pump_until(settled, 600.0);
        double collapse = now_seconds() - t0;
        colexp(root_dnode(), COLEXP_EXPAND);
        pump_until(settled, 600.0);
        std::printf("  mode %d: first frame %.3f s, Expand all %.2f s, Collapse %.2f s\n", mode,
                    first, expand, collapse);
    }
    std::fflush(stdout);
    bench_remove(root);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    mem_limit_arenas();
    app_wire_layers();
    Args args{argc > 1 ? std::atoi(argv[1]) : 1000000, argc > 2 ? std::atoi(argv[2]) : 100000};
    return deep_stack_run(run, &args);
}
