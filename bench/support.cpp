/*
 * Runs the parts the benchmark programs have in common: timed child processes, generated trees on
 * disk, and the program's window and 3-D view driven without a user. The tree builders work
 * relative to open directory descriptors instead of full paths, and end the program on failure, so
 * no benchmark measures half a tree. The view helpers build on each other: the window must be open
 * before a mode is shown, and a mode shown before its frames are timed.
 */
#include "bench/support.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "color/color.h"
#include "core/node.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "ui/gui.h"
#include "ui/window.h"

// The time runs from before the fork until the child is reaped, so it includes process start-up.
// Standard input stays the caller's.
double bench_run_quiet(const std::vector<std::string> &argv, bool must_succeed) {
    double t0 = now_seconds();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice. 127 is the shell's status for a command not found,
        // and is read back below as "could not be run".
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1.0;
    double t = now_seconds() - t0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1.0;
    if (must_succeed && WEXITSTATUS(status) != 0) return -1.0;
    return t;
}

// The field needs its colon, as it is matched as a prefix of the line; atol then skips the blanks
// and stops at the unit.
long bench_status_kb(const char *field) {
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

std::string bench_temp_dir(const char *label) {
    std::string name = std::string("/tmp/brelm-bench-") + label + "-XXXXXX";
    if (!mkdtemp(name.data())) fatal_error("cannot make a temporary directory");
    return name;
}

namespace {

// An existing directory is accepted, since only the open decides success. The caller closes the
// descriptor.
int make_dir(const std::string &dir) {
    mkdir(dir.c_str(), 0755);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) fatal_error("cannot make the benchmark's tree");
    return fd;
}

// The format takes one int, the file's index. Lengths wrap at 16, so a file holds at most 15
// bytes.
void make_files(int at, const char *format, int count, size_t bytes) {
    static const char data[16] = "0123456789abcde";
    char name[32];
    for (int i = 0; i < count; i++) {
        std::snprintf(name, sizeof name, format, i);
        int fd = openat(at, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) fatal_error("cannot make the benchmark's tree");
        if (bytes && write(fd, data, bytes % sizeof data) < 0)
            fatal_error("cannot make the benchmark's tree");
        close(fd);
    }
}

}  // namespace

void bench_make_flat(const std::string &dir, int entries) {
    int fd = make_dir(dir);
    make_files(fd, "entry-%07d", entries, 0);
    close(fd);
}

// Each level is made relative to its parent's descriptor, which is then closed: neither the path
// length limit nor the number of open files bounds the depth.
void bench_make_chain(const std::string &dir, int levels) {
    int fd = make_dir(dir);
    for (int i = 0; i < levels && fd >= 0; i++) {
        mkdirat(fd, "d", 0755);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd < 0) fatal_error("cannot make the benchmark's tree");
    make_files(fd, "end", 1, 0);
    close(fd);
}

void bench_make_bushy(const std::string &dir, int entries) {
    constexpr int kPerDir = 1000;
    int top = make_dir(dir);
    char name[32];
    for (int made = 0, d = 0; made < entries; d++) {
        std::snprintf(name, sizeof name, "dir-%05d", d);
        mkdirat(top, name, 0755);
        int fd = openat(top, name, O_RDONLY | O_DIRECTORY);
        if (fd < 0) fatal_error("cannot make the benchmark's tree");
        // The directory itself counts as an entry. For 2500 entries the first two directories take
        // 999 files each, the third min(999, 2500 - 2000 - 1) = 499.
        int files = std::min(kPerDir - 1, entries - made - 1);
        make_files(fd, "file-%04d", files, static_cast<size_t>(d % 15));
        close(fd);
        made += 1 + files;
    }
    close(top);
}

void bench_remove(const std::string &dir) {
    // GNU rm walks a tree of any depth without running out of anything.
    bench_run_quiet({"rm", "-rf", "--one-file-system", dir});
}

GNode *bench_child_named(GNode *dir, const char *name) {
    for (GNode *c = dir->children; c; c = c->next)
        if (std::strcmp(NODE_NAME(c), name) == 0) return c;
    return nullptr;
}

void bench_note_draws(GtkWidget *widget, bool *drawn) {
    auto note = +[](GtkWidget *, cairo_t *, gpointer flag) -> gboolean {
        *static_cast<bool *>(flag) = true;
        // FALSE lets the widget's own drawing go on.
        return FALSE;
    };
    // The handler stays connected, so the flag must live as long as the widget; callers clear it
    // before each wait.
    g_signal_connect(widget, "draw", G_CALLBACK(note), drawn);
}

void bench_open_window(int *argc, char ***argv, VizMode mode, int width, int height) {
    // Wayland or X11, as the program chooses (tests/with_wayland.sh or
    // tests/with_x.sh).
    gdk_set_allowed_backends("wayland,x11");
    if (!gtk_init_check(argc, argv)) fatal_error("no Wayland or X11 display");
    if (!glarea_gl_available()) fatal_error("brelm requires OpenGL support.");
    // As the program's start-up: the first frames come before any flight
    // sets the camera, and a frustum without depth is a GL error.
    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;
    window_init(mode);
    if (width > 0 && height > 0) gtk_window_resize(GTK_WINDOW(main_window), width, height);
    color_init();
    current_mode = Splash;
    double settle = now_seconds() + 1.0;
    while (now_seconds() < settle) gui_update();
}

// Only the layout is timed. The mode is set last, once geometry and camera are both ready for it.
double bench_show_mode(VizMode mode) {
    current_mode = NoMode;
    double t0 = now_seconds();
    geometry_init(mode);
    double layout = now_seconds() - t0;
    camera_init(mode, true);
    current_mode = mode;
    return layout;
}

double bench_timed_frame() {
    double t0 = now_seconds();
    viewport_draw_frame();
    // OpenGL may return before its commands are done; without this wait the time would cover
    // little more than handing them over.
    glFinish();
    return now_seconds() - t0;
}
