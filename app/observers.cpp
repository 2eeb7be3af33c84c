#include "app/observers.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/compare_view.h"
#include "app/startup.h"
#include "color/color.h"
#include "color/config_store.h"
#include "core/compare.h"
#include "core/util.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/glarea.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "ui/change_text.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/scan_menu.h"
#include "ui/settings_messages.h"
#include "ui/window.h"

namespace {

void status_of_pointed(GNode *node) {
    window_statusbar(SB_RIGHT, node ? change_status_text(node).c_str() : "");
}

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

void open_window(int *argc, char ***argv, VizMode mode) {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(argc, argv)) {
        const char *display = g_getenv("DISPLAY");
        bool named = display && *display;
        char opening[512], message[1024];
        // Translators: %s is the X display name (the DISPLAY variable).
        std::snprintf(opening, sizeof opening, _("cannot open the X display \"%s\""),
                      named ? display : "");
        // There is no drawing without X yet: a Wayland session must offer
        // XWayland.
        const char *cause =
            named ? _("brelm needs an X11 display (under Wayland, XWayland)")
                  : _("DISPLAY names none, and brelm needs an X11 display (under Wayland, "
                      "XWayland)");
        // Translators: what failed, then why.
        std::snprintf(message, sizeof message, _("%s: %s"), opening, cause);
        fatal_error(message);
    }
    keep_shaders_in_our_cache();
    if (!glarea_gl_available()) fatal_error(_("brelm requires OpenGL support."));
    window_init(mode);
}

// Said in the window, where a desktop launch shows it. With no tree yet
// the user chooses the root; nothing is read unasked.
void root_refused(const char *dir, const char *reason) {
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

void run_window() {
    gtk_main();
    if (main_window) gtk_widget_destroy(main_window);
}

}  // namespace

void ui_observe_layers() {
    colexp_set_event_pump(gui_update);
    camera_set_observer(CameraObserver{
        window_set_access,
        window_birdseye_view_off,
        file_pane_show_node,
    });
    viewport_set_observer(ViewportObserver{
        status_of_pointed,
        context_menu,
        context_menu_at,
        file_pane_show_node,
        gui_set_cursor,
    });
    color_on_mode_read(window_set_color_mode);
    cfg_observe(CfgObserver{settings_messages_problem, nullptr});
    compare_set_observers(CompareObservers{compare_view_changed, viewport_set_node_table});
    startup_set_front_end(StartupFrontEnd{
        open_window,
        run_window,
        window_set_access,
        gui_update,
        file_pane_restore,
        window_set_scan_file,
        scan_menu_init,
        root_refused,
    });
}
