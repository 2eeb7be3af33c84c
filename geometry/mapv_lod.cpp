// MapV frames with level of detail. One walk per frame finds what shows:
// blocks, points for subtrees below a pixel, folder outlines, labels. It
// writes them into vertex arrays, one set per directory frame: directories
// at the same height with the same squash (all of one depth, unless one
// moves) share their frame, so a frame of a whole tree is a few dozen
// array draws per pass. A frame of the same view of the same scene draws
// again from those arrays (kept in buffer objects) without a walk.
//
// Each vertex goes through the frame's own matrix, as the directories'
// lists draw it: the depth buffer holds too little to separate a file's top
// from its directory's floor in a wide view, and outlines and labels stay
// in front of their faces (or behind their neighbours) only where both come
// out of the same transform. Only where that cannot show, inside a column
// less than a pixel across, do directories write into their parent's frame.
//
// Picking walks the same way but draws at once, each node under its name.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "color/color.h"
#include "geometry/geometry.h"
#include "geometry/gl_context.h"
#include "geometry/lod.h"
#include "geometry/mapv.h"
#include "geometry/text.h"

namespace {

struct FillVertex {
    float pos[3];
    float normal[3];
    GLubyte color[4];
};
struct LineVertex {
    float pos[3];
    GLubyte color[4];
};
struct LitLineVertex {
    float pos[3];
    float normal[3];
    GLubyte color[4];
};
struct Label {
    size_t text;  // offset into label_text
    XYZvec centre;
    XYbox box;
};

struct Buffers {
    GLuint faces = 0, edges = 0, index = 0, points = 0, folders = 0;
};

// What one walk found in one directory frame.
struct Level {
    Buffers buffers;
    double floor, scale;
    std::vector<FillVertex> faces;  // GL_QUADS, lit
    std::vector<LineVertex> edges;  // GL_LINES by edge_index, in the outline state
    std::vector<GLuint> edge_index;
    std::vector<LineVertex> points;      // GL_POINTS, in the outline state
    std::vector<LitLineVertex> folders;  // GL_LINES of collapsed directories
    std::vector<Label> labels;
    bool empty() const {
        return faces.empty() && edges.empty() && points.empty() && folders.empty() &&
               labels.empty();
    }
    void clear() {
        faces.clear();
        edges.clear();
        edge_index.clear();
        points.clear();
        folders.clear();
        labels.clear();
    }
};

// Equal frames compare equal as doubles; adding zero folds -0.0 into 0.0
// so that their bit patterns, the hash key, agree as well.
std::pair<uint64_t, uint64_t> frame_key(double floor, double scale) {
    floor += 0.0;
    scale += 0.0;
    uint64_t a, b;
    std::memcpy(&a, &floor, sizeof a);
    std::memcpy(&b, &scale, sizeof b);
    return {a, b};
}

struct FrameKeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t> &k) const {
        return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

// What one walk found, and the view it found it for. It keeps no pointers
// into the tree, so a tree freed before the next walk leaves nothing
// dangling here.
struct Batch {
    std::vector<Level> levels;
    size_t used = 0;
    size_t last = 0;  // the level found last
    std::string label_text;
    LodStats stats;
    LodViewKey key;
    bool valid = false;

    // A deep chain has a frame of its own at every level, so the levels
    // are found by hash: a search through them made each walk quadratic in
    // the depth (13 s a frame on 100,000 levels).
    std::unordered_map<std::pair<uint64_t, uint64_t>, size_t, FrameKeyHash> index;

    Level &level(double floor, double scale) {
        if (last < used && levels[last].floor == floor && levels[last].scale == scale)
            return levels[last];
        auto [it, added] = index.try_emplace(frame_key(floor, scale), used);
        last = it->second;
        if (!added) return levels[last];
        if (used == levels.size()) levels.emplace_back();
        Level &l = levels[used++];
        l.clear();
        l.floor = floor;
        l.scale = scale;
        return l;
    }
    void reset() {
        used = 0;
        last = 0;
        index.clear();
    }
};
Batch batch;

struct LodDir {
    GNode *dnode;
    double floor;  // world z of the directory's top face
    double scale;  // z scale of its frame
    // The frame its contents are written in: its own, or, when its floor is
    // thinner than a pixel, its parent's (`zoff` + `zfac` * z there is z in
    // its own frame).
    double frame_floor, frame_scale;
    double zoff, zfac;
    Level &level() const { return batch.level(frame_floor, frame_scale); }
};
std::vector<LodDir> lod_stack;
std::vector<LodDir> lod_found;  // child directories of the one being walked
LodGroupTable lod_groups;

// A block this small shows its sides as slivers inside the outline of
// its top: the top and footprint alone give the same pixels.
constexpr double SMALL_BLOCK_PIXELS = 16.0;
constexpr double SLIVER_PIXELS = 0.5;

double bevel_of(GNode *node) {
    return mapv_bevel[static_cast<int>(NODE_KIND(node))];
}

void child_bounds(GNode *child, double lo[3], double hi[3]) {
    const MapVGeom &g = MAPV_GEOM(child);
    double top = g.height;
    if (NODE_IS_DIR(child)) top += std::max(mapv_content_height(child), 0.0);
    lo[0] = g.c0.x;
    lo[1] = g.c0.y;
    lo[2] = 0.0;
    hi[0] = g.c1.x;
    hi[1] = g.c1.y;
    hi[2] = top;
}

void set_color(GNode *node) {
    if (const RGBcolor *c = NODE_COLOR(node)) glColor3fv(&c->r);
}

// The colour the arrays give a node: its own, or else whatever the node
// before it left current, as immediate drawing would.
GLubyte current_color[4] = {255, 255, 255, 255};

const GLubyte *color_of(GNode *node) {
    if (const RGBcolor *c = NODE_COLOR(node)) {
        const float rgb[3] = {c->r, c->g, c->b};
        for (int i = 0; i < 3; i++)
            current_color[i] =
                static_cast<GLubyte>(std::lround(std::clamp(rgb[i], 0.0f, 1.0f) * 255.0f));
    }
    return current_color;
}

// The eye in the frame of the directory being walked, and how z there
// maps into the frame its contents are written in.
double eye[3];
double zoff = 0.0, zfac = 1.0;

float mapped_z(double z) {
    return static_cast<float>(zoff + zfac * z);
}

void add_face(Level &l, const double n[3], const double (*v)[3], const GLubyte *color) {
    FillVertex fv;
    // Normals go through the inverse transpose of the z map.
    for (int i = 0; i < 3; i++) fv.normal[i] = static_cast<float>(i == 2 ? n[i] / zfac : n[i]);
    std::memcpy(fv.color, color, 4);
    for (int i = 0; i < 4; i++) {
        fv.pos[0] = static_cast<float>(v[i][0]);
        fv.pos[1] = static_cast<float>(v[i][1]);
        fv.pos[2] = mapped_z(v[i][2]);
        l.faces.push_back(fv);
    }
}

// Lines between `n` corners, each corner shaded once: `pairs` index them.
void add_edges(Level &l, const double (*corner)[3], int n, const int (*pairs)[2], int lines,
               const GLubyte *color) {
    GLuint first = static_cast<GLuint>(l.edges.size());
    LineVertex lv;
    std::memcpy(lv.color, color, 4);
    for (int k = 0; k < n; k++) {
        lv.pos[0] = static_cast<float>(corner[k][0]);
        lv.pos[1] = static_cast<float>(corner[k][1]);
        lv.pos[2] = mapped_z(corner[k][2]);
        l.edges.push_back(lv);
    }
    for (int k = 0; k < lines; k++) {
        l.edge_index.push_back(first + pairs[k][0]);
        l.edge_index.push_back(first + pairs[k][1]);
    }
}

// A rectangle's outline, corners in order.
constexpr int RECT_EDGES[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
// A block's corners: footprint 0-3, top 4-7. Footprint and top first, so
// that the outline of a small block is the first eight.
constexpr int BLOCK_EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                    {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The eye in world coordinates: the origin of eye space taken back
// through the camera's (affine) modelview.
void eye_in_world(const double mv[16], double out[3]) {
    // The inverse of the 3x3 part by cofactors, applied to -translation.
    const double a = mv[0], b = mv[4], c = mv[8], d = mv[1], e = mv[5], f = mv[9], g = mv[2],
                 h = mv[6], i = mv[10];
    double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (det == 0.0) det = 1.0;
    const double inv[9] = {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
                           (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
                           (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
    const double t[3] = {-mv[12], -mv[13], -mv[14]};
    for (int r = 0; r < 3; r++)
        out[r] = inv[3 * r] * t[0] + inv[3 * r + 1] * t[1] + inv[3 * r + 2] * t[2];
}

// Whether the eye is a point: under a perspective projection (glFrustum)
// it is the origin of eye space; under another (a parallel one) faces are
// left for GL to cull.
bool eye_known = false;

// Whether a face with outward normal `n` through `p` turns clearly away
// from the eye. Nearly edge-on faces count as facing it: their edges are
// the outline there.
bool faces_away(const double n[3], const double p[3]) {
    if (!eye_known) return false;
    double v[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
    double dot = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return dot < 0.0 && dot * dot > 1e-6 * nn * vv;
}

// The faces and edges of mapv_draw_block: the side quads turned so that
// each ends with the vertex a strip lights it at (flat shading, a light
// near the eye). `small`: sides thinner than half a pixel, which the
// outlines of the top and the footprint cover; only those are drawn.
//
// Faces turned away from the eye would be culled: they are not written.
// Their edges are, although they lie behind the block: the polygon offset
// pushes a steep face back by more than its depth in front of them, so
// they show through near its outline.
void add_block(Level &l, GNode *node, bool small) {
    const MapVGeom &g = MAPV_GEOM(node);
    double h = g.height, bx, by;
    mapv_bevel_widths(node, &bx, &by);
    double lx = std::sqrt(h * h + bx * bx), ly = std::sqrt(h * h + by * by);
    double x0 = g.c0.x, y0 = g.c0.y, x1 = g.c1.x, y1 = g.c1.y;
    const double strip[10][3] = {
        {x0, y1, 0.0}, {x0 + bx, y1 - by, h}, {x1, y1, 0.0}, {x1 - bx, y1 - by, h},
        {x1, y0, 0.0}, {x1 - bx, y0 + by, h}, {x0, y0, 0.0}, {x0 + bx, y0 + by, h},
        {x0, y1, 0.0}, {x0 + bx, y1 - by, h},
    };
    // Sides +y, +x, -y, -x.
    const double normal[4][3] = {{0.0, h / ly, by / ly},
                                 {h / lx, 0.0, bx / lx},
                                 {0.0, -h / ly, by / ly},
                                 {-h / lx, 0.0, bx / lx}};
    bool away[4];
    for (int i = 0; i < 4; i++) away[i] = faces_away(normal[i], strip[2 * i]);
    const double up[3] = {0.0, 0.0, 1.0};
    const double top[4][3] = {{x0 + bx, y0 + by, h},
                              {x1 - bx, y0 + by, h},
                              {x1 - bx, y1 - by, h},
                              {x0 + bx, y1 - by, h}};
    bool top_away = faces_away(up, top[0]);

    const GLubyte *color = color_of(node);
    for (int i = 0; i < 4 && !small; i++) {
        if (away[i]) continue;
        const double quad[4][3] = {
            {strip[2 * i + 2][0], strip[2 * i + 2][1], strip[2 * i + 2][2]},
            {strip[2 * i][0], strip[2 * i][1], strip[2 * i][2]},
            {strip[2 * i + 1][0], strip[2 * i + 1][1], strip[2 * i + 1][2]},
            {strip[2 * i + 3][0], strip[2 * i + 3][1], strip[2 * i + 3][2]}};
        add_face(l, normal[i], quad, color);
    }
    if (!top_away) add_face(l, up, top, color);

    const double corners[8][3] = {{x0, y0, 0.0},
                                  {x1, y0, 0.0},
                                  {x1, y1, 0.0},
                                  {x0, y1, 0.0},
                                  {top[0][0], top[0][1], h},
                                  {top[1][0], top[1][1], h},
                                  {top[2][0], top[2][1], h},
                                  {top[3][0], top[3][1], h}};
    add_edges(l, corners, 8, BLOCK_EDGES, small ? 8 : 12, color);
}

// A block whose footprint and top both show below a pixel across, though
// it stands taller: its edges light one column of pixels, which one line
// from the middle of its footprint to the middle of its top lights as well.
void add_needle(Level &l, GNode *node) {
    const MapVGeom &g = MAPV_GEOM(node);
    double x = (g.c0.x + g.c1.x) / 2.0, y = (g.c0.y + g.c1.y) / 2.0;
    const double ends[2][3] = {{x, y, 0.0}, {x, y, g.height}};
    const int line[1][2] = {{0, 1}};
    add_edges(l, ends, 2, line, 1, color_of(node));
}

void add_point(Level &l, GNode *node, double x, double y, double z) {
    LineVertex lv;
    std::memcpy(lv.color, color_of(node), 4);
    lv.pos[0] = static_cast<float>(x);
    lv.pos[1] = static_cast<float>(y);
    lv.pos[2] = mapped_z(z);
    l.points.push_back(lv);
}

// The folder outline of a collapsed directory, as lines lit from above.
void add_folder(Level &l, GNode *dnode) {
    double strip[8][3];
    mapv_folder_outline(dnode, strip);
    LitLineVertex lv{};
    lv.normal[2] = 1.0f;
    std::memcpy(lv.color, color_of(dnode), 4);
    for (int i = 0; i + 1 < 8; i++) {
        for (int k : {i, i + 1}) {
            lv.pos[0] = static_cast<float>(strip[k][0]);
            lv.pos[1] = static_cast<float>(strip[k][1]);
            lv.pos[2] = mapped_z(strip[k][2]);
            l.folders.push_back(lv);
        }
    }
}

bool label_readable(const LodFrame &f, GNode *node, double z, XYZvec *centre, XYbox *box) {
    const MapVGeom &g = MAPV_GEOM(node);
    *box = mapv_label_box(node);
    *centre = {(g.c0.x + g.c1.x) / 2.0, (g.c0.y + g.c1.y) / 2.0, z};
    double cw, h;
    text_fit(text_cells(NODE_NAME(node)), box->w, box->h, &cw, &h);
    const double at[3] = {centre->x, centre->y, z};
    const double up[3] = {0.0, h, 0.0};
    return lod_long_enough(f, at, up, LOD_MIN_LETTER_PIXELS);
}

void add_label(const LodFrame &f, const LodDir &d, GNode *node, double z) {
    XYZvec centre;
    XYbox box;
    if (!label_readable(f, node, z, &centre, &box)) return;
    centre.z = mapped_z(centre.z);
    d.level().labels.push_back({batch.label_text.size(), centre, box});
    batch.label_text += NODE_NAME(node);
    batch.label_text += '\0';
    lod_stats().labels++;
}

// A stand-in for a subtree or a group of children too small to show: one
// point on the top face of `node`'s block, in its colour.
// Points already written this walk, by pixel, colour, frame and height,
// and the frame and viewport they are projected through.
std::unordered_set<uint64_t> points_written;
const LodFrame *point_frame;
int viewport[4];

// Whether an equal point went to the same pixel in the same frame at the
// same height: a pixel holds one point's colour however many land on it,
// and a wide directory's tiny children land several to a pixel.
bool point_written(const Level &l, const GLubyte *color, double x, double y, double z) {
    // Heights are told apart in the frame the point is written in.
    const double *m = point_frame->clip;
    double w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (w <= 0.0) return false;
    double px = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
    double py = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
    auto col = static_cast<int64_t>(std::floor((px + 1.0) / 2.0 * viewport[2]));
    auto row = static_cast<int64_t>(std::floor((py + 1.0) / 2.0 * viewport[3]));
    if (col < 0 || row < 0 || col >= viewport[2] || row >= viewport[3]) return false;
    float fz = mapped_z(z);
    uint32_t zbits, rgb = static_cast<uint32_t>(color[0] | color[1] << 8 | color[2] << 16);
    std::memcpy(&zbits, &fz, sizeof zbits);
    auto frame = static_cast<uint64_t>(&l - batch.levels.data());
    uint64_t key = static_cast<uint64_t>(row * viewport[2] + col);
    key = key * 0x9E3779B97F4A7C15ull ^ rgb;
    key = key * 0x9E3779B97F4A7C15ull ^ frame;
    key = key * 0x9E3779B97F4A7C15ull ^ zbits;
    return !points_written.insert(key).second;
}

void point(const LodDir &d, GNode *node, double x, double y, double z) {
    lod_stats().points++;
    if (!lod_picking()) {
        Level &l = d.level();
        if (!point_written(l, color_of(node), x, y, z)) add_point(l, node, x, y, z);
        return;
    }
    glLoadName(NODE_ID(node));
    set_color(node);
    glBegin(GL_POINTS);
    lod_normal(0.0, 0.0, 1.0);
    glVertex3d(x, y, z);
    glEnd();
}

// Whether a rectangle at height z of a node's footprint shows less than
// `pixels` across in the frame `f` (both diagonals shorter).
bool rect_below(const LodFrame &f, const MapVGeom &g, double z, double pixels) {
    const double a[3] = {g.c0.x, g.c0.y, z}, b[3] = {g.c1.x, g.c0.y, z};
    const double ac[3] = {g.c1.x - g.c0.x, g.c1.y - g.c0.y, 0.0};
    const double bd[3] = {g.c0.x - g.c1.x, g.c1.y - g.c0.y, 0.0};
    return !lod_long_enough(f, a, ac, pixels) && !lod_long_enough(f, b, bd, pixels);
}

// Whether a child directory's floor, and all its children stand on it,
// lies in a column less than a pixel across, seen in its parent's frame
// `f`. Its children then need no frame of their own (a deep chain has one
// at every level, each a set of draws per pass): within a pixel the depth
// precision that the frames keep does not show. The column's width on the
// screen changes monotonically with the height, so its floor and the
// highest child's top bound it.
bool floor_thin(const LodFrame &f, GNode *child) {
    const MapVGeom &g = MAPV_GEOM(child);
    return rect_below(f, g, g.height, 1.0) && rect_below(f, g, g.height + mapv_dir_height, 1.0);
}

// One child of a directory walked in frame `f`: its block (or its point)
// and its label; shown child directories are kept for the walk.
void visit_child(const LodFrame &f, const LodDir &parent, GNode *child) {
    lod_stats().visited++;
    double lo[3], hi[3];
    child_bounds(child, lo, hi);
    LodClass cls = lod_box(f, lo, hi, LOD_MIN_PIXELS);
    if (cls == LOD_OUTSIDE) return;
    const MapVGeom &g = MAPV_GEOM(child);
    if (cls == LOD_TINY) {
        point(parent, child, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, g.height);
        return;
    }
    double extent = lod_last_extent();
    lod_stats().drawn++;
    if (lod_picking()) {
        glLoadName(NODE_ID(child));
        set_color(child);
        mapv_draw_block(child);
    } else {
        const double top[3] = {(lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, g.height};
        const double rise[3] = {0.0, 0.0, g.height};
        bool small = extent < SMALL_BLOCK_PIXELS && bevel_of(child) * extent < SLIVER_PIXELS &&
                     !lod_long_enough(f, top, rise, SLIVER_PIXELS);
        if (rect_below(f, g, 0.0, LOD_MIN_PIXELS) && rect_below(f, g, g.height, LOD_MIN_PIXELS))
            add_needle(parent.level(), child);
        else
            add_block(parent.level(), child, small);
        // Expanded directories show no name: their children cover the floor.
        if (!NODE_IS_DIR(child) && extent >= LOD_MIN_LABEL_NODE_PIXELS)
            add_label(f, parent, child, g.height);
    }
    if (NODE_IS_DIR(child)) {
        const DirGeom *cd = DIR_GEOM(child);
        bool collapsed = cd->deployment < DEPLOY_COLLAPSED;
        bool moving = !collapsed && cd->deployment <= DEPLOY_EXPANDED;
        double k = moving ? cd->deployment : 1.0;
        LodDir d = {child, parent.floor + parent.scale * g.height, parent.scale * k, 0, 0, 0,
                    0};
        if (floor_thin(f, child)) {
            d.frame_floor = parent.frame_floor;
            d.frame_scale = parent.frame_scale;
            d.zoff = parent.zoff + parent.zfac * g.height;
            d.zfac = parent.zfac * k;
        } else {
            d.frame_floor = d.floor;
            d.frame_scale = d.scale;
            d.zoff = 0.0;
            d.zfac = 1.0;
        }
        lod_found.push_back(d);
    }
}

// A group of a wide directory's children too small to show one by one:
// one point, or one box of its first child's colour when it is a strip
// thinner than a pixel whose children lie close together.
void group(const LodDir &d, GNode *first, const double lo[3], const double hi[3], bool tiny) {
    double z = MAPV_GEOM(first).height;
    if (tiny) {
        point(d, first, (lo[0] + hi[0]) / 2.0, (lo[1] + hi[1]) / 2.0, z);
        return;
    }
    lod_stats().points++;
    const double quad[4][3] = {
        {lo[0], lo[1], z}, {hi[0], lo[1], z}, {hi[0], hi[1], z}, {lo[0], hi[1], z}};
    if (lod_picking()) {
        glLoadName(NODE_ID(first));
        set_color(first);
        glNormal3d(0.0, 0.0, 1.0);
        glBegin(GL_QUADS);
        for (const auto &v : quad) glVertex3dv(v);
        glEnd();
        return;
    }
    Level &l = d.level();
    const double up[3] = {0.0, 0.0, 1.0};
    const GLubyte *color = color_of(first);
    add_face(l, up, quad, color);
    add_edges(l, quad, 4, RECT_EDGES, 4, color);
}

// Whether a strip of children thinner than a pixel is to be looked into:
// when they cover less than half of it, a pixel or more apart. Down to
// groups below a pixel, each a point, they then light a pixel of the floor
// here and there, as the children themselves do (tiny files stand apart in
// cells that are mostly gap), where one box of their colour along the
// strip covered all of it. Closer children stay one box: a million files
// in rows cost what the screen holds. The first child is the largest, so
// its footprint times the count bounds what they cover.
bool sparse_strip(GNode *first, size_t count, const double lo[3], const double hi[3]) {
    const MapVGeom &g = MAPV_GEOM(first);
    double n = static_cast<double>(count);
    double covered = (g.c1.x - g.c0.x) * (g.c1.y - g.c0.y) * n;
    return n <= lod_last_extent() && covered < 0.5 * (hi[0] - lo[0]) * (hi[1] - lo[1]);
}

void walk() {
    lod_stack.clear();
    lod_stack.push_back({tree_top, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0});
    LodFrame f;
    double eye_world[3];
    eye_in_world(lod_camera(), eye_world);
    LodViewKey view = lod_view_key();
    const double *p = view.projection;
    eye_known = p[3] == 0.0 && p[7] == 0.0 && p[11] == -1.0 && p[15] == 0.0;
    while (!lod_stack.empty()) {
        LodDir d = lod_stack.back();
        lod_stack.pop_back();
        DirGeom *dir = DIR_GEOM(d.dnode);
        double mv[16];
        std::memcpy(mv, lod_camera(), sizeof mv);
        lod_translate(mv, 0.0, 0.0, d.floor);
        lod_scale(mv, 1.0, 1.0, d.scale);
        lod_frame_set(&f, mv);
        point_frame = &f;
        if (lod_picking()) lod_frame_load(f);
        eye[0] = eye_world[0];
        eye[1] = eye_world[1];
        eye[2] = (eye_world[2] - d.floor) / d.scale;
        zoff = d.zoff;
        zfac = d.zfac;
        bool stale = (dir->dir_flags & LOD_STALE) != 0;
        dir->dir_flags &= ~LOD_STALE;
        geometry_update_contents_shown(d.dnode);

        if (dir->deployment < DEPLOY_COLLAPSED) {
            if (lod_picking()) {
                mapv_draw_folder_outline(d.dnode);
            } else {
                add_folder(d.level(), d.dnode);
                add_label(f, d, d.dnode, 0.0);
            }
            continue;
        }
        lod_found.clear();
        if (const LodGroups *groups = lod_groups.get(d.dnode, stale, child_bounds))
            groups->walk(
                f, LOD_MIN_PIXELS,
                [&](GNode *first, const double lo[3], const double hi[3], bool tiny) {
                    group(d, first, lo, hi, tiny);
                },
                [&](GNode *child) { visit_child(f, d, child); }, sparse_strip);
        else
            for (GNode *child = d.dnode->children; child; child = child->next)
                visit_child(f, d, child);
        // Reversed onto the stack, so directories are walked in tree order.
        for (size_t i = lod_found.size(); i-- > 0;) lod_stack.push_back(lod_found[i]);
    }
}

void collect() {
    batch.reset();
    points_written.clear();
    glGetIntegerv(GL_VIEWPORT, viewport);
    batch.label_text.clear();
    walk();
    batch.stats = lod_stats();
    batch.key = lod_view_key();
    batch.valid = true;
}

// The arrays of the frames go to buffer objects once per walk: a frame of
// an unchanged view draws them again without handing GL the vertices.
const void *buffers_context = nullptr;

template <typename T>
void upload(GLenum target, GLuint *name, const std::vector<T> &v) {
    if (v.empty()) return;
    if (!*name) glGenBuffers(1, name);
    glBindBuffer(target, *name);
    glBufferData(target, static_cast<GLsizeiptr>(v.size() * sizeof(T)), v.data(),
                 GL_STATIC_DRAW);
}

void upload_batch() {
    // Names of another context mean nothing in this one.
    if (gl_current_context() != buffers_context) {
        for (Level &l : batch.levels) l.buffers = Buffers();
        buffers_context = gl_current_context();
    }
    for (size_t i = 0; i < batch.used; i++) {
        Level &l = batch.levels[i];
        upload(GL_ARRAY_BUFFER, &l.buffers.faces, l.faces);
        upload(GL_ARRAY_BUFFER, &l.buffers.edges, l.edges);
        upload(GL_ELEMENT_ARRAY_BUFFER, &l.buffers.index, l.edge_index);
        upload(GL_ARRAY_BUFFER, &l.buffers.points, l.points);
        upload(GL_ARRAY_BUFFER, &l.buffers.folders, l.folders);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

const GLvoid *at(size_t offset) {
    return reinterpret_cast<const GLvoid *>(offset);
}

template <typename Vertex>
void draw_arrays(GLenum mode, GLuint buffer, const std::vector<Vertex> &v, bool normals) {
    if (v.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, pos)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), at(offsetof(Vertex, color)));
    if constexpr (requires(Vertex x) { x.normal; }) {
        if (normals) {
            glEnableClientState(GL_NORMAL_ARRAY);
            glNormalPointer(GL_FLOAT, sizeof(Vertex), at(offsetof(Vertex, normal)));
        }
    }
    glDrawArrays(mode, 0, static_cast<GLsizei>(v.size()));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void draw_elements(GLenum mode, const Level &l) {
    if (l.edge_index.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, l.buffers.edges);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, l.buffers.index);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(LineVertex), at(offsetof(LineVertex, pos)));
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(LineVertex), at(offsetof(LineVertex, color)));
    glDrawRangeElements(mode, 0, static_cast<GLuint>(l.edges.size() - 1),
                        static_cast<GLsizei>(l.edge_index.size()), GL_UNSIGNED_INT, at(0));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void load_level(const Level &l) {
    double mv[16];
    std::memcpy(mv, lod_camera(), sizeof mv);
    lod_translate(mv, 0.0, 0.0, l.floor);
    lod_scale(mv, 1.0, 1.0, l.scale);
    glLoadMatrixd(mv);
}

// Lower frames first: where a directory's floor and its contents meet in
// the same depth, the contents win, as when each directory is drawn
// before what stands on it.
void draw_batch() {
    std::vector<Level *> order;
    for (size_t i = 0; i < batch.used; i++)
        if (!batch.levels[i].empty()) order.push_back(&batch.levels[i]);
    std::stable_sort(order.begin(), order.end(),
                     [](const Level *a, const Level *b) { return a->floor < b->floor; });

    glMatrixMode(GL_MODELVIEW);
    // Squashed frames of moving directories; unit normals stay unit.
    glEnable(GL_NORMALIZE);
    for (const Level *l : order) {
        load_level(*l);
        draw_arrays(GL_QUADS, l->buffers.faces, l->faces, true);
        draw_arrays(GL_LINES, l->buffers.folders, l->folders, true);
    }
    glDisable(GL_NORMALIZE);

    outline_pass_begin();
    for (const Level *l : order) {
        load_level(*l);
        draw_elements(GL_LINES, *l);
        draw_arrays(GL_LINES, l->buffers.folders, l->folders, false);
        // Only here: a point drawn in the lit pass too would be overdrawn
        // by this one at the same depth, whatever else lies there.
        draw_arrays(GL_POINTS, l->buffers.points, l->points, false);
    }
    outline_pass_end();

    text_begin();
    glColor3f(0.0f, 0.0f, 0.0f);
    for (const Level *l : order) {
        if (l->labels.empty()) continue;
        load_level(*l);
        for (const Label &label : l->labels)
            text_draw_flat(batch.label_text.c_str() + label.text, label.centre, label.box);
    }
    text_end();
}

}  // namespace

void mapv_lod_draw(int render) {
    lod_pass_begin(render);
    if (!render) {
        walk();
        lod_pass_end();
        return;
    }
    if (batch.valid && batch.key == lod_view_key() &&
        gl_current_context() == buffers_context) {
        lod_stats() = batch.stats;
    } else {
        collect();
        upload_batch();
    }
    draw_batch();
    lod_pass_end();
}

size_t mapv_lod_frames() {
    size_t n = 0;
    for (size_t i = 0; i < batch.used; i++) n += !batch.levels[i].empty();
    return n;
}
