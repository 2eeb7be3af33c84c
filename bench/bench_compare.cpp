// Comparison benchmark, in one run on one generated tree: the plain scan
// of the tree against the comparison of the tree, a percent of it changed,
// with the scan file of before (read and matched, and matched alone), and
// the memory the comparison keeps per entry; the history's part of the
// window's time (the tree put into text) against its background part.
// The peers reading the same scan file (ncdu -f, gdu -f) alongside, where
// they are installed. Best of several rounds; ratios are what to read.
//
//   bench_compare [ENTRIES [ROUNDS]]   (default 1000000, 3; no display needed)
#include <fcntl.h>
#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support.h"
#include "core/compare.h"
#include "core/compare_internal.h"
#include "core/history.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

double now() {
    return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

size_t heap_in_use() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// One entry in a hundred changed: a third of them grown, a third removed,
// a third added beside them.
int change_a_percent(const std::string &tree, int entries) {
    int changed = 0;
    for (int d = 0; changed < entries / 100; d++) {
        char dir[64];
        std::snprintf(dir, sizeof dir, "%s/dir-%05d", tree.c_str(), d);
        if (access(dir, F_OK) != 0) break;
        for (int f = 0; f < 30 && changed < entries / 100; f += 3, changed += 3) {
            char name[96];
            std::snprintf(name, sizeof name, "%s/file-%04d", dir, f);
            int fd = open(name, O_WRONLY | O_APPEND);
            if (fd >= 0) {
                if (write(fd, "grown", 5) != 5) std::perror(name);
                close(fd);
            }
            std::snprintf(name, sizeof name, "%s/file-%04d", dir, f + 1);
            unlink(name);
            std::snprintf(name, sizeof name, "%s/new-%04d", dir, f);
            fd = open(name, O_WRONLY | O_CREAT, 0644);
            if (fd >= 0) close(fd);
        }
    }
    return changed;
}

}  // namespace

int main(int argc, char **argv) {
    mem_limit_arenas();
    int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (entries < 1000 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_compare [ENTRIES (>= 1000) [ROUNDS]]\n");
        return 2;
    }
    std::string base = bench_temp_dir("compare");
    // The history goes where it harms nothing.
    g_setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), TRUE);
    std::string tree = base + "/tree", old_file = base + "/old.json";
    std::printf("bench_compare: a tree of %d entries\n", entries);
    bench_make_bushy(tree, entries);

    scan_set_observer(nullptr);
    scan_tree(tree.c_str());
    std::string error;
    if (!scanfile_write(old_file.c_str(), &error)) fatal_error(error.c_str());
    int changed = change_a_percent(tree, entries);

    double scan = 1e9, whole = 1e9, merge = 1e9, read = 1e9, text = 1e9, background = 1e9;
    double ncdu = 1e9, gdu = 1e9;
    size_t kept = 0;
    uint32_t nodes = 0;
    for (int r = 0; r < rounds; r++) {
        double t0 = now();
        scan_tree(tree.c_str());
        scan = std::min(scan, now() - t0);
        nodes = scan_node_count();

        size_t before = heap_in_use();
        t0 = now();
        if (!compare_with_file(old_file.c_str(), nullptr)) fatal_error("no comparison");
        whole = std::min(whole, now() - t0);
        kept = heap_in_use() - before;
        compare_clear();

        ScanFileTree old;
        t0 = now();
        if (!scanfile_read(old_file.c_str(), &old, &error)) fatal_error(error.c_str());
        read = std::min(read, now() - t0);
        t0 = now();
        compare_with_tree(old, 0);
        merge = std::min(merge, now() - t0);
        compare_clear();
        old = ScanFileTree{};

        double peer = bench_run_quiet({"ncdu", "-f", old_file, "-o", "/dev/null"}, true);
        if (peer >= 0) ncdu = std::min(ncdu, peer);
        peer = bench_run_quiet({"gdu", "-f", old_file, "-n", "-p", "-s"}, true);
        if (peer >= 0) gdu = std::min(gdu, peer);

        t0 = now();
        history_keep();
        double t1 = now();
        history_wait();
        text = std::min(text, t1 - t0);
        background = std::min(background, now() - t1);
    }
    std::printf("changed entries            %d (1%%)\n", changed);
    std::printf("scan of the tree           %8.3f s\n", scan);
    std::printf("comparison with the file   %8.3f s  (%.2f x the scan)\n", whole, whole / scan);
    std::printf("  of which reading it      %8.3f s\n", read);
    std::printf("  matching alone           %8.3f s  (%.2f x the scan)\n", merge, merge / scan);
    if (ncdu < 1e9) std::printf("ncdu reading the file      %8.3f s\n", ncdu);
    if (gdu < 1e9) std::printf("gdu reading the file       %8.3f s\n", gdu);
    std::printf("memory kept                %8.2f bytes per entry (%zu bytes, %u nodes)\n",
                static_cast<double>(kept) / nodes, kept, nodes);
    std::printf("history: the window's part %8.3f s, in the background %.3f s\n", text,
                background);
    std::vector<HistoryScan> kept_scans = history_scans(tree);
    if (!kept_scans.empty())
        std::printf("history file               %8.2f bytes per entry (%lld bytes)\n",
                    static_cast<double>(kept_scans[0].bytes) / nodes,
                    static_cast<long long>(kept_scans[0].bytes));
    bench_remove(base);
    return 0;
}
