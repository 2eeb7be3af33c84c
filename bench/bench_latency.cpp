// How long the window stops answering during long work, in the real
// window: a timer due every 10 ms notes the longest gap between its runs
// (the main loop's longest stall), from the moment the work is asked for
// until everything rests.
// - "Expand all" and "Collapse" on chains of directories (default 10,000
//   and 100,000 levels) in each mode;
// - then, with everything expanded, in each mode: the switch into it (and
//   the time of the first frame after its layout), a flight to the
//   bird's-eye view and back, and the pointer moved over the view (every
//   motion a pick); the longest frame drawn is told with each;
// - with --tree DIR the same for that tree (DIR's own folds first), and
//   then the chains and the click only when asked for by N and LEVELS;
// - a click on a directory of N entries (default 1,000,000), through the
//   5 s after its list is drawn. With the accessibility bridge loaded, a
//   stand-in for a screen reader (a11y_probe) also asks the program over
//   the bus every 10 ms and tells its slowest answer.
//
//   tests/with_x.sh [--a11y build/tests/a11y_listener]
//                   build/bench/bench_latency [--tree DIR] [N [LEVELS...]]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/observers.h"
#include "app/startup.h"
#include "bench/support.h"
#include "color/color.h"
#include "core/anim.h"
#include "core/deep_stack.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/file_pane.h"
#include "ui/window.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
// clang-format on

namespace {

bool settled() {
    return current_mode != Splash && !camera_is_moving() && !anim_idle_active();
}

void pump_until(bool (*cond)(), double timeout) {
    double end = now_seconds() + timeout;
    while (!cond() && now_seconds() < end) gtk_main_iteration_do(FALSE) || (g_usleep(500), 0);
}

// The longest gap between the runs of a timer due every 10 ms, from
// start() to stop().
class StallWatch {
public:
    void start() {
        last_ = now_seconds();
        worst_ = 0.0;
        id_ = g_timeout_add(10, tick, this);
    }
    double stop() {
        g_source_remove(id_);
        // The work may still hold the loop when it is stopped.
        note(now_seconds());
        return worst_;
    }

private:
    static gboolean tick(gpointer self) {
        static_cast<StallWatch *>(self)->note(now_seconds());
        return G_SOURCE_CONTINUE;
    }
    void note(double t) {
        if (t - last_ > worst_) worst_ = t - last_;
        last_ = t;
    }
    double last_ = 0.0, worst_ = 0.0;
    guint id_ = 0;
};

bool list_drawn;

// The screen reader's stand-in, started on this process; its lines are
// read while the main loop runs, since it asks this process.
class Probe {
public:
    bool start(double seconds) {
        std::string pid = std::to_string(getpid()), secs = std::to_string(seconds);
        char *argv[] = {const_cast<char *>(A11Y_PROBE), pid.data(), secs.data(), nullptr};
        if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      nullptr, nullptr, &out_, nullptr, nullptr))
            return false;
        fcntl(out_, F_SETFL, O_NONBLOCK);
        return read_line(60.0) == "ready";
    }
    // "answers N slowest S", waiting at most `timeout` seconds.
    std::string result(double timeout) { return read_line(timeout); }

private:
    std::string read_line(double timeout) {
        std::string line;
        double end = now_seconds() + timeout;
        while (now_seconds() < end) {
            char c;
            ssize_t n = read(out_, &c, 1);
            if (n == 1) {
                if (c == '\n') return line;
                line += c;
            } else if (n == 0) {
                return line;
            } else if (!gtk_main_iteration_do(FALSE)) {
                struct pollfd p = {out_, POLLIN, 0};
                poll(&p, 1, 1);
            }
        }
        return line;
    }
    int out_ = -1;
};

void flat_click(const std::string &root, int entries, bool bridge) {
    load_root(root.c_str());
    pump_until(settled, 300.0);
    GNode *flat = bench_child_named(root_dnode(), "flat");
    if (!flat) std::exit(1);
    Probe probe;
    bool probing = bridge && probe.start(12.0);
    StallWatch watch;
    list_drawn = false;
    bench_note_draws(file_pane_widget(), &list_drawn);
    watch.start();
    double t0 = now_seconds();
    file_pane_show_dir(flat);
    pump_until([] { return list_drawn; }, 300.0);
    double shown = now_seconds() - t0;
    double until = now_seconds() + 5.0;
    pump_until([] { return false; }, until - now_seconds());
    double stall = watch.stop();
    std::printf(
        "flat %d: click to list drawn %.3f s; longest stall from the click to 5 s "
        "after %.3f s\n",
        entries, shown, stall);
    if (probing)
        std::printf("  over the accessibility bus (every 10 ms from before the click): %s s\n",
                    probe.result(120.0).c_str());
    else if (bridge)
        std::printf("  the accessibility bus probe did not start\n");
}

// The frames the engine draws, each timed on its own.
struct FrameLog {
    int count = 0;
    double first = 0.0, longest = 0.0;
} frame_log;

void timed_frame() {
    double t0 = now_seconds();
    viewport_draw_frame();
    double took = now_seconds() - t0;
    if (frame_log.count++ == 0) frame_log.first = took;
    frame_log.longest = std::max(frame_log.longest, took);
}

const char *mode_name(VizMode mode) {
    return mode == MapV ? "MapV" : mode == TreeV ? "TreeV" : "DiscV";
}

// Moves the pointer across the view on the X server, a step every 20 ms
// as a hand would: every motion the view takes is a pick.
void pointer_sweep(int steps) {
    GdkWindow *win = gtk_widget_get_window(viewport_area);
    Display *display = gdk_x11_display_get_xdisplay(gdk_window_get_display(win));
    int ox = 0, oy = 0;
    gdk_window_get_origin(win, &ox, &oy);
    int w = gdk_window_get_width(win), h = gdk_window_get_height(win);
    for (int i = 0; i < steps; i++) {
        double f = (i + 0.5) / steps;
        int x = ox + static_cast<int>(w * (0.1 + 0.8 * f));
        int y = oy + static_cast<int>(h * (0.5 + 0.35 * std::sin(f * 4.0 * M_PI)));
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        double until = now_seconds() + 0.02;
        pump_until([] { return false; }, until - now_seconds());
    }
    // Away from the view again, so the next case starts without a highlight.
    XTestFakeMotionEvent(display, -1, 0, 0, CurrentTime);
    XFlush(display);
    pump_until(settled, 60.0);
}

// With everything expanded, in each mode: the switch into it, a flight to
// the bird's-eye view and back, and the pointer over the view.
void expanded_cases(const std::string &label) {
    colexp(root_dnode(), COLEXP_EXPAND_RECURSIVE);
    pump_until(settled, 600.0);
    for (VizMode mode : {MapV, TreeV, DiscV}) {
        if (current_mode == mode) switch_mode(mode == MapV ? TreeV : MapV);
        pump_until(settled, 600.0);
        std::printf("%s, %s, all expanded:", label.c_str(), mode_name(mode));
        StallWatch watch;
        frame_log = FrameLog();
        watch.start();
        double t0 = now_seconds();
        switch_mode(mode);
        pump_until(settled, 600.0);
        std::printf(
            " switch %.2f s (longest stall %.3f s, first frame %.3f s, longest %.3f s);",
            now_seconds() - t0, watch.stop(), frame_log.first, frame_log.longest);

        frame_log = FrameLog();
        watch.start();
        t0 = now_seconds();
        camera_birdseye(true);
        pump_until(settled, 600.0);
        camera_birdseye(false);
        pump_until(settled, 600.0);
        std::printf(" flight %.2f s (longest stall %.3f s, %d frames, longest %.3f s);",
                    now_seconds() - t0, watch.stop(), frame_log.count, frame_log.longest);

        const int steps = 100;
        frame_log = FrameLog();
        watch.start();
        pointer_sweep(steps);
        std::printf(" pointer, %d motions (longest stall %.3f s, longest frame %.3f s)\n",
                    steps, watch.stop(), frame_log.longest);
        std::fflush(stdout);
    }
}

void tree_folds(const std::string &label) {
    for (VizMode mode : {MapV, TreeV, DiscV}) {
        if (current_mode != mode) switch_mode(mode);
        pump_until(settled, 600.0);
        const struct {
            const char *name;
            ColexpAction action;
        } folds[] = {{"Expand all", COLEXP_EXPAND_RECURSIVE},
                     {"Collapse", COLEXP_COLLAPSE_RECURSIVE}};
        std::printf("%s, %s:", label.c_str(), mode_name(mode));
        double longest_frame[2] = {0.0, 0.0}, start_stall[2] = {0.0, 0.0};
        for (int i = 0; i < 2; i++) {
            const auto &fold = folds[i];
            StallWatch watch;
            frame_log = FrameLog();
            watch.start();
            double t0 = now_seconds();
            colexp(root_dnode(), fold.action);
            start_stall[i] = now_seconds() - t0;
            pump_until(settled, 600.0);
            double took = now_seconds() - t0;
            std::printf(" %s %.2f s (longest stall %.3f s);", fold.name, took, watch.stop());
            longest_frame[i] = frame_log.longest;
        }
        std::printf("\n");
        // Whether a stall was a frame or the start of the fold (the call
        // handles pending events inside, so it is not one stall).
        std::printf(
            "  longest frame %.3f s / %.3f s, the call returned after %.3f s / %.3f s\n",
            longest_frame[0], longest_frame[1], start_stall[0], start_stall[1]);
        std::fflush(stdout);
        colexp(root_dnode(), COLEXP_EXPAND);
        pump_until(settled, 600.0);
    }
}

void chain_folds(const std::string &dir, int levels) {
    load_root(dir.c_str());
    pump_until(settled, 600.0);
    tree_folds(levels > 0 ? "chain " + std::to_string(levels) : dir);
}

struct Args {
    int entries;
    std::vector<int> levels;
    std::string tree;
};

int run(void *data) {
    const Args *args = static_cast<const Args *>(data);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr) || !glarea_gl_available()) return 1;
    bool bridge = !g_getenv("NO_AT_BRIDGE");
    std::printf("accessibility bridge %s\n", bridge ? "loaded" : "not loaded");
    std::string root = bench_temp_dir("latency");
    // As the program starts: the splash can be drawn before any tree exists.
    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(MapV);
    color_init();
    anim_set_frame_hook(timed_frame);
    if (!args->tree.empty()) {
        chain_folds(args->tree, 0);
        expanded_cases(args->tree);
    }
    for (int levels : args->levels) {
        if (levels <= 0) continue;
        std::string dir = root + "/chain" + std::to_string(levels);
        bench_make_chain(dir, levels);
        chain_folds(dir, levels);
        expanded_cases("chain " + std::to_string(levels));
    }
    if (args->entries > 0) {
        mkdir((root + "/wide").c_str(), 0755);
        bench_make_flat(root + "/wide/flat", args->entries);
        flat_click(root + "/wide", args->entries, bridge);
    }
    std::fflush(stdout);
    bench_remove(root);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    app_wire_layers();
    Args args{1000000, {}, {}};
    std::vector<char *> rest;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--tree") == 0 && i + 1 < argc)
            args.tree = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    // A tree of its own is measured alone unless more is asked for.
    if (!rest.empty()) args.entries = std::atoi(rest[0]);
    for (size_t i = 1; i < rest.size(); i++) args.levels.push_back(std::atoi(rest[i]));
    if (rest.size() <= 1 && args.tree.empty()) args.levels = {10000, 100000};
    if (rest.empty() && !args.tree.empty()) args.entries = 0;
    return deep_stack_run(run, &args);
}
