/*
 * Hands functions of the upper layers to the lower ones as callbacks, before startup_main runs.
 * Control comes back through them later: a changed comparison reaches compare_view_changed, and a
 * widget's request reaches the loading code. Two callbacks are small adapters defined here, one
 * turning a node into status text, the other coping with there being no tree yet.
 */
#include "app/observers.h"

#include "app/compare_view.h"
#include "app/startup.h"
#include "color/color.h"
#include "color/config_store.h"
#include "core/anim.h"
#include "core/compare.h"
#include "core/scanfile.h"
#include "core/util.h"
#include "geometry/geometry.h"
#include "geometry/treev.h"
#include "render/camera.h"
#include "render/colexp.h"
#include "render/viewport.h"
#include "render/viewport_input.h"
#include "ui/change_text.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/requests.h"
#include "ui/settings_messages.h"
#include "ui/tree_total.h"
#include "ui/window.h"

namespace {

// A null node empties the right side of the status bar.
void status_of_pointed(GNode *node) {
    window_statusbar(SB_RIGHT, node ? change_status_text(node).c_str() : "");
}

// A new colouring of the shown tree: its lists are made again and a frame
// drawn.
void recolor_shown_tree() {
    if (tree_top) geometry_recolor(tree_top);
    anim_request_redraw();
}

}  // namespace

void app_wire_layers() {
    colexp_set_event_pump(gui_update);
    // These tables are filled by position, so the order must follow the struct's fields; swapping
    // two functions of the same type would still compile.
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
    // Handed over by address, hence static: a local would be gone before the first reading
    // reports. The null leaves the first callback unset.
    static const ScanFileObserver reading = {nullptr, tree_total_reading,
                                             tree_total_reading_done};
    scanfile_set_observer(&reading);
    color_on_mode_read(window_set_color_mode);
    cfg_observe(CfgObserver{settings_messages_problem, nullptr});
    compare_set_observers(CompareObservers{compare_view_changed, viewport_set_node_table});
    color_on_recolor(recolor_shown_tree);
    treev_set_observer(TreeVObserver{
        camera_is_moving,
        camera_follow_layout,
        camera_reaim,
    });
    anim_set_frame_drawer(viewport_draw_frame);
    ui_set_requests(UiRequests{
        load_root,
        reload_root,
        load_scan_file,
        switch_mode,
    });
}
