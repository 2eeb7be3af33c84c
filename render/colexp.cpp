// Collapse and expand. A recursive action is staggered by queueing a hold
// (a morph to the current value) in front of each directory's change, so
// that one level follows the other on each directory's own morph chain; no
// timer or bookkeeping of our own is needed.
//
// The directories taking part are visited by loops, not recursion, and a
// cascade too deep to finish within kMaxCascade seconds at the mode's pace
// is shared out over that time instead: a chain thousands of levels deep
// would otherwise fold for hours.
#include "render/colexp.h"

#include <cstdlib>
#include <vector>

#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"

namespace {

// Levels taking part beyond the first: the stagger and the flight time.
int colexp_levels = 0;
// Seconds one level takes to fold or unfold.
double level_duration = 0.375;
// The longest a cascade may take, in seconds.
constexpr double kMaxCascade = 10.0;
// The camera's scroll bars follow the motion (TreeV, inside the view node).
bool treev_follow = false;
// The panes show the change before it is animated.
void (*process_events)() = [] {};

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
    fatal_impossible("visualization mode", mode);
}

GNode *first_dir(GNode *node) {
    return node && NODE_IS_DIR(node) ? node : nullptr;
}

// Visits the directories below `top` in pre-order (children are ordered
// directories first) with their level below it (1 for its children);
// `visit` returns whether to go below the directory it was given.
template <typename F>
void walk_dirs(GNode *top, F visit) {
    GNode *c = first_dir(top->children);
    int level = 1;
    while (c) {
        if (visit(c, level) && first_dir(c->children)) {
            c = c->children;
            level++;
            continue;
        }
        for (; c != top; c = c->parent, level--) {
            if (GNode *next = first_dir(c->next)) {
                c = next;
                break;
            }
        }
        if (c == top) return;
    }
}

// Depth of the fully expanded part below `dnode`.
int expanded_depth(GNode *dnode) {
    int depth = 0;
    walk_dirs(dnode, [&depth](GNode *c, int level) {
        if (DIR_GEOM(c)->deployment <= DEPLOY_EXPANDED) return false;
        if (level > depth) depth = level;
        return true;
    });
    return depth;
}

// Levels of directories below `dnode`.
int subtree_depth(GNode *dnode) {
    int depth = 0;
    walk_dirs(dnode, [&depth](GNode *, int level) {
        if (level > depth) depth = level;
        return true;
    });
    return depth;
}

// Collapsed directories met going up from the parent of `dnode`.
int collapsed_ancestors(GNode *dnode) {
    int count = 0;
    for (GNode *up = dnode->parent; up && NODE_IS_DIR(up); up = up->parent) {
        if (DIR_GEOM(up)->deployment >= DEPLOY_COLLAPSED) break;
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
    fatal_impossible("fold action", action);
}

// The view's state changes at once (whoever shows it follows); the 3-D
// view catches up over the following frames.
void change_view(GNode *dnode, ColexpAction action) {
    switch (action) {
        case COLEXP_COLLAPSE_RECURSIVE:
            view_collapse_all(dnode);
            colexp_levels = expanded_depth(dnode);
            return;
        case COLEXP_EXPAND:
            view_expand(dnode);
            colexp_levels = 0;
            return;
        case COLEXP_EXPAND_ANY:
            view_expand(dnode);
            colexp_levels = collapsed_ancestors(dnode);
            return;
        case COLEXP_EXPAND_RECURSIVE:
            view_expand_all(dnode);
            colexp_levels = subtree_depth(dnode);
            return;
    }
    fatal_impossible("fold action", action);
}

// The morphs of one directory: a hold of `delay` steps, then the change
// over one step.
void queue_change(GNode *dnode, bool expanding, int delay, double step) {
    DirGeom *desc = DIR_GEOM(dnode);
    anim_morph_cancel(&desc->deployment);
    if (delay > 0) anim_morph(&desc->deployment, EASE_LINEAR, desc->deployment, delay * step);
    anim_morph_full(&desc->deployment, expanding ? EASE_OUT_QUAD : EASE_IN_QUAD,
                    expanding ? 1.0 : 0.0, step, change_step, change_step, dnode);
}

void aim_camera(GNode *dnode, ColexpAction action, double flight_time) {
    bool looks_above = view_node && g_node_is_ancestor(view_node, dnode);
    bool looks_at = view_node == dnode;
    bool looks_inside = view_node && g_node_is_ancestor(dnode, view_node);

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

void colexp_set_event_pump(void (*pump)()) {
    process_events = pump ? pump : [] {};
}

void colexp(GNode *dnode, ColexpAction action) {
    bool expanding = is_expanding(action);

    change_view(dnode, action);
    // A handler run while events are handled may start another operation.
    int levels = colexp_levels;
    process_events();
    colexp_levels = levels;
    level_duration = mode_level_duration(current_mode);
    double step = level_duration;
    if ((levels + 1) * level_duration > kMaxCascade) step = kMaxCascade / (levels + 1);

    switch (action) {
        case COLEXP_EXPAND:
            queue_change(dnode, true, 0, step);
            geometry_colexp_initiated(dnode);
            break;
        case COLEXP_COLLAPSE_RECURSIVE:
        case COLEXP_EXPAND_RECURSIVE: {
            // Expanding, deeper directories start later; collapsing, the
            // innermost start first and the top one last.
            auto delay = [expanding, levels](int level) {
                return expanding ? level : levels - level;
            };
            // Platform radii by level, carried down the walk.
            std::vector<double> radius{treev_platform_radius(dnode)};
            queue_change(dnode, expanding, delay(0), step);
            geometry_colexp_initiated(dnode, radius[0]);
            walk_dirs(dnode, [&](GNode *c, int level) {
                radius.resize(level + 1);
                radius[level] = treev_child_platform_radius(c->parent, radius[level - 1]);
                queue_change(c, expanding, delay(level), step);
                geometry_colexp_initiated(c, radius[level]);
                return true;
            });
            break;
        }
        case COLEXP_EXPAND_ANY: {
            // The outermost collapsed ancestor unfolds first; each level
            // is initiated after the levels above it.
            std::vector<GNode *> chain;
            for (GNode *d = dnode; d && NODE_IS_DIR(d); d = d->parent) chain.push_back(d);
            for (size_t level = 0; level < chain.size(); level++) {
                // Above the collapsed ones, an ancestor at rest and open
                // has nothing to show; a deep node has very many of them.
                double *deployment = &DIR_GEOM(chain[level])->deployment;
                if (static_cast<int>(level) > levels && *deployment >= 1.0 &&
                    !anim_is_morphing(deployment))
                    continue;
                queue_change(chain[level], true, levels - static_cast<int>(level), step);
            }
            for (size_t i = chain.size(); i-- > 0;) geometry_colexp_initiated(chain[i]);
            break;
        }
    }

    aim_camera(dnode, action, (levels + 1) * step);
}
