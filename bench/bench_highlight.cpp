// Outline benchmark: the cost of showing and erasing the outline of the
// node under the pointer next to the cost of a steady frame. The outline
// works from a copy of the last frame (taken before every swap), so both
// the copy's share of a frame and the outline's own time are what a person
// feels when moving the pointer.
//
//   bench_highlight [DIR]   (default /usr/share; needs an X display with GLX)
#include <GL/gl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

#include "app/observers.h"
#include "bench/support.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/highlight.h"
#include "render/viewport.h"
#include "ui/gui.h"

namespace {

double timed(void (*step)(void *), void *data) {
    glFinish();
    double t0 = now_seconds();
    step(data);
    glFinish();
    return now_seconds() - t0;
}

}  // namespace

int main(int argc, char **argv) {
    app_wire_layers();
    const char *dir = argc > 1 ? argv[1] : "/usr/share";
    bench_open_window(&argc, &argv, MapV, 1024, 768);

    scan_tree(dir);
    view_node = root_dnode();
    bench_show_mode(MapV);
    camera_look_at(root_dnode(), EASE_LINEAR, 0.01);
    camera_finish_moves();
    int w, h;
    glarea_get_size(viewport_area, &w, &h);
    std::printf("tree: %s, %u nodes; view %d x %d\n", dir, scan_node_count(), w, h);

    auto frame = [](void *) { viewport_draw_frame(); };
    for (int i = 0; i < 3; i++) timed(frame, nullptr);
    const int frames = 10;
    double steady = 0.0;
    for (int i = 0; i < frames; i++) steady += timed(frame, nullptr);
    std::printf("steady frame (with its copy): %8.4f s\n", steady / frames);

    auto restore = [](void *) { viewport_restore_frame(); };
    timed(restore, nullptr);  // llvmpipe compiles its state once
    double restore_total = 0.0;
    for (int i = 0; i < frames; i++) restore_total += timed(restore, nullptr);
    std::printf("frame copy drawn back:        %8.4f s\n", restore_total / frames);

    // The root's children: alternate strong and weak outlines over them,
    // each replacing the previous one, then erase.
    std::vector<GNode *> nodes;
    for (GNode *c = root_dnode()->children; c && nodes.size() < 20; c = c->next)
        nodes.push_back(c);
    if (nodes.empty()) return 0;
    double outline_total = 0.0;
    for (size_t i = 0; i < nodes.size(); i++) {
        static GNode *node;
        static int strong;
        node = nodes[i];
        strong = static_cast<int>(i % 2);
        outline_total += timed([](void *) { geometry_highlight_node(node, strong); }, nullptr);
    }
    std::printf("outline shown (or replaced):  %8.4f s  (%zu nodes)\n",
                outline_total / nodes.size(), nodes.size());
    std::printf("outline erased:               %8.4f s\n",
                timed([](void *) { geometry_highlight_node(nullptr, 0); }, nullptr));
    return 0;
}
