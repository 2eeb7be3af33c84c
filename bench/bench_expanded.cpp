// A big tree with every directory expanded, so that the whole tree is
// drawn. Times the layout (in TreeV with its fit of the core radius), the
// first (direct), second (compiling) and steady (replaying) frames, picks
// at several pixels, and a frame while one directory is moving (in TreeV
// the angles are re-spread along its path and its ancestors' connectors
// recompiled).
//
//   bench_expanded [mapv|treev] [DIR]   (default mapv /usr; needs an X
//                                        display with GLX)
#include <GL/gl.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "color/color.h"
#include "core/scanner.h"
#include "core/startup.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

double timed_frame() {
    double t0 = now_seconds();
    viewport_draw_frame();
    glFinish();
    return now_seconds() - t0;
}

// MapV: straight down on the root, which fills the view, so every pick
// goes through a stack of blocks. TreeV keeps its opening placement.
void place_camera(VizMode mode) {
    camera_init(mode, true);
    if (mode != MapV) return;
    const MapVGeom &root = MAPV_GEOM(root_dnode());
    camera.azimuth = 270.0;
    camera.elevation = 90.0;
    camera.distance = 1.2 * (root.c1.x - root.c0.x);
    camera.near_clip = 0.01 * camera.distance;
    camera.far_clip = 4.0 * camera.distance;
    camera.target[0] = camera.target[1] = camera.target[2] = 0.0;
}

}  // namespace

int main(int argc, char **argv) {
    VizMode mode = argc > 1 && std::strcmp(argv[1], "treev") == 0 ? TreeV : MapV;
    const char *dir = argc > 2 ? argv[2] : "/usr";
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) fatal_error("cannot open the X display");
    if (!glarea_gl_available()) fatal_error("brelm requires OpenGL support.");

    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(mode);
    color_init();
    current_mode = Splash;
    double settle = now_seconds() + 1.0;
    while (now_seconds() < settle) gui_update();

    scan_tree(dir);
    std::printf("tree: %s, %u nodes, %s\n", dir, scan_node_count(),
                mode == TreeV ? "TreeV" : "MapV");
    view_node = root_dnode();
    tree_pane_expand_all(root_dnode());
    gui_update();

    current_mode = NoMode;
    double t0 = now_seconds();
    geometry_init(mode);
    std::printf("layout, all expanded:  %8.3f s\n", now_seconds() - t0);
    if (mode == TreeV) std::printf("core radius:           %8.0f\n", treev_core_radius);
    place_camera(mode);
    current_mode = mode;

    std::printf("frame 1 (direct):      %8.3f s\n", timed_frame());
    std::printf("frame 2 (compiling):   %8.3f s\n", timed_frame());
    double steady = 0.0;
    const int frames = 10;
    for (int i = 0; i < frames; i++) steady += timed_frame();
    std::printf("steady frame:          %8.4f s\n", steady / frames);

    GtkAllocation alloc;
    gtk_widget_get_allocation(viewport_area, &alloc);
    const int picks = 9;
    double pick_total = 0.0;
    int hits = 0;
    for (int i = 0; i < picks; i++) {
        uint32_t part = 0;
        t0 = now_seconds();
        GNode *node = viewport_pick_node(alloc.width * (1 + i % 3) / 4,
                                         alloc.height * (1 + i / 3) / 4, &part);
        pick_total += now_seconds() - t0;
        hits += node != nullptr;
    }
    std::printf("pick:                  %8.4f s  (%d of %d pixels hit a node)\n",
                pick_total / picks, hits, picks);

    // One directory moving: every frame is drawn directly again, from the
    // other directories' lists.
    GNode *moving = root_dnode()->children;
    if (moving && NODE_IS_DIR(moving)) {
        double total = 0.0;
        for (int i = 0; i < frames; i++) {
            DIR_NODE_DESC(moving)->deployment = 0.5 + 0.04 * i;
            geometry_colexp_step(moving);
            total += timed_frame();
        }
        std::printf("frame while moving:    %8.4f s\n", total / frames);
    }
    return 0;
}
