// DiscV: every node a disc whose area is its size (a directory's includes
// its whole subtree), its children fanned out around it like petals,
// largest first, straight opposite the direction it hangs from.
//
// Positions are relative to the parent's centre, and each directory draws
// its children's discs in its own frame, so a directory that folds is one
// matrix scale around its centre and nothing else is recompiled.
#include "geometry/discv.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "color/color.h"
#include "core/angles.h"
#include "core/anim.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "geometry/ghosts.h"
#include "geometry/lod.h"
#include "geometry/text.h"

namespace {

// Files up to this size all get the same disc, so they stay visible.
constexpr int64_t MIN_LAYOUT_SIZE = 64;
// The children share this many degrees; the rest stays free around the
// stem the directory hangs from.
constexpr double SPREAD = 315.0;
constexpr int DISC_SEGMENTS = 24;
// The label box across a disc, in radii: the band's corners stay inside
// the rim (0.875^2 + 0.25^2 < 1).
constexpr double LABEL_WIDTH = 1.75;
constexpr double LABEL_HEIGHT = 0.5;

// Layout scratch shared by the recursion: each discv_arrange appends its
// children at the end and truncates the vector again when it is done, so
// one allocation serves the whole tree.
std::vector<GNode *> order;

// The rim of the unit disc, computed once.
struct Rim {
    double c[DISC_SEGMENTS + 1], s[DISC_SEGMENTS + 1];
    Rim() {
        for (int i = 0; i <= DISC_SEGMENTS; i++) {
            double a = i * (360.0 / DISC_SEGMENTS) * RAD_PER_DEG;
            c[i] = std::cos(a);
            s[i] = std::sin(a);
        }
    }
};
const Rim rim;

// How far from a directory's centre its drawing reaches (its children's
// discs and everything below them, all expanded), in its own frame,
// indexed by node id. Deployment only shrinks a frame, so this bounds
// what the pick walk tests, whatever moves.
NodeValues reaches;

// The box a directory's drawing lies in (its children's discs and all
// below them, all expanded), in its own frame, by node id: a chain's is a
// strip along it, where its reach is a disc around all of it. Its centre
// is in it, so a frame scaled about the centre as it folds stays inside.
struct DiscBox {
    double lo[2], hi[2];
};
std::vector<DiscBox> subtree_boxes;

int64_t total_size(GNode *node) {
    int64_t z = node_counted_size(NODE_DESC(node));
    if (NODE_IS_DIR(node)) z += DIR_NODE_DESC(node)->subtree_size;
    return node_add_sizes(z, ghost_room(node));
}

double layout_size(GNode *node) {
    int64_t z = std::max(node_counted_size(NODE_DESC(node)), MIN_LAYOUT_SIZE);
    if (NODE_IS_DIR(node)) z += DIR_NODE_DESC(node)->subtree_size;
    return static_cast<double>(z) + static_cast<double>(ghost_room(node));
}

// Largest first; equal totals by name in byte order, so the layout does
// not depend on the order of the scan.
bool sorts_before(GNode *a, GNode *b) {
    int64_t za = total_size(a), zb = total_size(b);
    if (za != zb) return za > zb;
    return std::strcmp(NODE_NAME(a), NODE_NAME(b)) < 0;
}

// The batch a frame's level-of-detail walk records into, if any.
LodBatch *recording = nullptr;

// The names the level-of-detail walk found readable, with the frames
// (local to eye) they are drawn in. The names are copied: the batch may
// be drawn again without a walk, and holds nothing of the tree.
struct LodLabels {
    std::vector<std::array<double, 16>> frames;
    struct Label {
        size_t frame;
        size_t text;  // offset into `text`
        XYZvec centre;
        XYbox box;
    };
    std::vector<Label> labels;
    std::string text;
    void clear() {
        frames.clear();
        labels.clear();
        text.clear();
    }
};
LodLabels *recording_labels = nullptr;

void set_color(GNode *node) {
    const RGBcolor *c = NODE_COLOR(node);
    if (!c) return;
    if (recording)
        recording->color(c->r, c->g, c->b);
    else
        glColor3fv(&c->r);
}

void draw_disc(GNode *node) {
    const DiscVGeom &g = DISCV_GEOM(node);
    if (recording) {
        recording->begin(GL_TRIANGLE_FAN);
        recording->vertex(g.pos.x, g.pos.y, 0.0);
        for (int i = 0; i <= DISC_SEGMENTS; i++)
            recording->vertex(g.pos.x + g.radius * rim.c[i], g.pos.y + g.radius * rim.s[i],
                              0.0);
        recording->end();
        return;
    }
    glBegin(GL_TRIANGLE_FAN);
    glVertex3d(g.pos.x, g.pos.y, 0.0);
    for (int i = 0; i <= DISC_SEGMENTS; i++)
        glVertex3d(g.pos.x + g.radius * rim.c[i], g.pos.y + g.radius * rim.s[i], 0.0);
    glEnd();
}

// Content of a directory's dlist_a.
void compile_discs(GNode *dnode) {
    if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED) return;
    for (GNode *child = dnode->children; child; child = child->next) {
        glLoadName(NODE_ID(child));
        if (const RGBcolor *c = NODE_COLOR(child)) glColor3fv(&c->r);
        draw_disc(child);
    }
}

// A disc's name lies across its middle, inside the rim.
XYbox label_box(const DiscVGeom &g) {
    return {LABEL_WIDTH * g.radius, LABEL_HEIGHT * g.radius};
}

// Content of a directory's dlist_b: the names of its children's discs, a
// directory's too (its disc stays in the middle of its own children).
void compile_labels(GNode *dnode) {
    if (DIR_GEOM(dnode)->deployment < DEPLOY_COLLAPSED) return;
    for (GNode *child = dnode->children; child; child = child->next) {
        const DiscVGeom &g = DISCV_GEOM(child);
        text_draw_flat(NODE_NAME(child), {g.pos.x, g.pos.y, 0.0}, label_box(g));
    }
}

void walk(GNode *dnode, int pass) {
    DirGeom *dir = DIR_GEOM(dnode);
    const DiscVGeom &g = DISCV_GEOM(dnode);
    glPushMatrix();
    glTranslated(g.pos.x, g.pos.y, 0.0);
    // The children shrink into the directory's centre as it folds.
    glScaled(dir->deployment, dir->deployment, 1.0);

    geometry_call_dlist(dnode, pass == 0 ? 0 : 1, pass == 0 ? compile_discs : compile_labels);
    geometry_update_contents_shown(dnode);

    // One level grows at a time: grandchildren wait until their parent is
    // fully out.
    if (dir->deployment > DEPLOY_EXPANDED) {
        for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
            walk(child, pass);
    }
    glPopMatrix();
}

void walk_geometry() {
    walk(tree_top, 0);
}

// Whether the square around the circle lies wholly outside the pick
// region.
bool circle_outside_pick(double cx, double cy, double r) {
    double corners[4][3];
    for (int i = 0; i < 4; i++) {
        corners[i][0] = (i & 1) ? cx + r : cx - r;
        corners[i][1] = (i & 2) ? cy + r : cy - r;
        corners[i][2] = 0.0;
    }
    return geometry_outside_pick(corners, 4);
}

// The geometry pass of a selection, leaving out every directory whose
// drawing cannot touch the pick region. (ox, oy) and scale are the origin
// and scale of the parent's frame, which the walk also applies as
// matrices.
void pick_walk(GNode *dnode, double ox, double oy, double scale) {
    DirGeom *dir = DIR_GEOM(dnode);
    const DiscVGeom &g = DISCV_GEOM(dnode);
    double cx = ox + scale * g.pos.x, cy = oy + scale * g.pos.y;
    double inner = scale * dir->deployment;
    double reach = reaches.get(dnode);
    if (reach >= 0.0 && circle_outside_pick(cx, cy, inner * reach)) return;

    glPushMatrix();
    glTranslated(g.pos.x, g.pos.y, 0.0);
    glScaled(dir->deployment, dir->deployment, 1.0);
    geometry_call_dlist(dnode, 0, compile_discs);
    geometry_update_contents_shown(dnode);
    if (dir->deployment > DEPLOY_EXPANDED) {
        for (GNode *child = dnode->children; child && NODE_IS_DIR(child); child = child->next)
            pick_walk(child, cx, cy, inner);
    }
    glPopMatrix();
}

void walk_pick() {
    geometry_pick_region_begin();
    pick_walk(tree_top, 0.0, 0.0, 1.0);
}

void walk_labels() {
    text_begin();
    glColor3f(0.0f, 0.0f, 0.0f);
    walk(tree_top, 1);
    text_end();
}

// The level-of-detail walk: iterative, in software frames, leaving out
// whatever lies outside the view and drawing a subtree below a pixel as one
// point of its colour.
struct LodDir {
    GNode *dnode;
    double parent_local[16];  // tree to the frame the directory's centre is placed in
};
std::vector<LodDir> lod_stack;
std::vector<GNode *> lod_found;
LodGroupTable lod_groups;

// A child's disc and everything below it, in its parent's frame.
void child_bounds(GNode *child, double lo[3], double hi[3]) {
    const DiscVGeom &g = DISCV_GEOM(child);
    double r = g.radius;
    lo[0] = g.pos.x - r;
    lo[1] = g.pos.y - r;
    hi[0] = g.pos.x + r;
    hi[1] = g.pos.y + r;
    lo[2] = hi[2] = 0.0;
    if (!NODE_IS_DIR(child) || NODE_ID(child) >= subtree_boxes.size()) return;
    const DiscBox &b = subtree_boxes[NODE_ID(child)];
    for (int a = 0; a < 2; a++) {
        double at = a == 0 ? g.pos.x : g.pos.y;
        lo[a] = std::min(lo[a], at + b.lo[a]);
        hi[a] = std::max(hi[a], at + b.hi[a]);
    }
}

void draw_point(GNode *node, double x, double y) {
    // Nothing outlines a disc: it shows only where it holds a pixel centre.
    if (!lod_last_covers_pixel()) return;
    lod_stats().points++;
    set_color(node);
    if (recording) {
        recording->begin(GL_POINTS);
        recording->vertex(x, y, 0.0);
        recording->end();
        return;
    }
    if (lod_picking()) glLoadName(NODE_ID(node));
    glBegin(GL_POINTS);
    glVertex3d(x, y, 0.0);
    glEnd();
}

// Keeps the disc's name when its letters would be readable.
void add_label(const LodFrame &f, GNode *child) {
    const DiscVGeom &g = DISCV_GEOM(child);
    XYbox box = label_box(g);
    double cw, h;
    text_fit(text_cells(NODE_NAME(child)), box.w, box.h, &cw, &h);
    const double at[3] = {g.pos.x, g.pos.y, 0.0}, up[3] = {0.0, h, 0.0};
    if (!lod_long_enough(f, at, up, LOD_MIN_LETTER_PIXELS)) return;
    LodLabels &l = *recording_labels;
    if (l.frames.empty() || std::memcmp(l.frames.back().data(), f.mv, sizeof f.mv) != 0) {
        l.frames.emplace_back();
        std::memcpy(l.frames.back().data(), f.mv, sizeof f.mv);
    }
    l.labels.push_back({l.frames.size() - 1, l.text.size(), {g.pos.x, g.pos.y, 0.0}, box});
    l.text += NODE_NAME(child);
    l.text += '\0';
    lod_stats().labels++;
}

void lod_child(const LodFrame &f, GNode *child, bool descend) {
    lod_stats().visited++;
    double lo[3], hi[3];
    child_bounds(child, lo, hi);
    LodClass cls = lod_box(f, lo, hi);
    if (cls == LOD_OUTSIDE) return;
    const DiscVGeom &g = DISCV_GEOM(child);
    if (cls == LOD_TINY) {
        draw_point(child, g.pos.x, g.pos.y);
        return;
    }
    if (NODE_IS_DIR(child)) {
        // What lies below may show though the disc itself does not: the
        // disc is left out, or a point stands for its fan.
        const double disc_lo[3] = {g.pos.x - g.radius, g.pos.y - g.radius, 0.0};
        const double disc_hi[3] = {g.pos.x + g.radius, g.pos.y + g.radius, 0.0};
        if (descend) lod_found.push_back(child);
        LodClass disc = lod_box(f, disc_lo, disc_hi);
        if (disc == LOD_OUTSIDE) return;
        if (disc == LOD_TINY) {
            draw_point(child, g.pos.x, g.pos.y);
            return;
        }
    }
    if (!recording) glLoadName(NODE_ID(child));
    set_color(child);
    draw_disc(child);
    lod_stats().drawn++;
    if (recording_labels) add_label(f, child);
}

void lod_walk() {
    lod_stack.clear();
    static const double IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    lod_stack.push_back({tree_top, {}});
    std::memcpy(lod_stack.back().parent_local, IDENTITY, sizeof IDENTITY);
    LodFrame f;
    while (!lod_stack.empty()) {
        LodDir d = lod_stack.back();
        lod_stack.pop_back();
        DirGeom *dir = DIR_GEOM(d.dnode);
        const DiscVGeom &g = DISCV_GEOM(d.dnode);
        double local[16], mv[16];
        std::memcpy(local, d.parent_local, sizeof local);
        lod_translate(local, g.pos.x, g.pos.y, 0.0);
        // The children shrink into the directory's centre as it folds.
        lod_scale(local, dir->deployment, dir->deployment, 1.0);
        lod_multiply(lod_camera(), local, mv);
        lod_frame_set(&f, mv);
        if (recording)
            recording->set_frame(local, mv);
        else
            lod_frame_load(f);
        bool stale = (dir->dir_flags & LOD_STALE) != 0;
        dir->dir_flags &= ~LOD_STALE;
        geometry_update_contents_shown(d.dnode);
        if (dir->deployment < DEPLOY_COLLAPSED) continue;

        // One level grows at a time: grandchildren wait until their parent
        // is fully out.
        bool descend = dir->deployment > DEPLOY_EXPANDED;
        lod_found.clear();
        // Neighbours in the list alternate sides; grouped by angle instead.
        auto by_angle = [](GNode *a, GNode *b) {
            return DISCV_GEOM(a).theta < DISCV_GEOM(b).theta;
        };
        if (const LodGroups *groups = lod_groups.get(d.dnode, stale, child_bounds, by_angle))
            groups->walk(
                f, LOD_MIN_PIXELS,
                [](GNode *first, const double lo[3], const double hi[3], bool) {
                    draw_point(first, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0);
                },
                [&](GNode *child) { lod_child(f, child, descend); });
        else
            for (GNode *child = d.dnode->children; child; child = child->next)
                lod_child(f, child, descend);
        for (size_t i = lod_found.size(); i-- > 0;) {
            lod_stack.push_back({lod_found[i], {}});
            std::memcpy(lod_stack.back().parent_local, local, sizeof local);
        }
    }
    lod_pass_end();
}

// What the last frame's walk found, and the view it found it for.
struct Batch {
    LodBatch discs;
    LodLabels labels;
    LodStats stats;
    LodViewKey key;
    bool valid = false;
};
Batch batch;

void lod_frame() {
    if (batch.valid && batch.key == lod_view_key()) {
        lod_stats() = batch.stats;
    } else {
        batch.discs.clear();
        batch.labels.clear();
        recording = &batch.discs;
        recording_labels = &batch.labels;
        recording->set_kind(LodBatch::ORDERED);
        // The discs' own normal; the frames do not turn it.
        recording->normal(0.0, 0.0, 1.0);
        lod_walk();
        recording = nullptr;
        recording_labels = nullptr;
        batch.stats = lod_stats();
        batch.key = lod_view_key();
        batch.valid = true;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(lod_camera());
    batch.discs.draw_lit();
}

void lod_walk_labels() {
    text_begin();
    glColor3f(0.0f, 0.0f, 0.0f);
    size_t loaded = SIZE_MAX;
    for (const LodLabels::Label &l : batch.labels.labels) {
        if (l.frame != loaded) {
            glLoadMatrixd(batch.labels.frames[l.frame].data());
            loaded = l.frame;
        }
        text_draw_flat(batch.labels.text.c_str() + l.text, l.centre, l.box);
    }
    text_end();
    glLoadMatrixd(lod_camera());
}

}  // namespace

void discv_arrange(GNode *dnode, double stem_theta) {
    if (NODE_IS_DIR(dnode)) {
        DirGeom *dir = DIR_GEOM(dnode);
        anim_morph_cancel(&dir->deployment);
        dir->deployment = view_expanded(dnode) ? 1.0 : 0.0;
        geometry_queue_rebuild(dnode);
    }
    reaches.set(dnode, 0.0);
    if (NODE_ID(dnode) >= subtree_boxes.size()) subtree_boxes.resize(NODE_ID(dnode) + 1);
    subtree_boxes[NODE_ID(dnode)] = {{0.0, 0.0}, {0.0, 0.0}};
    if (!dnode->children) return;

    // Radius, centre distance and angular width of every child; the last
    // two wait in pos.x and theta until the child is placed.
    double parent_radius = DISCV_GEOM(dnode).radius;
    double total_width = 0.0;
    size_t first = order.size();
    for (GNode *child = dnode->children; child; child = child->next) {
        DiscVGeom &cg = DISCV_GEOM(child);
        double r = std::sqrt(layout_size(child) / std::numbers::pi);
        double d = parent_radius + 1.5 * r;  // half a radius free between the rims
        cg.radius = r;
        cg.pos.x = d;
        cg.theta = 2.0 * std::asin(r / d) * DEG_PER_RAD;
        total_width += cg.theta;
        order.push_back(child);
    }
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(first), order.end(), sorts_before);

    double scale = SPREAD / total_width;
    bool squeezed = scale <= 1.0;
    // A grows counter-clockwise and B clockwise from the side opposite the
    // stem; children alternate between them after the first.
    double a = stem_theta - 180.0, b = stem_theta + 180.0;
    bool ccw_side = true, push_out = true;
    for (size_t i = first; i < order.size(); i++) {
        GNode *child = order[i];
        DiscVGeom &cg = DISCV_GEOM(child);
        double w = scale * cg.theta;
        double d = cg.pos.x;
        // Squeezed discs would overlap their neighbours: every second pair
        // moves out by one diameter onto an outer ring.
        if (squeezed && push_out) d += 2.0 * cg.radius;
        if (i == first) {
            cg.theta = a;
            push_out = !push_out;
            a += w / 2.0;
            b -= w / 2.0;
        } else if (ccw_side) {
            cg.theta = a + w / 2.0;
            push_out = !push_out;
            a += w;
        } else {
            cg.theta = b - w / 2.0;
            b -= w;
        }
        cg.pos.x = d * std::cos(cg.theta * RAD_PER_DEG);
        cg.pos.y = d * std::sin(cg.theta * RAD_PER_DEG);
        // Its own children continue outward, away from this directory.
        if (NODE_IS_DIR(child)) discv_arrange(child, cg.theta + 180.0);
        ccw_side = !ccw_side;
    }

    double reach = 0.0;
    for (GNode *child = dnode->children; child; child = child->next) {
        const DiscVGeom &cg = DISCV_GEOM(child);
        double own = cg.radius;
        if (NODE_IS_DIR(child)) own = std::max(own, reaches.get(child));
        reach = std::max(reach, std::hypot(cg.pos.x, cg.pos.y) + own);
    }
    reaches.set(dnode, reach);
    DiscBox box = {{0.0, 0.0}, {0.0, 0.0}};
    for (GNode *child = dnode->children; child; child = child->next) {
        double lo[3], hi[3];
        child_bounds(child, lo, hi);
        for (int a = 0; a < 2; a++) {
            box.lo[a] = std::min(box.lo[a], lo[a]);
            box.hi[a] = std::max(box.hi[a], hi[a]);
        }
    }
    subtree_boxes[NODE_ID(dnode)] = box;

    order.resize(first);
    if (first == 0) order.shrink_to_fit();
}

void discv_draw_outline(GNode *node) {
    const DiscVGeom &g = DISCV_GEOM(node);
    const XYvec *at = discv_node_pos(node);
    glBegin(GL_POLYGON);
    for (int i = 0; i < DISC_SEGMENTS; i++)
        glVertex3d(at->x + g.radius * rim.c[i], at->y + g.radius * rim.s[i], 0.0);
    glEnd();
}

void discv_draw(int render) {
    if (!tree_top) return;
    // The discs have no normals of their own. Whatever drew last (the
    // logo of the about presentation, say) may have left another one.
    glNormal3d(0.0, 0.0, 1.0);
    if (geometry_lod()) {
        lod_pass_begin(render);
        if (!render) {
            lod_walk();
            return;
        }
        lod_frame();
        lod_walk_labels();
        return;
    }
    if (!render) {
        geometry_select_pass(geometry_scene_dlist(), &scene_stage, walk_geometry, walk_pick);
        return;
    }
    geometry_cached_pass(geometry_scene_dlist(), &scene_stage, walk_geometry);
    geometry_cached_pass(geometry_scene_label_dlist(), &label_stage, walk_labels);
}
