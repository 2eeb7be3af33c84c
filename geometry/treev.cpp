// TreeV layout: block heights, platform sizes and the angular spread of
// the platforms around the core. The drawing is in treev_draw.cpp.
//
// Angles are recomputed incrementally: while a directory folds or unfolds,
// only it and its ancestors carry TREEV_RELAYOUT, and the fit of the next
// frame re-spreads the siblings along that path alone.
#include "geometry/treev.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/ghosts.h"
#include "geometry/treev.h"

namespace {

constexpr double CORE_RADIUS_MIN = 8192.0;
constexpr double CORE_GROWTH = 1.25;
// The whole tree must fit into this angle; below the lower one the core
// shrinks again.
constexpr double TREE_ARC_MAX = 225.0;
constexpr double TREE_ARC_MIN = 90.0;
constexpr double RING_GAP = 2048.0;
constexpr double PLATFORM_HEIGHT = 158.2;
constexpr double BLOCK_SPACING = 384.0;
// The side of a block on a platform.
constexpr double BLOCK_SIDE = 256.0;
// An arc length of 1024 at radius R is this many degrees divided by R.
constexpr double MIN_INNER_ARC = 58670.8782213963;
// The core radius changed while a flight may be under way.
bool reaim_pending = false;

// Whoever moves the camera; until one is given, nothing follows the layout.
TreeVObserver observer = {
    [] { return false; },
    [](double, double) {},
    [] {},
};

// Files up to this size all get the height of one this size.
constexpr int64_t MIN_LAYOUT_SIZE = 64;

double layout_size(GNode *node) {
    const NodeDesc *desc = NODE_DESC(node);
    double z = static_cast<double>(std::max(node_counted_size(desc), MIN_LAYOUT_SIZE));
    if (NODE_IS_DIR(node)) z += static_cast<double>(DIR_NODE_DESC(node)->subtree_size);
    return z + static_cast<double>(ghost_room(node));
}

// A folded directory stands for a whole branch. With the height of its
// total it would be a bar many times taller than wide, and a platform of
// folded directories a bundle of bars; beyond one block's side its height
// grows with the logarithm of that, so it stays a box (about three sides
// high for a branch of a gigabyte) with its folder mark and name on top,
// the larger branch the taller.
double folded_height(double z) {
    double h = std::sqrt(z);
    if (h <= BLOCK_SIDE) return h;
    return BLOCK_SIDE * (1.0 + std::log10(h / BLOCK_SIDE));
}

void clear_relayout(GNode *node) {
    GEOM_FLAGS(node) &= ~(TREEV_RELAYOUT | TREEV_RELAYOUT_AUX);
}

// Deployment from the view's expanded state, heights of platforms and blocks.
void prepare(GNode *dnode) {
    if (NODE_IS_DIR(dnode)) {
        DirGeom *dir = DIR_GEOM(dnode);
        anim_morph_cancel(&dir->deployment);
        dir->deployment = view_expanded(dnode) ? 1.0 : 0.0;
        geometry_queue_rebuild(dnode);
    }
    clear_relayout(dnode);
    for (GNode *child = dnode->children; child; child = child->next) {
        if (NODE_IS_DIR(child)) {
            TREEV_DIR_GEOM(child).platform_height = PLATFORM_HEIGHT;
            prepare(child);
        }
        double z = layout_size(child);
        TREEV_GEOM(child).leaf_height = NODE_IS_DIR(child) ? folded_height(z) : std::sqrt(z);
        if (ghost_is(child)) TREEV_GEOM(child).leaf_height = ghost_height(folded_height(z));
    }
}

// The positive root of d^3 + a d^2 + b d + c = 0 with a = 2R + 512,
// b = 1024 R - 2A - 512, c = -2 A R: the depth of an annulus sector at
// inner radius R whose area is about A and whose outer arc is d + 512.
double platform_cubic_root(double r, double area) {
    double a = 2.0 * r + 512.0;
    double b = 1024.0 * r - 2.0 * area - 512.0;
    double c = -2.0 * area * r;
    auto f = [&](double d) { return ((d + a) * d + b) * d + c; };
    auto df = [&](double d) { return (3.0 * d + 2.0 * a) * d + b; };

    // Trigonometric method on the depressed cubic y^3 + p y + q = 0,
    // d = y - a/3. The discriminant is never positive here; rounding may
    // push it just above 0, which only means a double root.
    double p = b - a * a / 3.0;
    double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    double d;
    if (p < 0.0) {
        double disc = -(q * q / 4.0 + p * p * p / 27.0);
        double phi = std::atan2(std::sqrt(std::max(disc, 0.0)), -q / 2.0);
        d = 2.0 * std::sqrt(-p / 3.0) * std::cos(phi / 3.0) - a / 3.0;
    } else {
        d = std::sqrt(area);
    }
    // The shift by a/3 costs digits when d is small next to R; Newton
    // steps give them back.
    for (int i = 0; i < 3; i++) {
        double slope = df(d);
        if (slope <= 0.0) break;
        double next = d - f(d) / slope;
        if (next == d) break;
        d = next;
    }
    return d;
}

}  // namespace

void treev_init() {
    treev_core_radius = CORE_RADIUS_MIN;
    if (!tree_top) return;
    TreeVGeom &meta = TREEV_GEOM(tree_top);
    TreeVDirGeom &meta_dir = TREEV_DIR_GEOM(tree_top);
    meta.platform_theta = 90.0;
    meta.platform_depth = 0.0;
    meta_dir.platform_arc = TREE_ARC_MAX;
    meta_dir.platform_height = 0.0;
    GNode *root = root_dnode();
    if (root) {
        TreeVGeom &g = TREEV_GEOM(root);
        g.leaf_theta = 0.0;
        g.leaf_distance = 1024.0;
        g.platform_theta = 0.0;
    }

    prepare(tree_top);
    treev_fit(1);

    if (!root) return;
    // The cursor comes in from an enlarged box around the root.
    double c0[3], c1[3];
    treev_node_extents(root, c0, c1);
    double arc = TREEV_DIR_GEOM(root).platform_arc;
    cursor_prev_box[0][0] = c0[0] * 0.875;
    cursor_prev_box[0][1] = c0[1] - arc;
    cursor_prev_box[0][2] = 0.0;
    cursor_prev_box[1][0] = c1[0] * 1.125;
    cursor_prev_box[1][1] = c1[1] + arc;
    cursor_prev_box[1][2] = TREEV_DIR_GEOM(root).platform_height;
}

namespace {

// A directory's platform_arc and platform_depth for inner radius `radius`
// and `children` children: a square holding them all.
void size_platform(GNode *dnode, double radius, double children) {
    double n = std::max(1.0, children);
    double cols = std::ceil(std::sqrt(n));
    // The side of a square holding cols by cols blocks.
    double side = BLOCK_SPACING * cols + 128.0;
    double d = platform_cubic_root(radius, side * side);

    TREEV_DIR_GEOM(dnode).platform_arc = std::max(
        (d + 512.0) * 180.0 / (std::numbers::pi * (radius + d)), MIN_INNER_ARC / radius);
    TREEV_GEOM(dnode).platform_depth = d + 512.0 - std::fmod(d - 128.0, BLOCK_SPACING);
}

void place_on_platform(GNode *dnode, double radius) {
    // The places are known before the first frame, so that a flight can aim
    // at a file of a directory that has only begun to unfold.
    treev_place_blocks(dnode, radius);
    geometry_queue_rebuild(dnode);
    // The lists of child directories hold their blocks (or platforms) at
    // radii measured from this platform, compiled when they were last
    // shown; the core radius may have changed since.
    for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
        geometry_queue_rebuild(child);
}

// A fit that grows the core tries one radius after another, each sizing
// every platform afresh; only the last one's blocks are kept. So while it
// tries, the platforms are only sized (with their children counted once)
// and the blocks are placed once it has settled.
//
// A try may also stop `depth_limit` levels down, taking a directory there
// to claim only its own platform's angle: the angle it finds for the tree
// can only be smaller than the whole walk's, so when even that is too wide
// the radius must grow, and the deep levels need not be walked for it.
struct Trials {
    std::vector<uint32_t> children;  // by node id, +1; 0 not yet counted
    bool sized = false;              // a forced pass ran: blocks to place
    int depth_limit = std::numeric_limits<int>::max();
    bool cut = false;  // the last pass stopped at the limit somewhere
    int first_limit = 4;
    double count(GNode *dnode) {
        size_t id = NODE_ID(dnode);
        if (id >= children.size()) children.resize(id + 1, 0);
        if (!children[id]) children[id] = g_node_n_children(dnode) + 1;
        return children[id] - 1.0;
    }
};

void arrange(GNode *dnode, double radius, int force, Trials *trials, int depth = 0) {
    uint32_t &flags = GEOM_FLAGS(dnode);
    if (!force) {
        if (!(flags & TREEV_RELAYOUT)) return;
    } else if (NODE_IS_DIR(dnode)) {
        if (!view_expanded(dnode)) {
            geometry_queue_rebuild(dnode);
            return;
        }
        if (trials) {
            size_platform(dnode, radius, trials->count(dnode));
            trials->sized = true;
            if (depth >= trials->depth_limit) {
                TREEV_DIR_GEOM(dnode).subtree_arc = 0.0;
                trials->cut = true;
                return;
            }
        } else {
            treev_platform_size(dnode, radius);
        }
    }

    double child_radius = radius + TREEV_GEOM(dnode).platform_depth + RING_GAP;
    double sum = 0.0;
    GNode *child;
    // platform_theta holds each child's claim until the spread below.
    for (child = dnode->children; child && NODE_IS_DIR(child); child = child->next) {
        arrange(child, child_radius, force, trials, depth + 1);
        const TreeVDirGeom &cg = TREEV_DIR_GEOM(child);
        double claim = std::max(cg.subtree_arc, cg.platform_arc) * DIR_GEOM(child)->deployment;
        TREEV_GEOM(child).platform_theta = claim;
        sum += claim;
    }
    TREEV_DIR_GEOM(dnode).subtree_arc = sum;

    // The first (largest) child lies most clockwise.
    double edge = -sum / 2.0;
    for (child = dnode->children; child && NODE_IS_DIR(child); child = child->next) {
        double claim = TREEV_GEOM(child).platform_theta;
        TREEV_GEOM(child).platform_theta = edge + claim / 2.0;
        edge += claim;
    }
    flags &= ~TREEV_RELAYOUT;
}

// One try of the fit at the current core radius: the tree's angle, or,
// for a forced try, possibly only a lower bound of it that is already too
// wide.
double try_radius(int force, Trials *trials) {
    if (force) {
        // Shallow walks first, each deeper, until one is too wide or none
        // was cut short. A larger radius needs at least the depth that
        // showed the last one too wide.
        for (int limit = trials->first_limit;; limit += std::max(1, limit / 2)) {
            trials->depth_limit = limit;
            trials->cut = false;
            arrange(tree_top, treev_core_radius, force, trials);
            double arc = TREEV_DIR_GEOM(tree_top).subtree_arc;
            if (!trials->cut) return arc;
            if (arc > TREE_ARC_MAX) {
                trials->first_limit = limit;
                return arc;
            }
        }
    }
    trials->depth_limit = std::numeric_limits<int>::max();
    arrange(tree_top, treev_core_radius, force, trials);
    return TREEV_DIR_GEOM(tree_top).subtree_arc;
}

// The blocks of every platform a forced arrange sized, at the radii the
// fit settled on.
void place_sized(GNode *dnode, double radius) {
    if (NODE_IS_DIR(dnode)) {
        if (!view_expanded(dnode)) return;
        place_on_platform(dnode, radius);
    }
    double child_radius = radius + TREEV_GEOM(dnode).platform_depth + RING_GAP;
    for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
        place_sized(child, child_radius);
}

}  // namespace

void treev_platform_size(GNode *dnode, double radius) {
    size_platform(dnode, radius, g_node_n_children(dnode));
    place_on_platform(dnode, radius);
}

void treev_arrange(GNode *dnode, double radius, int force) {
    arrange(dnode, radius, force, nullptr);
}

namespace {

// Where the camera's target hangs off the layout for a node: a platform's
// inner edge, or a leaf's place on its parent's platform.
struct Anchor {
    double r, theta;
};

Anchor view_anchor(GNode *node) {
    if (!node_is_closed(node)) return {treev_platform_radius(node), treev_node_theta(node)};
    GNode *parent = node->parent;
    const TreeVGeom &g = TREEV_GEOM(node);
    return {treev_platform_radius(parent) + g.leaf_distance,
            treev_node_theta(parent) + g.leaf_theta};
}

}  // namespace

void treev_fit(int force) {
    if (!tree_top) return;
    // A flight under way when the core radius jumps would look at empty
    // ground until it crossed the jump: the camera moves with the node it
    // looks at at once, before this frame is drawn, and is re-aimed from
    // there.
    bool follow = !force && current_mode == TreeV && view_node && view_node->parent &&
                  observer.flight_under_way();
    Anchor before = follow ? view_anchor(view_node) : Anchor{0.0, 0.0};
    bool changed = false;
    Trials trials;
    for (;;) {
        double arc = try_radius(force, &trials);
        if (arc > TREE_ARC_MAX) {
            treev_core_radius *= CORE_GROWTH;
        } else if (arc < TREE_ARC_MIN && treev_core_radius > CORE_RADIUS_MIN) {
            treev_core_radius = std::max(treev_core_radius / CORE_GROWTH, CORE_RADIUS_MIN);
        } else {
            break;
        }
        force = 1;
        changed = true;
    }
    if (trials.sized) place_sized(tree_top, treev_core_radius);
    if (!changed) return;
    reaim_pending = true;
    if (follow) {
        Anchor after = view_anchor(view_node);
        observer.shifted(after.r - before.r, after.theta - before.theta);
    }
}

void treev_reaim_flight() {
    if (!reaim_pending) return;
    reaim_pending = false;
    // The flight would end where the node was. A flight of another mode
    // (during a mode switch) is not ours to re-aim.
    if (current_mode == TreeV && view_node && observer.flight_under_way()) observer.reaim();
}

void treev_set_observer(const TreeVObserver &given) {
    if (given.flight_under_way) observer.flight_under_way = given.flight_under_way;
    if (given.shifted) observer.shifted = given.shifted;
    if (given.reaim) observer.reaim = given.reaim;
}
