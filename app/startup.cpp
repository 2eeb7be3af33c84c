// The program's start: its command line, the display and the main window,
// the first tree and the main loop. Loading a tree and switching modes are
// in load.cpp.
#include "app/startup.h"

#include <errno.h>
#include <getopt.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/compare_cli.h"
#include "color/color.h"
#include "core/paths.h"
#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/glarea.h"
#include "ui/scan_menu.h"
#include "ui/window.h"

namespace {

// The OpenGL driver keeps the shaders it compiled in a cache of its own
// under the user's home; ours holds them instead, so that the window writes
// nowhere but brelm's own places. A user's own choice stands; the driver
// makes no missing directory of a cache it is given.
void keep_shaders_in_our_cache() {
    if (g_getenv("MESA_SHADER_CACHE_DIR")) return;
    std::string shaders = std::string(g_get_user_cache_dir()) + "/brelm/shaders";
    if (g_mkdir_with_parents(shaders.c_str(), 0700) == 0)
        g_setenv("MESA_SHADER_CACHE_DIR", shaders.c_str(), TRUE);
}

// The display shown in a message: what the variable names, "" when unset.
const char *named(const char *variable) {
    const char *value = g_getenv(variable);
    return value ? value : "";
}

// Opens the display and the main window in `mode`, or ends the program
// saying why it cannot.
void open_window(int *argc, char ***argv, VizMode mode) {
    // Wayland where a compositor runs, else X11 (under Wayland too, through
    // XWayland); GDK_BACKEND chooses between them as GTK documents.
    gdk_set_allowed_backends("wayland,x11");
    if (!gtk_init_check(argc, argv)) {
        char cause[1024], message[1536];
        if (g_getenv("GDK_BACKEND"))
            // Translators: the values of the environment variables named.
            std::snprintf(cause, sizeof cause,
                          _("none opens with GDK_BACKEND \"%s\", WAYLAND_DISPLAY \"%s\" and "
                            "DISPLAY \"%s\""),
                          named("GDK_BACKEND"), named("WAYLAND_DISPLAY"), named("DISPLAY"));
        else
            // Translators: the values of the environment variables named.
            std::snprintf(cause, sizeof cause,
                          _("none opens with WAYLAND_DISPLAY \"%s\" and DISPLAY \"%s\""),
                          named("WAYLAND_DISPLAY"), named("DISPLAY"));
        // Translators: what failed, then why.
        std::snprintf(message, sizeof message, _("%s: %s"),
                      _("brelm needs a display, and there is no Wayland or X11 display"),
                      cause);
        fatal_error(message);
    }
    keep_shaders_in_our_cache();
    if (!glarea_gl_available()) fatal_error(_("brelm requires OpenGL support."));
    window_init(mode);
}

// Runs until the window is closed.
void run_window() {
    gtk_main();
    if (main_window) gtk_widget_destroy(main_window);
}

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
    OPT_COMPARE,
    OPT_TOP,
    OPT_MEMORY_BUDGET,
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
    {"compare", required_argument, nullptr, OPT_COMPARE},
    {"top", required_argument, nullptr, OPT_TOP},
    {"memory-budget", required_argument, nullptr, OPT_MEMORY_BUDGET},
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
    compare_cli_usage();
    std::printf("%s",
                _("Memory:\n"
                  "  --memory-budget SIZE  Keep the tree within SIZE (such as 4G or 500M;\n"
                  "               default half the memory available): past it, each\n"
                  "               directory keeps its largest files and folds the rest\n"
                  "               into one node, with every total kept\n"
                  "\n"));
    std::fflush(stdout);
    std::exit(0);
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
    uint64_t budget = 0;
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
            case OPT_COMPARE:
                compare_cli_old(optarg);
                break;
            case OPT_TOP:
                if (!compare_cli_top(optarg)) return 1;
                break;
            case OPT_MEMORY_BUDGET:
                if (!scan_parse_size(optarg, &budget) || budget == 0) {
                    // Translators: %s is what was given as the memory budget.
                    std::fprintf(stderr, _("brelm: not a memory budget: %s\n"), optarg);
                    std::fflush(stderr);
                    usage_exit(program);
                }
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
        scan_set_memory_budget(budget);
        if (compare_cli_asked())
            return compare_cli_report(export_file, import_file, root_name.c_str());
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
    if (compare_cli_asked() && !compare_cli_read_old()) return 1;

    open_window(&argc, &argv, requested_mode);
    color_init();
    // The window adds the options it remembers.
    scan_menu_init(asked);
    // The command line's budget over the remembered one.
    if (budget) scan_set_memory_budget(budget);
    if (import_file) {
        load_scan_file(imported, import_file);
        imported = ScanFileTree{};
    } else {
        load_root(root_name.c_str());
    }
    if (compare_cli_asked()) compare_cli_compare();
    run_window();
    return 0;
}
