// Collapse and expand. A recursive action is staggered by queueing a hold
// (a morph to the current value) in front of each directory's change, so
// that one level follows the other on each directory's own morph chain; no
// timer or bookkeeping of our own is needed.
#include "geometry/colexp.h"

#include <cstdlib>

#include "core/node.h"
#include "core/startup.h"
#include "geometry/geometry.h"
#include "render/anim.h"
#include "render/camera.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"

namespace {

// Recursion depth of the operation in progress; 0 at the top-level call.
int colexp_depth = 0;
// Levels taking part beyond the first: the stagger and the flight time.
int colexp_levels = 0;
// Seconds one level takes to fold or unfold.
double level_duration = 0.375;
// The camera's scroll bars follow the motion (TreeV, inside the view node).
bool treev_follow = false;

double mode_level_duration(VizMode mode) {
    switch (mode) {
        case DiscV:
            return 1.5;
        case MapV:
            return 0.375;
        case TreeV:
            return 0.5;
        case Splash:
        case NoMode:
            // Nothing is drawn; the value only has to be sane.
            return 0.375;
    }
    std::exit(1);
}

// Depth of the fully expanded part below `dnode`.
int expanded_depth(GNode *dnode) {
    int depth = 0;
    for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next) {
        if (DIR_NODE_DESC(child)->deployment > DEPLOY_EXPANDED) {
            int d = 1 + expanded_depth(child);
            if (d > depth) depth = d;
        }
    }
    return depth;
}

// Collapsed directories met going up from the parent of `dnode`.
int collapsed_ancestors(GNode *dnode) {
    int count = 0;
    for (GNode *up = dnode->parent; up && NODE_IS_DIR(up); up = up->parent) {
        if (DIR_NODE_DESC(up)->deployment >= DEPLOY_COLLAPSED) break;
        count++;
    }
    return count;
}

// TreeV lays the moving platforms out afresh only when it draws the next
// frame, so the scroll bars read the final extents one frame after the end.
void scrollbars_after_final_frame(void *) {
    if (current_mode == TreeV) camera_update_scrollbars(true);
}

// Step and end callback of every change morph.
void change_step(Morph *morph) {
    geometry_colexp_step(static_cast<GNode *>(morph->data));
    redraw_needed = true;
    if (treev_follow) {
        double gap = *morph->var - morph->end_value;
        bool at_end = gap > -1e-6 && gap < 1e-6;
        camera_update_scrollbars(at_end);
        if (at_end) anim_schedule(scrollbars_after_final_frame, nullptr, 1);
    }
}

bool is_expanding(ColexpAction action) {
    switch (action) {
        case COLEXP_COLLAPSE_RECURSIVE:
            return false;
        case COLEXP_EXPAND:
        case COLEXP_EXPAND_ANY:
        case COLEXP_EXPAND_RECURSIVE:
            return true;
    }
    std::exit(1);
}

void mirror_in_tree_pane(GNode *dnode, ColexpAction action) {
    switch (action) {
        case COLEXP_COLLAPSE_RECURSIVE:
            tree_pane_collapse_all(dnode);
            colexp_levels = expanded_depth(dnode);
            return;
        case COLEXP_EXPAND:
            tree_pane_expand(dnode);
            colexp_levels = 0;
            return;
        case COLEXP_EXPAND_ANY:
            tree_pane_expand(dnode);
            colexp_levels = collapsed_ancestors(dnode);
            return;
        case COLEXP_EXPAND_RECURSIVE:
            tree_pane_expand_all(dnode);
            colexp_levels = 0;
            return;
    }
    std::exit(1);
}

void aim_camera(GNode *dnode, ColexpAction action) {
    bool looks_above = view_node && g_node_is_ancestor(view_node, dnode);
    bool looks_at = view_node == dnode;
    bool looks_inside = view_node && g_node_is_ancestor(dnode, view_node);
    double flight_time = (colexp_levels + 1) * level_duration;

    if (!camera.user_moved) {
        switch (action) {
            case COLEXP_COLLAPSE_RECURSIVE:
                if (looks_above || looks_at)
                    camera_look_at(view_node, EASE_LINEAR, flight_time);
                else if (looks_inside)
                    camera_look_at(dnode, EASE_LINEAR, flight_time);
                break;
            case COLEXP_EXPAND:
            case COLEXP_EXPAND_RECURSIVE:
                if (looks_above || looks_at)
                    camera_look_at(view_node, EASE_LINEAR, flight_time);
                break;
            case COLEXP_EXPAND_ANY:
                break;
        }
    }
    treev_follow = looks_above && current_mode == TreeV;
}

}  // namespace

void colexp(GNode *dnode, ColexpAction action) {
    DirNodeDesc *desc = DIR_NODE_DESC(dnode);
    bool expanding = is_expanding(action);

    if (colexp_depth == 0) {
        mirror_in_tree_pane(dnode, action);
        file_pane_update_access();
        // A handler run while events are handled may start another operation.
        int levels = colexp_levels;
        gui_update();
        colexp_levels = levels;
        level_duration = mode_level_duration(current_mode);
    }

    anim_morph_cancel(&desc->deployment);

    int delay = action == COLEXP_EXPAND || action == COLEXP_EXPAND_RECURSIVE
                    ? colexp_depth
                    : colexp_levels - colexp_depth;
    if (delay > 0)
        anim_morph(&desc->deployment, EASE_LINEAR, desc->deployment, delay * level_duration);
    anim_morph_full(&desc->deployment, expanding ? EASE_OUT_QUAD : EASE_IN_QUAD,
                    expanding ? 1.0 : 0.0, level_duration, change_step, change_step, dnode);

    switch (action) {
        case COLEXP_EXPAND:
            geometry_colexp_initiated(dnode);
            break;
        case COLEXP_COLLAPSE_RECURSIVE:
        case COLEXP_EXPAND_RECURSIVE:
            geometry_colexp_initiated(dnode);
            colexp_depth++;
            for (GNode *child = dnode->children; child && NODE_IS_DIR(child);
                 child = child->next)
                colexp(child, action);
            colexp_depth--;
            if (action == COLEXP_EXPAND_RECURSIVE && colexp_depth > colexp_levels)
                colexp_levels = colexp_depth;
            break;
        case COLEXP_EXPAND_ANY:
            if (dnode->parent && NODE_IS_DIR(dnode->parent)) {
                colexp_depth++;
                colexp(dnode->parent, action);
                colexp_depth--;
            }
            geometry_colexp_initiated(dnode);
            break;
    }

    if (colexp_depth == 0) aim_camera(dnode, action);
}
