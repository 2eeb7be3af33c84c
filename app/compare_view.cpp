#include "app/compare_view.h"

#include "app/startup.h"
#include "color/color.h"
#include "core/compare.h"
#include "core/node.h"
#include "core/view.h"
#include "ui/changes.h"
#include "ui/file_pane.h"
#include "ui/window.h"

namespace {

// The colour mode the comparison asks for: by change while there is one;
// without, the mode chosen before it.
ColorMode wanted_mode() {
    if (compare_active()) return COLOR_BY_CHANGE;
    ColorMode mode = color_get_mode();
    return mode == COLOR_BY_CHANGE ? color_get_plain_mode() : mode;
}

}  // namespace

void compare_view_changed() {
    changes_refresh();
    ColorMode mode = wanted_mode();
    bool shown =
        tree_top && (current_mode == MapV || current_mode == TreeV || current_mode == DiscV);
    if (!shown) {
        // A tree is being read: its layout colours it when it is in.
        if (mode != color_get_mode()) {
            ColorConfig config;
            color_get_config(&config);
            color_set_config(&config, mode);
            color_config_free(&config);
        }
        window_set_color_mode(mode);
        // A comparison asked for on the command line may come before the
        // first flight: the list gains its change column all the same.
        if (GNode *dir = file_pane_shown_dir()) file_pane_show_dir(dir);
        return;
    }
    // Also when the mode stays: the legend tells the new scale and dates.
    color_set_mode(mode);
    window_set_color_mode(mode);
    // The ghosts came or went: the layout is made again, and the camera
    // flies to what it looked at, in its new place.
    switch_mode(current_mode);
    if (GNode *dir = file_pane_shown_dir()) file_pane_show_dir(dir);
}
