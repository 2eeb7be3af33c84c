// What the visualization modes share: per-mode initialization, the one
// drawing entry for frames and picking, display-list caching, the cursor
// brackets, the queries the camera uses, and a few GL state routines.
//
// Caching: the level-of-detail walks (lod.h, on unless turned off) draw
// and pick what the view shows afresh every pass, keeping between passes
// only what a directory's LOD_STALE bit and geometry_change_count say is
// still current. With them off, the first frame after any change draws
// directly, the second compiles the whole pass into a scene list while
// drawing it, later frames replay that list, and each directory's parts
// come from its own display lists. Whoever changes drawn state calls
// geometry_queue_rebuild (a directory's lists and what the walks keep of
// it) or geometry_scene_changed (only the scene lists) and asks for a
// redraw.
#pragma once

#include <glib.h>

#include <cstdint>
#include <vector>

#include "core/node.h"
#include "core/view.h"
#include "geometry/node_geom.h"

// Second selection name of a top face.
constexpr uint32_t PART_TOP = 1;

// DirGeom dir_flags bits.
constexpr uint32_t CONTENTS_SHOWN = 1u << 0;
constexpr uint32_t DLIST_A_STALE = 1u << 1;
constexpr uint32_t DLIST_B_STALE = 1u << 2;
constexpr uint32_t DLIST_C_STALE = 1u << 3;
// What the level-of-detail walks keep of a directory (its child groups)
// must be made again; set together with the list bits.
constexpr uint32_t LOD_STALE = 1u << 4;
// GeomNode geom_flags bits.
constexpr uint32_t TREEV_RELAYOUT = 1u << 10;
constexpr uint32_t TREEV_RELAYOUT_AUX = 1u << 11;

// Collapsed below, fully expanded above these deployment values.
constexpr double DEPLOY_COLLAPSED = 1e-6;
constexpr double DEPLOY_EXPANDED = 0.999999;

extern const double mapv_dir_height;   // 384
extern const double mapv_leaf_height;  // 128
extern const float mapv_bevel[NUM_NODE_KINDS];
extern double treev_core_radius;
// Corner 0 and corner 1 of the box the cursor moves away from (MapV
// Cartesian, TreeV polar).
extern double cursor_prev_box[2][3];
extern int scene_stage;
extern int label_stage;
// The camera's flight progress (0 to 1) in the pass being drawn, as
// geometry_draw was given it: the cursor moves with it.
extern double geometry_flight_progress;

// Lays out the loaded tree for `mode` (DiscV, MapV or TreeV) and colours it.
void geometry_init(VizMode mode);
// What every pass does before it draws (pending glyphs, stale scene
// lists, the name stack); geometry_draw does it first. A pass that draws
// something else in the scene's place (the about presentation) calls it.
void geometry_draw_begin();
// Draws the scene of current_mode; render 1 for a frame, 0 for picking.
// `flight_progress` is the camera's (the cursor moves with it),
// `aspect_ratio` the view's width over its height.
void geometry_draw(int render, double flight_progress, double aspect_ratio);
// Deletes the display lists of `dnode` and every directory below it.
void geometry_free_dlists(GNode *dnode);
void geometry_queue_rebuild(GNode *dnode);
// Colours `dnode` and everything below it again (color_assign_recursive)
// and queues the rebuilding of every list that shows them.
void geometry_recolor(GNode *dnode);
void geometry_scene_changed();
// How often either of the two above was called: what a walk keeps from the
// layout between frames is made again when this moved.
unsigned long geometry_change_count();
// The stages start again though the scene is the same (another view).
void geometry_restart_stages();
void geometry_colexp_step(GNode *dnode);
// `platform_radius`: treev_platform_radius(dnode) when the caller has it
// (a walk down the tree does; computing it costs the node's depth), or
// negative.
void geometry_colexp_initiated(GNode *dnode, double platform_radius = -1.0);
void geometry_cursor_save();

// The per-directory list protocol: calls list `which` (0 a, 1 b, 2 c) of
// `dnode`, recompiling it through `draw(dnode)` first when it is stale.
void geometry_call_dlist(GNode *dnode, int which, void (*draw)(GNode *dnode));
// Sets or clears contents_shown from the directory's deployment.
void geometry_update_contents_shown(GNode *dnode);
// Runs one pass (`walk`) by the scene caching protocol on `list` / `stage`.
void geometry_cached_pass(uint32_t list, int *stage, void (*walk)());
// The geometry pass of a selection pass, on the same stages: at stage 1 the
// scene list is compiled (not executed) from `walk`, as a frame would; the
// hits always come from `pick_walk`, which may leave out whatever lies
// outside the pick region, so picking costs what the region touches
// instead of the whole scene.
void geometry_select_pass(uint32_t list, int *stage, void (*walk)(), void (*pick_walk)());
// A double per node of the current tree, looked up by id; negative until
// set. The selection walks keep how far each directory's drawing reaches.
class NodeValues {
public:
    void set(GNode *node, double value) {
        size_t id = NODE_ID(node);
        if (id >= values_.size()) values_.resize(id + 1, -1.0);
        values_[id] = value;
    }
    double get(GNode *node) const {
        size_t id = NODE_ID(node);
        return id < values_.size() ? values_[id] : -1.0;
    }

private:
    std::vector<double> values_;
};

// Culling for the selection walks: geometry_pick_region_begin takes the
// clip transform of the pass being drawn (projection times modelview, in
// the frame the walk's coordinates are given in); then
// geometry_outside_pick tells whether `n` points (x, y, z) all lie beyond
// one and the same clip plane, so nothing inside their hull can be hit.
void geometry_pick_region_begin();
bool geometry_outside_pick(const double (*points)[3], int n);
uint32_t geometry_scene_dlist();
uint32_t geometry_scene_label_dlist();

// Cursor interpolation factor sin(geometry_flight_progress * pi/2).
double geometry_cursor_factor();
// Draws the cursor brackets: `box` (corners 0 and 1 of view_node's box in
// the mode's coordinates) interpolated from cursor_prev_box by the cursor
// factor, drawn in the hidden and then the visible style by `draw_lines`.
void geometry_draw_cursor(const double box[2][3],
                          void (*draw_lines)(const double p0[3], const double p1[3]));

// GL state routines.
void outline_pass_begin();
void outline_pass_end();
void cursor_begin();
void cursor_hidden_style();
void cursor_visible_style();
void cursor_end();

// Queries for the camera; none changes anything.
const XYvec *discv_node_pos(GNode *node);
double mapv_node_base_z(GNode *node);
double mapv_stack_height(GNode *node);
int node_is_closed(GNode *node);
double treev_platform_radius(GNode *node);
// treev_platform_radius of a child of `dnode`, given that of `dnode`.
double treev_child_platform_radius(GNode *dnode, double radius);
double treev_node_theta(GNode *node);
double treev_max_leaf_height(GNode *node);
// Polar boxes (r, theta, z) of a node and of an expanded subtree (r, theta
// only); outputs may be null.
void treev_node_extents(GNode *node, double c0[3], double c1[3]);
void treev_get_extents(GNode *dnode, double c0[2], double c1[2]);
// Calls `box(data, lo, hi)` with boxes (world x, y, z) that together hold
// what `mode` shows of the tree, folded as the view says: each node
// drawn whole, each platform with the name before it, the cursor; not the
// ground TreeV grows from (its core ring and connectors). Nothing without
// a tree.
using GeometryBoxFunc = void (*)(void *data, const double lo[3], const double hi[3]);
void geometry_scene_boxes(VizMode mode, GeometryBoxFunc box, void *data);
