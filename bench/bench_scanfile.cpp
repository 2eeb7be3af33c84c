// Scan-file benchmark, all in one run on the same tree: the export
// (`brelm -o`, a headless scan and the write) against the scan the window
// makes, and the import of that file into the window against the same
// scan; ncdu and gdu writing and reading their files of the tree alongside.
// Best of several alternating rounds; ratios are what to read.
//
//   bench_scanfile [DIR] [ROUNDS]      (default /usr, 3; needs an X display with GLX)
//   bench_scanfile --generate N [ROUNDS]  a generated tree of N entries instead
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/observers.h"
#include "bench/support.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

double run_quiet(const std::vector<std::string> &argv) {
    return bench_run_quiet(argv, true);
}

std::string self_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

void settle() {
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

int main(int argc, char **argv) {
    mem_limit_arenas();
    app_wire_layers();
    // A generated tree of the size asked for instead of a real one.
    bool generate = argc > 2 && std::strcmp(argv[1], "--generate") == 0;
    std::string generated, tree_dir = argc > 1 && !generate ? argv[1] : "/usr";
    const char *rounds_arg = argc > (generate ? 3 : 2) ? argv[generate ? 3 : 2] : nullptr;
    if (generate) {
        int entries = std::atoi(argv[2]);
        if (entries < 1) {
            std::fprintf(stderr, "bench_scanfile: --generate needs a number of entries\n");
            return 2;
        }
        generated = bench_temp_dir("scanfile");
        tree_dir = generated + "/tree";
        bench_make_bushy(tree_dir, entries);
    }
    const char *dir = tree_dir.c_str();
    int rounds = rounds_arg ? std::max(1, std::atoi(rounds_arg)) : 3;
    std::string brelm = self_dir() + "/../brelm";
    std::string ours = "/tmp/bench_scanfile_brelm.json", peer = "/tmp/bench_scanfile_peer.json";

    bench_open_window(&argc, &argv, MapV);

    const double inf = 1e30;
    double scan = inf, exp = inf, imp = inf, read = inf;
    double ncdu_w = inf, ncdu_r = inf, gdu_w = inf, gdu_r = inf;
    uint32_t nodes = 0;
    // Once untimed: the kernel's caches warm for everyone.
    run_quiet({brelm, "-o", ours, dir});
    for (int r = 0; r < rounds; r++) {
        double t0 = now_seconds();
        scan_tree(dir);  // with the window's observer: the scan a person waits for
        scan = std::min(scan, now_seconds() - t0);
        nodes = scan_node_count();
        settle();

        double e = run_quiet({brelm, "-o", ours, dir});
        if (e >= 0) exp = std::min(exp, e);

        t0 = now_seconds();
        ScanFileTree tree;
        std::string error;
        if (!scanfile_read(ours.c_str(), &tree, &error)) {
            std::fprintf(stderr, "bench_scanfile: %s\n", error.c_str());
            return 1;
        }
        double t1 = now_seconds();
        scanfile_build(tree);
        imp = std::min(imp, now_seconds() - t0);
        read = std::min(read, t1 - t0);
        settle();

        double w = run_quiet({"ncdu", "-o", peer, dir});
        if (w >= 0) ncdu_w = std::min(ncdu_w, w);
        double rd = run_quiet({"ncdu", "-f", ours, "-o", "/dev/null"});
        if (rd >= 0) ncdu_r = std::min(ncdu_r, rd);
        w = run_quiet({"gdu", "-o", peer, dir});
        if (w >= 0) gdu_w = std::min(gdu_w, w);
        rd = run_quiet({"gdu", "-f", ours, "-n", "-p"});
        if (rd >= 0) gdu_r = std::min(gdu_r, rd);
    }
    auto show = [](double v) { return v >= 1e29 ? -1.0 : v; };
    std::printf("tree %s: %u nodes, best of %d rounds\n", dir, nodes, rounds);
    std::printf("  scan in the window     %8.3f s\n", scan);
    std::printf("  brelm -o (export)      %8.3f s   %.2f x the scan\n", exp, exp / scan);
    std::printf(
        "  import into the window %8.3f s   %.2f x the scan (reading %.3f s; target <= 2.00)\n",
        imp, imp / scan, read);
    std::printf("  ncdu -o                %8.3f s   %.2f x the scan\n", show(ncdu_w),
                ncdu_w / scan);
    std::printf("  ncdu -f ours -o null   %8.3f s   %.2f x the scan\n", show(ncdu_r),
                ncdu_r / scan);
    std::printf("  gdu -o                 %8.3f s   %.2f x the scan\n", show(gdu_w),
                gdu_w / scan);
    std::printf("  gdu -f ours -n         %8.3f s   %.2f x the scan\n", show(gdu_r),
                gdu_r / scan);
    unlink(ours.c_str());
    unlink(peer.c_str());
    if (!generated.empty()) bench_remove(generated);
    if (main_window) gtk_widget_destroy(main_window);
    return 0;
}
