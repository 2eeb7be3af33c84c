// How long the window stops answering during long work, in the real
// window: a timer due every 10 ms notes the longest gap between its runs
// (the main loop's longest stall), from the moment the work is asked for
// until everything rests.
// - "Expand all" and "Collapse" on chains of directories (default 10,000
//   and 100,000 levels) in each mode;
// - a click on a directory of N entries (default 1,000,000), through the
//   5 s after its list is drawn. With the accessibility bridge loaded, a
//   stand-in for a screen reader (a11y_probe) also asks the program over
//   the bus every 10 ms and tells its slowest answer.
//
//   tests/with_x.sh [--a11y build/tests/a11y_listener]
//                   build/bench/bench_latency [N [LEVELS...]]
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support.h"
#include "color/color.h"
#include "core/deep_stack.h"
#include "core/startup.h"
#include "core/util.h"
#include "geometry/colexp.h"
#include "render/anim.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "ui/file_pane.h"
#include "ui/observers.h"
#include "ui/window.h"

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

void chain_folds(const std::string &dir, int levels) {
    load_root(dir.c_str());
    pump_until(settled, 600.0);
    for (VizMode mode : {MapV, TreeV, DiscV}) {
        if (current_mode != mode) switch_mode(mode);
        pump_until(settled, 600.0);
        const struct {
            const char *name;
            ColexpAction action;
        } folds[] = {{"Expand all", COLEXP_EXPAND_RECURSIVE},
                     {"Collapse", COLEXP_COLLAPSE_RECURSIVE}};
        std::printf("chain %d, %s:", levels,
                    mode == MapV    ? "MapV"
                    : mode == TreeV ? "TreeV"
                                    : "DiscV");
        for (const auto &fold : folds) {
            StallWatch watch;
            watch.start();
            double t0 = now_seconds();
            colexp(root_dnode(), fold.action);
            pump_until(settled, 600.0);
            double took = now_seconds() - t0;
            std::printf(" %s %.2f s (longest stall %.3f s);", fold.name, took, watch.stop());
        }
        std::printf("\n");
        std::fflush(stdout);
        colexp(root_dnode(), COLEXP_EXPAND);
        pump_until(settled, 600.0);
    }
}

struct Args {
    int entries;
    std::vector<int> levels;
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
    for (int levels : args->levels) {
        std::string dir = root + "/chain" + std::to_string(levels);
        bench_make_chain(dir, levels);
        chain_folds(dir, levels);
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
    ui_observe_layers();
    Args args{argc > 1 ? std::atoi(argv[1]) : 1000000, {}};
    for (int i = 2; i < argc; i++) args.levels.push_back(std::atoi(argv[i]));
    if (argc <= 2) args.levels = {10000, 100000};
    return deep_stack_run(run, &args);
}
