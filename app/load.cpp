// Loading a tree (a scan of a root, a rescan, a scan file) and switching
// modes: both end in a camera flight into the new scene, one frame after
// the layout is made.
#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/anim.h"
#include "core/compare.h"
#include "core/history.h"
#include "core/scanfile.h"
#include "core/scanfile_input.h"
#include "core/scanner.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/about.h"
#include "render/camera.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/window.h"

namespace {

// The scheduled event's data: a new tree, or a mode switch.
char new_fs_message[] = "new_fs";
char mode_switch_message[] = "";

// A removed current directory can still be read (it is empty) but has no
// name: the tree then carries only the system's description of it.
void say_if_unnamed() {
    std::vector<char> probe(PATH_MAX);
    if (getcwd(probe.data(), probe.size()) || errno == ERANGE) return;
    int err = errno;
    // Translators: the reason, and what the shown tree is called instead.
    std::fprintf(stderr,
                 _("brelm: the current directory cannot be named (%s); it is shown as %s\n"),
                 std::strerror(err), current_dir());
    std::fflush(stderr);
}

// Said in the window, where a desktop launch shows it. With no tree yet
// the user chooses the root; nothing is read unasked.
void say_refused(const char *dir, const char *reason) {
    std::string shown = gui_display_name(dir);
    // Translators: the directory, then why it cannot be shown (the
    // system's words).
    char *text = g_strdup_printf(_("Cannot show %s: %s. Choose another root with File / "
                                   "Change root..."),
                                 shown.c_str(), reason);
    window_statusbar(SB_RIGHT, text);
    g_free(text);
    if (!tree_top) dialog_change_root();
}

void scan_root(const std::string &root) {
    scan_tree(root.c_str());
    say_if_unnamed();
    // A later tree is compared with it.
    if (!scan_was_stopped()) history_keep();
}

// Where the opening flight of a new tree goes; null: the root directory.
GNode *landing_node = nullptr;

// What every new tree goes through, however it is read.
void load_tree(const std::function<void()> &read,
               const std::function<GNode *()> &restore = nullptr) {
    window_set_access(false);
    // A transition scheduled for the tree shown until now would fly into
    // the splash screen, or into a tree it was not meant for.
    anim_unschedule(finish_transition);
    landing_node = nullptr;
    current_mode = Splash;
    anim_request_redraw();
    camera_update_scrollbars(true);
    gui_update();

    read();

    g_list_free(visit_history);
    visit_history = nullptr;
    view_node = root_dnode();
    landing_node = restore ? restore() : nullptr;

    file_pane_restore();
    gui_update();

    VizMode mode = requested_mode;
    current_mode = NoMode;
    geometry_init(mode);
    camera_init(mode, true);
    current_mode = mode;
    about_control(ABOUT_END);
    anim_schedule(finish_transition, new_fs_message, 1);
}

// Why `dir` cannot be shown as the root; empty when it can. A directory
// that cannot be entered or listed would show as an empty one, which it
// is not.
std::string root_problem(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (access(dir.c_str(), R_OK | X_OK) != 0) return std::strerror(errno);
    return "";
}

bool refused(const std::string &dir) {
    std::string problem = root_problem(dir);
    if (problem.empty()) return false;
    say_refused(dir.c_str(), problem.c_str());
    return true;
}

}  // namespace

void load_root(const char *dir) {
    // The caller's text may live in storage the scan replaces (node_path).
    std::string root = dir;
    if (refused(root)) return;
    window_set_scan_file(nullptr);
    load_tree([&root] { scan_root(root); });
}

namespace {

// The tree shown before a whole reading, as a scan file in memory (never
// on a disk), so that a reading the user stops can give it back whole
// instead of the part it read. About a hundred bytes an entry while the
// reading runs.
class EarlierTree {
public:
    EarlierTree() : fd_(memfd_create("brelm-earlier-tree", MFD_CLOEXEC)) {
        std::string error;
        if (fd_ >= 0 && !scanfile_write(name().c_str(), &error)) {
            close(fd_);
            fd_ = -1;
        }
        options_ = scan_tree_options();
    }
    ~EarlierTree() {
        if (fd_ >= 0) close(fd_);
    }
    EarlierTree(const EarlierTree &) = delete;
    EarlierTree &operator=(const EarlierTree &) = delete;

    // Replaces the current tree by the kept one, weighed with the options
    // it was read with; false when it cannot (it was not kept).
    bool take_back() const {
        ScanFileTree tree;
        std::string error;
        if (fd_ < 0 || !scanfile_read(name().c_str(), &tree, &error)) return false;
        ScanOptions next = scan_options();
        scan_set_options(options_);
        scanfile_build(tree);
        scan_set_options(next);
        return true;
    }

private:
    std::string name() const { return "/proc/self/fd/" + std::to_string(fd_); }
    int fd_;
    ScanOptions options_;
};

}  // namespace

bool reload_root(const std::function<GNode *()> &restore) {
    GNode *root = root_dnode();
    if (!root) return false;
    std::string path = node_path(root);
    if (refused(path)) return false;
    if (current_mode == DiscV || current_mode == MapV || current_mode == TreeV)
        requested_mode = current_mode;
    window_set_scan_file(nullptr);
    EarlierTree earlier;
    bool taken_back = false;
    load_tree(
        [&] {
            scan_root(path);
            if (scan_was_stopped()) taken_back = earlier.take_back();
        },
        restore);
    return taken_back;
}

void load_scan_file(const ScanFileTree &tree, const char *file) {
    window_set_scan_file(file);
    load_tree([&tree, file] {
        scanfile_build(tree);
        // The tree is as old as its scan, not as its reading.
        if (time_t date = file ? scanfile_timestamp(file) : 0) compare_set_new_date(date);
    });
}

void switch_mode(VizMode mode) {
    if (current_mode == Splash) {
        requested_mode = mode;
        return;
    }
    bool first_view = current_mode == NoMode;
    if (!first_view) requested_mode = mode;
    geometry_init(mode);
    camera_init(mode, first_view);
    current_mode = mode;
    about_control(ABOUT_END);
    anim_schedule(finish_transition, first_view ? new_fs_message : mode_switch_message, 1);
}

void finish_transition(void *message) {
    // The flight that follows must not record the node it leaves.
    visit_history = g_list_prepend(visit_history, nullptr);
    if (std::strcmp(static_cast<const char *>(message), "new_fs") == 0) {
        GNode *target = landing_node ? landing_node : root_dnode();
        landing_node = nullptr;
        camera_look_at(target, EASE_IN_OUT_COS, 4.0);
    } else if (current_mode == TreeV)
        camera_treev_approach(view_node, 1.0);
    else
        camera_look_at(view_node, EASE_OUT_QUAD, 1.0);
}
