// Level of detail for the walks that draw and pick the scene: what lies
// outside the view is left out, a subtree smaller than about a pixel on the
// screen becomes one point of its colour, a label whose letters would be
// too small to read is not drawn. A frame then costs what the screen shows,
// not what the tree holds.
//
// The walks keep each directory's frame (local to eye) in software and
// load it with glLoadMatrixd, so they need no GL matrix stack, and test
// bounds given in that local frame:
//
//   LodFrame f;
//   lod_frame_set(&f, modelview_of_directory);
//   switch (lod_box(f, lo, hi)) { case LOD_OUTSIDE: ...; case LOD_TINY: ... }
//
// Wide directories get a hierarchy of child groups (LodGroups), so that a
// million children viewed from afar cost a few group tests.
#pragma once

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/node.h"

// On by default; off gives the walks that draw every node through the
// directories' display lists, for comparison.
bool geometry_lod();
void geometry_set_lod(bool on);
// A selection pass draws through a pick matrix; it must leave out and
// simplify exactly what the frames do, so the viewport hands over the
// projection of its frames before it picks.
void geometry_frame_projection(const double projection[16]);

// What the walks did in the last pass: every child, group and directory
// they looked at, those left out as outside the view, the nodes drawn
// whole, drawn as points, and the labels.
struct LodStats {
    long visited = 0;
    long outside = 0;
    long drawn = 0;
    long points = 0;
    long labels = 0;
};
const LodStats &geometry_lod_stats();

// Smallest extent (pixels) drawn as more than a point, and smallest
// letter height drawn at all.
constexpr double LOD_MIN_PIXELS = 0.8;
// Letters of a third of a pixel still darken the faces they lie on, and
// subtrees just below a pixel still colour one: with larger bounds a fully
// expanded /usr seen from above changed more than one pixel in two hundred.
constexpr double LOD_MIN_LETTER_PIXELS = 0.35;
// No label fits inside a node much smaller than this.
constexpr double LOD_MIN_LABEL_NODE_PIXELS = 1.0;

enum LodClass { LOD_OUTSIDE, LOD_TINY, LOD_DRAW };

struct LodFrame {
    double mv[16];    // local to eye
    double clip[16];  // local to the frames' clip space
    double pick[16];  // local to the pick region's clip space (picking only)
};

// Starts a pass: takes the projection, the viewport and the camera's
// modelview (current when called) and whether it picks; resets the stats.
//
// The walks draw every frame directly, not through the scene lists:
// measured on Mesa, a direct frame of what the view shows costs no more
// than replaying it, small trees included, compiling it costs several
// frames, and a replayed frame differs from a direct one in a few pixels.
void lod_pass_begin(int render);
// The modelview the pass started with.
const double *lod_camera();
// What a frame's walk depends on besides the tree: the view and how often
// the scene changed. A frame of an equal key may draw what the last walk
// found.
struct LodViewKey {
    double camera[16] = {};
    double projection[16] = {};
    int width = 0, height = 0;
    unsigned long changes = 0;
    bool operator==(const LodViewKey &o) const;
};
LodViewKey lod_view_key();
// Gives the walks' matrices back to GL as the pass found them (and, after
// a selection pass, the state lod_pick_state_begin changed).
void lod_pass_end();
// Mesa builds a selection pipeline for each kind of vertex it meets (lit
// or not, with or without per-vertex normals or edge flags), and building
// one costs more than 100 ms on the software renderer. Selection passes
// therefore draw unlit positions only, in the one state the viewport
// prepares at start-up through these two.
void lod_pick_state_begin();
void lod_pick_state_end();
// A face normal inside glBegin/glEnd; left out while picking.
void lod_normal(double x, double y, double z);
bool lod_picking();
LodStats &lod_stats();

void lod_frame_set(LodFrame *f, const double mv[16]);
// Loads the frame's modelview into GL.
void lod_frame_load(const LodFrame &f);
// Classifies the box [lo, hi] or the hull of `n` points (up to 8), given
// in the frame's local coordinates.
// Hulls below `min_pixels` across are tiny.
LodClass lod_box(const LodFrame &f, const double lo[3], const double hi[3],
                 double min_pixels = LOD_MIN_PIXELS);
LodClass lod_points(const LodFrame &f, const double (*p)[3], int n,
                    double min_pixels = LOD_MIN_PIXELS);
// The extent (pixels) of the hull classified last; huge when unknown or
// reaching behind the eye.
double lod_last_extent();
// Whether the hull classified last is below the tiny size across one of
// its directions (a strip): a group that thin is one box of its colour.
bool lod_last_thin();
// Whether the hull classified last as tiny holds a pixel centre: only then
// does a filled face show there. (Outlines light tiny nodes anyway.)
bool lod_last_covers_pixel();
// Whether a vector `v` at `p` (local) shows at least `pixels` long.
bool lod_long_enough(const LodFrame &f, const double p[3], const double v[3], double pixels);

// The column-major product a * b (out may be either).
void lod_multiply(const double a[16], const double b[16], double out[16]);
// Whether `n` points (up to 8) all lie beyond one and the same clip plane
// of the transform `m` (local to clip), so nothing in their hull shows.
bool lod_beyond_plane(const double m[16], const double (*p)[3], int n);

// Post-multiplies a column-major matrix, as the GL calls of the same name.
void lod_translate(double m[16], double x, double y, double z);
void lod_rotate_z(double m[16], double degrees);
void lod_scale(double m[16], double x, double y, double z);

// What a walk drew, in the tree's frame, to be drawn again while the view
// is the same without walking. The walk draws through it as through GL's
// immediate mode (colour, normal and edge flag carry over, strips become
// independent quads, triangles and lines) in local frames it sets; each vertex is
// carried into the tree's frame in double precision. Faces are drawn lit
// and then outlined; ground faces (TreeV's connectors) only lit; lines in
// both passes; points only in the outline pass, which would overdraw a lit
// point at the same depth anyway.
class LodBatch {
public:
    // ORDERED: lit only, in the order drawn, points included (DiscV's discs
    // all lie in one plane, where what is drawn later wins).
    enum Kind { FACES, GROUND, ORDERED };
    void clear();
    bool empty() const {
        return faces_.empty() && ground_.empty() && lines_.empty() && points_.empty();
    }
    // Local to the tree's frame; `eye`, local to eye, is what ORDERED
    // vertices are drawn through: they stay in the local frame, as the
    // directories' own drawing gives them, since in one plane the depth
    // test decides by rounding, and only the same rounding decides alike.
    void set_frame(const double local[16], const double eye[16] = nullptr);
    void set_kind(Kind k) { kind_ = k; }
    void color(float r, float g, float b);
    void normal(double x, double y, double z);
    void edge(bool on) { edge_ = on; }
    void begin(unsigned mode);
    void vertex(double x, double y, double z);
    void end();
    // With the camera's modelview current.
    void draw_lit() const;
    void draw_outlined() const;
    size_t vertices() const {
        return faces_.size() + ground_.size() + ordered_.size() + lines_.size() +
               points_.size();
    }

private:
    struct Vertex {
        float pos[3];
        float normal[3];
        float color[4];
        unsigned char edge;
    };
    static void draw(unsigned mode, const std::vector<Vertex> &v, bool normals, bool edges);
    void add_quad(std::vector<Vertex> &to, const Vertex &a, const Vertex &b, const Vertex &c,
                  const Vertex &d, bool all_edges);
    std::vector<Vertex> faces_, ground_, lines_, points_;
    struct Run {
        unsigned mode;
        size_t first, count;
        size_t frame;  // into eyes_
    };
    std::vector<std::array<double, 16>> eyes_;
    void add_ordered(unsigned mode, const Vertex *v, size_t n);
    std::vector<Vertex> ordered_;
    std::vector<Run> runs_;
    std::vector<Vertex> prim_;  // the primitive being drawn
    double frame_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float color_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float normal_[3] = {0.0f, 0.0f, 1.0f};
    bool edge_ = true;
    unsigned mode_ = 0;
    Kind kind_ = FACES;
};

// Children of one wide directory in buckets of consecutive children under
// a binary tree of bounding boxes in the directory's frame. A walk descends
// from the top; a group outside the view is left out, a tiny one stands for
// all its children with its first (largest) child's colour.
class LodGroups {
public:
    static constexpr size_t BUCKET = 8;
    static constexpr size_t MIN_CHILDREN = 64;

    // `box(child, lo, hi)` gives each child's bounds.
    // `order(a, b)` puts neighbours on the screen next to each other.
    template <typename Box, typename Order>
    void build(GNode *dnode, Box box, Order order) {
        kids_.clear();
        for (GNode *c = dnode->children; c; c = c->next) kids_.push_back(c);
        std::stable_sort(kids_.begin(), kids_.end(), order);
        size_t buckets = (kids_.size() + BUCKET - 1) / BUCKET;
        leaves_ = 1;
        while (leaves_ < buckets) leaves_ <<= 1;
        boxes_.assign(2 * leaves_ * 6, 0.0f);
        for (size_t b = 0; b < leaves_; b++) {
            float *out = &boxes_[6 * (leaves_ + b)];
            set_empty(out);
            for (size_t i = b * BUCKET; i < std::min(kids_.size(), (b + 1) * BUCKET); i++) {
                double lo[3], hi[3];
                box(kids_[i], lo, hi);
                grow(out, lo, hi);
            }
        }
        for (size_t k = leaves_ - 1; k >= 1; k--) {
            float *out = &boxes_[6 * k];
            set_empty(out);
            for (size_t c : {2 * k, 2 * k + 1}) {
                const float *in = &boxes_[6 * c];
                double lo[3] = {in[0], in[1], in[2]}, hi[3] = {in[3], in[4], in[5]};
                if (in[0] <= in[3]) grow(out, lo, hi);
            }
        }
    }
    // Descends from the top group in the frame `f`: groups outside the view
    // are left out; a tiny group, or one thinner than a pixel when `thin`
    // is true of it, goes to `stand_in(first_child, lo, hi, tiny)`; the
    // children of a bucket that shows go one by one to `child(node)`, in
    // their order. A thin group that is not tiny is looked into instead
    // when `split(first_child, count, lo, hi)` says so.
    template <typename StandIn, typename Child>
    void walk(const LodFrame &f, double min_pixels, StandIn stand_in, Child child) const {
        walk(f, min_pixels, stand_in, child,
             [](GNode *, size_t, const double *, const double *) { return false; });
    }
    template <typename StandIn, typename Child, typename Split>
    void walk(const LodFrame &f, double min_pixels, StandIn stand_in, Child child,
              Split split) const {
        size_t pending[64];
        int top = 0;
        pending[top++] = 1;
        while (top > 0) {
            size_t k = pending[--top];
            double lo[3], hi[3];
            if (!box(k, lo, hi)) continue;
            lod_stats().visited++;
            LodClass cls = lod_box(f, lo, hi, min_pixels);
            if (cls == LOD_OUTSIDE) continue;
            size_t first, last;
            range(k, &first, &last);
            if (cls == LOD_TINY ||
                (lod_last_thin() && !split(kids_[first], last - first, lo, hi))) {
                stand_in(kids_[first], lo, hi, cls == LOD_TINY);
            } else if (k >= leaves_) {
                for (size_t i = first; i < last; i++) child(kids_[i]);
            } else {
                pending[top++] = 2 * k + 1;
                pending[top++] = 2 * k;
            }
        }
    }
    size_t leaves() const { return leaves_; }
    // Group k covers the children [first, last); its box, false when empty.
    bool box(size_t k, double lo[3], double hi[3]) const;
    void range(size_t k, size_t *first, size_t *last) const;
    GNode *kid(size_t i) const { return kids_[i]; }
    size_t size() const { return kids_.size(); }

private:
    static void set_empty(float *b);
    static void grow(float *b, const double lo[3], const double hi[3]);
    std::vector<GNode *> kids_;
    std::vector<float> boxes_;  // lo xyz, hi xyz per tree node, root at 1
    size_t leaves_ = 1;
};

// The groups of each wide directory, by node id; null for a directory
// with few children. Rebuilt through `box` when `stale`.
class LodGroupTable {
public:
    template <typename Box, typename Order = bool (*)(GNode *, GNode *)>
    const LodGroups *get(
        GNode *dnode, bool stale, Box box,
        Order order = [](GNode *, GNode *) { return false; }) {
        size_t id = NODE_ID(dnode);
        if (id < groups_.size() && groups_[id] && !stale) return groups_[id].get();
        // Counting stops early: the walk asks for every directory it visits.
        size_t n = 0;
        for (GNode *c = dnode->children; c && n < LodGroups::MIN_CHILDREN; c = c->next) n++;
        if (n < LodGroups::MIN_CHILDREN) {
            if (id < groups_.size()) groups_[id].reset();
            return nullptr;
        }
        if (id >= groups_.size()) groups_.resize(id + 1);
        if (!groups_[id]) groups_[id] = std::make_unique<LodGroups>();
        groups_[id]->build(dnode, box, order);
        return groups_[id].get();
    }
    void clear() { groups_.clear(); }

private:
    std::vector<std::unique_ptr<LodGroups>> groups_;
};
