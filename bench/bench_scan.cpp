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
#include <GL/gl.h>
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

#include "color/color.h"
#include "core/scanner.h"
#include "core/startup.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

// Runs a command with its output discarded; its wall time, or a negative
// value when it could not run.
double run_quiet(const std::vector<const char *> &argv) {
    double t0 = now_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char *> args;
        for (const char *a : argv) args.push_back(const_cast<char *>(a));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1.0;
    return now_seconds() - t0;
}

double run_du(const char *dir) {
    double t = run_quiet({"du", "-s", "--apparent-size", dir});
    if (t < 0) {
        std::fprintf(stderr, "bench_scan: cannot run du\n");
        std::exit(1);
    }
    return t;
}

long status_kb(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
    std::fclose(f);
    return kb;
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

double timed_frame() {
    double t0 = now_seconds();
    viewport_draw_frame();
    glFinish();
    return now_seconds() - t0;
}

void open_window(int *argc, char ***argv) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv)) fatal_error("cannot open the X display");
    if (!glarea_gl_available()) fatal_error("brelm requires OpenGL support.");
    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(MapV);
    color_init();
    current_mode = Splash;
    double settle = now_seconds() + 1.0;
    while (now_seconds() < settle) gui_update();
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
    std::vector<const char *> argv;  // the tree's name is appended
    double best = 1e9;
};

double run_peer(Peer &peer, const char *dir) {
    std::vector<const char *> argv = peer.argv;
    argv.push_back(dir);
    double t = run_quiet(argv);
    if (t >= 0) peer.best = std::min(peer.best, t);
    return t;
}

int part_tree(int argc, char **argv, const char *dir) {
    open_window(&argc, &argv);
    std::string root = dir;
    int default_workers = scan_workers();

    // What the window loads once, the first time it shows any scan (fonts of
    // the panes and the statistics table, the splash), is no cost of a tree:
    // a scan of an empty directory takes it first.
    char empty[] = "/tmp/brelm-bench-XXXXXX";
    if (!mkdtemp(empty)) fatal_error("cannot make a temporary directory");
    scan_tree(empty);
    rmdir(empty);

    // The first scan of the tree warms the cache and is the one whose memory
    // is measured (no earlier tree to give back): everything the process
    // grows by while it scans, tree-pane rows and read-ahead included.
    size_t heap_before = mallinfo2().uordblks;
    long rss_before = status_kb("VmRSS:");
    scan_tree(root.c_str());
    size_t heap_after = mallinfo2().uordblks;
    long hwm_after = status_kb("VmHWM:");
    uint32_t nodes = scan_node_count();
    size_t names = name_bytes(tree_top);

    std::vector<Peer> peers = {
        {"du -s --apparent-size", {"du", "-s", "--apparent-size"}},
        {"ncdu -0 -o /dev/null", {"ncdu", "-0", "-o", "/dev/null"}},
        {"gdu -n -p", {"gdu", "-n", "-p"}},
    };
    std::vector<bool> installed;
    for (auto &peer : peers) installed.push_back(run_peer(peer, root.c_str()) >= 0);
    if (!installed[0]) fatal_error("cannot run du");

    // Best of alternating rounds: other work on the machine only ever makes
    // a round slower.
    double one = 1e9, many = 1e9;
    for (int round = 0; round < 7; round++) {
        for (size_t p = 0; p < peers.size(); p++)
            if (installed[p]) run_peer(peers[p], root.c_str());
        scan_set_workers(1);
        one = std::min(one, timed_scan(root.c_str()));
        scan_set_workers(default_workers);
        many = std::min(many, timed_scan(root.c_str()));
    }
    double scan_time = many;

    double entries = nodes - 1;  // the metanode is no entry
    std::printf("tree: %s, %u nodes; %d processors for this process\n", root.c_str(), nodes,
                default_workers);
    for (size_t p = 0; p < peers.size(); p++) {
        if (!installed[p]) {
            std::printf("%-28s not installed\n", peers[p].label);
            continue;
        }
        std::printf("%-28s %7.3f s  %10.0f entries/s\n", peers[p].label, peers[p].best,
                    entries / peers[p].best);
    }
    struct Ours {
        const char *label;
        double time;
    } ours[] = {{"brelm, 1 worker", one}, {"brelm, default workers", many}};
    for (const auto &o : ours) {
        std::printf("%-28s %7.3f s  %10.0f entries/s ", o.label, o.time, entries / o.time);
        for (size_t p = 0; p < peers.size(); p++)
            if (installed[p])
                std::printf(" %s %.2fx", peers[p].argv[0], peers[p].best / o.time);
        std::printf("\n");
    }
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

    std::printf("scaling:");
    for (int w = 1; w <= default_workers;
         w = w < default_workers && w * 2 > default_workers ? default_workers : w * 2) {
        scan_set_workers(w);
        double best = 1e9;
        for (int round = 0; round < 3; round++) best = std::min(best, timed_scan(root.c_str()));
        std::printf("  %d: %.3f s (%.2fx)", w, best, one / best);
        if (w == default_workers) break;
    }
    std::printf("\n");
    scan_set_workers(0);

    // What load_root does after the scan, timed step by step.
    view_node = root_dnode();
    file_pane_restore();
    gui_update();
    current_mode = NoMode;
    double t0 = now_seconds();
    geometry_init(MapV);
    double layout = now_seconds() - t0;
    camera_init(MapV, true);
    current_mode = MapV;
    std::printf("layout (MapV):         %8.3f s\n", layout);

    double first = timed_frame(), second = timed_frame();
    double steady = 0.0;
    const int steady_frames = 10;
    for (int i = 0; i < steady_frames; i++) steady += timed_frame();
    std::printf("frame 1:               %8.3f s\n", first);
    std::printf("frame 2:               %8.3f s\n", second);
    std::printf("steady frame:          %8.4f s\n", steady / steady_frames);

    GtkAllocation alloc;
    gtk_widget_get_allocation(viewport_area, &alloc);
    uint32_t part = 0;
    t0 = now_seconds();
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
    for (GNode *node : table)
        if (NODE_IS_DIR(node)) DIR_NODE_DESC(node)->tree_row = nullptr;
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
        open_window(&argc, &argv);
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
    open_window(&argc, &argv);
    run_du(dir);
    long rss_before = status_kb("VmRSS:");
    double t0 = now_seconds();
    scan_tree(dir);
    double first = now_seconds() - t0;
    long hwm_after = status_kb("VmHWM:");
    uint32_t nodes = scan_node_count();
    double du_time, scan_time;
    best_of(3, dir, &du_time, &scan_time);
    scan_time = std::min(scan_time, first);
    std::printf("flat directory of %d entries (%u nodes):\n", entries, nodes);
    std::printf("  du -s --apparent-size: %8.3f s  %10.0f entries/s\n", du_time,
                entries / du_time);
    std::printf("  brelm scan (window):   %8.3f s  %10.0f entries/s  ratio to du %.2f\n",
                scan_time, entries / scan_time, du_time / scan_time);
    std::printf("  peak resident growth:  %8.1f bytes per node (first scan)\n",
                (hwm_after - rss_before) * 1024.0 / nodes);
    return 0;
}

void make_chain(const std::string &root, int levels) {
    mkdir(root.c_str(), 0755);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; i++) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) {
        close(openat(fd, "end", O_WRONLY | O_CREAT, 0644));
        close(fd);
    }
}

void remove_chain(const std::string &root, int levels) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    int depth = 0;
    for (; depth < levels && fd >= 0; depth++) {
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        if (next < 0) break;
        close(fd);
        fd = next;
    }
    if (fd < 0) return;
    unlinkat(fd, "end", 0);
    for (; depth > 0; depth--) {
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = up;
        unlinkat(fd, "d", AT_REMOVEDIR);
    }
    close(fd);
    rmdir(root.c_str());
}

void make_flat(const std::string &root, int entries) {
    mkdir(root.c_str(), 0755);
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    char name[32];
    for (int i = 0; i < entries; i++) {
        std::snprintf(name, sizeof name, "entry-%07d", i);
        close(openat(fd, name, O_WRONLY | O_CREAT, 0644));
    }
    close(fd);
}

void remove_flat(const std::string &root, int entries) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    char name[32];
    for (int i = 0; i < entries; i++) {
        std::snprintf(name, sizeof name, "entry-%07d", i);
        unlinkat(fd, name, 0);
    }
    close(fd);
    rmdir(root.c_str());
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

    char tmpl[] = "/tmp/brelm-bench-XXXXXX";
    if (!mkdtemp(tmpl)) fatal_error("cannot make a temporary directory");
    std::string base = tmpl;
    struct Extreme {
        const char *kind;
        int size;
    } extremes[] = {{"chain", 30000}, {"flat", 1000000}, {"chain", 100000}};
    for (const auto &e : extremes) {
        std::string root = base + "/" + e.kind + std::to_string(e.size);
        std::printf("\n");
        bool chain = std::strcmp(e.kind, "chain") == 0;
        if (chain)
            make_chain(root, e.size);
        else
            make_flat(root, e.size);
        failed |= run_part(argv[0], {e.kind, std::to_string(e.size), root});
        if (chain)
            remove_chain(root, e.size);
        else
            remove_flat(root, e.size);
    }
    rmdir(base.c_str());
    return failed;
}
