// Node queries the camera uses to frame nodes in each mode. They only read
// the layout stored in the node records.
#include <algorithm>
#include <cfloat>
#include <vector>

#include "core/angles.h"
#include "core/view.h"
#include "geometry/geometry.h"

namespace {

// TreeV: radial gap between a platform and the next ring of platforms.
constexpr double TREEV_RING_GAP = 2048.0;

bool dir_expanded(GNode *node) {
    return NODE_IS_DIR(node) && view_expanded(node);
}

// The platforms of `dnode` and of its expanded directories below, at the
// radius and angle each one's own; a work stack of its own, for any depth.
void extents_walk(GNode *dnode, double r, double theta, double c0[2], double c1[2]) {
    struct Platform {
        GNode *dnode;
        double r, theta;
    };
    std::vector<Platform> stack{{dnode, r, theta}};
    while (!stack.empty()) {
        Platform p = stack.back();
        stack.pop_back();
        const TreeVGeom &g = TREEV_GEOM(p.dnode);
        const TreeVDirGeom &dg = TREEV_DIR_GEOM(p.dnode);
        for (GNode *child = p.dnode->children; child && NODE_IS_DIR(child); child = child->next)
            if (view_expanded(child))
                stack.push_back({child, p.r + g.platform_depth + TREEV_RING_GAP,
                                 p.theta + TREEV_GEOM(child).platform_theta});
        // The full arc on each side, so that the box has room around the
        // platform.
        c0[0] = std::min(c0[0], p.r);
        c0[1] = std::min(c0[1], p.theta - dg.platform_arc);
        c1[0] = std::max(c1[0], p.r + g.platform_depth);
        c1[1] = std::max(c1[1], p.theta + dg.platform_arc);
    }
}

}  // namespace

// Positions are relative to the parent, so they are summed up to the root. The result lives in a
// static that the next call overwrites: copy it before asking for a second node.
const XYvec *discv_node_pos(GNode *node) {
    static XYvec pos;
    pos = {0.0, 0.0};
    for (GNode *n = node; n; n = n->parent) {
        pos.x += DISCV_GEOM(n).pos.x;
        pos.y += DISCV_GEOM(n).pos.y;
    }
    return &pos;
}

// The sum starts at the parent, so the node's own height is left out and a root gives 0.
double mapv_node_base_z(GNode *node) {
    double z = 0.0;
    for (GNode *n = node->parent; n; n = n->parent) z += MAPV_GEOM(n).height;
    return z;
}

double mapv_stack_height(GNode *node) {
    // The highest point above each expanded directory's floor, found on the
    // way up from its deepest: a work stack of its own, for any depth.
    struct Level {
        GNode *dnode;
        GNode *next;  // the child to look at next
        double top;
    };
    if (!dir_expanded(node)) return 0.0;
    std::vector<Level> stack{{node, node->children, 0.0}};
    for (;;) {
        Level &l = stack.back();
        GNode *child = l.next;
        if (!child) {
            double top = l.top;
            stack.pop_back();
            if (stack.empty()) return top;
            Level &up = stack.back();
            up.top = std::max(up.top, MAPV_GEOM(up.next).height + top);
            up.next = up.next->next;
            continue;
        }
        if (dir_expanded(child)) {
            stack.push_back({child, child->children, 0.0});
            continue;
        }
        l.top = std::max(l.top, MAPV_GEOM(child).height);
        l.next = child->next;
    }
}

// Anything that is not a directory counts as closed.
int node_is_closed(GNode *node) {
    return dir_expanded(node) ? 0 : 1;
}

double treev_platform_radius(GNode *node) {
    double r = treev_core_radius;
    for (GNode *n = node->parent; n; n = n->parent)
        r += TREEV_RING_GAP + TREEV_GEOM(n).platform_depth;
    return r;
}

// One outward step of treev_platform_radius, for callers that already know dnode's radius.
double treev_child_platform_radius(GNode *dnode, double radius) {
    return radius + TREEV_RING_GAP + TREEV_GEOM(dnode).platform_depth;
}

double treev_node_theta(GNode *node) {
    double theta = 0.0;
    for (GNode *n = node; n; n = n->parent) theta += TREEV_GEOM(n).platform_theta;
    return theta;
}

// Expanded directories are skipped, and 0 comes back when no child is closed.
double treev_max_leaf_height(GNode *node) {
    double top = 0.0;
    for (GNode *child = node->children; child; child = child->next)
        if (node_is_closed(child)) top = std::max(top, TREEV_GEOM(child).leaf_height);
    return top;
}

void treev_node_extents(GNode *node, double c0[3], double c1[3]) {
    double lo[3], hi[3];
    if (node_is_closed(node)) {
        // A block on the parent's platform.
        GNode *parent = node->parent;
        const TreeVGeom &g = TREEV_GEOM(node);
        double r = treev_platform_radius(parent) + g.leaf_distance;
        double theta = treev_node_theta(parent) + g.leaf_theta;
        // An arc length divided by the radius is an angle in radians. At r = 8192 a block 256 wide
        // spans about 1.79 degrees, so half is about 0.895.
        double half = 256.0 * DEG_PER_RAD / r / 2.0;
        double pad = 32.0 * DEG_PER_RAD / r;
        double zb = TREEV_DIR_GEOM(parent).platform_height;
        lo[0] = r - 128.0 - 32.0;
        lo[1] = theta - half - pad;
        lo[2] = zb - 16.0;
        hi[0] = r + 128.0 + 32.0;
        hi[1] = theta + half + pad;
        hi[2] = zb + g.leaf_height + 16.0;
    } else {
        // The directory's own platform.
        double r = treev_platform_radius(node);
        double theta = treev_node_theta(node);
        const TreeVDirGeom &dg = TREEV_DIR_GEOM(node);
        // Here the margin is radial only, and the angle covers just the platform's arc, half on
        // each side.
        lo[0] = r - 256.0;
        lo[1] = theta - dg.platform_arc / 2.0;
        lo[2] = 0.0;
        hi[0] = r + TREEV_GEOM(node).platform_depth + 256.0;
        hi[1] = theta + dg.platform_arc / 2.0;
        hi[2] = dg.platform_height;
    }
    for (int i = 0; i < 3; i++) {
        if (c0) c0[i] = lo[i];
        if (c1) c1[i] = hi[i];
    }
}

void treev_get_extents(GNode *dnode, double c0[2], double c1[2]) {
    // Inverted limits let the first platform measured replace them. That always happens, since the
    // walk tests only children for expansion, not dnode itself.
    double lo[2] = {DBL_MAX, DBL_MAX};
    double hi[2] = {-DBL_MAX, -DBL_MAX};
    extents_walk(dnode, treev_platform_radius(dnode), treev_node_theta(dnode), lo, hi);
    for (int i = 0; i < 2; i++) {
        if (c0) c0[i] = lo[i];
        if (c1) c1[i] = hi[i];
    }
}
