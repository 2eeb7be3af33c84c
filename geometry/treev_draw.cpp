// TreeV drawing: platforms with their blocks, connectors, labels and the
// polar cursor, by the shared scene caching and per-directory list
// protocols.
//
// Each directory's lists hold its platform, connectors and labels in its
// own platform frame. The walk only rotates into that frame, so siblings
// that slide apart while a directory unfolds cost a matrix each; the
// unfolding directory itself is one scale about the place of its block.
// Frames with level of detail draw the same shapes through treev_lod.cpp.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/angles.h"
#include "core/node.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/text.h"
#include "geometry/treev.h"
#include "geometry/treev_parts.h"

namespace {

// The inner and outer rim of the platform being drawn.
struct Point {
    double x, y;
};
Point inner_rim[treev::ARC_POINTS];
Point outer_rim[treev::ARC_POINTS];

// The radii of the directory whose list is being compiled (the content
// callbacks get only the node), and what the child walks found for its
// connectors.
double list_parent_radius = 0.0;
double list_radius = 0.0;
bool branch_wanted = false;
double branch_from = 0.0, branch_to = 0.0;

// Moving directories nest; normals stay normalized until the outermost
// one is done.
int moving_depth = 0;

// The modelview stack holds only 32 matrices; how many levels the walk
// through the lists has pushed.
int pushed_levels = 0;
constexpr int MAX_PUSHED_LEVELS = 24;

}  // namespace

namespace treev {

LodBatch *recording = nullptr;

void g_begin(GLenum mode) {
    if (recording)
        recording->begin(mode);
    else
        glBegin(mode);
}
void g_end() {
    if (recording)
        recording->end();
    else
        glEnd();
}
void g_vertex(double x, double y, double z) {
    if (recording)
        recording->vertex(x, y, z);
    else
        glVertex3d(x, y, z);
}
void g_normal(double x, double y, double z) {
    if (recording)
        recording->normal(x, y, z);
    else
        lod_normal(x, y, z);
}
void g_color(float r, float g, float b) {
    if (recording)
        recording->color(r, g, b);
    else
        glColor3f(r, g, b);
}
void g_edge(GLboolean on) {
    if (recording)
        recording->edge(on == GL_TRUE);
    else
        glEdgeFlag(on);
}
void g_name(GLuint name) {
    if (!recording) glLoadName(name);
}

void set_color(GNode *node) {
    if (const RGBcolor *c = NODE_COLOR(node)) g_color(c->r, c->g, c->b);
}

bool is_shown(GNode *dnode) {
    return DIR_GEOM(dnode)->deployment >= DEPLOY_COLLAPSED;
}

// What the node's block stands on.
double base_height(GNode *node) {
    return node->parent ? TREEV_DIR_GEOM(node->parent).platform_height : 0.0;
}

// A directory's block shrinks as its platform grows.
double block_height(GNode *node) {
    double h = TREEV_GEOM(node).leaf_height;
    if (NODE_IS_DIR(node)) h *= 1.0 - DIR_GEOM(node)->deployment;
    return h;
}

void draw_block_kind(GNode *node, double radius, bool marker) {
    const TreeVGeom &g = TREEV_GEOM(node);
    double s = marker ? MARKER_SIDE : BLOCK_SIDE;
    double h = marker ? MARKER_HEIGHT : block_height(node);
    double rc = radius + g.leaf_distance;
    double sn = std::sin(g.leaf_theta * RAD_PER_DEG), cs = std::cos(g.leaf_theta * RAD_PER_DEG);
    const double local[4][2] = {{rc - s / 2.0, -s / 2.0},
                                {rc + s / 2.0, -s / 2.0},
                                {rc + s / 2.0, s / 2.0},
                                {rc - s / 2.0, s / 2.0}};
    double corner[4][2];
    for (int i = 0; i < 4; i++) {
        corner[i][0] = local[i][0] * cs - local[i][1] * sn;
        corner[i][1] = local[i][0] * sn + local[i][1] * cs;
    }
    double base = base_height(node), top = base + h;

    g_normal(0.0, 0.0, 1.0);
    g_begin(GL_QUADS);
    for (const auto &c : corner) g_vertex(c[0], c[1], top);
    g_end();

    if (marker) {
        g_begin(GL_LINES);
        g_vertex(corner[0][0], corner[0][1], top);
        g_vertex(corner[2][0], corner[2][1], top);
        g_vertex(corner[1][0], corner[1][1], top);
        g_vertex(corner[3][0], corner[3][1], top);
        g_end();
        return;
    }

    // The outward normals of the sides that start at corners 1 to 4. Flat
    // shading lights each quad of the strip at its last vertex, so a
    // side's normal goes just before the vertex pair that closes it.
    const double normal[4][2] = {{sn, -cs}, {cs, sn}, {-sn, cs}, {-cs, -sn}};
    g_begin(GL_QUAD_STRIP);
    for (int i = 0; i <= 4; i++) {
        if (i > 0) g_normal(normal[i - 1][0], normal[i - 1][1], 0.0);
        const double *c = corner[i % 4];
        g_vertex(c[0], c[1], top);
        g_vertex(c[0], c[1], base);
    }
    g_end();
}

void draw_folder_mark(GNode *dnode, double radius) {
    const TreeVGeom &g = TREEV_GEOM(dnode);
    double rc = radius + g.leaf_distance;
    double sn = std::sin(g.leaf_theta * RAD_PER_DEG), cs = std::cos(g.leaf_theta * RAD_PER_DEG);
    double z = block_height(dnode) + base_height(dnode);
    set_color(dnode);
    g_normal(0.0, 0.0, 1.0);
    g_begin(GL_LINE_STRIP);
    for (const auto &p : FOLDER_MARK) {
        double x = rc + p[0], y = p[1];
        g_vertex(x * cs - y * sn, x * sn + y * cs, z);
    }
    g_end();
}

// A collapsed (or unfolding) directory as a block on its parent's platform.
void draw_closed_dir(GNode *dnode, double parent_radius) {
    g_name(NODE_ID(dnode));
    set_color(dnode);
    draw_block_kind(dnode, parent_radius, false);
    draw_folder_mark(dnode, parent_radius);
}

void draw_dir_label(GNode *dnode, double parent_radius) {
    const TreeVGeom &g = TREEV_GEOM(dnode);
    g_color(0.0f, 0.0f, 0.0f);
    text_draw_radial(NODE_NAME(dnode),
                     {parent_radius + g.leaf_distance, g.leaf_theta,
                      block_height(dnode) + base_height(dnode)},
                     {DIR_LABEL_WIDTH, LABEL_DEPTH});
}

// Rows from the smallest child up, each row's first child most
// counter-clockwise. Sets the children's places; draws their blocks when
// asked. Returns the depth the rows take.
double place_rows(GNode *dnode, double radius, bool draw) {
    double arc = TREEV_DIR_GEOM(dnode).platform_arc;
    long remaining = static_cast<long>(g_node_n_children(dnode));
    GNode *child = g_node_last_child(dnode);
    double row = radius + FIRST_ROW;
    while (remaining > 0) {
        // How many blocks fit on the row's arc with 640 to spare; a
        // platform sized for another radius still gets one per row.
        long fit =
            static_cast<long>(std::floor((row * RAD_PER_DEG * arc - 640.0) / BLOCK_SPACING));
        fit = std::max(fit, 1L);
        double step = SPACING_ANGLE / row;
        long here = std::min(fit, remaining);
        double theta = static_cast<double>(here - 1) * step / 2.0;
        remaining -= fit;
        for (long i = 0; i < here; i++, child = child->prev) {
            TreeVGeom &g = TREEV_GEOM(child);
            g.leaf_theta = theta;
            g.leaf_distance = row - radius;
            if (draw) {
                g_name(NODE_ID(child));
                set_color(child);
                // A directory's own walk draws its block or platform.
                draw_block_kind(child, radius, NODE_IS_DIR(child));
            }
            theta -= step;
        }
        row += BLOCK_SPACING;
    }
    return row - 128.0 - radius;
}

// dlist_a of a directory or the metanode.
void content_blocks(GNode *dnode) {
    if (!is_shown(dnode)) {
        draw_closed_dir(dnode, list_parent_radius);
        return;
    }
    if (NODE_IS_METANODE(dnode)) return;
    TREEV_GEOM(dnode).platform_depth = place_rows(dnode, list_radius, true);
    g_name(NODE_ID(dnode));
    set_color(dnode);
    treev_draw_platform(dnode, list_radius);
}

// A band 1024 outward from r0 and, when there are children to reach, along
// the arc from t0 to t1 at its outer end.
void draw_branch(double r0, double t0, double t1) {
    g_begin(GL_QUADS);
    g_vertex(r0, -HALF_BAND, 0.0);
    g_vertex(r0 + STEM_LENGTH, -HALF_BAND, 0.0);
    g_vertex(r0 + STEM_LENGTH, HALF_BAND, 0.0);
    g_vertex(r0, HALF_BAND, 0.0);
    g_end();
    if (t1 - t0 < 1e-6) return;
    double ri = r0 + STEM_LENGTH - HALF_BAND, ro = r0 + STEM_LENGTH + HALF_BAND;
    double e = BAND_ANGLE / ri;
    double span = t1 - t0 + e;
    int n = std::max(1, static_cast<int>(std::ceil(span / SEGMENT_DEGREES)));
    g_begin(GL_QUAD_STRIP);
    for (int j = 0; j <= n; j++) {
        double a = (t0 - e / 2.0 + j * span / n) * RAD_PER_DEG;
        g_vertex(ri * std::cos(a), ri * std::sin(a), 0.0);
        g_vertex(ro * std::cos(a), ro * std::sin(a), 0.0);
    }
    g_end();
}

// dlist_b: the stem into the platform and the branch out to the expanded
// children; for the metanode the core ring and the stem to the root.
void content_connectors(GNode *dnode) {
    double r = list_radius;
    g_name(NODE_ID(dnode));
    g_color(0.5f, 0.0f, 0.0f);
    g_normal(0.0, 0.0, 1.0);
    if (NODE_IS_METANODE(dnode)) {
        g_begin(GL_QUAD_STRIP);
        for (int i = 0; i <= 72; i++) {
            double a = i * (360.0 / 72.0) * RAD_PER_DEG;
            g_vertex((r - HALF_BAND) * std::cos(a), (r - HALF_BAND) * std::sin(a), 0.0);
            g_vertex((r + HALF_BAND) * std::cos(a), (r + HALF_BAND) * std::sin(a), 0.0);
        }
        g_end();
        draw_branch(r, 0.0, 0.0);
        return;
    }
    g_begin(GL_QUADS);
    g_vertex(r - STEM_LENGTH, -HALF_BAND, 0.0);
    g_vertex(r, -HALF_BAND, 0.0);
    g_vertex(r, HALF_BAND, 0.0);
    g_vertex(r - STEM_LENGTH, HALF_BAND, 0.0);
    g_end();
    if (branch_wanted)
        draw_branch(r + TREEV_GEOM(dnode).platform_depth, std::min(branch_from, 0.0),
                    std::max(branch_to, 0.0));
}

// dlist_c: a directory's name on the ground before its platform and the
// names of its files on their tops, or a closed directory's own name.
void content_labels(GNode *dnode) {
    if (!is_shown(dnode)) {
        draw_dir_label(dnode, list_parent_radius);
        return;
    }
    if (NODE_IS_METANODE(dnode)) return;
    double r = list_radius;
    const TreeVDirGeom &dg = TREEV_DIR_GEOM(dnode);
    glColor3f(1.0f, 1.0f, 1.0f);
    text_draw_arc(NODE_NAME(dnode), {r - HALF_BAND, 0.0, 0.0},
                  {NAME_GLYPH_HEIGHT, dg.platform_arc - NAME_MARGIN_ANGLE / (r - HALF_BAND)});
    glColor3f(0.0f, 0.0f, 0.0f);
    for (GNode *child = dnode->children; child; child = child->next) {
        if (NODE_IS_DIR(child)) continue;
        const TreeVGeom &g = TREEV_GEOM(child);
        text_draw_radial(
            NODE_NAME(child),
            {r + g.leaf_distance, g.leaf_theta, g.leaf_height + dg.platform_height},
            {FILE_LABEL_WIDTH, LABEL_DEPTH});
    }
}

// Whether a sector of the frame turned by `theta` degrees, from radius r0
// to r1, half_arc degrees to either side of the frame's +x axis and from
// height z0 to z1, lies wholly outside the pick region: the corners of its
// bounding box all beyond one and the same clip plane.
bool sector_outside_pick(double theta, double r0, double r1, double half_arc, double z0,
                         double z1) {
    if (half_arc >= 90.0) return false;
    double h = half_arc * RAD_PER_DEG;
    double x0 = r0 * std::cos(h), y1 = r1 * std::sin(h);
    double sn = std::sin(theta * RAD_PER_DEG), cs = std::cos(theta * RAD_PER_DEG);
    double corners[8][3];
    for (int i = 0; i < 8; i++) {
        double lx = (i & 1) ? r1 : x0, ly = (i & 2) ? y1 : -y1;
        corners[i][0] = lx * cs - ly * sn;
        corners[i][1] = lx * sn + ly * cs;
        corners[i][2] = (i & 4) ? z1 : z0;
    }
    return geometry_outside_pick(corners, 8);
}

// Whether an expanded directory's own geometry (platform, blocks, stem and
// branch) misses the pick region; its platform frame is turned by theta.
bool dir_outside_pick(GNode *dnode, double radius, double theta) {
    const TreeVGeom &g = TREEV_GEOM(dnode);
    const DirGeom *dir = DIR_GEOM(dnode);
    // A list still to be compiled sets the depth the children stand at.
    if ((dir->dir_flags & DLIST_A_STALE) || dir->dlist_a == 0) return false;
    double top = 0.0;
    for (GNode *child = dnode->children; child; child = child->next)
        top = std::max(top, TREEV_GEOM(child).leaf_height);
    double outer = radius + g.platform_depth + STEM_LENGTH + HALF_BAND;
    double half = dir->treev.platform_arc / 2.0;
    // The branch reaches the axes of the outermost child platforms.
    double band = BAND_ANGLE / (outer - 2.0 * HALF_BAND);
    for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
        half = std::max(half, std::abs(TREEV_GEOM(child).platform_theta) + band);
    return sector_outside_pick(theta, radius - STEM_LENGTH, outer, half, 0.0,
                               dir->treev.platform_height + top);
}

// How a selection walk may leave out what misses the pick region: `cull`
// is false for an ordinary walk and inside moving directories (scaled
// frames the bounds do not follow); `frame_theta` is the absolute angle
// of the frame the directory's block stands in, `parent_missed` whether
// the parent's platform, which holds that block, missed the region.
struct PickCull {
    bool cull;
    double frame_theta;
    bool parent_missed;
};

// Pass 2 geometry with connectors, 1 geometry only, 0 labels. The matrix
// holds the frame of the platform the directory's block stands on, of
// inner radius parent_radius; its own platform lies at radius. Returns
// whether the directory is fully expanded.
bool walk(GNode *dnode, double parent_radius, double radius, int pass,
          PickCull pick = {false, 0.0, false}) {
    DirGeom *dir = DIR_GEOM(dnode);
    const TreeVGeom &g = TREEV_GEOM(dnode);
    bool shown = dir->deployment >= DEPLOY_COLLAPSED;
    bool full = dir->deployment > DEPLOY_EXPANDED;
    bool moving = shown && !full;
    // The modelview stack holds only 32 matrices, fewer than the levels of a
    // deep expanded tree: past the first levels a plain turn is undone by
    // the opposite one instead of a pop. Moving directories always push.
    bool pushed = moving || pushed_levels < MAX_PUSHED_LEVELS;
    if (pushed) {
        glPushMatrix();
        pushed_levels++;
    }

    if (moving) {
        // Drawn directly: the block shrinks while the platform grows.
        if (pass >= 1)
            draw_closed_dir(dnode, parent_radius);
        else
            draw_dir_label(dnode, parent_radius);
        // The platform and everything beyond it grow out of the block.
        if (moving_depth++ == 0) glEnable(GL_NORMALIZE);
        double rc = parent_radius + g.leaf_distance;
        glRotated(g.leaf_theta, 0.0, 0.0, 1.0);
        glTranslated(rc, 0.0, 0.0);
        glScaled(dir->deployment, dir->deployment, dir->deployment);
        glTranslated(-rc, 0.0, 0.0);
        glRotated(-g.leaf_theta, 0.0, 0.0, 1.0);
        pick.cull = false;
    }
    if (shown) glRotated(g.platform_theta, 0.0, 0.0, 1.0);
    double theta = pick.frame_theta + (shown ? g.platform_theta : 0.0);

    bool missed = false;
    if (pick.cull) {
        if (!shown)
            missed = pick.parent_missed;
        else if (!NODE_IS_METANODE(dnode))
            missed = dir_outside_pick(dnode, radius, theta);
    }

    if (pass >= 1 && !missed) {
        list_parent_radius = parent_radius;
        list_radius = radius;
        geometry_call_dlist(dnode, 0, content_blocks);
    }

    GNode *first_full = nullptr, *last_full = nullptr;
    if (shown) {
        double child_radius = radius + g.platform_depth + RING_GAP;
        PickCull inner = {pick.cull, theta, missed};
        for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next) {
            if (walk(child, radius, child_radius, pass, inner)) {
                if (!first_full) first_full = child;
                last_full = child;
            }
        }
    }

    if (full && pass == 2 && !missed) {
        list_radius = radius;
        branch_wanted = first_full != nullptr;
        if (branch_wanted) {
            branch_from = TREEV_GEOM(first_full).platform_theta;
            branch_to = TREEV_GEOM(last_full).platform_theta;
        }
        geometry_call_dlist(dnode, 1, content_connectors);
    }
    if (pass == 0) {
        list_parent_radius = parent_radius;
        list_radius = radius;
        geometry_call_dlist(dnode, 2, content_labels);
    }

    geometry_update_contents_shown(dnode);
    if (moving && --moving_depth == 0) glDisable(GL_NORMALIZE);
    if (pushed) {
        glPopMatrix();
        pushed_levels--;
    } else if (shown) {
        glRotated(-g.platform_theta, 0.0, 0.0, 1.0);
    }
    return full;
}

void walk_geometry() {
    walk(tree_top, 0.0, treev_core_radius, 2);
}

// The geometry pass of a selection, leaving out the lists of directories
// whose geometry cannot touch the pick region; the walk itself still
// visits every shown directory, since child platforms lie outside their
// parents'.
void walk_pick() {
    geometry_pick_region_begin();
    walk(tree_top, 0.0, treev_core_radius, 2, {true, 0.0, false});
}

void walk_outlines_and_labels() {
    // Connectors are left out, so they get no outline.
    outline_pass_begin();
    walk(tree_top, 0.0, treev_core_radius, 1);
    outline_pass_end();
    text_begin();
    walk(tree_top, 0.0, treev_core_radius, 0);
    text_end();
}

void draw_cursor_lines(const double p0[3], const double p1[3]) {
    double arm[3];
    for (int a = 0; a < 3; a++) arm[a] = CURSOR_ARM * (p1[a] - p0[a]);
    int n = std::max(1, static_cast<int>(std::ceil(std::abs(arm[1]) / SEGMENT_DEGREES)));
    for (int i = 0; i < 8; i++) {
        double c[3], d[3];
        for (int a = 0; a < 3; a++) {
            bool far = (i >> a) & 1;
            c[a] = far ? p1[a] : p0[a];
            d[a] = far ? -arm[a] : arm[a];
        }
        double r = c[0], t = c[1] * RAD_PER_DEG, z = c[2];
        glBegin(GL_LINES);
        glVertex3d(r * std::cos(t), r * std::sin(t), z);
        glVertex3d((r + d[0]) * std::cos(t), (r + d[0]) * std::sin(t), z);
        glVertex3d(r * std::cos(t), r * std::sin(t), z);
        glVertex3d(r * std::cos(t), r * std::sin(t), z + d[2]);
        glEnd();
        glBegin(GL_LINE_STRIP);
        for (int j = 0; j <= n; j++) {
            double a = (c[1] + j * d[1] / n) * RAD_PER_DEG;
            glVertex3d(r * std::cos(a), r * std::sin(a), z);
        }
        glEnd();
    }
}

void draw_cursor() {
    if (!view_node) return;
    double box[2][3];
    treev_node_extents(view_node, box[0], box[1]);
    geometry_draw_cursor(box, draw_cursor_lines);
}

void draw_connectors(GNode *dnode, double radius, GNode *first_full, GNode *last_full) {
    list_radius = radius;
    branch_wanted = first_full != nullptr;
    if (branch_wanted) {
        branch_from = TREEV_GEOM(first_full).platform_theta;
        branch_to = TREEV_GEOM(last_full).platform_theta;
    }
    content_connectors(dnode);
}

}  // namespace treev

using namespace treev;

double treev_place_blocks(GNode *dnode, double radius) {
    return place_rows(dnode, radius, false);
}

void treev_draw(int render) {
    if (!tree_top) return;
    // Something changed: the flagged paths may need new angles.
    bool changed = scene_stage == 0 || label_stage == 0;
    if (changed) treev_fit(0);
    if (geometry_lod()) {
        treev_lod_draw(render);
        return;
    }
    if (!render) {
        geometry_select_pass(geometry_scene_dlist(), &scene_stage, walk_geometry, walk_pick);
        treev_reaim_flight();
        return;
    }
    geometry_cached_pass(geometry_scene_dlist(), &scene_stage, walk_geometry);
    treev_reaim_flight();
    geometry_cached_pass(geometry_scene_label_dlist(), &label_stage, walk_outlines_and_labels);
    draw_cursor();
}

void treev_draw_block(GNode *node, double radius) {
    draw_block_kind(node, radius, false);
}

void treev_draw_platform(GNode *dnode, double radius) {
    double arc = TREEV_DIR_GEOM(dnode).platform_arc;
    double outer = radius + TREEV_GEOM(dnode).platform_depth;
    double h = TREEV_DIR_GEOM(dnode).platform_height;
    // Root platforms lie at 10240 or more, so arcs stay far below the 360
    // degrees the rim tables hold.
    int n = std::clamp(static_cast<int>(std::ceil(arc / SEGMENT_DEGREES)), 1, ARC_POINTS - 1);
    for (int i = 0; i <= n; i++) {
        double a = (-arc / 2.0 + i * arc / n) * RAD_PER_DEG;
        double cs = std::cos(a), sn = std::sin(a);
        inner_rim[i] = {radius * cs, radius * sn};
        outer_rim[i] = {outer * cs, outer * sn};
    }
    // The ends are pulled in along the arc.
    {
        double a0 = -arc / 2.0 * RAD_PER_DEG, an = arc / 2.0 * RAD_PER_DEG;
        Point pull0 = {-END_PULL * std::sin(a0), END_PULL * std::cos(a0)};
        Point pulln = {END_PULL * std::sin(an), -END_PULL * std::cos(an)};
        for (Point *p : {&inner_rim[0], &outer_rim[0]}) p->x += pull0.x, p->y += pull0.y;
        for (Point *p : {&inner_rim[n], &outer_rim[n]}) p->x += pulln.x, p->y += pulln.y;
    }
    const Point *in = inner_rim, *out = outer_rim;

    // Independent quads; an edge between two segments of one wall is
    // hidden, so outlines show only the rims. Mesa's feedback mode drops
    // every edge of a polygon whose vertices carry their own edge flags,
    // and the highlight measures outlines through feedback; the seams lie
    // inside the rims, so showing them there leaves the measure as it is.
    // Selection passes need no edge flags either (see lod_normal).
    GLint render_mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &render_mode);
    const bool hide_seams = render_mode == GL_RENDER;
    auto vertex = [hide_seams](const Point &p, double z, bool edge) {
        if (hide_seams) g_edge(edge ? GL_TRUE : GL_FALSE);
        g_vertex(p.x, p.y, z);
    };
    g_begin(GL_QUADS);
    for (int i = 0; i < n; i++) {
        g_normal(-in[i].x / radius, -in[i].y / radius, 0.0);
        vertex(in[i], 0.0, i == 0);
        vertex(in[i], h, true);
        g_normal(-in[i + 1].x / radius, -in[i + 1].y / radius, 0.0);
        vertex(in[i + 1], h, i + 1 == n);
        vertex(in[i + 1], 0.0, true);
    }
    for (int i = n; i >= 1; i--) {
        g_normal(out[i].x / outer, out[i].y / outer, 0.0);
        vertex(out[i], 0.0, i == n);
        vertex(out[i], h, true);
        g_normal(out[i - 1].x / outer, out[i - 1].y / outer, 0.0);
        vertex(out[i - 1], h, i - 1 == 0);
        vertex(out[i - 1], 0.0, true);
    }
    if (hide_seams) g_edge(GL_TRUE);
    g_normal(in[0].y / radius, -in[0].x / radius, 0.0);
    g_vertex(in[0].x, in[0].y, 0.0);
    g_vertex(out[0].x, out[0].y, 0.0);
    g_vertex(out[0].x, out[0].y, h);
    g_vertex(in[0].x, in[0].y, h);
    g_normal(-in[n].y / radius, in[n].x / radius, 0.0);
    g_vertex(in[n].x, in[n].y, h);
    g_vertex(out[n].x, out[n].y, h);
    g_vertex(out[n].x, out[n].y, 0.0);
    g_vertex(in[n].x, in[n].y, 0.0);
    g_end();

    glPushName(PART_TOP);
    g_normal(0.0, 0.0, 1.0);
    g_begin(GL_QUADS);
    for (int i = 0; i < n; i++) {
        vertex(in[i], h, i == 0);
        vertex(out[i], h, true);
        vertex(out[i + 1], h, i + 1 == n);
        vertex(in[i + 1], h, true);
    }
    g_end();
    if (hide_seams) g_edge(GL_TRUE);
    glPopName();
}
