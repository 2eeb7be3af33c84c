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

#include "color/color.h"
#include "core/anim.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/ghosts.h"
#include "geometry/lod.h"
#include "geometry/text.h"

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

// Layout scratch: each directory's layout appends its cells and rows at the
// end and truncates them again when it is done, so one allocation serves the
// whole tree.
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
    return z + static_cast<double>(ghost_room(node));
}

// The top face of a node's block, named as such.
void draw_block_top(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double h = g.height, bx, by;
    mapv_bevel_widths(node, &bx, &by);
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
    double strip[8][3];
    mapv_folder_outline(dnode, strip);
    // The name stack still holds the last child of the parent's list.
    glLoadName(NODE_ID(dnode));
    if (const RGBcolor *c = NODE_COLOR(dnode)) glColor3fv(&c->r);
    glNormal3d(0.0, 0.0, 1.0);
    glBegin(GL_LINE_STRIP);
    for (const auto &v : strip) glVertex3dv(v);
    glEnd();
}

// The name of a node on a face at height z, inside the node's top face.
void draw_label(GNode *node, double z) {
    const MapVGeom &g = MAPV_GEOM(node);
    XYZvec centre = {(g.c0.x + g.c1.x) / 2.0, (g.c0.y + g.c1.y) / 2.0, z};
    text_draw_flat(NODE_NAME(node), centre, mapv_label_box(node));
}

// Content of a directory's dlist_a.
void compile_blocks(GNode *dnode) {
    if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED) {
        draw_folder_outline(dnode);
        return;
    }
    for (GNode *child = dnode->children; child; child = child->next) {
        glLoadName(NODE_ID(child));
        if (const RGBcolor *c = NODE_COLOR(child)) glColor3fv(&c->r);
        mapv_draw_block(child);
    }
}

// Content of a directory's dlist_b.
void compile_labels(GNode *dnode) {
    if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED) {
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

// A directory the walks are inside of: its frame, and the next child to
// enter. The walks keep these on a stack of their own, so that no depth is
// too deep for them.
struct WalkLevel {
    GNode *dnode;
    GNode *next;
    double height, floor_z, inner;
    bool pushed, moving;
};
std::vector<WalkLevel> walk_levels;

// Directories come first among the children: the next one to enter.
GNode *next_dir(WalkLevel &level) {
    GNode *child = level.next;
    if (!child || !NODE_IS_DIR(child)) return nullptr;
    level.next = child->next;
    return child;
}

void walk(GNode *top, int pass) {
    auto enter = [pass](GNode *dnode) {
        DirGeom *dir = DIR_GEOM(dnode);
        double height = MAPV_GEOM(dnode).height;
        bool collapsed = dir->deployment < DEPLOY_COLLAPSED;
        bool moving = !collapsed && dir->deployment <= DEPLOY_EXPANDED;
        bool pushed = enter_frame(height, moving, dir->deployment);
        // The contents rise out of the floor as the directory expands.
        if (moving) glEnable(GL_NORMALIZE);
        geometry_call_dlist(dnode, pass == 0 ? 0 : 1,
                            pass == 0 ? compile_blocks : compile_labels);
        geometry_update_contents_shown(dnode);
        walk_levels.push_back(
            {dnode, collapsed ? nullptr : dnode->children, height, 0.0, 0.0, pushed, moving});
    };
    size_t bottom = walk_levels.size();
    enter(top);
    while (walk_levels.size() > bottom) {
        WalkLevel &level = walk_levels.back();
        if (GNode *child = next_dir(level)) {
            enter(child);
            continue;
        }
        if (level.moving) glDisable(GL_NORMALIZE);
        leave_frame(level.height, level.pushed);
        walk_levels.pop_back();
    }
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
void pick_walk(GNode *top, double base, double scale) {
    auto enter = [](GNode *dnode, double base, double scale) {
        DirGeom *dir = DIR_GEOM(dnode);
        const MapVGeom &g = MAPV_GEOM(dnode);
        double floor_z = base + scale * g.height;
        bool collapsed = dir->deployment < DEPLOY_COLLAPSED;
        bool moving = !collapsed && dir->deployment <= DEPLOY_EXPANDED;
        double inner = moving ? scale * dir->deployment : scale;
        double reach = content_heights.get(dnode);
        // The metanode's list draws the root block, outside its own
        // footprint.
        if (dnode != tree_top && reach >= 0.0 &&
            box_outside_pick(g.c0, g.c1, floor_z, floor_z + inner * reach))
            return;
        bool pushed = enter_frame(g.height, moving, dir->deployment);
        geometry_call_dlist(dnode, 0, compile_blocks);
        geometry_update_contents_shown(dnode);
        walk_levels.push_back({dnode, collapsed ? nullptr : dnode->children, g.height, floor_z,
                               inner, pushed, moving});
    };
    size_t bottom = walk_levels.size();
    enter(top, base, scale);
    while (walk_levels.size() > bottom) {
        WalkLevel &level = walk_levels.back();
        if (GNode *child = next_dir(level)) {
            enter(child, level.floor_z, level.inner);
            continue;
        }
        leave_frame(level.height, level.pushed);
        walk_levels.pop_back();
    }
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

}  // namespace

void mapv_init() {
    GNode *root = root_dnode();
    MAPV_GEOM(tree_top).height = 0.0;
    if (!root) return;

    // A root without bytes (an empty directory whose own size is 0) would
    // otherwise be a block without area.
    double total =
        static_cast<double>(std::max(DIR_NODE_DESC(tree_top)->subtree_size, MIN_LAYOUT_SIZE)) +
        static_cast<double>(ghost_room(tree_top));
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

namespace {

// Lays out the children of `dnode`, whose own box is set, on its floor; the
// directories among them are laid out inside by the caller.
void arrange_children(GNode *dnode) {
    DirGeom *dir = DIR_GEOM(dnode);
    anim_morph_cancel(&dir->deployment);
    dir->deployment = view_expanded(dnode) ? 1.0 : 0.0;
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
            cg.height = NODE_IS_DIR(child) ? mapv_dir_height : mapv_leaf_height;
            if (ghost_is(child)) cg.height = ghost_height(cg.height);
        }
        y -= rd;
    }
    cells.resize(first_cell);
    rows.resize(first_row);
}

// Once the directories below `dnode` are laid out: how high its contents
// reach.
void set_reach(GNode *dnode) {
    double reach = 0.0;
    for (GNode *child = dnode->children; child; child = child->next) {
        double top = MAPV_GEOM(child).height;
        if (NODE_IS_DIR(child)) top += std::max(content_heights.get(child), 0.0);
        reach = std::max(reach, top);
    }
    content_heights.set(dnode, reach);
}

}  // namespace

void mapv_arrange(GNode *dnode) {
    // Down the tree with a work stack of its own, so that no depth is too
    // deep for it; a directory's reach follows once its own are known.
    struct Level {
        GNode *dnode;
        GNode *next;  // the child to look at next
    };
    std::vector<Level> stack;
    arrange_children(dnode);
    stack.push_back({dnode, dnode->children});
    while (!stack.empty()) {
        Level &level = stack.back();
        GNode *child = level.next;
        while (child && !NODE_IS_DIR(child)) child = child->next;
        if (child) {
            level.next = child->next;
            arrange_children(child);
            stack.push_back({child, child->children});
            continue;
        }
        set_reach(level.dnode);
        stack.pop_back();
    }
    cells.shrink_to_fit();
    rows.shrink_to_fit();
}

void mapv_draw(int render) {
    if (geometry_lod()) {
        mapv_lod_draw(render);
        if (render) draw_cursor();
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

double mapv_content_height(GNode *dnode) {
    return content_heights.get(dnode);
}

void mapv_folder_outline(GNode *dnode, double strip[8][3]) {
    const MapVGeom &g = MAPV_GEOM(dnode);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, h = g.height;
    double bx = std::min(h, DIR_BEVEL * w), by = std::min(h, DIR_BEVEL * d);
    double x0 = g.c0.x + bx, y0 = g.c0.y + by, x1 = g.c1.x - bx, y1 = g.c1.y - by;
    double e = std::min(x1 - x0, y1 - y0) * 0.0625;
    double xlow = x0 + e, ylow = y0 + e, xhigh = x1 - e, yhigh = y1 - e;
    double xtab = xhigh - GOLDEN_SECTION * (xhigh - xlow);
    double ytab = y1 - 2.0 * e;
    const double points[8][2] = {{xlow, ylow},      {xlow, ytab}, {xlow + e, yhigh},
                                 {xtab - e, yhigh}, {xtab, ytab}, {xhigh, ytab},
                                 {xhigh, ylow},     {xlow, ylow}};
    for (int i = 0; i < 8; i++) {
        strip[i][0] = points[i][0];
        strip[i][1] = points[i][1];
        strip[i][2] = 0.0;
    }
}

void mapv_draw_folder_outline(GNode *dnode) {
    draw_folder_outline(dnode);
}

void mapv_bevel_widths(GNode *node, double *bx, double *by) {
    const MapVGeom &g = MAPV_GEOM(node);
    double ratio = mapv_bevel[static_cast<int>(NODE_KIND(node))];
    *bx = std::min(g.height, ratio * (g.c1.x - g.c0.x));
    *by = std::min(g.height, ratio * (g.c1.y - g.c0.y));
}

XYbox mapv_label_box(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, d = g.c1.y - g.c0.y, bx, by;
    mapv_bevel_widths(node, &bx, &by);
    return {LABEL_WIDTH * (w - 2.0 * bx), LABEL_DEPTH * (d - 2.0 * by)};
}

void mapv_draw_block(GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double h = g.height, bx, by;
    mapv_bevel_widths(node, &bx, &by);
    double lx = std::sqrt(h * h + bx * bx), ly = std::sqrt(h * h + by * by);
    double x0 = g.c0.x, y0 = g.c0.y, x1 = g.c1.x, y1 = g.c1.y;

    // Flat shading lights each quad of the strip at its last vertex, so a
    // side's normal goes just before the vertex pair that closes it.
    glBegin(GL_QUAD_STRIP);
    glVertex3d(x0, y1, 0.0);
    glVertex3d(x0 + bx, y1 - by, h);
    lod_normal(0.0, h / ly, by / ly);
    glVertex3d(x1, y1, 0.0);
    glVertex3d(x1 - bx, y1 - by, h);
    lod_normal(h / lx, 0.0, bx / lx);
    glVertex3d(x1, y0, 0.0);
    glVertex3d(x1 - bx, y0 + by, h);
    lod_normal(0.0, -h / ly, by / ly);
    glVertex3d(x0, y0, 0.0);
    glVertex3d(x0 + bx, y0 + by, h);
    lod_normal(-h / lx, 0.0, bx / lx);
    glVertex3d(x0, y1, 0.0);
    glVertex3d(x0 + bx, y1 - by, h);
    glEnd();

    draw_block_top(node);
}
