// MapV: nested blocks. Every directory is a block whose top face is the
// floor its children stand on, packed in rows with footprint areas
// proportional to byte sizes.
//
// A directory's own lists hold what it draws in its own frame (its top face
// is z = 0 there), so an expanding directory costs one matrix scale and its
// ancestors replay their lists untouched.
#include "geometry/mapv.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/panes.h"
#include "geometry/text.h"
#include "render/anim.h"

namespace {

// The directory bevel as single precision, which is how the layout sees it.
const double DIR_BEVEL = static_cast<double>(mapv_bevel[static_cast<int>(NodeKind::directory)]);
// Files up to this size all get the same footprint, so they stay visible.
constexpr int64_t MIN_LAYOUT_SIZE = 256;
constexpr double ROOT_ASPECT = 1.2;
constexpr double CURSOR_ARM = 0.1458980337503155;
constexpr double GOLDEN_SECTION = 0.6180339887498949;
constexpr double LABEL_WIDTH = 0.8125;
constexpr double LABEL_DEPTH = 0.3819660112501051;

// Layout scratch shared by the recursion: each mapv_arrange call appends
// its cells and rows at the end and truncates them again when it is done,
// so one allocation serves the whole tree.
struct Cell {
    GNode *node;
    double size;  // layout size z
    double area;
};
struct Row {
    size_t end;  // one past its last cell
    double area;
};
std::vector<Cell> cells;
std::vector<Row> rows;

// How high above a directory's floor its contents reach when everything
// below it is expanded, indexed by node id. Deployment only lowers
// contents, so this bounds the box the pick walk tests, whatever moves.
NodeValues content_heights;

double layout_size(GNode *node) {
    const NodeDesc *desc = NODE_DESC(node);
    double z = static_cast<double>(std::max(node_counted_size(desc), MIN_LAYOUT_SIZE));
    if (NODE_IS_DIR(node)) z += static_cast<double>(DIR_NODE_DESC(node)->subtree_size);
    return z;
}

double bevel_of(GNode *node) {
    return mapv_bevel[static_cast<int>(NODE_KIND(node))];
}

// The top face of a node's block, named as such.
void draw_block_top(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double ratio = bevel_of(node);
    double bx = std::min(h, ratio * w), by = std::min(h, ratio * d);
    glPushName(PART_TOP);
    glNormal3d(0.0, 0.0, 1.0);
    glBegin(GL_QUADS);
    glVertex3d(g.c0.x + bx, g.c0.y + by, h);
    glVertex3d(g.c1.x - bx, g.c0.y + by, h);
    glVertex3d(g.c1.x - bx, g.c1.y - by, h);
    glVertex3d(g.c0.x + bx, g.c1.y - by, h);
    glEnd();
    glPopName();
}

void draw_folder_outline(GNode *dnode) {
    const MapVGeom &g = MAPV_GEOM(dnode);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double bx = std::min(h, DIR_BEVEL * w), by = std::min(h, DIR_BEVEL * d);
    double x0 = g.c0.x + bx, y0 = g.c0.y + by, x1 = g.c1.x - bx, y1 = g.c1.y - by;
    double e = std::min(x1 - x0, y1 - y0) * 0.0625;
    double xlow = x0 + e, ylow = y0 + e, xhigh = x1 - e, yhigh = y1 - e;
    double xtab = xhigh - GOLDEN_SECTION * (xhigh - xlow);
    double ytab = y1 - 2.0 * e;

    // The name stack still holds the last child of the parent's list.
    glLoadName(NODE_ID(dnode));
    if (const RGBcolor *c = NODE_DESC(dnode)->color) glColor3fv(&c->r);
    glNormal3d(0.0, 0.0, 1.0);
    glBegin(GL_LINE_STRIP);
    glVertex3d(xlow, ylow, 0.0);
    glVertex3d(xlow, ytab, 0.0);
    glVertex3d(xlow + e, yhigh, 0.0);
    glVertex3d(xtab - e, yhigh, 0.0);
    glVertex3d(xtab, ytab, 0.0);
    glVertex3d(xhigh, ytab, 0.0);
    glVertex3d(xhigh, ylow, 0.0);
    glVertex3d(xlow, ylow, 0.0);
    glEnd();
}

// The name of a node on a face at height z, inside the node's top face.
void draw_label(GNode *node, double z) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y;
    double ratio = bevel_of(node);
    double bx = std::min(g.height, ratio * w), by = std::min(g.height, ratio * d);
    XYZvec centre = {(g.c0.x + g.c1.x) / 2.0, (g.c0.y + g.c1.y) / 2.0, z};
    XYbox box = {LABEL_WIDTH * (w - 2.0 * bx), LABEL_DEPTH * (d - 2.0 * by)};
    text_draw_flat(NODE_NAME(node), centre, box);
}

// Content of a directory's dlist_a.
void compile_blocks(GNode *dnode) {
    if (DIR_NODE_DESC(dnode)->deployment < DEPLOY_COLLAPSED) {
        draw_folder_outline(dnode);
        return;
    }
    for (GNode *child = dnode->children; child; child = child->next) {
        glLoadName(NODE_ID(child));
        if (const RGBcolor *c = NODE_DESC(child)->color) glColor3fv(&c->r);
        mapv_draw_block(child);
    }
}

// Content of a directory's dlist_b.
void compile_labels(GNode *dnode) {
    if (DIR_NODE_DESC(dnode)->deployment < DEPLOY_COLLAPSED) {
        draw_label(dnode, 0.0);
        return;
    }
    // Expanded directories show no name: their children cover the floor.
    for (GNode *child = dnode->children; child; child = child->next)
        if (!NODE_IS_DIR(child)) draw_label(child, MAPV_GEOM(child).height);
}

// The modelview stack holds only 32 matrices, fewer than the levels of a
// deep expanded tree. Past the first levels a plain lift is undone by the
// opposite one instead of a pop; moving directories (scaled, and rare)
// always push.
int pushed_levels = 0;
constexpr int MAX_PUSHED_LEVELS = 24;

bool enter_frame(double height, bool moving, double deployment) {
    bool push = moving || pushed_levels < MAX_PUSHED_LEVELS;
    if (push) {
        glPushMatrix();
        pushed_levels++;
    }
    glTranslated(0.0, 0.0, height);
    if (moving) glScaled(1.0, 1.0, deployment);
    return push;
}

void leave_frame(double height, bool pushed) {
    if (pushed) {
        glPopMatrix();
        pushed_levels--;
    } else {
        glTranslated(0.0, 0.0, -height);
    }
}

void walk(GNode *dnode, int pass) {
    DirNodeDesc *dir = DIR_NODE_DESC(dnode);
    double height = MAPV_GEOM(dnode).height;
    bool collapsed = dir->deployment < DEPLOY_COLLAPSED;
    bool moving = !collapsed && dir->deployment <= DEPLOY_EXPANDED;
    bool pushed = enter_frame(height, moving, dir->deployment);
    // The contents rise out of the floor as the directory expands.
    if (moving) glEnable(GL_NORMALIZE);

    geometry_call_dlist(dnode, pass == 0 ? 0 : 1, pass == 0 ? compile_blocks : compile_labels);
    geometry_update_contents_shown(dnode);

    if (!collapsed) {
        for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
            walk(child, pass);
    }

    if (moving) glDisable(GL_NORMALIZE);
    leave_frame(height, pushed);
}

void walk_geometry() {
    walk(tree_top, 0);
}

// Whether the box lies wholly outside the pick region.
bool box_outside_pick(const XYvec &c0, const XYvec &c1, double z0, double z1) {
    double corners[8][3];
    for (int i = 0; i < 8; i++) {
        corners[i][0] = (i & 1) ? c1.x : c0.x;
        corners[i][1] = (i & 2) ? c1.y : c0.y;
        corners[i][2] = (i & 4) ? z1 : z0;
    }
    return geometry_outside_pick(corners, 8);
}

// The geometry pass of a selection, leaving out every directory whose
// contents cannot touch the pick region. `base` and `scale` give the z of
// the directory's bottom and the z scale of its frame, which the walk also
// applies as matrices.
void pick_walk(GNode *dnode, double base, double scale) {
    DirNodeDesc *dir = DIR_NODE_DESC(dnode);
    const MapVGeom &g = MAPV_GEOM(dnode);
    double floor_z = base + scale * g.height;
    bool collapsed = dir->deployment < DEPLOY_COLLAPSED;
    bool moving = !collapsed && dir->deployment <= DEPLOY_EXPANDED;
    double inner = moving ? scale * dir->deployment : scale;
    double reach = content_heights.get(dnode);
    // The metanode's list draws the root block, outside its own footprint.
    if (dnode != tree_top && reach >= 0.0 &&
        box_outside_pick(g.c0, g.c1, floor_z, floor_z + inner * reach))
        return;

    bool pushed = enter_frame(g.height, moving, dir->deployment);
    geometry_call_dlist(dnode, 0, compile_blocks);
    geometry_update_contents_shown(dnode);
    if (!collapsed) {
        for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
            pick_walk(child, floor_z, inner);
    }
    leave_frame(g.height, pushed);
}

void walk_pick() {
    geometry_pick_region_begin();
    pick_walk(tree_top, 0.0, 1.0);
}

void walk_outlines_and_labels() {
    outline_pass_begin();
    if (scene_stage >= 2)
        glCallList(geometry_scene_dlist());
    else
        walk(tree_top, 0);
    outline_pass_end();

    text_begin();
    glColor3f(0.0f, 0.0f, 0.0f);
    walk(tree_top, 1);
    text_end();
}

void draw_cursor_lines(const double p0[3], const double p1[3]) {
    double arm[3];
    for (int a = 0; a < 3; a++) arm[a] = CURSOR_ARM * (p1[a] - p0[a]);
    glBegin(GL_LINES);
    for (int i = 0; i < 8; i++) {
        double corner[3], sign[3];
        for (int a = 0; a < 3; a++) {
            bool far = (i >> a) & 1;
            corner[a] = far ? p1[a] : p0[a];
            sign[a] = far ? -1.0 : 1.0;
        }
        for (int a = 0; a < 3; a++) {
            double end[3] = {corner[0], corner[1], corner[2]};
            end[a] += sign[a] * arm[a];
            glVertex3dv(corner);
            glVertex3dv(end);
        }
    }
    glEnd();
}

void draw_cursor() {
    if (!view_node) return;
    const MapVGeom &g = MAPV_GEOM(view_node);
    double zb = mapv_node_base_z(view_node);
    double box[2][3] = {{g.c0.x, g.c0.y, zb}, {g.c1.x, g.c1.y, zb + g.height}};
    geometry_draw_cursor(box, draw_cursor_lines);
}

// The level-of-detail walk: iterative, in software frames, leaving out
// what is outside the view, and drawing subtrees below a pixel as one
// point of their colour on their parent's floor.
struct LodDir {
    GNode *dnode;
    double floor;  // world z of the directory's top face
    double scale;  // z scale of its frame
};
std::vector<LodDir> lod_stack;
std::vector<LodDir> lod_found;  // child directories of the one being drawn
LodGroupTable lod_groups;

void child_bounds(GNode *child, double lo[3], double hi[3]) {
    const MapVGeom &g = MAPV_GEOM(child);
    double top = g.height;
    if (NODE_IS_DIR(child)) top += std::max(content_heights.get(child), 0.0);
    lo[0] = g.c0.x;
    lo[1] = g.c0.y;
    lo[2] = 0.0;
    hi[0] = g.c1.x;
    hi[1] = g.c1.y;
    hi[2] = top;
}

void set_color(GNode *node) {
    if (const RGBcolor *c = NODE_DESC(node)->color) glColor3fv(&c->r);
}

// A stand-in for a subtree or a group of children too small to show: one
// point on the top face of `node`'s block, in its colour.
constexpr double SMALL_BLOCK_PIXELS = 16.0;
// Set while the geometry is drawn again as outlines.
bool outlining = false;
constexpr double SLIVER_PIXELS = 0.5;

// Outside picking, the blocks and points of one directory go to GL in one
// batch each when the directory is done: primitives cost more one by one.
struct PendingPoint {
    double x, y, z;
    const RGBcolor *color;
};
std::vector<PendingPoint> pending_points;
struct PendingBlock {
    GNode *node;
    bool top_only;
};
std::vector<PendingBlock> pending_blocks;

void draw_point(GNode *node, double x, double y, double z) {
    lod_stats().points++;
    if (!lod_picking()) {
        pending_points.push_back({x, y, z, NODE_DESC(node)->color});
        return;
    }
    glLoadName(NODE_ID(node));
    set_color(node);
    glBegin(GL_POINTS);
    glNormal3d(0.0, 0.0, 1.0);
    glVertex3d(x, y, z);
    glEnd();
}

// The block of mapv_draw_block as five independent quads, inside an open
// GL_QUADS batch: the same polygons, each lit with its own normal.
void emit_block_quads(GNode *node, bool top_only) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double ratio = bevel_of(node);
    double bx = std::min(h, ratio * w), by = std::min(h, ratio * d);
    double lx = std::sqrt(h * h + bx * bx), ly = std::sqrt(h * h + by * by);
    double x0 = g.c0.x, y0 = g.c0.y, x1 = g.c1.x, y1 = g.c1.y;
    const double strip[10][3] = {
        {x0, y1, 0.0}, {x0 + bx, y1 - by, h}, {x1, y1, 0.0}, {x1 - bx, y1 - by, h},
        {x1, y0, 0.0}, {x1 - bx, y0 + by, h}, {x0, y0, 0.0}, {x0 + bx, y0 + by, h},
        {x0, y1, 0.0}, {x0 + bx, y1 - by, h},
    };
    const double normal[4][3] = {{0.0, h / ly, by / ly},
                                 {h / lx, 0.0, bx / lx},
                                 {0.0, -h / ly, by / ly},
                                 {-h / lx, 0.0, bx / lx}};
    if (top_only) {
        // Outlined, the sides' rims are the footprint's and the top's.
        glNormal3d(0.0, 0.0, 1.0);
        glVertex3d(x0, y0, 0.0);
        glVertex3d(x1, y0, 0.0);
        glVertex3d(x1, y1, 0.0);
        glVertex3d(x0, y1, 0.0);
    }
    // The strip's quads, turned so that each ends with the vertex a strip
    // lights it at (flat shading, a light near the eye).
    for (int i = 0; i < 4 && !top_only; i++) {
        glNormal3dv(normal[i]);
        glVertex3dv(strip[2 * i + 2]);
        glVertex3dv(strip[2 * i]);
        glVertex3dv(strip[2 * i + 1]);
        glVertex3dv(strip[2 * i + 3]);
    }
    glNormal3d(0.0, 0.0, 1.0);
    glVertex3d(x0 + bx, y0 + by, h);
    glVertex3d(x1 - bx, y0 + by, h);
    glVertex3d(x1 - bx, y1 - by, h);
    glVertex3d(x0 + bx, y1 - by, h);
}

// A block's outline as its twelve edges (eight for the top and footprint
// of a small one): the lines polygons in line mode would give, without
// splitting every quad into triangles and those into lines first.
void emit_block_edges(GNode *node, bool small) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double ratio = bevel_of(node);
    double bx = std::min(h, ratio * w), by = std::min(h, ratio * d);
    const double base[4][3] = {{g.c0.x, g.c0.y, 0.0},
                               {g.c1.x, g.c0.y, 0.0},
                               {g.c1.x, g.c1.y, 0.0},
                               {g.c0.x, g.c1.y, 0.0}};
    const double top[4][3] = {{g.c0.x + bx, g.c0.y + by, h},
                              {g.c1.x - bx, g.c0.y + by, h},
                              {g.c1.x - bx, g.c1.y - by, h},
                              {g.c0.x + bx, g.c1.y - by, h}};
    for (int i = 0; i < 4; i++) {
        glVertex3dv(base[i]);
        glVertex3dv(base[(i + 1) % 4]);
        glVertex3dv(top[i]);
        glVertex3dv(top[(i + 1) % 4]);
        if (small) continue;
        glVertex3dv(base[i]);
        glVertex3dv(top[i]);
    }
}

void flush_pending() {
    if (!pending_blocks.empty() && outlining) {
        glBegin(GL_LINES);
        for (const PendingBlock &b : pending_blocks) {
            set_color(b.node);
            emit_block_edges(b.node, b.top_only);
        }
        glEnd();
        pending_blocks.clear();
    }
    if (!pending_blocks.empty()) {
        glBegin(GL_QUADS);
        for (const PendingBlock &b : pending_blocks) {
            set_color(b.node);
            emit_block_quads(b.node, b.top_only && outlining);
        }
        glEnd();
        pending_blocks.clear();
    }
    if (!pending_points.empty()) {
        glBegin(GL_POINTS);
        glNormal3d(0.0, 0.0, 1.0);
        for (const PendingPoint &p : pending_points) {
            if (p.color) glColor3fv(&p.color->r);
            glVertex3d(p.x, p.y, p.z);
        }
        glEnd();
    }
    pending_points.clear();
}

bool label_readable(const LodFrame &f, GNode *node, double z) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y;
    double ratio = bevel_of(node);
    double bx = std::min(g.height, ratio * w), by = std::min(g.height, ratio * d);
    double cw, h;
    text_fit(text_cells(NODE_NAME(node)), LABEL_WIDTH * (w - 2.0 * bx),
             LABEL_DEPTH * (d - 2.0 * by), &cw, &h);
    const double centre[3] = {(g.c0.x + g.c1.x) / 2.0, (g.c0.y + g.c1.y) / 2.0, z};
    const double up[3] = {0.0, h, 0.0};
    return lod_long_enough(f, centre, up, LOD_MIN_LETTER_PIXELS);
}

// One child of a directory drawn in frame `f`: pass 0 its block (or its
// point), pass 1 its label; shown child directories are kept for the walk.
void lod_child(const LodFrame &f, const LodDir &parent, GNode *child, int pass) {
    lod_stats().visited++;
    double lo[3], hi[3];
    child_bounds(child, lo, hi);
    LodClass cls = lod_box(f, lo, hi, pass == 0 ? LOD_MIN_PIXELS : LOD_MIN_LABEL_NODE_PIXELS);
    if (cls == LOD_OUTSIDE) return;
    const MapVGeom &g = MAPV_GEOM(child);
    if (cls == LOD_TINY) {
        if (pass == 0)
            draw_point(child, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, g.height);
        return;
    }
    if (pass == 0) {
        lod_stats().drawn++;
        if (!lod_picking()) {
            // A block this small shows its sides as slivers inside the
            // outline of its top: the top alone gives the same pixels.
            const double top[3] = {(lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, g.height};
            const double rise[3] = {0.0, 0.0, g.height};
            bool top_only = lod_last_extent() < SMALL_BLOCK_PIXELS &&
                            bevel_of(child) * lod_last_extent() < SLIVER_PIXELS &&
                            !lod_long_enough(f, top, rise, SLIVER_PIXELS);
            pending_blocks.push_back({child, top_only});
        } else {
            glLoadName(NODE_ID(child));
            set_color(child);
            mapv_draw_block(child);
        }
    } else if (!NODE_IS_DIR(child) && label_readable(f, child, g.height)) {
        draw_label(child, g.height);
        lod_stats().labels++;
    }
    if (NODE_IS_DIR(child)) {
        const DirNodeDesc *cd = DIR_NODE_DESC(child);
        bool collapsed = cd->deployment < DEPLOY_COLLAPSED;
        bool moving = !collapsed && cd->deployment <= DEPLOY_EXPANDED;
        lod_found.push_back({child, parent.floor + parent.scale * g.height,
                             moving ? parent.scale * cd->deployment : parent.scale});
    }
}

// A group of a wide directory's children too small to show one by one:
// one point, or one box of its first child's colour when it is a strip
// thinner than a pixel.
void draw_group(GNode *first, const double lo[3], const double hi[3], bool tiny) {
    double z = MAPV_GEOM(first).height;
    if (tiny) {
        draw_point(first, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, z);
        return;
    }
    if (lod_picking()) glLoadName(NODE_ID(first));
    set_color(first);
    glNormal3d(0.0, 0.0, 1.0);
    glBegin(GL_QUADS);
    glVertex3d(lo[0], lo[1], z);
    glVertex3d(hi[0], lo[1], z);
    glVertex3d(hi[0], hi[1], z);
    glVertex3d(lo[0], hi[1], z);
    glEnd();
    lod_stats().points++;
}

void lod_walk(int pass) {
    lod_stack.clear();
    lod_stack.push_back({tree_top, 0.0, 1.0});
    LodFrame f;
    while (!lod_stack.empty()) {
        LodDir d = lod_stack.back();
        lod_stack.pop_back();
        DirNodeDesc *dir = DIR_NODE_DESC(d.dnode);
        double mv[16];
        std::memcpy(mv, lod_camera(), sizeof mv);
        lod_translate(mv, 0.0, 0.0, d.floor);
        lod_scale(mv, 1.0, 1.0, d.scale);
        lod_frame_set(&f, mv);
        lod_frame_load(f);
        bool stale = (dir->dir_flags & LOD_STALE) != 0;
        dir->dir_flags &= ~LOD_STALE;
        geometry_update_contents_shown(d.dnode);

        if (dir->deployment < DEPLOY_COLLAPSED) {
            if (pass == 0) {
                draw_folder_outline(d.dnode);
            } else if (label_readable(f, d.dnode, 0.0)) {
                draw_label(d.dnode, 0.0);
                lod_stats().labels++;
            }
            continue;
        }
        lod_found.clear();
        if (const LodGroups *groups = lod_groups.get(d.dnode, stale, child_bounds))
            groups->walk(
                f, pass == 0 ? LOD_MIN_PIXELS : LOD_MIN_LABEL_NODE_PIXELS,
                [pass](GNode *first, const double lo[3], const double hi[3], bool tiny) {
                    if (pass == 0) draw_group(first, lo, hi, tiny);
                },
                [&](GNode *child) { lod_child(f, d, child, pass); });
        else
            for (GNode *child = d.dnode->children; child; child = child->next)
                lod_child(f, d, child, pass);
        flush_pending();
        // Reversed onto the stack, so directories are drawn in tree order.
        for (size_t i = lod_found.size(); i-- > 0;) lod_stack.push_back(lod_found[i]);
    }
    // Compiled into the scene list too: what follows draws in the camera's
    // frame.
    lod_pass_end();
}

void lod_walk_geometry() {
    // Scaled frames of moving directories; unit normals stay unit.
    glEnable(GL_NORMALIZE);
    lod_walk(0);
    glDisable(GL_NORMALIZE);
}

void lod_walk_outlines_and_labels() {
    outline_pass_begin();
    outlining = true;
    lod_walk_geometry();
    outlining = false;
    outline_pass_end();

    text_begin();
    glColor3f(0.0f, 0.0f, 0.0f);
    lod_walk(1);
    text_end();
}

}  // namespace

void mapv_init() {
    GNode *root = root_dnode();
    MAPV_GEOM(tree_top).height = 0.0;
    if (!root) return;

    // A root without bytes (an empty directory whose own size is 0) would
    // otherwise be a block without area.
    double total =
        static_cast<double>(std::max(DIR_NODE_DESC(tree_top)->subtree_size, MIN_LAYOUT_SIZE));
    double s = std::sqrt(total / ROOT_ASPECT);
    MapVGeom &g = MAPV_GEOM(root);
    g.c0 = {-0.5 * ROOT_ASPECT * s, -0.5 * s};
    g.c1 = {0.5 * ROOT_ASPECT * s, 0.5 * s};
    g.height = mapv_dir_height;
    mapv_arrange(root);

    double k = view_node == root ? 4.0 : 1.25;
    double d = g.c1.y - g.c0.y;
    cursor_prev_box[0][0] = k * g.c0.x;
    cursor_prev_box[0][1] = k * g.c0.y;
    cursor_prev_box[0][2] = k * -0.25 * d;
    cursor_prev_box[1][0] = k * g.c1.x;
    cursor_prev_box[1][1] = k * g.c1.y;
    cursor_prev_box[1][2] = k * 0.25 * d;
}

void mapv_arrange(GNode *dnode) {
    DirNodeDesc *dir = DIR_NODE_DESC(dnode);
    anim_morph_cancel(&dir->deployment);
    dir->deployment = geometry_dir_expanded(dnode) ? 1.0 : 0.0;
    geometry_queue_rebuild(dnode);
    content_heights.set(dnode, 0.0);
    if (!dnode->children) return;

    // The usable floor: the top face inside the bevel, less one gap.
    const MapVGeom &g = MAPV_GEOM(dnode);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double w1 = w - 2.0 * std::min(h, DIR_BEVEL * w);
    double d1 = d - 2.0 * std::min(h, DIR_BEVEL * d);
    double gap = std::min(0.01 * std::sqrt(w1 * d1), std::min(w1, d1) / 3.0);
    double w2 = w1 - gap, d2 = d1 - gap;
    double centre_x = (g.c0.x + g.c1.x) / 2.0, centre_y = (g.c0.y + g.c1.y) / 2.0;

    size_t first_cell = cells.size(), first_row = rows.size();
    double total = 0.0;
    for (GNode *child = dnode->children; child; child = child->next) {
        double z = layout_size(child);
        double side = std::sqrt(z) + gap;
        cells.push_back({child, z, side * side});
        total += side * side;
    }

    // Scaled so that the cells fill W2 x D2 exactly.
    double k = (w2 > 0.0 && d2 > 0.0) ? w2 * d2 / total : 0.0;
    for (size_t i = first_cell; i < cells.size(); i++) cells[i].area *= k;

    if (k > 0.0) {
        // A row closes with the first cell that is deeper than wide.
        double row_area = 0.0;
        for (size_t i = first_cell; i < cells.size(); i++) {
            row_area += cells[i].area;
            double rd = row_area / w2;
            if ((cells[i].area / rd) / rd < 1.0 || i + 1 == cells.size()) {
                rows.push_back({i + 1, row_area});
                row_area = 0.0;
            }
        }
    } else {
        // No floor to stand on (a directory without area): every child
        // shrinks to the centre.
        rows.push_back({cells.size(), 0.0});
    }

    // From the far right corner: rows towards -y, cells towards -x.
    double y = centre_y + d2 / 2.0;
    size_t cell = first_cell;
    for (size_t r = first_row; r < rows.size(); r++) {
        double rd = k > 0.0 ? rows[r].area / w2 : 0.0;
        double x = centre_x + w2 / 2.0;
        for (; cell < rows[r].end; cell++) {
            GNode *child = cells[cell].node;
            MapVGeom &cg = MAPV_GEOM(child);
            if (k > 0.0) {
                double a = cells[cell].area;
                double cw = a / rd;
                // The even margin that leaves the child exactly k * z.
                double sum = cw + rd;
                double m =
                    0.25 * (sum - std::sqrt(sum * sum - 4.0 * (a - k * cells[cell].size)));
                cg.c0 = {x - cw + m, y - rd + m};
                cg.c1 = {x - m, y - m};
                x -= cw;
            } else {
                cg.c0 = cg.c1 = {centre_x, centre_y};
            }
            if (NODE_IS_DIR(child)) {
                cg.height = mapv_dir_height;
                mapv_arrange(child);
            } else {
                cg.height = mapv_leaf_height;
            }
        }
        y -= rd;
    }

    double reach = 0.0;
    for (GNode *child = dnode->children; child; child = child->next) {
        double top = MAPV_GEOM(child).height;
        if (NODE_IS_DIR(child)) top += std::max(content_heights.get(child), 0.0);
        reach = std::max(reach, top);
    }
    content_heights.set(dnode, reach);

    cells.resize(first_cell);
    rows.resize(first_row);
    if (first_cell == 0) {
        cells.shrink_to_fit();
        rows.shrink_to_fit();
    }
}

void mapv_draw(int render) {
    if (geometry_lod()) {
        lod_pass_begin(render);
        lod_walk_geometry();
        if (!render) return;
        lod_walk_outlines_and_labels();
        draw_cursor();
        return;
    }
    if (!render) {
        geometry_select_pass(geometry_scene_dlist(), &scene_stage, walk_geometry, walk_pick);
        return;
    }
    geometry_cached_pass(geometry_scene_dlist(), &scene_stage, walk_geometry);
    geometry_cached_pass(geometry_scene_label_dlist(), &label_stage, walk_outlines_and_labels);
    draw_cursor();
}

void mapv_draw_block(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double ratio = bevel_of(node);
    double bx = std::min(h, ratio * w), by = std::min(h, ratio * d);
    double lx = std::sqrt(h * h + bx * bx), ly = std::sqrt(h * h + by * by);
    double x0 = g.c0.x, y0 = g.c0.y, x1 = g.c1.x, y1 = g.c1.y;

    // Flat shading lights each quad of the strip at its last vertex, so a
    // side's normal goes just before the vertex pair that closes it.
    glBegin(GL_QUAD_STRIP);
    glVertex3d(x0, y1, 0.0);
    glVertex3d(x0 + bx, y1 - by, h);
    glNormal3d(0.0, h / ly, by / ly);
    glVertex3d(x1, y1, 0.0);
    glVertex3d(x1 - bx, y1 - by, h);
    glNormal3d(h / lx, 0.0, bx / lx);
    glVertex3d(x1, y0, 0.0);
    glVertex3d(x1 - bx, y0 + by, h);
    glNormal3d(0.0, -h / ly, by / ly);
    glVertex3d(x0, y0, 0.0);
    glVertex3d(x0 + bx, y0 + by, h);
    glNormal3d(-h / lx, 0.0, bx / lx);
    glVertex3d(x0, y1, 0.0);
    glVertex3d(x0 + bx, y1 - by, h);
    glEnd();

    draw_block_top(node);
}
