// TreeV: directories as platforms on rings around a core, files as square
// columns of height sqrt(size).
//
// Layout is polar. A directory's platform lies in a frame rotated about z
// by its absolute platform angle, centred on +x, from its inner radius R
// to R + platform_depth; its children stand on it at (R + leaf_distance,
// leaf_theta). Child platforms lie 2048 beyond the outer edge, spread over
// the angles their subtrees claim. The metanode is the core ring.
//
//   geometry_init(TreeV);   // treev_init: heights, sizes, angles, cursor
//   treev_draw(1);          // refits what moved, then draws a frame
#pragma once

#include <glib.h>

// How the layout reaches whoever moves the camera, which it never moves
// itself.
struct TreeVObserver {
    // Whether a camera flight is under way.
    bool (*flight_under_way)();
    // The core radius changed under a flight: the node it looks at moved by
    // `dr` in radius and `dtheta` degrees, and the flight's target must move
    // with it at once, before the frame is drawn.
    void (*shifted)(double dr, double dtheta);
    // The flight must be aimed at view_node's new place from where it is.
    void (*reaim)();
};
// Members left null keep the ones given before.
void treev_set_observer(const TreeVObserver &observer);

// Lays out the whole loaded tree (after geometry_init has reset the
// metanode) and starts the cursor around the root.
void treev_init();
// Spreads the angles of the tree, growing or shrinking treev_core_radius
// by factors of 1.25 until the tree fits into 225 degrees (never below
// 8192). Force 1 recomputes every expanded directory, 0 only the paths
// flagged with TREEV_RELAYOUT. A changed radius moves a running flight's
// target with its node (the observer's shifted) and leaves the flight to be
// re-aimed by treev_reaim_flight.
void treev_fit(int force);
// Has a flight under way re-aimed (the observer's reaim) at view_node's new
// place after the core radius changed. The draw calls it once its walk has given the platforms
// the depths of their drawn rows, which is where the flight must end.
void treev_reaim_flight();
// Sizes (force 1) and spreads the child platforms of a directory or the
// metanode whose platform has inner radius `radius`; recurses.
void treev_arrange(GNode *dnode, double radius, int force);
// Sizes a directory's platform for inner radius `radius`: platform_arc and
// platform_depth from a square holding its children, and the places of
// its children on it. Queues the directory's lists for rebuilding.
void treev_platform_size(GNode *dnode, double radius);
// Places the children of a directory in rows on its platform of inner
// radius `radius` (leaf_theta, leaf_distance), the smallest first, and
// returns the depth those rows take. The drawing uses the same rows.
double treev_place_blocks(GNode *dnode, double radius);
void treev_draw(int render);
// A node's block on its parent's platform at platform radius `radius`, and
// a directory's platform at its inner radius; both in the platform frame.
void treev_draw_block(GNode *node, double radius);
void treev_draw_platform(GNode *dnode, double radius);
