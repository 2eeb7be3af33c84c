// TreeV frames with level of detail. One walk a frame finds what shows
// and records it into arrays in the tree's frame (blocks and platforms,
// points for what is below a pixel, connectors, readable labels); a frame
// of the same view draws them again without a walk. Picking walks the same
// way but draws at once, each node under its name.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/angles.h"
#include "core/node.h"
#include "geometry/geometry.h"
#include "geometry/lod.h"
#include "geometry/text.h"
#include "geometry/treev.h"
#include "geometry/treev_parts.h"

using namespace treev;

namespace {

// The level-of-detail walk. Iterative, in software frames. Each shown
// directory keeps the bounds of its whole subtree in its platform frame (a
// sector: radii, angles, top), made again whenever the layout changed, so
// what lies outside the view or below a pixel is left out with one test;
// a moving directory's scale is part of its frame, and a box holds its
// affine image, so the bounds hold while folding animates.
struct SubtreeBounds {
    double r0, r1;  // radii
    double a0, a1;  // degrees, in the directory's platform frame
    double top;
};
std::vector<SubtreeBounds> subtree_bounds;  // by node id
NodeValues rows_radius;                     // the radius each platform's rows were placed at
NodeValues leaf_tops;                       // the tallest block on each platform, as placed
LodGroupTable lod_groups;

double max_leaf_top(GNode *dnode) {
    double top = 0.0;
    for (GNode *child = dnode->children; child; child = child->next)
        top = std::max(top, TREEV_GEOM(child).leaf_height);
    return top;
}

struct BoundsItem {
    GNode *dnode;
    double radius;
};
std::vector<BoundsItem> bounds_order;

// Rows for platforms whose radius or contents changed, then every shown
// directory's subtree bounds, children before parents.
void update_bounds() {
    bounds_order.clear();
    std::vector<BoundsItem> pending = {{tree_top, treev_core_radius}};
    while (!pending.empty()) {
        BoundsItem it = pending.back();
        pending.pop_back();
        DirGeom *dir = DIR_GEOM(it.dnode);
        if (dir->deployment < DEPLOY_COLLAPSED) continue;
        if (!NODE_IS_METANODE(it.dnode) &&
            ((dir->dir_flags & LOD_STALE) || rows_radius.get(it.dnode) != it.radius)) {
            TREEV_GEOM(it.dnode).platform_depth = place_rows(it.dnode, it.radius, false);
            rows_radius.set(it.dnode, it.radius);
            leaf_tops.set(it.dnode, max_leaf_top(it.dnode));
            dir->dir_flags |= LOD_STALE;  // the walk regroups the children
        }
        bounds_order.push_back(it);
        double child_radius = it.radius + TREEV_GEOM(it.dnode).platform_depth + RING_GAP;
        for (GNode *c = it.dnode->children; c && NODE_IS_DIR(c); c = c->next)
            pending.push_back({c, child_radius});
    }
    for (size_t i = bounds_order.size(); i-- > 0;) {
        GNode *d = bounds_order[i].dnode;
        double r = bounds_order[i].radius;
        const TreeVGeom &g = TREEV_GEOM(d);
        SubtreeBounds b;
        if (NODE_IS_METANODE(d)) {
            b = {0.0, r + HALF_BAND + STEM_LENGTH, -180.0, 180.0, 0.0};
        } else {
            double outer = r + g.platform_depth + STEM_LENGTH + HALF_BAND;
            double half = TREEV_DIR_GEOM(d).platform_arc / 2.0;
            b = {r - STEM_LENGTH, outer, -half, half,
                 TREEV_DIR_GEOM(d).platform_height + std::max(0.0, leaf_tops.get(d))};
            // The branch reaches the axes of the child platforms.
            double band = BAND_ANGLE / (outer - 2.0 * HALF_BAND);
            for (GNode *c = d->children; c && NODE_IS_DIR(c); c = c->next) {
                double t = TREEV_GEOM(c).platform_theta;
                b.a0 = std::min(b.a0, t - band);
                b.a1 = std::max(b.a1, t + band);
            }
        }
        for (GNode *c = d->children; c && NODE_IS_DIR(c); c = c->next) {
            if (DIR_GEOM(c)->deployment < DEPLOY_COLLAPSED) continue;
            const SubtreeBounds &cb = subtree_bounds[NODE_ID(c)];
            double t = TREEV_GEOM(c).platform_theta;
            b.r0 = std::min(b.r0, cb.r0);
            b.r1 = std::max(b.r1, cb.r1);
            b.a0 = std::min(b.a0, cb.a0 + t);
            b.a1 = std::max(b.a1, cb.a1 + t);
            b.top = std::max(b.top, cb.top);
        }
        if (NODE_ID(d) >= subtree_bounds.size()) subtree_bounds.resize(NODE_ID(d) + 1);
        subtree_bounds[NODE_ID(d)] = b;
    }
}

// The corners of a box around a sector.
// The box's corners are kept in `corners` unless the sector reaches half
// way round (then false).
bool sector_box(const SubtreeBounds &b, double corners[8][3]) {
    double half = (b.a1 - b.a0) / 2.0;
    if (half >= 90.0) return false;
    double mid = (b.a0 + b.a1) / 2.0 * RAD_PER_DEG, h = half * RAD_PER_DEG;
    double x0 = std::max(0.0, b.r0) * std::cos(h), y1 = b.r1 * std::sin(h);
    double sn = std::sin(mid), cs = std::cos(mid);
    for (int i = 0; i < 8; i++) {
        double lx = (i & 1) ? b.r1 : x0, ly = (i & 2) ? y1 : -y1;
        corners[i][0] = lx * cs - ly * sn;
        corners[i][1] = lx * sn + ly * cs;
        corners[i][2] = (i & 4) ? b.top : 0.0;
    }
    return true;
}

LodClass classify_sector(const LodFrame &f, const SubtreeBounds &b, double min_pixels,
                         double corners[8][3], bool *boxed) {
    *boxed = sector_box(b, corners);
    if (!*boxed) {
        const double lo[3] = {-b.r1, -b.r1, 0.0}, hi[3] = {b.r1, b.r1, b.top};
        return lod_box(f, lo, hi, min_pixels);
    }
    return lod_points(f, corners, 8, min_pixels);
}

// A subtree thinner than a pixel across the screen, however long (a chain
// of directories seen whole), as the outline of its box's floor in its
// colour: walking it would visit every level for a line of pixels.
void draw_thin_subtree(GNode *dnode, const double corners[8][3]) {
    g_name(NODE_ID(dnode));
    set_color(dnode);
    g_normal(0.0, 0.0, 1.0);
    double z = TREEV_DIR_GEOM(dnode).platform_height;
    constexpr int RING[5] = {0, 1, 3, 2, 0};
    g_begin(GL_LINE_STRIP);
    for (int i : RING) g_vertex(corners[i][0], corners[i][1], z);
    g_end();
    lod_stats().points++;
}

// A block standing on a platform of inner radius `radius`, in that
// platform's frame.
void block_bounds(GNode *node, double radius, double lo[3], double hi[3]) {
    const TreeVGeom &g = TREEV_GEOM(node);
    constexpr double REACH = 0.7072 * BLOCK_SIDE;  // half the diagonal
    double rc = radius + g.leaf_distance;
    double cx = rc * std::cos(g.leaf_theta * RAD_PER_DEG),
           cy = rc * std::sin(g.leaf_theta * RAD_PER_DEG);
    double base = base_height(node);
    lo[0] = cx - REACH;
    lo[1] = cy - REACH;
    lo[2] = base;
    hi[0] = cx + REACH;
    hi[1] = cy + REACH;
    hi[2] = base + std::max(g.leaf_height, MARKER_HEIGHT);
}

void draw_point_at(GNode *node, double x, double y, double z) {
    if (lod_picking()) g_name(NODE_ID(node));
    set_color(node);
    g_begin(GL_POINTS);
    g_normal(0.0, 0.0, 1.0);
    g_vertex(x, y, z);
    g_end();
    lod_stats().points++;
}

// A label a frame's walk found readable, drawn in the frame it was found
// in (camera included) while the view stays the same.
struct FoundLabel {
    double mv[16];
    size_t text;  // offset into the batch's label text
    bool arc;     // a platform's name; else a radial label
    float color;  // grey level: names white, the others black
    RTZvec at;
    XYbox box;
};

// What the last frame's walk found, and the view it found it for.
struct Batch {
    LodBatch geometry;
    std::vector<FoundLabel> labels;
    std::string text;
    LodStats stats;
    LodViewKey key;
    bool valid = false;
};
Batch batch;

// The walk's state for one directory: its frame and, while a frame is
// recorded, whether labels may show below it at all (its subtree is at
// least a pixel across).
struct LodDir {
    GNode *dnode;
    double parent_radius, radius;
    double parent_local[16];  // tree to the frame of the platform its block stands on
    bool labels;
};
std::vector<LodDir> lod_stack;

struct WalkFrame {
    LodFrame f;
    double local[16];
    bool labels;  // labels may show in this frame
};

// Enters a frame: classification in eye space, drawing in GL's matrix
// (picking) or into the batch.
void enter_frame(WalkFrame *w, const double local[16]) {
    if (w->local != local) std::memcpy(w->local, local, sizeof w->local);
    double mv[16];
    lod_multiply(lod_camera(), local, mv);
    lod_frame_set(&w->f, mv);
    if (recording)
        recording->set_frame(local);
    else
        lod_frame_load(w->f);
}

void add_label(const WalkFrame &w, const char *name, bool arc, float grey, RTZvec at,
               XYbox box) {
    FoundLabel l;
    std::memcpy(l.mv, w.f.mv, sizeof l.mv);
    l.text = batch.text.size();
    l.arc = arc;
    l.color = grey;
    l.at = at;
    l.box = box;
    batch.text += name;
    batch.text += '\0';
    batch.labels.push_back(l);
    lod_stats().labels++;
}

bool radial_label_readable(const LodFrame &f, const char *name, double r, double theta,
                           double z, double width) {
    double cw, h;
    text_fit(text_cells(name), width, LABEL_DEPTH, &cw, &h);
    double cs = std::cos(theta * RAD_PER_DEG), sn = std::sin(theta * RAD_PER_DEG);
    const double p[3] = {r * cs, r * sn, z}, up[3] = {h * cs, h * sn, 0.0};
    return lod_long_enough(f, p, up, LOD_MIN_LETTER_PIXELS);
}

// One child of a shown directory on its platform: its block (a marker for
// a directory) and, while recording, a file's label.
void lod_block(const WalkFrame &w, GNode *dnode, GNode *child, double radius) {
    lod_stats().visited++;
    double lo[3], hi[3];
    block_bounds(child, radius, lo, hi);
    LodClass cls = lod_box(w.f, lo, hi, LOD_MIN_PIXELS);
    if (cls == LOD_OUTSIDE) return;
    const TreeVGeom &g = TREEV_GEOM(child);
    bool dir = NODE_IS_DIR(child);
    if (cls == LOD_TINY) {
        draw_point_at(child, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0,
                      base_height(child) + (dir ? MARKER_HEIGHT : g.leaf_height));
        return;
    }
    double extent = lod_last_extent();
    g_name(NODE_ID(child));
    set_color(child);
    draw_block_kind(child, radius, dir);
    lod_stats().drawn++;
    if (!recording || dir || !w.labels || extent < LOD_MIN_LABEL_NODE_PIXELS) return;
    double z = g.leaf_height + TREEV_DIR_GEOM(dnode).platform_height;
    double r = radius + g.leaf_distance;
    if (radial_label_readable(w.f, NODE_NAME(child), r, g.leaf_theta, z, FILE_LABEL_WIDTH))
        add_label(w, NODE_NAME(child), false, 0.0f, {r, g.leaf_theta, z},
                  {FILE_LABEL_WIDTH, LABEL_DEPTH});
}

void lod_blocks(const WalkFrame &w, GNode *dnode, double radius, bool stale) {
    auto box = [radius](GNode *c, double lo[3], double hi[3]) {
        block_bounds(c, radius, lo, hi);
    };
    const LodGroups *groups = lod_groups.get(dnode, stale, box);
    if (!groups) {
        for (GNode *c = dnode->children; c; c = c->next) lod_block(w, dnode, c, radius);
        return;
    }
    groups->walk(
        w.f, LOD_MIN_PIXELS,
        [](GNode *first, const double lo[3], const double hi[3], bool) {
            draw_point_at(first, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, hi[2]);
        },
        [&](GNode *child) { lod_block(w, dnode, child, radius); });
}

// A closed (or unfolding) directory's block, mark and label on its
// parent's platform.
void lod_closed_dir(const LodDir &d) {
    WalkFrame w;
    w.labels = d.labels;
    double lo[3], hi[3];
    block_bounds(d.dnode, d.parent_radius, lo, hi);
    lod_stats().visited++;
    double mv[16];
    lod_multiply(lod_camera(), d.parent_local, mv);
    lod_frame_set(&w.f, mv);
    LodClass cls = lod_box(w.f, lo, hi, LOD_MIN_PIXELS);
    if (cls == LOD_OUTSIDE) return;
    double extent = lod_last_extent();
    enter_frame(&w, d.parent_local);
    const TreeVGeom &g = TREEV_GEOM(d.dnode);
    if (cls == LOD_TINY) {
        draw_point_at(d.dnode, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0,
                      block_height(d.dnode) + base_height(d.dnode));
        return;
    }
    draw_closed_dir(d.dnode, d.parent_radius);
    lod_stats().drawn++;
    if (!recording || !w.labels || extent < LOD_MIN_LABEL_NODE_PIXELS) return;
    double r = d.parent_radius + g.leaf_distance;
    double z = block_height(d.dnode) + base_height(d.dnode);
    if (radial_label_readable(w.f, NODE_NAME(d.dnode), r, g.leaf_theta, z, DIR_LABEL_WIDTH))
        add_label(w, NODE_NAME(d.dnode), false, 0.0f, {r, g.leaf_theta, z},
                  {DIR_LABEL_WIDTH, LABEL_DEPTH});
}

void lod_platform_name(const WalkFrame &w, GNode *dnode, double r) {
    const TreeVDirGeom &dg = TREEV_DIR_GEOM(dnode);
    double width = dg.platform_arc - NAME_MARGIN_ANGLE / (r - HALF_BAND);
    double cw, h;
    text_fit(text_cells(NODE_NAME(dnode)), (r - HALF_BAND) * RAD_PER_DEG * width,
             NAME_GLYPH_HEIGHT, &cw, &h);
    const double p[3] = {r - HALF_BAND - h, 0.0, 0.0}, up[3] = {h, 0.0, 0.0};
    if (!lod_long_enough(w.f, p, up, LOD_MIN_LETTER_PIXELS)) return;
    add_label(w, NODE_NAME(dnode), true, 1.0f, {r - HALF_BAND, 0.0, 0.0},
              {NAME_GLYPH_HEIGHT, width});
}

// One walk: geometry with connectors, drawn at once while picking, else
// recorded into the batch together with the labels that can be read.
void lod_walk() {
    static const double IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    lod_stack.clear();
    lod_stack.push_back({tree_top, 0.0, treev_core_radius, {}, true});
    std::memcpy(lod_stack.back().parent_local, IDENTITY, sizeof IDENTITY);
    WalkFrame w;
    std::vector<LodDir> found;
    while (!lod_stack.empty()) {
        LodDir d = lod_stack.back();
        lod_stack.pop_back();
        GNode *dnode = d.dnode;
        DirGeom *dir = DIR_GEOM(dnode);
        const TreeVGeom &g = TREEV_GEOM(dnode);
        bool shown = dir->deployment >= DEPLOY_COLLAPSED;
        bool full = dir->deployment > DEPLOY_EXPANDED;
        bool moving = shown && !full;
        geometry_update_contents_shown(dnode);
        // Drawn directly: the block shrinks while the platform grows.
        if (!shown || moving) lod_closed_dir(d);
        if (!shown) continue;

        double local[16];
        std::memcpy(local, d.parent_local, sizeof local);
        if (moving) {
            // The platform and everything beyond it grow out of the block.
            double rc = d.parent_radius + g.leaf_distance;
            lod_rotate_z(local, g.leaf_theta);
            lod_translate(local, rc, 0.0, 0.0);
            lod_scale(local, dir->deployment, dir->deployment, dir->deployment);
            lod_translate(local, -rc, 0.0, 0.0);
            lod_rotate_z(local, -g.leaf_theta);
        }
        lod_rotate_z(local, g.platform_theta);
        double mv[16];
        lod_multiply(lod_camera(), local, mv);
        lod_frame_set(&w.f, mv);
        lod_stats().visited++;
        if (NODE_ID(dnode) >= subtree_bounds.size()) continue;  // not laid out
        const SubtreeBounds &b = subtree_bounds[NODE_ID(dnode)];
        double corners[8][3];
        bool boxed = false;
        LodClass cls = classify_sector(w.f, b, LOD_MIN_PIXELS, corners, &boxed);
        if (cls == LOD_OUTSIDE) continue;
        bool thin = boxed && lod_last_thin();
        w.labels = d.labels && lod_last_extent() >= LOD_MIN_LABEL_NODE_PIXELS;
        enter_frame(&w, local);
        bool meta = NODE_IS_METANODE(dnode);
        if (cls == LOD_TINY) {
            if (!meta)
                draw_point_at(dnode, d.radius + g.platform_depth / 2.0, 0.0,
                              TREEV_DIR_GEOM(dnode).platform_height);
            continue;
        }
        if (thin && !meta) {
            draw_thin_subtree(dnode, corners);
            continue;
        }
        bool stale = (dir->dir_flags & LOD_STALE) != 0;
        dir->dir_flags &= ~LOD_STALE;
        if (!meta) {
            if (recording && w.labels) lod_platform_name(w, dnode, d.radius);
            lod_blocks(w, dnode, d.radius, stale);
            g_name(NODE_ID(dnode));
            set_color(dnode);
            treev_draw_platform(dnode, d.radius);
            lod_stats().drawn++;
        }
        if (full) {
            GNode *first_full = nullptr, *last_full = nullptr;
            for (GNode *c = dnode->children; c && NODE_IS_DIR(c); c = c->next) {
                if (DIR_GEOM(c)->deployment > DEPLOY_EXPANDED) {
                    if (!first_full) first_full = c;
                    last_full = c;
                }
            }
            if (recording) recording->set_kind(LodBatch::GROUND);
            draw_connectors(dnode, d.radius, first_full, last_full);
            if (recording) recording->set_kind(LodBatch::FACES);
        }
        found.clear();
        double child_radius = d.radius + g.platform_depth + RING_GAP;
        for (GNode *c = dnode->children; c && NODE_IS_DIR(c); c = c->next)
            found.push_back({c, d.radius, child_radius, {}, w.labels});
        for (size_t i = found.size(); i-- > 0;) {
            lod_stack.push_back(found[i]);
            std::memcpy(lod_stack.back().parent_local, local, sizeof local);
        }
    }
    lod_pass_end();
}

void lod_pick() {
    recording = nullptr;
    lod_walk();
}

void lod_collect() {
    batch.geometry.clear();
    batch.labels.clear();
    batch.text.clear();
    recording = &batch.geometry;
    lod_walk();
    recording = nullptr;
    batch.stats = lod_stats();
    batch.key = lod_view_key();
    batch.valid = true;
}

void lod_draw_batch() {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(lod_camera());
    batch.geometry.draw_lit();
    // Connectors are left out, so they get no outline.
    outline_pass_begin();
    batch.geometry.draw_outlined();
    outline_pass_end();
    text_begin();
    for (const FoundLabel &l : batch.labels) {
        glLoadMatrixd(l.mv);
        glColor3f(l.color, l.color, l.color);
        const char *name = batch.text.c_str() + l.text;
        if (l.arc)
            text_draw_arc(name, l.at, l.box);
        else
            text_draw_radial(name, l.at, l.box);
    }
    text_end();
    glLoadMatrixd(lod_camera());
}

}  // namespace

void treev_lod_draw(int render) {
    // The bounds follow the layout, not the view.
    static unsigned long bounds_at = ~0ul;
    if (geometry_change_count() != bounds_at) {
        update_bounds();
        bounds_at = geometry_change_count();
    }
    lod_pass_begin(render);
    if (!render) {
        lod_pick();
        treev_reaim_flight();
        return;
    }
    if (batch.valid && batch.key == lod_view_key())
        lod_stats() = batch.stats;
    else
        lod_collect();
    treev_reaim_flight();
    lod_draw_batch();
    draw_cursor();
    return;
}
