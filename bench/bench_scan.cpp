// Scan benchmark: the real scanner against `du -s --apparent-size` on the
// same trees in the same run: a real tree inside the real main window, also
// against ncdu and gdu when they are installed, with one worker and with the
// default number (with the memory the tree costs per node, the scaling over
// the workers, and the times of the layout, the first frames and a pick),
// then generated extremes: a chain of 30,000
// directories, a flat directory of 1,000,000 entries and a chain of 100,000
// directories. Each part runs in a process of its own, so its peak memory is
// its own.
//
//   bench_scan [DIR]                  (default /usr; needs an X display with GLX)
//   bench_scan --part tree DIR        one part alone
//   bench_scan --part chain N DIR     (DIR holds the chain "d/d/..." of N levels)
//   bench_scan --part flat N DIR      (DIR holds N files)
#include <fcntl.h>
#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/observers.h"
#include "app/startup.h"
#include "bench/support.h"
#include "color/color.h"
#include "core/scanner.h"
#include "core/util.h"
#include "geometry/node_geom.h"
#include "render/viewport.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

double run_du(const char *dir) {
    double t = bench_run_quiet({"du", "-s", "--apparent-size", dir});
    if (t < 0) {
        std::fprintf(stderr, "bench_scan: cannot run du\n");
        std::exit(1);
    }
    return t;
}

size_t name_bytes(GNode *top) {
    std::vector<GNode *> stack{top};
    size_t total = 0;
    while (!stack.empty()) {
        GNode *node = stack.back();
        stack.pop_back();
        total += std::strlen(NODE_NAME(node)) + 1;
        for (GNode *c = node->children; c; c = c->next) stack.push_back(c);
    }
    return total;
}

double timed_scan(const char *dir) {
    // The rows of the previous tree go before the clock starts: releasing
    // the old tree is no reading, and du has none to release.
    if (scan_observer()) tree_pane_clear();
    double t0 = now_seconds();
    scan_tree(dir);
    return now_seconds() - t0;
}

// Best of alternating rounds: other work on the machine only ever makes a
// round slower.
void best_of(int rounds, const char *dir, double *du_time, double *scan_time) {
    *du_time = *scan_time = 1e9;
    for (int round = 0; round < rounds; round++) {
        *du_time = std::min(*du_time, run_du(dir));
        *scan_time = std::min(*scan_time, timed_scan(dir));
    }
}

// The peers, each run on the same tree as the scan, when installed.
struct Peer {
    const char *label;
    std::vector<std::string> argv;  // the tree's name is appended
    double best = 1e9;
};

double run_peer(Peer &peer, const char *dir) {
    std::vector<std::string> argv = peer.argv;
    argv.push_back(dir);
    double t = bench_run_quiet(argv);
    if (t >= 0) peer.best = std::min(peer.best, t);
    return t;
}

// The peers and the scan with one worker and with the default number on
// the same tree, best of alternating rounds (other work on the machine only
// ever makes a round slower).
struct Race {
    std::vector<Peer> peers = {
        {"du -s --apparent-size", {"du", "-s", "--apparent-size"}},
        {"ncdu -0 -o /dev/null", {"ncdu", "-0", "-o", "/dev/null"}},
        {"gdu -n -p", {"gdu", "-n", "-p"}},
    };
    std::vector<bool> installed;
    double one = 1e9, many = 1e9;
};

Race race_peers(const char *dir, int rounds, int default_workers) {
    Race race;
    for (auto &peer : race.peers) race.installed.push_back(run_peer(peer, dir) >= 0);
    if (!race.installed[0]) fatal_error("cannot run du");
    for (int round = 0; round < rounds; round++) {
        for (size_t p = 0; p < race.peers.size(); p++)
            if (race.installed[p]) run_peer(race.peers[p], dir);
        scan_set_workers(1);
        race.one = std::min(race.one, timed_scan(dir));
        scan_set_workers(default_workers);
        race.many = std::min(race.many, timed_scan(dir));
    }
    scan_set_workers(0);
    return race;
}

void print_race(const Race &race, double entries) {
    const auto &peers = race.peers;
    for (size_t p = 0; p < peers.size(); p++) {
        if (!race.installed[p]) {
            std::printf("%-28s not installed\n", peers[p].label);
            continue;
        }
        std::printf("%-28s %7.3f s  %10.0f entries/s\n", peers[p].label, peers[p].best,
                    entries / peers[p].best);
    }
    struct Ours {
        const char *label;
        double time;
    } ours[] = {{"brelm, 1 worker", race.one}, {"brelm, default workers", race.many}};
    for (const auto &o : ours) {
        std::printf("%-28s %7.3f s  %10.0f entries/s ", o.label, o.time, entries / o.time);
        for (size_t p = 0; p < peers.size(); p++)
            if (race.installed[p])
                std::printf(" %s %.2fx", peers[p].argv[0].c_str(), peers[p].best / o.time);
        std::printf("\n");
    }
}

int part_tree(int argc, char **argv, const char *dir) {
    bench_open_window(&argc, &argv, MapV);
    std::string root = dir;
    int default_workers = scan_workers();

    // What the window loads once, the first time it shows any scan (fonts of
    // the panes and the statistics table, the splash), is no cost of a tree:
    // a scan of an empty directory takes it first.
    std::string empty = bench_temp_dir("empty");
    scan_tree(empty.c_str());
    bench_remove(empty);

    // The first scan of the tree warms the cache and is the one whose memory
    // is measured (no earlier tree to give back): everything the process
    // grows by while it scans, tree-pane rows and read-ahead included.
    size_t heap_before = mallinfo2().uordblks;
    long rss_before = bench_status_kb("VmRSS:");
    scan_tree(root.c_str());
    size_t heap_after = mallinfo2().uordblks;
    long hwm_after = bench_status_kb("VmHWM:");
    uint32_t nodes = scan_node_count();
    size_t names = name_bytes(tree_top);

    Race race = race_peers(root.c_str(), 7, default_workers);
    double scan_time = race.many;
    std::printf("tree: %s, %u nodes; %d processors for this process\n", root.c_str(), nodes,
                default_workers);
    print_race(race, nodes - 1);  // the metanode is no entry
    std::printf(
        "  (ratios: brelm's entries/s over the peer's; targets: gdu >= 1.00, du >= 2.50 "
        "with 8+ processors)\n");
    double per_node = (static_cast<double>(heap_after) - static_cast<double>(heap_before) -
                       static_cast<double>(names)) /
                      nodes;
    std::printf(
        "memory per node, all in:    %7.1f bytes peak resident growth over the scan "
        "(target <= 220)\n",
        (hwm_after - rss_before) * 1024.0 / nodes);
    std::printf("  (heap %.1f bytes per node names aside, names %.1f bytes per node)\n",
                per_node, static_cast<double>(names) / nodes);

    // Scaling: each number of workers in turn within each round.
    std::vector<int> counts;
    for (int w = 1; w < default_workers; w *= 2) counts.push_back(w);
    counts.push_back(default_workers);
    std::vector<double> best(counts.size(), 1e9);
    for (int round = 0; round < 3; round++)
        for (size_t i = 0; i < counts.size(); i++) {
            scan_set_workers(counts[i]);
            best[i] = std::min(best[i], timed_scan(root.c_str()));
        }
    scan_set_workers(0);
    std::printf("scaling:");
    for (size_t i = 0; i < counts.size(); i++)
        std::printf("  %d: %.3f s (%.2fx)", counts[i], best[i], best[0] / best[i]);
    std::printf("\n");

    // What load_root does after the scan, timed step by step.
    view_node = root_dnode();
    file_pane_restore();
    gui_update();
    std::printf("layout (MapV):         %8.3f s\n", bench_show_mode(MapV));
    // Beside the records: what geometry and colour keep per node once the
    // tree is laid out and coloured (the scan's figure above has none of it).
    std::printf(
        "  (geometry and colour tables: %.1f bytes per node)\n",
        static_cast<double>(geometry_tables.bytes() + color_nodes.bytes()) / scan_node_count());

    double first = bench_timed_frame(), second = bench_timed_frame();
    double steady = 0.0;
    const int steady_frames = 10;
    for (int i = 0; i < steady_frames; i++) steady += bench_timed_frame();
    std::printf("frame 1:               %8.3f s\n", first);
    std::printf("frame 2:               %8.3f s\n", second);
    std::printf("steady frame:          %8.4f s\n", steady / steady_frames);

    GtkAllocation alloc;
    gtk_widget_get_allocation(viewport_area, &alloc);
    uint32_t part = 0;
    double t0 = now_seconds();
    GNode *picked = viewport_pick_node(alloc.width / 2, alloc.height / 2, &part);
    double pick = now_seconds() - t0;
    std::printf("first pick at centre:  %8.4f s  (%s)\n", pick,
                picked ? node_path(picked) : "nothing");
    // Later picks, as pointer motion makes them, at points across the view.
    const int picks = 20;
    t0 = now_seconds();
    for (int i = 0; i < picks; i++)
        viewport_pick_node(alloc.width * (i + 1) / (picks + 1), alloc.height / 2, &part);
    std::printf("pick (steady):         %8.4f s\n", (now_seconds() - t0) / picks);

    // The tree pane's share of the scan: the same rows added again, in
    // reading order, without reading the file system.
    std::vector<GNode *> table(nodes);
    finish_tree(tree_top, table.data());
    tree_pane_clear();
    t0 = now_seconds();
    for (GNode *node : table)
        if (NODE_IS_DIR(node)) tree_pane_add_dir(node);
    double pane = now_seconds() - t0;
    tree_pane_scan_done();
    std::printf("tree_pane_add_dir:     %8.3f s in total (%.0f%% of the scan)\n", pane,
                100.0 * pane / scan_time);
    return 0;
}

// A chain is scanned without the window: at such depths the toolkit's own
// tree rows cost time proportional to the depth per row, which is no
// reading.
int part_chain(int argc, char **argv, int levels, const char *dir) {
    double du_time, scan_time;
    run_du(dir);
    if (levels <= 30000) {
        bench_open_window(&argc, &argv, MapV);
        best_of(1, dir, &du_time, &scan_time);
        std::printf("chain of %d directories (%u nodes):\n", levels, scan_node_count());
        std::printf("  du -s --apparent-size: %8.3f s\n", du_time);
        std::printf("  brelm scan (window):   %8.3f s  ratio brelm / du time: %.2f\n",
                    scan_time, scan_time / du_time);
    } else {
        std::printf("chain of %d directories:\n", levels);
    }
    scan_set_observer(nullptr);
    best_of(levels > 50000 ? 2 : 3, dir, &du_time, &scan_time);
    std::printf("  du -s --apparent-size: %8.3f s\n", du_time);
    std::printf("  brelm scan (headless): %8.3f s  ratio brelm / du time: %.2f (target <= 2)\n",
                scan_time, scan_time / du_time);
    return 0;
}

int part_flat(int argc, char **argv, int entries, const char *dir) {
    bench_open_window(&argc, &argv, MapV);
    run_du(dir);
    long rss_before = bench_status_kb("VmRSS:");
    scan_tree(dir);
    long hwm_after = bench_status_kb("VmHWM:");
    uint32_t nodes = scan_node_count();
    Race race = race_peers(dir, 3, scan_workers());
    std::printf("flat directory of %d entries (%u nodes), in the window:\n", entries, nodes);
    print_race(race, entries);
    std::printf("peak resident growth:  %8.1f bytes per node (first scan)\n",
                (hwm_after - rss_before) * 1024.0 / nodes);
    return 0;
}

int run_part(const char *self, std::vector<std::string> args) {
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(self), const_cast<char *>("--part")};
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char **argv) {
    app_wire_layers();
    // As the program does.
    mem_limit_arenas();
    if (argc >= 4 && std::strcmp(argv[1], "--part") == 0) {
        std::string part = argv[2];
        if (part == "tree") return part_tree(argc, argv, argv[3]);
        if (part == "chain" && argc >= 5)
            return part_chain(argc, argv, std::atoi(argv[3]), argv[4]);
        if (part == "flat" && argc >= 5)
            return part_flat(argc, argv, std::atoi(argv[3]), argv[4]);
        std::fprintf(stderr, "bench_scan: unknown part %s\n", part.c_str());
        return 2;
    }
    const char *dir = argc > 1 ? argv[1] : "/usr";
    int failed = run_part(argv[0], {"tree", dir});

    std::string base = bench_temp_dir("scan");
    struct Extreme {
        const char *kind;
        int size;
    } extremes[] = {{"chain", 30000}, {"flat", 1000000}, {"chain", 100000}};
    for (const auto &e : extremes) {
        std::string root = base + "/" + e.kind + std::to_string(e.size);
        std::printf("\n");
        bool chain = std::strcmp(e.kind, "chain") == 0;
        if (chain)
            bench_make_chain(root, e.size);
        else
            bench_make_flat(root, e.size);
        failed |= run_part(argv[0], {e.kind, std::to_string(e.size), root});
        bench_remove(root);
    }
    bench_remove(base);
    return failed;
}
