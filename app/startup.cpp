// The program's entry, its command line, and the loading of a root and
// switching of modes that both end in a camera flight into the new scene.
#include "app/startup.h"

#include <errno.h>
#include <getopt.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/paths.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "render/about.h"
#include "render/anim.h"
#include "render/camera.h"

namespace {

StartupFrontEnd front_end = {
    [](int *, char ***, VizMode) { fatal_error("no window to show the tree in"); },
    [] {},
    [](bool) {},
    [] {},
    [] {},
    [](const char *) {},
    [](const ScanOptions &asked) { scan_set_options(asked); },
    [](const char *dir, const char *reason) {
        // Translators: the directory, then why it cannot be shown.
        std::fprintf(stderr, _("brelm: cannot show %s: %s\n"), dir, reason);
    },
};

// The scheduled event's data: a new tree, or a mode switch.
char new_fs_message[] = "new_fs";
char mode_switch_message[] = "";

enum OptionCode {
    OPT_DISCV,
    OPT_MAPV,
    OPT_TREEV,
    OPT_CACHEDIR,
    OPT_NOCACHE,
    OPT_HELP,
    OPT_DISK_USAGE,
    OPT_LINKS_ONCE,
    OPT_VERSION,
    OPT_EXPORT = 'o',
    OPT_IMPORT = 'f',
    OPT_ONE_FILE_SYSTEM = 'x'
};

const struct option long_options[] = {
    {"discv", no_argument, nullptr, OPT_DISCV},
    {"mapv", no_argument, nullptr, OPT_MAPV},
    {"treev", no_argument, nullptr, OPT_TREEV},
    {"cachedir", required_argument, nullptr, OPT_CACHEDIR},
    {"nocache", no_argument, nullptr, OPT_NOCACHE},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"export", required_argument, nullptr, OPT_EXPORT},
    {"import", required_argument, nullptr, OPT_IMPORT},
    {"one-file-system", no_argument, nullptr, OPT_ONE_FILE_SYSTEM},
    {"disk-usage", no_argument, nullptr, OPT_DISK_USAGE},
    {"links-once", no_argument, nullptr, OPT_LINKS_ONCE},
    {nullptr, 0, nullptr, 0},
};

[[noreturn]] void usage_exit(const char *program) {
    // Translators: %s is the program's name as it was invoked.
    std::printf(_("\n"
                  "brelm - 3D File System Visualizer\n"
                  "      Version 0.9\n"
                  "      (C) the brelm developers\n"
                  "\n"
                  "Usage: %s [rootdir] [options]\n"
                  "  rootdir      Root directory for visualization\n"
                  "               (defaults to current directory)\n"
                  "  --mapv       Start in MapV mode (default)\n"
                  "  --treev      Start in TreeV mode\n"
                  "  --discv      Start in DiscV mode\n"
                  "  --help       Print this help and exit\n"
                  "\n"),
                program);
    // Its own message, so the one above keeps its translations.
    std::printf("%s", _("Scan files (the format of ncdu and gdu):\n"
                        "  -o, --export FILE  Write a scan of rootdir to FILE (- for standard\n"
                        "               output) without a display, and exit\n"
                        "  -f, --import FILE  Show the scan in FILE instead of scanning;\n"
                        "               with -o, write it to the other FILE and exit\n"
                        "\n"));
    std::printf("%s",
                _("Scan options, on for this run (the Scan menu remembers its own):\n"
                  "  -x, --one-file-system  Do not enter directories on other file systems\n"
                  "  --disk-usage Weigh the bytes allocated on disk, not the apparent size\n"
                  "  --links-once Count a file with several names (hard links) once\n"
                  "\n"));
    std::fflush(stdout);
    std::exit(0);
}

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

}  // namespace

int startup_main(int argc, char **argv) {
    tree_top = nullptr;
    visit_history = nullptr;

    // Values the splash screen can be drawn with before any tree exists.
    camera.fov = 45.0;
    camera.near_clip = 1.0;
    camera.far_clip = 2.0;

    std::setlocale(LC_ALL, "");
    bindtextdomain("brelm", paths_locale_dir().c_str());
    // Widgets take UTF-8 whatever the locale's own encoding.
    bind_textdomain_codeset("brelm", "UTF-8");
    textdomain("brelm");

    const char *program = argc > 0 ? argv[0] : "brelm";
    const char *export_file = nullptr;
    const char *import_file = nullptr;
    ScanOptions asked;
    int code;
    while ((code = getopt_long(argc, argv, "o:f:x", long_options, nullptr)) != -1) {
        switch (code) {
            case OPT_DISCV:
                requested_mode = DiscV;
                break;
            case OPT_MAPV:
                requested_mode = MapV;
                break;
            case OPT_TREEV:
                requested_mode = TreeV;
                break;
            case OPT_CACHEDIR:
                // Translators: %s is the directory given with --cachedir.
                std::printf(_("cache directory: %s\n"), optarg);
                std::printf("%s", _("(caching not yet implemented)\n"));
                std::fflush(stdout);
                break;
            case OPT_NOCACHE:
                break;
            case OPT_EXPORT:
                export_file = optarg;
                break;
            case OPT_IMPORT:
                import_file = optarg;
                break;
            case OPT_ONE_FILE_SYSTEM:
                asked.one_file_system = true;
                break;
            case OPT_DISK_USAGE:
                asked.disk_usage = true;
                break;
            case OPT_LINKS_ONCE:
                asked.links_once = true;
                break;
            case OPT_VERSION:
                std::printf("brelm %s\n", BRELM_VERSION);
                std::fflush(stdout);
                return 0;
            default:
                usage_exit(program);
        }
    }

    std::string root_name = ".";
    if (optind < argc) {
        root_name = argv[optind];
        if (optind + 1 < argc) {
            std::fputs(_("Junk in command line:"), stderr);
            for (int i = optind + 1; i < argc; i++) std::fprintf(stderr, " %s", argv[i]);
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
    }

    // An export is what its command line says, whatever the window
    // remembers.
    if (export_file) {
        scan_set_options(asked);
        if (import_file) return scanfile_convert_main(export_file, import_file);
        return scanfile_export_main(export_file, root_name.c_str());
    }
    // A broken file ends the program before any window shows.
    ScanFileTree imported;
    std::string import_error;
    if (import_file && !scanfile_read(import_file, &imported, &import_error)) {
        std::fprintf(stderr, "brelm: %s\n", import_error.c_str());
        return 1;
    }

    front_end.open(&argc, &argv, requested_mode);
    color_init();
    front_end.scan_options(asked);
    if (import_file) {
        load_scan_file(imported, import_file);
        imported = ScanFileTree{};
    } else {
        load_root(root_name.c_str());
    }
    front_end.run();
    return 0;
}

void startup_set_front_end(const StartupFrontEnd &given) {
    if (given.open) front_end.open = given.open;
    if (given.run) front_end.run = given.run;
    if (given.set_access) front_end.set_access = given.set_access;
    if (given.process_events) front_end.process_events = given.process_events;
    if (given.restore_list) front_end.restore_list = given.restore_list;
    if (given.scan_file) front_end.scan_file = given.scan_file;
    if (given.scan_options) front_end.scan_options = given.scan_options;
    if (given.root_refused) front_end.root_refused = given.root_refused;
}

namespace {

void scan_root(const std::string &root) {
    scan_tree(root.c_str());
    say_if_unnamed();
}

// Where the opening flight of a new tree goes; null: the root directory.
GNode *landing_node = nullptr;

// What every new tree goes through, however it is read.
void load_tree(const std::function<void()> &read,
               const std::function<GNode *()> &restore = nullptr) {
    front_end.set_access(false);
    // A transition scheduled for the tree shown until now would fly into
    // the splash screen, or into a tree it was not meant for.
    anim_unschedule(finish_transition);
    landing_node = nullptr;
    current_mode = Splash;
    anim_request_redraw();
    camera_update_scrollbars(true);
    front_end.process_events();

    read();

    g_list_free(visit_history);
    visit_history = nullptr;
    view_node = root_dnode();
    landing_node = restore ? restore() : nullptr;

    front_end.restore_list();
    front_end.process_events();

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
    front_end.root_refused(dir.c_str(), problem.c_str());
    return true;
}

}  // namespace

void load_root(const char *dir) {
    // The caller's text may live in storage the scan replaces (node_path).
    std::string root = dir;
    if (refused(root)) return;
    front_end.scan_file(nullptr);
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
    front_end.scan_file(nullptr);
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
    front_end.scan_file(file);
    load_tree([&tree] { scanfile_build(tree); });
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
