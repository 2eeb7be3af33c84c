/*
 * Classifies bounds against the view, keeps the walks' matrices in software and gathers what they
 * drew into vertex arrays. lod_pass_begin reads viewport, camera and projection into `view`;
 * lod_frame_set joins them with a local matrix, and lod_box and lod_points judge hulls by the
 * result. Size, thinness and pixel coverage of a hull stay behind in shared variables, so they
 * must be read before the next test. lod_pass_end hands the matrices back to GL.
 */
#include "geometry/lod.h"

#include <GL/gl.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/angles.h"
#include "geometry/geometry.h"

namespace {

bool lod_on = true;

// Refilled by lod_pass_begin and read by the tests until the next pass. `projection` decides what
// is tiny even while picking; `pick` only narrows the choice further.
struct View {
    double projection[16];  // the frames' projection
    double pick[16];        // the projection in use while picking
    double camera[16];
    int width = 0, height = 0;
    bool picking = false;
    // Whether the frames' projection is known: a selection pass that nobody
    // prepared (drawn straight through a pick matrix) only leaves out what
    // misses its region.
    bool frames_known = false;
};
View view;

// Handed over by the viewport for the next selection pass.
double given_projection[16];
// Good for one selection pass: lod_pass_begin clears it, so the next pick needs a new hand-over.
bool projection_given = false;

// True between the push and the pop of the attributes, so that a repeated begin or end changes
// nothing.
bool pick_state = false;

LodStats stats;
// These three describe the hull classified last. One found outside returns before they are
// written, so they then still tell of an earlier hull.
double last_extent = 0.0;
bool last_covers = true;
bool last_thin = false;

// Column-major: m[4 * c + r] is row r of column c. The point counts as having w = 1, so the
// translation in m[12..15] enters in full.
void to_clip(const double m[16], const double p[3], double out[4]) {
    for (int r = 0; r < 4; r++)
        out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
}

// Whether all points lie beyond one and the same clip plane.
bool outside(const double (*clip)[4], int n) {
    // A hull that misses the view across a corner, with no single plane shutting out all its
    // points, is kept: the test errs towards drawing.
    for (int axis = 0; axis < 3; axis++) {
        for (double side : {1.0, -1.0}) {
            int out = 0;
            // Compared with w instead of divided by it, which also works for points behind the
            // eye. With w = 2, x = 3 is beyond the plane and x = 2 lies on it, so still inside.
            for (int i = 0; i < n; i++) out += side * clip[i][axis] > clip[i][3];
            if (out == n) return true;
        }
    }
    return false;
}

}  // namespace

bool geometry_lod() {
    return lod_on;
}

void geometry_set_lod(bool on) {
    if (on != lod_on) geometry_scene_changed();
    lod_on = on;
}

void geometry_frame_projection(const double projection[16]) {
    std::memcpy(given_projection, projection, sizeof given_projection);
    projection_given = true;
}

const LodStats &geometry_lod_stats() {
    return stats;
}

void lod_pass_begin(int render) {
    stats = LodStats();
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    view.width = vp[2];
    view.height = vp[3];
    view.picking = !render;
    if (!render) lod_pick_state_begin();
    glGetDoublev(GL_MODELVIEW_MATRIX, view.camera);
    double current[16];
    glGetDoublev(GL_PROJECTION_MATRIX, current);
    if (render) {
        std::memcpy(view.projection, current, sizeof current);
        view.frames_known = true;
    } else {
        // The current projection includes the pick matrix here. Without a hand-over it also fills
        // `projection`, but frames_known is then false and nothing is called tiny.
        std::memcpy(view.pick, current, sizeof current);
        view.frames_known = projection_given;
        std::memcpy(view.projection, projection_given ? given_projection : current,
                    sizeof view.projection);
        projection_given = false;
    }
}

const double *lod_camera() {
    return view.camera;
}

bool LodViewKey::operator==(const LodViewKey &o) const {
    // Compared byte by byte: 0.0 and -0.0 count as different, which at worst costs one walk more.
    return std::memcmp(camera, o.camera, sizeof camera) == 0 &&
           std::memcmp(projection, o.projection, sizeof projection) == 0 && width == o.width &&
           height == o.height && changes == o.changes;
}

LodViewKey lod_view_key() {
    LodViewKey k;
    std::memcpy(k.camera, view.camera, sizeof k.camera);
    std::memcpy(k.projection, view.projection, sizeof k.projection);
    k.width = view.width;
    k.height = view.height;
    k.changes = geometry_change_count();
    return k;
}

void lod_pass_end() {
    glMatrixMode(GL_MODELVIEW);
    // Loaded rather than popped, as lod_frame_load overwrites the current matrix without pushing
    // it.
    glLoadMatrixd(view.camera);
    lod_pick_state_end();
}

void lod_pick_state_begin() {
    if (pick_state) return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    pick_state = true;
}

void lod_pick_state_end() {
    if (!pick_state) return;
    glPopAttrib();
    pick_state = false;
}

void lod_normal(double x, double y, double z) {
    // Follows pick_state, not view.picking, so it also holds when that state is entered outside a
    // pass.
    if (!pick_state) glNormal3d(x, y, z);
}

bool lod_picking() {
    return view.picking;
}

LodStats &lod_stats() {
    return stats;
}

bool lod_last_thin() {
    return last_thin;
}

bool lod_last_covers_pixel() {
    return last_covers;
}

double lod_last_extent() {
    return last_extent;
}

void lod_frame_set(LodFrame *f, const double mv[16]) {
    // `mv` may be the frame's own matrix, changed in place; memcpy must not be given overlapping
    // memory.
    if (f->mv != mv) std::memcpy(f->mv, mv, sizeof f->mv);
    lod_multiply(view.projection, mv, f->clip);
    // In a render pass `pick` keeps its old content, so a frame set there must be set again before
    // a selection pass uses it.
    if (view.picking) lod_multiply(view.pick, mv, f->pick);
}

void lod_frame_load(const LodFrame &f) {
    // Replaces the matrix of whichever mode is current, so GL_MODELVIEW must be selected.
    glLoadMatrixd(f.mv);
}

namespace {

// The class of a hull given by its points in the frames' clip space and,
// while picking, in the pick region's.
LodClass classify(const double (*clip)[4], const double (*pick)[4], int n, double min_pixels) {
    if (view.frames_known && outside(clip, n)) {
        stats.outside++;
        return LOD_OUTSIDE;
    }
    // Only a selection pass fills `pick`, so view.picking has to be tested first. A miss here is
    // not counted in stats.outside.
    if (view.picking && outside(pick, n)) return LOD_OUTSIDE;
    // What a hull of unknown size reports: huge and not thin, so that it is drawn in full.
    last_extent = DBL_MAX;
    last_thin = false;
    if (!view.frames_known) return LOD_DRAW;
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    for (int i = 0; i < n; i++) {
        // A point at or behind the eye: the hull reaches across the view.
        if (clip[i][3] <= 1e-9 * std::abs(clip[i][2]) || clip[i][3] <= 0.0) {
            last_extent = DBL_MAX;
            last_thin = false;
            return LOD_DRAW;
        }
        double w = 1.0 / clip[i][3];
        double x = clip[i][0] * w, y = clip[i][1] * w;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    // The view is two units across after the division by w, hence the halving: 0.001 wide on 800
    // pixels is 0.4 pixels, tiny at a bound of 0.8.
    double extent = std::max((x1 - x0) * view.width, (y1 - y0) * view.height) / 2.0;
    last_extent = extent;
    // Takes the smaller direction where the extent takes the larger, so a long strip can be thin
    // without being tiny.
    last_thin = std::min((x1 - x0) * view.width, (y1 - y0) * view.height) / 2.0 < min_pixels;
    // Rasterized, a hull this small lights the one pixel whose centre it
    // holds, if any.
    auto holds_centre = [](double a, double b, int size) {
        // Shifted by half a pixel so that centres fall on whole numbers. With 100 pixels, 0.0 to
        // 0.005 becomes 49.5 to 49.75 and holds none; 0.0 to 0.02 becomes 49.5 to 50.5 and holds
        // 50.
        double pa = (a + 1.0) / 2.0 * size - 0.5, pb = (b + 1.0) / 2.0 * size - 0.5;
        return std::floor(pb) >= std::ceil(pa);
    };
    last_covers = holds_centre(x0, x1, view.width) && holds_centre(y0, y1, view.height);
    return extent < min_pixels ? LOD_TINY : LOD_DRAW;
}

// The corners of the box [lo, hi] through `m`: the lowest corner and the
// three edges from it, summed, instead of eight full products.
void box_corners(const double m[16], const double lo[3], const double hi[3], double out[8][4]) {
    double base[4], edge[3][4];
    to_clip(m, lo, base);
    for (int a = 0; a < 3; a++)
        for (int r = 0; r < 4; r++) edge[a][r] = m[4 * a + r] * (hi[a] - lo[a]);
    // Bits 0, 1 and 2 of i choose the high end in x, y and z: corner 5 is high x, low y, high z.
    for (int i = 0; i < 8; i++)
        for (int r = 0; r < 4; r++)
            out[i][r] = base[r] + ((i & 1) ? edge[0][r] : 0.0) + ((i & 2) ? edge[1][r] : 0.0) +
                        ((i & 4) ? edge[2][r] : 0.0);
}

}  // namespace

LodClass lod_points(const LodFrame &f, const double (*p)[3], int n, double min_pixels) {
    constexpr int MAX_POINTS = 8;
    // More points than the arrays hold: drawn untested, and the values of the last hull stay as
    // they were.
    if (n > MAX_POINTS) return LOD_DRAW;
    double clip[MAX_POINTS][4], pick[MAX_POINTS][4];
    for (int i = 0; i < n; i++) to_clip(f.clip, p[i], clip[i]);
    if (view.picking)
        for (int i = 0; i < n; i++) to_clip(f.pick, p[i], pick[i]);
    return classify(clip, pick, n, min_pixels);
}

LodClass lod_box(const LodFrame &f, const double lo[3], const double hi[3], double min_pixels) {
    double clip[8][4], pick[8][4];
    box_corners(f.clip, lo, hi, clip);
    if (view.picking) box_corners(f.pick, lo, hi, pick);
    return classify(clip, pick, 8, min_pixels);
}

bool lod_long_enough(const LodFrame &f, const double p[3], const double v[3], double pixels) {
    if (!view.frames_known) return true;
    const double q[3] = {p[0] + v[0], p[1] + v[1], p[2] + v[2]};
    double a[4], b[4];
    to_clip(f.clip, p, a);
    to_clip(f.clip, q, b);
    // An end at or behind the eye has no place on the screen, so the vector counts as long enough,
    // as it does when the view is unknown.
    if (a[3] <= 0.0 || b[3] <= 0.0) return true;
    double dx = (b[0] / b[3] - a[0] / a[3]) * view.width / 2.0;
    double dy = (b[1] / b[3] - a[1] / a[3]) * view.height / 2.0;
    // Squares spare the root: 3 by 4 pixels gives 25 and just passes a bound of 5. `pixels` must
    // not be negative.
    return dx * dx + dy * dy >= pixels * pixels;
}

void lod_translate(double m[16], double x, double y, double z) {
    // Only the last column changes, and the offset runs along the matrix's own axes: in a frame
    // scaled by 2, x = 3 moves by 6.
    for (int r = 0; r < 4; r++) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

void lod_rotate_z(double m[16], double degrees) {
    double c = std::cos(degrees * RAD_PER_DEG), s = std::sin(degrees * RAD_PER_DEG);
    for (int r = 0; r < 4; r++) {
        // Both old values are kept, since each new column mixes the two. At 90 degrees the first
        // column becomes the old second, and the second the old first negated.
        double a = m[r], b = m[4 + r];
        m[r] = a * c + b * s;
        m[4 + r] = -a * s + b * c;
    }
}

void lod_scale(double m[16], double x, double y, double z) {
    // The last column is left alone: scaling happens about the frame's own origin.
    for (int r = 0; r < 4; r++) {
        m[r] *= x;
        m[4 + r] *= y;
        m[8 + r] *= z;
    }
}

bool LodGroups::box(size_t k, double lo[3], double hi[3]) const {
    const float *b = &boxes_[6 * k];
    for (int i = 0; i < 3; i++) {
        lo[i] = b[i];
        hi[i] = b[3 + i];
    }
    // An empty box has its low end above its high end, so the x axis alone tells.
    return b[0] <= b[3];
}

void LodGroups::range(size_t k, size_t *first, size_t *last) const {
    // Follows the leftmost and rightmost branches down to the leaves. With 100 children and 16
    // leaves, group 7 reaches leaves 28 to 31, buckets 12 to 15, children 96 to 128, cut to 96 to
    // 100.
    size_t lo = k, hi = k;
    while (lo < leaves_) {
        lo = 2 * lo;
        hi = 2 * hi + 1;
    }
    *first = std::min(kids_.size(), (lo - leaves_) * BUCKET);
    *last = std::min(kids_.size(), (hi - leaves_ + 1) * BUCKET);
}

void LodGroups::set_empty(float *b) {
    // Inverted bounds are neutral to min and max, so the first box grown into it sets all six
    // values.
    for (int i = 0; i < 3; i++) {
        b[i] = FLT_MAX;
        b[3 + i] = -FLT_MAX;
    }
}

void LodGroups::grow(float *b, const double lo[3], const double hi[3]) {
    // Rounded outward: a box in floats must still hold what it bounds.
    for (int i = 0; i < 3; i++) {
        b[i] = std::min(b[i], std::nextafter(static_cast<float>(lo[i]), -FLT_MAX));
        b[3 + i] = std::max(b[3 + i], std::nextafter(static_cast<float>(hi[i]), FLT_MAX));
    }
}

void lod_multiply(const double a[16], const double b[16], double out[16]) {
    double r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            // Row of a times column of b: a point goes through b first, then through a.
            double sum = 0.0;
            for (int k = 0; k < 4; k++) sum += a[4 * k + row] * b[4 * c + k];
            r[4 * c + row] = sum;
        }
    std::memcpy(out, r, sizeof r);
}

bool lod_beyond_plane(const double m[16], const double (*p)[3], int n) {
    constexpr int MAX_POINTS = 8;
    // False means not proven hidden, so too many points lead to drawing. No pass is needed, as
    // only `m` is used.
    if (n > MAX_POINTS) return false;
    double clip[MAX_POINTS][4];
    for (int i = 0; i < n; i++) to_clip(m, p[i], clip[i]);
    return outside(clip, n);
}

void LodBatch::clear() {
    // Clearing keeps the vectors' capacity, so refilling a batch of like size need not allocate
    // again. Colour and normal stay as last set; frame, kind and edge flag return to their
    // defaults.
    faces_.clear();
    ground_.clear();
    ordered_.clear();
    runs_.clear();
    eyes_.clear();
    lines_.clear();
    points_.clear();
    prim_.clear();
    static const double IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(frame_, IDENTITY, sizeof frame_);
    kind_ = FACES;
    edge_ = true;
}

void LodBatch::set_frame(const double local[16], const double eye[16]) {
    std::memcpy(frame_, local, sizeof frame_);
    // The kind must be set before the frame: under another kind `eye` is dropped, and ordered
    // vertices would then be drawn through an older matrix.
    if (kind_ != ORDERED || !eye) return;
    eyes_.emplace_back();
    std::memcpy(eyes_.back().data(), eye, sizeof(double) * 16);
}

void LodBatch::color(float r, float g, float b) {
    color_[0] = r;
    color_[1] = g;
    color_[2] = b;
    color_[3] = 1.0f;
}

void LodBatch::normal(double x, double y, double z) {
    // The frames turn and scale evenly: the normal turns with them.
    const double *m = frame_;
    double n[3];
    for (int r = 0; r < 3; r++) n[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z;
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero normal stays zero instead of being divided by zero.
    if (len <= 0.0) len = 1.0;
    for (int r = 0; r < 3; r++) normal_[r] = static_cast<float>(n[r] / len);
}

void LodBatch::begin(unsigned mode) {
    mode_ = mode;
    prim_.clear();
}

void LodBatch::vertex(double x, double y, double z) {
    const double p[3] = {x, y, z};
    double out[4] = {x, y, z, 1.0};
    // The w that comes out is not used, so the frame must be affine. Ordered vertices keep their
    // local position and get their matrix in draw_lit.
    if (kind_ != ORDERED) to_clip(frame_, p, out);
    Vertex v;
    for (int i = 0; i < 3; i++) {
        v.pos[i] = static_cast<float>(out[i]);
        v.normal[i] = normal_[i];
    }
    // Colour, normal and edge flag are copied now, so a later change touches only the vertices
    // after it, as in immediate mode.
    std::memcpy(v.color, color_, sizeof v.color);
    v.edge = edge_ ? 1 : 0;
    prim_.push_back(v);
}

void LodBatch::add_quad(std::vector<Vertex> &to, const Vertex &a, const Vertex &b,
                        const Vertex &c, const Vertex &d, bool all_edges) {
    for (const Vertex *v : {&a, &b, &c, &d}) {
        to.push_back(*v);
        if (all_edges) to.back().edge = 1;
    }
}

void LodBatch::add_ordered(unsigned mode, const Vertex *v, size_t n) {
    // Without frames the index is 0, which draw_lit finds out of range and so keeps the current
    // matrix.
    size_t frame = eyes_.empty() ? 0 : eyes_.size() - 1;
    // Only neighbours of equal mode and frame share a run: merging across others would change the
    // drawing order.
    if (runs_.empty() || runs_.back().mode != mode || runs_.back().frame != frame)
        runs_.push_back({mode, ordered_.size(), 0, frame});
    ordered_.insert(ordered_.end(), v, v + n);
    runs_.back().count += n;
}

void LodBatch::end() {
    const size_t n = prim_.size();
    if (kind_ == ORDERED) {
        if (mode_ == GL_POINTS) {
            add_ordered(GL_POINTS, prim_.data(), n);
        } else if (mode_ == GL_TRIANGLE_FAN) {
            // Each triangle ends with the vertex flat shading lights it at.
            for (size_t i = 1; i + 1 < n; i++) {
                // A fan of five vertices gives the triangles 0 1 2, 0 2 3 and 0 3 4.
                const Vertex tri[3] = {prim_[0], prim_[i], prim_[i + 1]};
                add_ordered(GL_TRIANGLES, tri, 3);
            }
        }
        prim_.clear();
        return;
    }
    std::vector<Vertex> &faces = kind_ == GROUND ? ground_ : faces_;
    switch (mode_) {
        case GL_QUADS:
            // Written as i + 3 < n because n is unsigned: n - 3 would wrap on a short primitive.
            // Left-over vertices are dropped.
            for (size_t i = 0; i + 3 < n; i += 4)
                add_quad(faces, prim_[i], prim_[i + 1], prim_[i + 2], prim_[i + 3], false);
            break;
        // Six vertices give two quads: 2 0 1 3 and 4 2 3 5.
        case GL_QUAD_STRIP:
            // Turned so that each quad ends with the vertex flat shading
            // lights the strip's quad at; a strip shows all its edges.
            for (size_t i = 0; i + 3 < n; i += 2)
                add_quad(faces, prim_[i + 2], prim_[i], prim_[i + 1], prim_[i + 3], true);
            break;
        case GL_LINES:
            for (size_t i = 0; i + 1 < n; i += 2) {
                lines_.push_back(prim_[i]);
                lines_.push_back(prim_[i + 1]);
            }
            break;
        case GL_LINE_STRIP:
            // Inner vertices are stored twice, so that separate strips can share one GL_LINES
            // array.
            for (size_t i = 0; i + 1 < n; i++) {
                lines_.push_back(prim_[i]);
                lines_.push_back(prim_[i + 1]);
            }
            break;
        case GL_POINTS:
            points_.insert(points_.end(), prim_.begin(), prim_.end());
            break;
        default:
            break;
    }
    prim_.clear();
}

void LodBatch::draw(unsigned mode, const std::vector<Vertex> &v, bool normals, bool edges) {
    if (v.empty()) return;
    const GLsizei stride = sizeof(Vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // These are addresses in our own memory, so no buffer may be bound to GL_ARRAY_BUFFER.
    glVertexPointer(3, GL_FLOAT, stride, v[0].pos);
    glColorPointer(4, GL_FLOAT, stride, v[0].color);
    if (normals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, v[0].normal);
    }
    if (edges) {
        glEnableClientState(GL_EDGE_FLAG_ARRAY);
        glEdgeFlagPointer(stride, &v[0].edge);
    }
    glDrawArrays(mode, 0, static_cast<GLsizei>(v.size()));
    // Disabling an array that was not enabled is harmless. GL's current colour is undefined after
    // a draw from a colour array, so later drawing must set its own.
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void LodBatch::draw_lit() const {
    draw(GL_QUADS, faces_, true, false);
    draw(GL_QUADS, ground_, true, false);
    draw(GL_LINES, lines_, true, false);
    if (ordered_.empty()) return;
    const GLsizei stride = sizeof(Vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, ordered_[0].pos);
    glColorPointer(4, GL_FLOAT, stride, ordered_[0].color);
    glNormalPointer(GL_FLOAT, stride, ordered_[0].normal);
    glMatrixMode(GL_MODELVIEW);
    // The runs load their own eye matrices over the camera's; the pop brings it back.
    glPushMatrix();
    for (const Run &r : runs_) {
        if (r.frame < eyes_.size()) glLoadMatrixd(eyes_[r.frame].data());
        glDrawArrays(r.mode, static_cast<GLint>(r.first), static_cast<GLsizei>(r.count));
    }
    glPopMatrix();
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void LodBatch::draw_outlined() const {
    // Edge flags count only while polygons are drawn as lines, a mode the caller must have set.
    draw(GL_QUADS, faces_, false, true);
    draw(GL_LINES, lines_, false, false);
    draw(GL_POINTS, points_, false, false);
}
