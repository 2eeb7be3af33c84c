// Scan benchmark: the real scanner in the real main window against
// `du -s --apparent-size` on the same tree, the memory the tree costs per
// node, and the times of the layout, the first frames and a pick.
//
//   bench_scan [DIR]     (default /usr; needs an X display with GLX)
#include <GL/gl.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <malloc.h>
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

double run_du(const char *dir) {
    double t0 = now_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("du", "du", "-s", "--apparent-size", dir, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        std::fprintf(stderr, "bench_scan: cannot run du\n");
        std::exit(1);
    }
    return now_seconds() - t0;
}

long vm_hwm_kb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

size_t name_bytes(GNode *node) {
    size_t total = std::strlen(NODE_NAME(node)) + 1;
    for (GNode *c = node->children; c; c = c->next) total += name_bytes(c);
    return total;
}

double timed_frame() {
    double t0 = now_seconds();
    viewport_draw_frame();
    glFinish();
    return now_seconds() - t0;
}

}  // namespace

int main(int argc, char **argv) {
    const char *dir = argc > 1 ? argv[1] : "/usr";
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) fatal_error("cannot open the X display");
    if (!glarea_gl_available()) fatal_error("brelm requires OpenGL support.");
    std::string root = dir;

    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(MapV);
    color_init();
    current_mode = Splash;
    double settle = now_seconds() + 1.0;
    while (now_seconds() < settle) gui_update();

    // The first scan warms the cache and is the one whose memory is measured
    // (no earlier tree to give back).
    size_t heap_before = mallinfo2().uordblks;
    long hwm_before = vm_hwm_kb();
    scan_tree(root.c_str());
    size_t heap_after = mallinfo2().uordblks;
    long hwm_after = vm_hwm_kb();
    uint32_t nodes = scan_node_count();
    size_t names = name_bytes(tree_top);
    run_du(root.c_str());

    // Best of a few alternating rounds: other work on the machine only
    // ever makes a round slower.
    double du_time = 1e9, scan_time = 1e9, t0;
    // The rows of the previous tree go before the clock starts: releasing
    // the old tree is no reading, and du has none to release.
    for (int round = 0; round < 7; round++) {
        du_time = std::min(du_time, run_du(root.c_str()));
        tree_pane_clear();
        t0 = now_seconds();
        scan_tree(root.c_str());
        scan_time = std::min(scan_time, now_seconds() - t0);
    }

    double entries = nodes - 1;  // the metanode is no entry
    double ours = entries / scan_time, theirs = entries / du_time;
    std::printf("tree: %s, %u nodes\n", root.c_str(), nodes);
    std::printf("du -s --apparent-size: %8.3f s  %10.0f entries/s\n", du_time, theirs);
    std::printf("brelm scan:            %8.3f s  %10.0f entries/s\n", scan_time, ours);
    std::printf("ratio brelm / du:      %8.2f   (target >= 0.90)\n", ours / theirs);
    double per_node = (static_cast<double>(heap_after) - static_cast<double>(heap_before) -
                       static_cast<double>(names)) /
                      nodes;
    std::printf("heap per node:         %8.1f bytes, names aside (target <= 250)\n", per_node);
    std::printf("  (names %.1f bytes per node; peak resident grew %.1f bytes per node)\n",
                static_cast<double>(names) / nodes, (hwm_after - hwm_before) * 1024.0 / nodes);

    // What load_root does after the scan, timed step by step.
    view_node = root_dnode();
    file_pane_restore();
    gui_update();
    current_mode = NoMode;
    t0 = now_seconds();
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
