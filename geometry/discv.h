// DiscV: every node a disc whose area is its size (a directory's includes
// its subtree), its children fanned out around it, largest first, straight
// opposite the direction it hangs from. Positions are relative to the
// parent's centre (DiscVGeom); discv_node_pos in geometry.h adds them up.
//
//   discv_arrange(tree_top, 270.0);   // geometry_init, after setting the
//                                     // metanode's radius and theta to 0
//   discv_draw(1);                    // a frame; discv_draw(0) a pick
#pragma once

#include <glib.h>

// Lays out the children of `dnode` (a directory or the metanode) around
// it, and recursively everything below; stem_theta (degrees) is the
// direction from the directory's centre towards its parent. Directories
// take their deployment from the view (any morph on it is cancelled)
// and have their lists marked stale.
void discv_arrange(GNode *dnode, double stem_theta);
// The DiscV branch of geometry_draw: render 1 for a frame, 0 for picking.
void discv_draw(int render);
// The node's disc as one polygon at its place in the tree's frame, for the
// highlight's outline.
void discv_draw_outline(GNode *node);
