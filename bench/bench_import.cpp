// Import benchmark, without a display: a scan file read into the tree
// (reading and building apart), its rate in entries a second and the memory
// the tree costs, beside ncdu and gdu reading the same file, best of
// alternating rounds. Files of the realistic shape come from
// bench_generate; ratios are what to read on a shared machine.
//
//   bench_import FILE [ROUNDS]         (default 3 rounds)
//   bench_import --window FILE         the import File / Open Scan makes, in
//                                      the real window (needs an X display
//                                      with GLX): its time, rate and the main
//                                      loop's longest stall meanwhile
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/observers.h"
#include "bench/support.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "ui/open_scan.h"

namespace {

// The longest gap between the runs of a timer due every 10 ms.
struct Watch {
    double last = 0.0, longest = 0.0;
    static gboolean tick(gpointer data) {
        auto *w = static_cast<Watch *>(data);
        double now = now_seconds();
        w->longest = std::max(w->longest, now - w->last);
        w->last = now;
        return G_SOURCE_CONTINUE;
    }
};

int in_window(int *argc, char ***argv, const char *file) {
    app_wire_layers();
    bench_open_window(argc, argv, MapV);
    // What the window loads once for any tree is no cost of this one.
    std::string empty = bench_temp_dir("import-empty");
    load_root(empty.c_str());
    for (double t0 = now_seconds(); now_seconds() - t0 < 3.0;) gtk_main_iteration_do(FALSE);
    bench_remove(empty);
    Watch watch;
    watch.last = now_seconds();
    guint source = g_timeout_add(10, Watch::tick, &watch);
    double t0 = now_seconds();
    dialog_open_scan_chosen(file);
    double took = now_seconds() - t0;
    Watch::tick(&watch);
    g_source_remove(source);
    uint32_t nodes = scan_node_count();
    std::printf("file %s in the window: %u nodes\n", file, nodes);
    std::printf(
        "  Open Scan (reading and building) %8.3f s %10.0f entries/s; longest stall %.3f s\n",
        took, nodes / took, watch.longest);
    std::printf("  resident %ld KB at the end\n", bench_status_kb("VmRSS:"));
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    mem_limit_arenas();
    if (argc == 3 && std::string(argv[1]) == "--window")
        return in_window(&argc, &argv, argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_import FILE [ROUNDS]\n");
        return 2;
    }
    const char *file = argv[1];
    int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    scan_set_observer(nullptr);
    constexpr double inf = 1e30;
    double whole = inf, reading = inf, ncdu = inf, gdu = inf;
    long rss_before = bench_status_kb("VmRSS:");
    long tree_kb = 0, peak_kb = 0;
    uint32_t nodes = 0;
    for (int r = 0; r < rounds; r++) {
        double t0 = now_seconds();
        {
            ScanFileTree tree;
            std::string error;
            if (!scanfile_read(file, &tree, &error)) {
                std::fprintf(stderr, "bench_import: %s\n", error.c_str());
                return 1;
            }
            reading = std::min(reading, now_seconds() - t0);
            scanfile_build(tree);
        }
        whole = std::min(whole, now_seconds() - t0);
        nodes = scan_node_count();
        malloc_trim(0);
        if (r == 0) {
            tree_kb = bench_status_kb("VmRSS:") - rss_before;
            peak_kb = bench_status_kb("VmHWM:") - rss_before;
        }
        double t = bench_run_quiet({"ncdu", "-f", file, "-o", "/dev/null"}, true);
        if (t >= 0) ncdu = std::min(ncdu, t);
        t = bench_run_quiet({"gdu", "-f", file, "-n", "-p"}, true);
        if (t >= 0) gdu = std::min(gdu, t);
    }
    auto rate = [nodes](double t) { return t >= inf ? 0.0 : nodes / t; };
    std::printf("file %s: %u nodes, best of %d rounds\n", file, nodes, rounds);
    std::printf("  brelm import          %8.3f s %10.0f entries/s (reading %.3f s)\n", whole,
                rate(whole), reading);
    std::printf("  ncdu -f -o /dev/null  %8.3f s %10.0f entries/s\n", ncdu >= inf ? -1 : ncdu,
                rate(ncdu));
    std::printf("  gdu -f -n -p          %8.3f s %10.0f entries/s\n", gdu >= inf ? -1 : gdu,
                rate(gdu));
    std::printf("  tree resident %.0f bytes/entry, peak while importing %.0f bytes/entry\n",
                1024.0 * static_cast<double>(tree_kb) / nodes,
                1024.0 * static_cast<double>(peak_kb) / nodes);
    return 0;
}
