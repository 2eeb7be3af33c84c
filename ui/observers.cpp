/*
 * Gives the geometry, camera, viewport and colour layers the window and pane functions they call
 * back, all in one call of ui_observe_layers.
 */
#include "ui/observers.h"

#include "color/color.h"
#include "core/util.h"
#include "geometry/panes.h"
#include "render/camera.h"
#include "render/viewport_input.h"
#include "ui/dialogs.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

void status_of_pointed(GNode *node) {
    // A null node clears the message.
    window_statusbar(SB_RIGHT, node ? gui_display_name(node_path(node)) : "");
}

}  // namespace

void ui_observe_layers() {
    // The initializers go by position, here and in the two observers below, so they must keep the
    // order of each struct's members.
    geometry_set_panes(GeometryPanes{
        tree_row_expanded,
        tree_pane_collapse_all,
        tree_pane_expand,
        tree_pane_expand_all,
        file_pane_update_access,
        gui_update,
    });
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
}
