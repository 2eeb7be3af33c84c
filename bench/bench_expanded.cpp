// A big tree with every directory expanded, so that the whole tree is laid
// out. For each mode and two views (the mode's opening view and the
// bird's-eye view) it times, with level of detail off (every node drawn
// through the directories' lists) and on: the first (direct), second
// (compiling) and steady (replaying) frames, picks at several pixels, and a
// frame while one directory moves; then the share of pixels that differ
// between the two pictures. Between the two views the camera flies from
// the opening view to the bird's-eye view and back on a clock that moves
// one frame's time per drawn frame (30 frames a second with level of
// detail, 2 without), every frame timed.
//
//   bench_expanded [DIR] [--chain N] [--wide N] [mapv|treev|discv ...]
//     (default /usr, all modes; needs a Wayland or X display with OpenGL). --chain makes
//     the chain d/d/.../d of N levels, --wide a directory of N files, in a
//     temporary directory that is removed afterwards, and measures that.
#include <GL/gl.h>
#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/observers.h"
#include "bench/support.h"
#include "color/color.h"
#include "core/anim.h"
#include "core/deep_stack.h"
#include "core/scanner.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// Channel difference above which a pixel counts as changed.
constexpr int TOLERANCE = 24;

// BENCH_CPU=1 measures the main thread's processor time instead of the
// wall clock: steadier on a loaded machine, blind to the rasterizer threads.
double clock_now() {
    static bool cpu = std::getenv("BENCH_CPU") != nullptr;
    if (!cpu) return now_seconds();
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

double timed_frame() {
    double t0 = clock_now();
    viewport_draw_frame();
    glFinish();
    return clock_now() - t0;
}

// On Wayland the view's pixels are on a surface GTK cannot read back: the
// copy of the last frame is drawn into the back buffer and read there.
std::vector<unsigned char> frame_copy_pixels(int width, int height) {
    std::vector<unsigned char> rgb;
    if (!viewport_restore_frame()) return rgb;
    std::vector<unsigned char> rows(3 * static_cast<size_t>(width) * height);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
    for (int y = height - 1; y >= 0; y--)
        rgb.insert(rgb.end(), rows.begin() + 3L * width * y,
                   rows.begin() + 3L * width * (y + 1));
    return rgb;
}

std::vector<unsigned char> screen_pixels(int *width, int *height) {
    std::vector<unsigned char> rgb;
    GdkWindow *win = gtk_widget_get_window(viewport_area);
    gdk_display_sync(gdk_window_get_display(win));
    *width = gdk_window_get_width(win);
    *height = gdk_window_get_height(win);
    if (GDK_IS_WAYLAND_DISPLAY(gdk_window_get_display(win)))
        return frame_copy_pixels(*width, *height);
    GdkPixbuf *pb = gdk_pixbuf_get_from_window(win, 0, 0, *width, *height);
    if (!pb) return rgb;
    int stride = gdk_pixbuf_get_rowstride(pb), nch = gdk_pixbuf_get_n_channels(pb);
    const guchar *px = gdk_pixbuf_read_pixels(pb);
    for (int y = 0; y < *height; y++)
        for (int x = 0; x < *width; x++)
            for (int c = 0; c < 3; c++) rgb.push_back(px[y * stride + x * nch + c]);
    g_object_unref(pb);
    return rgb;
}

// MapV: straight down on the root, which fills the view, so every pick
// goes through a stack of blocks. The other modes keep their opening
// placement.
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

void birdseye() {
    geometry_set_lod(true);
    camera_birdseye(true);
    camera_finish_moves();
    double end = now_seconds() + 60.0;
    while (camera_is_moving() && now_seconds() < end) gui_update();
}

struct Figures {
    double first = 0, second = 0, steady = 0, pick = 0, slowest_pick = 0, moving = 0;
    int hits = 0;
    LodStats stats;
    std::vector<unsigned char> picture;
    int width = 0, height = 0;
};

Figures measure(bool lod, int frames) {
    Figures f;
    geometry_set_lod(lod);
    // Both paths start as after a layout: nothing kept from the other.
    std::vector<GNode *> dirs = {tree_top};
    while (!dirs.empty()) {
        GNode *d = dirs.back();
        dirs.pop_back();
        geometry_queue_rebuild(d);
        for (GNode *c = d->children; c && NODE_IS_DIR(c); c = c->next) dirs.push_back(c);
    }
    f.first = timed_frame();
    f.stats = geometry_lod_stats();
    f.second = timed_frame();
    for (int i = 0; i < frames; i++) f.steady += timed_frame();
    f.steady /= frames;
    f.picture = screen_pixels(&f.width, &f.height);

    GtkAllocation alloc;
    gtk_widget_get_allocation(viewport_area, &alloc);
    const int picks = 9;
    for (int i = 0; i < picks; i++) {
        uint32_t part = 0;
        double t0 = now_seconds();
        GNode *node = viewport_pick_node(alloc.width * (1 + i % 3) / 4,
                                         alloc.height * (1 + i / 3) / 4, &part);
        double took = now_seconds() - t0;
        f.pick += took;
        f.slowest_pick = std::max(f.slowest_pick, took);
        f.hits += node != nullptr;
    }
    f.pick /= picks;

    // The root's largest directory moving: every frame is drawn directly.
    GNode *moving = root_dnode()->children;
    if (moving && NODE_IS_DIR(moving)) {
        for (int i = 0; i < frames; i++) {
            DIR_GEOM(moving)->deployment = 0.5 + 0.04 * i;
            geometry_colexp_step(moving);
            f.moving += timed_frame();
        }
        f.moving /= frames;
        DIR_GEOM(moving)->deployment = 1.0;
        geometry_colexp_step(moving);
        timed_frame();
    }
    return f;
}

// Every frame of one leg of a flight.
struct Flight {
    int frames = 0;
    double longest = 0, median = 0;
};

double flight_time;
double flight_clock() {
    return flight_time;
}

// Flies to the bird's-eye view (up) or back from it, the engine's clock
// moving 1/fps s before each frame, so the frames are the same on any
// machine however long each takes.
Flight fly(bool lod, bool up) {
    geometry_set_lod(lod);
    double fps = lod ? 30.0 : 2.0;
    if (const char *f = std::getenv(lod ? "BENCH_FLIGHT_FPS" : "BENCH_FLIGHT_FPS_OFF"))
        fps = std::max(0.1, std::atof(f));
    flight_time = now_seconds();
    anim_set_clock(flight_clock);
    camera_birdseye(up);
    std::vector<double> times;
    while (camera_is_moving() && times.size() < 100000) {
        flight_time += 1.0 / fps;
        anim_idle_pass();
        times.push_back(timed_frame());
    }
    // The landing's events run a frame later.
    for (int i = 0; i < 100 && anim_idle_active(); i++) {
        flight_time += 1.0 / fps;
        anim_idle_pass();
    }
    anim_set_clock(nullptr);
    Flight f;
    f.frames = static_cast<int>(times.size());
    if (times.empty()) return f;
    std::sort(times.begin(), times.end());
    f.longest = times.back();
    f.median = times[times.size() / 2];
    return f;
}

double changed_share(const Figures &a, const Figures &b) {
    if (a.picture.size() != b.picture.size() || a.picture.empty()) return 1.0;
    long changed = 0;
    for (size_t i = 0; i < a.picture.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d = std::max(d, std::abs(a.picture[i + c] - b.picture[i + c]));
        changed += d > TOLERANCE;
    }
    return static_cast<double>(changed) / (static_cast<double>(a.picture.size()) / 3.0);
}

// With BENCH_PICTURES=DIR both pictures and their difference go there as
// PNG files, for a person to look at.
void save_pictures(const char *mode, const char *view, const Figures &a, const Figures &b) {
    const char *dir = std::getenv("BENCH_PICTURES");
    if (!dir || a.picture.size() != b.picture.size() || a.picture.empty()) return;
    std::vector<unsigned char> diff(a.picture.size());
    for (size_t i = 0; i < a.picture.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; c++)
            d = std::max(d, std::abs(a.picture[i + c] - b.picture[i + c]));
        for (int c = 0; c < 3; c++) diff[i + c] = d > TOLERANCE ? 255 : a.picture[i + c] / 4;
    }
    const std::vector<unsigned char> *pictures[] = {&a.picture, &b.picture, &diff};
    const char *names[] = {"off", "on", "diff"};
    for (int i = 0; i < 3; i++) {
        GdkPixbuf *pb =
            gdk_pixbuf_new_from_data(pictures[i]->data(), GDK_COLORSPACE_RGB, FALSE, 8, a.width,
                                     a.height, 3 * a.width, nullptr, nullptr);
        std::string file = std::string(dir) + "/" + mode + "-" + view + "-" + names[i] + ".png";
        for (char &ch : file)
            if (ch == '\'' || ch == ' ') ch = '_';
        gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }
}

void report_flight(const char *leg, const Flight &old_path, const Flight &lod) {
    std::printf("  flight %s: %d frames off, %d on\n", leg, old_path.frames, lod.frames);
    auto row = [](const char *what, double a, double b) {
        std::printf("  %-22s %9.4f s %9.4f s %8.3f\n", what, a, b, a > 0 ? b / a : 0.0);
    };
    row("  longest frame", old_path.longest, lod.longest);
    row("  median frame", old_path.median, lod.median);
}

void report(const char *mode, const char *view, const Figures &old_path, const Figures &lod) {
    save_pictures(mode, view, old_path, lod);
    std::printf("\n%s, %s view (%d x %d)          LOD off     LOD on    on/off\n", mode, view,
                lod.width, lod.height);
    auto row = [](const char *what, double a, double b) {
        std::printf("  %-22s %9.4f s %9.4f s %8.3f\n", what, a, b, a > 0 ? b / a : 0.0);
    };
    row("frame 1 (direct)", old_path.first, lod.first);
    row("frame 2 (compiling)", old_path.second, lod.second);
    row("steady frame", old_path.steady, lod.steady);
    row("pick", old_path.pick, lod.pick);
    row("frame while moving", old_path.moving, lod.moving);
    std::printf("  picks hitting a node   %9d   %9d\n", old_path.hits, lod.hits);
    std::printf("  LOD walk: %ld visited, %ld drawn, %ld points, %ld labels\n",
                lod.stats.visited, lod.stats.drawn, lod.stats.points, lod.stats.labels);
    std::printf("  pixels differing (> %d per channel): %.3f%%\n", TOLERANCE,
                100.0 * changed_share(old_path, lod));
    row("slowest pick", old_path.slowest_pick, lod.slowest_pick);
}

struct Args {
    std::string dir = "/usr";
    int chain = 0, wide = 0;
    std::vector<VizMode> modes;
};

int run(void *data) {
    Args &args = *static_cast<Args *>(data);
    std::vector<VizMode> &modes = args.modes;
    int frames = 3;
    if (const char *f = std::getenv("BENCH_FRAMES")) frames = std::max(1, std::atoi(f));

    // Wayland or X11, as the program chooses (tests/with_wayland.sh or
    // tests/with_x.sh).
    gdk_set_allowed_backends("wayland,x11");
    if (!gtk_init_check(nullptr, nullptr)) fatal_error("no Wayland or X11 display");
    if (!glarea_gl_available()) fatal_error("brelm requires OpenGL support.");

    std::string made;
    if (args.chain > 0 || args.wide > 0) {
        made = bench_temp_dir("expanded");
        args.dir = made + "/tree";
        if (args.chain > 0)
            bench_make_chain(args.dir, args.chain);
        else
            bench_make_flat(args.dir, args.wide);
    }

    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(modes[0]);
    color_init();
    current_mode = Splash;
    double settle = now_seconds() + 1.0;
    while (now_seconds() < settle) gui_update();
    // Frames are drawn by the benchmark alone.
    anim_set_frame_hook(+[] {});

    const char *dir = args.dir.c_str();
    scan_tree(dir);
    std::printf("tree: %s, %u nodes\n", dir, scan_node_count());
    if (!made.empty()) bench_remove(made);
    view_node = root_dnode();
    view_expand_all(root_dnode());
    gui_update();

    bool flights = std::getenv("BENCH_NO_FLIGHT") == nullptr;
    for (VizMode mode : modes) {
        const char *name = mode == MapV ? "MapV" : mode == TreeV ? "TreeV" : "DiscV";
        current_mode = NoMode;
        double t0 = now_seconds();
        geometry_init(mode);
        std::printf("\n%s layout, all expanded: %.3f s\n", name, now_seconds() - t0);
        if (mode == TreeV) std::printf("core radius: %.0f\n", treev_core_radius);
        place_camera(mode);
        current_mode = mode;
        // The first frame of a mode computes what the layout left to it.
        viewport_draw_frame();

        // BENCH_LOD_ONLY=1 leaves out the slow path, for profiling.
        bool lod_only = std::getenv("BENCH_LOD_ONLY") != nullptr;
        Figures off = lod_only ? Figures() : measure(false, frames);
        Figures on = measure(true, frames);
        // The flights: up and back without level of detail, then up with it,
        // which leaves the camera in the bird's-eye view.
        Flight up_off, back_off, up_on, back_on;
        if (flights) {
            if (!lod_only) {
                up_off = fly(false, true);
                back_off = fly(false, false);
            }
            up_on = fly(true, true);
        }
        report(name, "opening", off, on);
        if (flights) report_flight("to the bird's-eye view", up_off, up_on);

        // BENCH_OPENING_ONLY=1 leaves out the bird's-eye view.
        if (std::getenv("BENCH_OPENING_ONLY")) {
            if (flights) {
                back_on = fly(true, false);
                report_flight("back", back_off, back_on);
            }
            continue;
        }
        if (!flights) birdseye();
        off = lod_only ? Figures() : measure(false, frames);
        on = measure(true, frames);
        if (flights) back_on = fly(true, false);
        report(name, "bird's-eye", off, on);
        if (flights) {
            report_flight("back", back_off, back_on);
            continue;
        }
        camera_cancel_moves();
        camera_birdseye(false);
        camera_finish_moves();
        double end = now_seconds() + 60.0;
        while (camera_is_moving() && now_seconds() < end) gui_update();
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    app_wire_layers();
    Args args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "mapv") == 0)
            args.modes.push_back(MapV);
        else if (std::strcmp(argv[i], "treev") == 0)
            args.modes.push_back(TreeV);
        else if (std::strcmp(argv[i], "discv") == 0)
            args.modes.push_back(DiscV);
        else if (std::strcmp(argv[i], "--chain") == 0 && i + 1 < argc)
            args.chain = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--wide") == 0 && i + 1 < argc)
            args.wide = std::atoi(argv[++i]);
        else
            args.dir = argv[i];
    }
    if (args.modes.empty()) args.modes = {MapV, TreeV, DiscV};
    // Lays out and walks a deep chain: the program's deep stack.
    return deep_stack_run(run, &args);
}
