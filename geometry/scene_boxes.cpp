// The boxes that hold what each mode shows of the tree, folded as the view
// says, in world coordinates: what the camera frames to see the whole tree
// at once. Each walk keeps its own stack, so a chain thousands of levels
// deep costs no call depth.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/angles.h"
#include "core/view.h"
#include "geometry/geometry.h"

namespace {

// TreeV: radial gap between a platform and the next ring of platforms,
// half the side of a block on a platform.
constexpr double TREEV_RING_GAP = 2048.0;
constexpr double TREEV_BLOCK_HALF = 128.0;
// A directory's name lies on the ground this far inward from its platform.
constexpr double TREEV_NAME_DEPTH = 128.0 + 782.2663910402152;
// TreeV platforms are drawn in segments of at most this many degrees.
constexpr double TREEV_SEGMENT = 5.0;

bool expanded(GNode *node) {
    return NODE_IS_DIR(node) && view_expanded(node);
}

struct Sink {
    GeometryBoxFunc func;
    void *data;
    void operator()(double x0, double y0, double z0, double x1, double y1, double z1) const {
        const double lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
        func(data, lo, hi);
    }
};

void mapv_boxes(const Sink &box) {
    struct Item {
        GNode *node;
        double base;
    };
    std::vector<Item> stack = {{root_dnode(), 0.0}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const MapVGeom &g = MAPV_GEOM(it.node);
        double top = it.base + g.height;
        box(g.c0.x, g.c0.y, it.base, g.c1.x, g.c1.y, top);
        if (!expanded(it.node)) continue;
        for (GNode *c = it.node->children; c; c = c->next) stack.push_back({c, top});
    }
}

void discv_boxes(const Sink &box) {
    struct Item {
        GNode *dnode;
        double x, y;  // its centre
    };
    const DiscVGeom &tg = DISCV_GEOM(tree_top);
    std::vector<Item> stack = {{tree_top, tg.pos.x, tg.pos.y}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        for (GNode *c = it.dnode->children; c; c = c->next) {
            const DiscVGeom &g = DISCV_GEOM(c);
            double x = it.x + g.pos.x, y = it.y + g.pos.y;
            box(x - g.radius, y - g.radius, 0.0, x + g.radius, y + g.radius, 0.0);
            if (expanded(c)) stack.push_back({c, x, y});
        }
    }
}

// The box of the ring sector between radii r0 and r1 and the angles t0 and
// t1 (degrees), from z0 to z1, through the points its outline is drawn by.
void sector_box(const Sink &box, double r0, double r1, double t0, double t1, double z0,
                double z1) {
    int n = std::max(1, static_cast<int>(std::ceil((t1 - t0) / TREEV_SEGMENT)));
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (int i = 0; i <= n; i++) {
        double a = (t0 + (t1 - t0) * i / n) * RAD_PER_DEG;
        for (double r : {r0, r1}) {
            x0 = std::min(x0, r * std::cos(a));
            x1 = std::max(x1, r * std::cos(a));
            y0 = std::min(y0, r * std::sin(a));
            y1 = std::max(y1, r * std::sin(a));
        }
    }
    box(x0, y0, z0, x1, y1, z1);
}

void treev_boxes(const Sink &box) {
    struct Item {
        GNode *dnode;
        double r, theta;  // its platform radius and absolute angle
    };
    std::vector<Item> stack = {
        {tree_top, treev_core_radius, TREEV_GEOM(tree_top).platform_theta}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        const TreeVGeom &g = TREEV_GEOM(it.dnode);
        const TreeVDirGeom &dg = TREEV_DIR_GEOM(it.dnode);
        // The platform with its name on the ground before it. The core
        // ring and the connectors are the ground the tree grows from: they
        // may run out of the frame.
        if (NODE_IS_DIR(it.dnode)) {
            double half = dg.platform_arc / 2.0;
            sector_box(box, it.r - TREEV_NAME_DEPTH, it.r + g.platform_depth, it.theta - half,
                       it.theta + half, 0.0, dg.platform_height);
        }
        double rings = it.r + g.platform_depth + TREEV_RING_GAP;
        for (GNode *c = it.dnode->children; c; c = c->next) {
            const TreeVGeom &cg = TREEV_GEOM(c);
            if (expanded(c)) {
                stack.push_back({c, rings, it.theta + cg.platform_theta});
                continue;
            }
            // A block on the platform: a square turned by its angle.
            double a = (it.theta + cg.leaf_theta) * RAD_PER_DEG;
            double r = it.r + cg.leaf_distance;
            double x = r * std::cos(a), y = r * std::sin(a);
            double reach = TREEV_BLOCK_HALF * (std::fabs(std::cos(a)) + std::fabs(std::sin(a)));
            box(x - reach, y - reach, dg.platform_height, x + reach, y + reach,
                dg.platform_height + cg.leaf_height);
        }
    }
    // The cursor's brackets stand a little outside the node they mark.
    if (view_node) {
        double c0[3], c1[3];
        treev_node_extents(view_node, c0, c1);
        sector_box(box, c0[0], c1[0], c0[1], c1[1], c0[2], c1[2]);
    }
}

}  // namespace

void geometry_scene_boxes(VizMode mode, GeometryBoxFunc func, void *data) {
    if (!tree_top || !root_dnode()) return;
    Sink sink{func, data};
    switch (mode) {
        case DiscV:
            discv_boxes(sink);
            break;
        case MapV:
            mapv_boxes(sink);
            break;
        case TreeV:
            treev_boxes(sink);
            break;
        default:
            break;
    }
}
