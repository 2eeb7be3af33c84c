#include "ui/observers.h"

#include "geometry/panes.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"

void ui_observe_layers() {
    geometry_set_panes(GeometryPanes{
        tree_row_expanded,
        tree_pane_collapse_all,
        tree_pane_expand,
        tree_pane_expand_all,
        file_pane_update_access,
        gui_update,
    });
}
