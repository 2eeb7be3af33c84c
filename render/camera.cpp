// Camera flights: the per-mode placements, the visit history, the bird's-eye
// view, the two-stage TreeV approach and the manual moves. The scroll bars
// live in camera_scroll.cpp.
#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/angles.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/viewport.h"

Camera camera;

namespace {

constexpr double GOLDEN_SMALL = 0.3819660112501051;  // 2 - phi
constexpr double GOLDEN_LARGE = 0.6180339887498949;  // phi - 1
// Diagonal of a 256-unit TreeV block: the framing size of a leaf.
constexpr double TREEV_LEAF_SIZE = 362.03867196751236;
constexpr double DOLLY_MIN_DISTANCE = 16.0;
// The bird's-eye view leaves this share of the view's width or height
// around the tree, whichever is tighter.
constexpr double BIRDSEYE_FILL = 0.92;
// How many times the tree's height the bird's-eye eye keeps above the
// ground, and the narrowest field of view (about 4 degrees) it takes for it.
constexpr double BIRDSEYE_HEIGHTS = 4.0;
constexpr double BIRDSEYE_MIN_TAN = 0.035;

bool camera_moving = false;
bool birdseye_active = false;
Camera birdseye_saved;
double swing_duration = 0.0;
// When the last flight's progress ended (engine time; 0 when a press
// landed it).
double flight_landed_at = 0.0;
CameraLandingFunc landing_func = nullptr;
CameraObserver observer = {[](bool) {}, [] {}, [](GNode *) {}};

// Every flight start and every placement bumps the serial; callbacks that
// arrive one frame late compare it, so a superseded flight cannot re-enable
// the controls or point the panes at its node. The tree identity is kept as
// well: a root load destroys the tree the pending node belongs to.
unsigned flight_serial = 0;
unsigned tree_generation = 0;
GNode *flight_tree = nullptr;

struct FlightEnd {
    GNode *node;
    double duration;
    unsigned serial;
    unsigned generation;
    GNode *tree;
};

struct Vec3 {
    double x, y, z;
};

[[noreturn]] void bad_mode(
    VizMode mode, const std::source_location &where = std::source_location::current()) {
    fatal_impossible("visualization mode", mode, where);
}

void check_mode(VizMode mode,
                const std::source_location &where = std::source_location::current()) {
    if (mode != DiscV && mode != MapV && mode != TreeV) bad_mode(mode, where);
}

// The field of view the flight under way ends with: the bird's-eye view may
// narrow it, and every other flight widens it back, so placements frame
// with this one while the field morphs towards it.
double fov_goal = 60.0;

double tan_half_fov() {
    return tan(fov_goal * 0.5 * RAD_PER_DEG);
}

double dist3(const Vec3 &a, const Vec3 &b) {
    return sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                (a.z - b.z) * (a.z - b.z));
}

// Eye of an orbit around a Cartesian target (the MapV transform).
Vec3 orbit_eye(const double target[3], double azimuth, double elevation, double distance) {
    double ce = cos(elevation * RAD_PER_DEG);
    return {target[0] + distance * ce * cos(azimuth * RAD_PER_DEG),
            target[1] + distance * ce * sin(azimuth * RAD_PER_DEG),
            target[2] + distance * sin(elevation * RAD_PER_DEG)};
}

// Eye of the TreeV transform: the orbit is taken around the target turned
// onto the -x axis, so azimuth counts from the target's own radial direction.
Vec3 treev_eye(const double target[3], double azimuth, double elevation, double distance) {
    double ce = cos(elevation * RAD_PER_DEG);
    double ex = distance * ce * cos(azimuth * RAD_PER_DEG);
    double ey = distance * ce * sin(azimuth * RAD_PER_DEG);
    double lx = target[0] - ex, ly = -ey;
    double t = target[1] * RAD_PER_DEG;
    return {lx * cos(t) - ly * sin(t), lx * sin(t) + ly * cos(t),
            target[2] + distance * sin(elevation * RAD_PER_DEG)};
}

// Whether a late callback still belongs to the current flight on the
// current tree. While a root load replaces the tree, none does.
bool flight_current(const FlightEnd *end) {
    if (current_mode == Splash || current_mode == NoMode) return false;
    return end->serial == flight_serial && end->generation == tree_generation &&
           end->tree == tree_top;
}

// The first stage of an approach in flight; its progress morph points here,
// so a cancelled approach leaves nothing to free.
FlightEnd approach_pending;

void begin_flight() {
    ++flight_serial;
    flight_tree = tree_top;
}

void cancel_fields(int target_fields) {
    anim_morph_cancel(&camera.azimuth);
    anim_morph_cancel(&camera.elevation);
    anim_morph_cancel(&camera.distance);
    anim_morph_cancel(&camera.fov);
    anim_morph_cancel(&camera.near_clip);
    anim_morph_cancel(&camera.far_clip);
    anim_morph_cancel(&camera.flight_progress);
    for (int i = 0; i < target_fields; i++) anim_morph_cancel(&camera.target[i]);
}

// DiscV keeps two target fields, the other modes three. While a load runs
// (Splash, NoMode) every field is handled, so a flight interrupted by the
// load cannot leave a morph behind.
int target_field_count() {
    switch (current_mode) {
        case DiscV:
            return 2;
        case MapV:
        case TreeV:
        case Splash:
        case NoMode:
            return 3;
    }
    bad_mode(current_mode);
}

void flight_finished(void *data) {
    auto *end = static_cast<FlightEnd *>(data);
    if (flight_current(end)) {
        geometry_cursor_save();
        observer.set_access(true);
        camera_update_scrollbars(true);
        if (end->node) observer.landed(end->node);
        if (end->node && landing_func) landing_func(end->node);
    }
    mem_free(end);
}

void flight_step(Morph *) {
    redraw_needed = true;
    camera_update_scrollbars(false);
}

// A field can move on after its flight's progress has ended: the second
// half of a climb keeps its own timing when a press lands the flight. Its
// steps must still reach the screen and the scroll bars.
void field_step(Morph *) {
    redraw_needed = true;
    if (!camera_moving) camera_update_scrollbars(false);
}

void field_end(Morph *morph) {
    redraw_needed = true;
    // Fields ending with their flight leave the exact scroll bars to its
    // finish, one frame later.
    if (!camera_moving && morph->end_time > flight_landed_at) camera_update_scrollbars(true);
}

void fly(double *field, MorphKind kind, double target, double duration) {
    anim_morph_full(field, kind, target, duration, field_step, field_end, nullptr);
}

// The look-at or bird's-eye flight in progress, as it was when it began:
// its landing belongs to that flight and that tree, not to whatever is
// current when the landing comes (a tree read anew in between, for one).
FlightEnd flight_pending;

void flight_end(Morph *morph) {
    redraw_needed = true;
    flight_landed_at = morph->end_time;
    auto *end = static_cast<FlightEnd *>(mem_alloc(sizeof(FlightEnd)));
    *end = *static_cast<const FlightEnd *>(morph->data);
    anim_schedule(flight_finished, end, 1);
    camera_moving = false;
}

void approach_second_stage(void *data) {
    auto *end = static_cast<FlightEnd *>(data);
    GNode *node = end->node;
    double duration = end->duration;
    bool current = flight_current(end);
    mem_free(end);
    if (!current) {
        // The approach was superseded or its tree is gone: nothing flies on.
        if (current_mode == Splash || current_mode == NoMode) camera_moving = false;
        return;
    }
    geometry_cursor_save();
    camera_look_at(node, EASE_IN_OUT_COS, duration);
}

void approach_end(Morph *morph) {
    redraw_needed = true;
    camera_update_scrollbars(false);
    const auto *pending = static_cast<const FlightEnd *>(morph->data);
    auto *end = static_cast<FlightEnd *>(mem_alloc(sizeof(FlightEnd)));
    *end = *pending;
    anim_schedule(approach_second_stage, end, 1);
}

double root_width() {
    GNode *root = root_dnode();
    return MAPV_GEOM(root).c1.x - MAPV_GEOM(root).c0.x;
}

double root_depth() {
    GNode *root = root_dnode();
    return MAPV_GEOM(root).c1.y - MAPV_GEOM(root).c0.y;
}

// Outer radius of the expanded TreeV layout.
double treev_outer_radius() {
    double c0[2], c1[2];
    treev_get_extents(root_dnode(), c0, c1);
    return c1[0];
}

double mapv_place(GNode *node, MorphKind kind, double duration) {
    const MapVGeom &g = MAPV_GEOM(node);
    double w = g.c1.x - g.c0.x, h = g.c1.y - g.c0.y;
    double cx = 0.5 * (g.c0.x + g.c1.x), cy = 0.5 * (g.c0.y + g.c1.y);
    double target[3] = {cx, cy, mapv_node_base_z(node) + g.height};
    GNode *root = root_dnode();

    double azimuth = camera_mapv_azimuth(cx);
    double elevation = node == root ? 52.5 : camera_mapv_elevation(node->parent, cy);

    double r = sqrt(2.0) * std::max(sqrt(w * h), std::max(w, h) / 2.0);
    double size, k;
    if (NODE_IS_DIR(node)) {
        double s = mapv_stack_height(node);
        size = std::max(r, s);
        if (view_expanded(node)) size = std::max({size, w, 1.5 * h});
        target[2] += s / 2.0;
        k = 1.25;
    } else {
        size = r;
        k = 2.0;
    }
    double distance = k * size * 0.5 / tan_half_fov();
    double near_clip = 0.5 * distance;
    double far_clip = 128.0 * near_clip;

    Vec3 eye0 = orbit_eye(camera.target, camera.azimuth, camera.elevation, camera.distance);
    Vec3 eye1 = orbit_eye(target, azimuth, elevation, distance);
    if (duration <= 0.0) {
        double diag = hypot(root_width(), root_depth());
        double q = diag > 0.0 ? sqrt(dist3(eye0, eye1) / diag) : 0.0;
        duration = std::clamp(4.0 * q, 0.5, 4.0);
    }

    fly(&camera.azimuth, kind, azimuth, duration);
    fly(&camera.elevation, kind, elevation, duration);
    // A long jump climbs: seen from high above, the path across the map
    // stays readable instead of skimming the blocks at low height.
    double hd = hypot(eye1.x - eye0.x, eye1.y - eye0.y);
    if (hd > 3.0 * std::max(camera.distance, distance)) {
        double peak = 1.2 * std::max(distance, hd);
        double half = 0.5 * duration;
        fly(&camera.distance, kind, peak, half);
        fly(&camera.distance, kind, distance, half);
        fly(&camera.near_clip, kind, 0.5 * peak, half);
        fly(&camera.near_clip, kind, near_clip, half);
        fly(&camera.far_clip, kind, 64.0 * peak, half);
        fly(&camera.far_clip, kind, far_clip, half);
    } else {
        fly(&camera.distance, kind, distance, duration);
        fly(&camera.near_clip, kind, near_clip, duration);
        fly(&camera.far_clip, kind, far_clip, duration);
    }
    for (int i = 0; i < 3; i++) fly(&camera.target[i], kind, target[i], duration);
    return duration;
}

double discv_place(GNode *node, double duration, MorphKind kind) {
    double diameter = 2.0 * DISCV_GEOM(node).radius;
    double distance = 2.0 * (diameter * 0.5 / tan_half_fov());
    const XYvec *pos = discv_node_pos(node);
    double tx = pos->x, ty = pos->y;
    if (duration <= 0.0) duration = 2.0;
    fly(&camera.distance, kind, distance, duration);
    fly(&camera.near_clip, kind, 0.9375 * distance, duration);
    fly(&camera.far_clip, kind, 1.0625 * distance, duration);
    fly(&camera.target[0], kind, tx, duration);
    fly(&camera.target[1], kind, ty, duration);
    return duration;
}

double treev_place(GNode *node, MorphKind kind, double duration) {
    double target[3], distance, near_clip, azimuth, elevation;
    double t = tan_half_fov();
    if (!node_is_closed(node)) {
        double depth = TREEV_GEOM(node).platform_depth;
        double theta = treev_node_theta(node);
        target[0] = treev_platform_radius(node) + 0.3 * depth - 409.6;
        target[1] = theta;
        target[2] = TREEV_DIR_GEOM(node).platform_height;
        double size = std::max(0.25 * treev_max_leaf_height(node), depth + 1024.0);
        distance = size * 0.5 / t;
        near_clip = 0.5 * distance;
        azimuth = -0.125 * (theta - 90.0);
        elevation = 30.0;
    } else {
        GNode *parent = node->parent;
        const TreeVGeom &g = TREEV_GEOM(node);
        double parent_theta = treev_node_theta(parent);
        target[0] = treev_platform_radius(parent) + g.leaf_distance;
        target[1] = parent_theta + g.leaf_theta;
        target[2] = TREEV_DIR_GEOM(parent).platform_height + GOLDEN_LARGE * g.leaf_height;
        double framing = 2.5 * TREEV_LEAF_SIZE * 0.5 / t;
        distance = framing + GOLDEN_SMALL * g.leaf_height;
        near_clip = 0.5 * framing;
        azimuth = camera_treev_leaf_azimuth(target[1] - parent_theta, parent);
        // The taller the column, the steeper the view (up to straight down);
        // s outside -1..1 (short or flat blocks) keeps 45 degrees.
        double s =
            sin(fov_goal * 0.25 * RAD_PER_DEG) * distance / (GOLDEN_SMALL * g.leaf_height);
        if (s >= -1.0 && s <= 1.0)
            elevation = std::max(45.0, 90.0 - (asin(s) * DEG_PER_RAD - fov_goal / 4.0));
        else
            elevation = 45.0;
    }
    double far_clip = 128.0 * near_clip;

    if (duration <= 0.0) {
        Vec3 eye0 = treev_eye(camera.target, camera.azimuth, camera.elevation, camera.distance);
        Vec3 eye1 = treev_eye(target, azimuth, elevation, distance);
        duration = std::clamp(dist3(eye0, eye1) / 1024.0, 1.0, 4.0);
    }
    fly(&camera.azimuth, kind, azimuth, duration);
    fly(&camera.elevation, kind, elevation, duration);
    fly(&camera.distance, kind, distance, duration);
    fly(&camera.near_clip, kind, near_clip, duration);
    fly(&camera.far_clip, kind, far_clip, duration);
    for (int i = 0; i < 3; i++) fly(&camera.target[i], kind, target[i], duration);
    return duration;
}

// Before a look-at or an approach: no navigation during the flight, and a
// flight away ends the bird's-eye view without a return flight.
void flight_preamble() {
    observer.set_access(false);
    if (birdseye_active) {
        observer.birdseye_off();
        birdseye_active = false;
        fov_goal = birdseye_saved.fov;
    }
}

// A flight away from a narrowed bird's-eye view widens the field again.
void fly_fov(MorphKind kind, double duration) {
    if (camera.fov != fov_goal) fly(&camera.fov, kind, fov_goal, duration);
}

// The view from straight above that holds all the tree shows: the point
// below the eye, the eye's height above the ground and the height of the
// highest thing drawn. Seen from (x, y, height), a point (px, py, pz)
// shows at (px - x) / ((height - pz) tan(fov / 2)) across the view from its
// centre, and at the same with the view's aspect along its height, so each
// box needs the eye above its top by its farther side over that tangent.
struct Overview {
    double x, y, height, top;
};

struct SceneBounds {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    double top = -HUGE_VAL;
};

bool scene_bounds(SceneBounds *b) {
    geometry_scene_boxes(
        current_mode,
        [](void *data, const double lo[3], const double hi[3]) {
            auto *b = static_cast<SceneBounds *>(data);
            for (int a = 0; a < 2; a++) {
                b->lo[a] = std::min(b->lo[a], lo[a]);
                b->hi[a] = std::max(b->hi[a], hi[a]);
            }
            b->top = std::max(b->top, hi[2]);
        },
        b);
    return b->lo[0] <= b->hi[0] && b->lo[1] <= b->hi[1];
}

// For the horizontal half-angle tangent `tan_x`.
Overview overview(const SceneBounds &b, double tan_x) {
    double aspect = viewport_aspect_ratio();
    if (!(aspect > 0.0)) aspect = 1.0;
    struct Fit {
        double x, y, tan_x, tan_y, height;
    } fit = {(b.lo[0] + b.hi[0]) / 2.0, (b.lo[1] + b.hi[1]) / 2.0, BIRDSEYE_FILL * tan_x,
             BIRDSEYE_FILL * tan_x / aspect, b.top};
    geometry_scene_boxes(
        current_mode,
        [](void *data, const double lo[3], const double hi[3]) {
            auto *f = static_cast<Fit *>(data);
            double dx = std::max(std::fabs(lo[0] - f->x), std::fabs(hi[0] - f->x));
            double dy = std::max(std::fabs(lo[1] - f->y), std::fabs(hi[1] - f->y));
            f->height = std::max(f->height, hi[2] + std::max(dx / f->tan_x, dy / f->tan_y));
        },
        &fit);
    // A tree without extent still gets a view from above it.
    if (!(fit.height > b.top)) fit.height = b.top + 1.0;
    return {fit.x, fit.y, fit.height, b.top};
}

// The bird's-eye view and the field of view it takes. A tree much taller
// than wide (MapV stacks a few small files three levels high) seen with
// the usual field would show its highest level filling the view and
// hiding all below it: the view narrows until the eye is four times as
// high as the tree, so every level shows nearly at the scale of the
// ground.
Overview birdseye_placement(double *fov) {
    SceneBounds b;
    double tan_x = tan(0.5 * *fov * RAD_PER_DEG);
    if (!scene_bounds(&b)) return {camera.target[0], camera.target[1], camera.distance, 0.0};
    Overview o = overview(b, tan_x);
    for (int i = 0; i < 12 && b.top > 0.0 && o.height < BIRDSEYE_HEIGHTS * b.top &&
                    tan_x > BIRDSEYE_MIN_TAN;
         i++) {
        tan_x = std::max(0.7 * tan_x, BIRDSEYE_MIN_TAN);
        o = overview(b, tan_x);
    }
    *fov = 2.0 * atan(tan_x) * DEG_PER_RAD;
    return o;
}

// Where the bird's-eye view puts the camera: straight above the middle of
// all the tree shows, high enough to hold it at the view's shape; in MapV
// and TreeV with the root's far side at the top of the view.
struct BirdseyeView {
    double azimuth, distance, near_clip, far_clip, fov, target[3];
};
// The last one flown to or placed.
BirdseyeView birdseye_goal;

BirdseyeView birdseye_view() {
    double fov = birdseye_saved.fov;
    Overview o = birdseye_placement(&fov);
    BirdseyeView v = {camera.azimuth, o.height, 0.5 * (o.height - o.top), 0.0, fov,
                      {o.x, o.y, 0.0}};
    switch (current_mode) {
        case DiscV:
            v.near_clip = 0.9375 * v.distance;
            v.far_clip = 1.0625 * v.distance;
            return v;
        case MapV:
            v.azimuth = 270.0;
            break;
        case TreeV: {
            // Polar, the angle on the side of the current one, so the
            // flight turns the short way.
            double theta = atan2(o.y, o.x) * DEG_PER_RAD;
            theta += 360.0 * std::round((camera.target[1] - theta) / 360.0);
            v.target[0] = hypot(o.x, o.y);
            v.target[1] = theta;
            v.azimuth = 90.0 - theta;
            break;
        }
        default:
            bad_mode(current_mode);
    }
    // The far plane reaches the ground below the highest blocks.
    v.far_clip = std::max(128.0 * v.near_clip, 2.0 * v.distance);
    return v;
}

void record_history(GNode *node) {
    if (visit_history && visit_history->data == nullptr) {
        visit_history = g_list_delete_link(visit_history, visit_history);
        return;
    }
    GNode *head = visit_history ? static_cast<GNode *>(visit_history->data) : nullptr;
    if (node != view_node && view_node != head)
        visit_history = g_list_prepend(visit_history, view_node);
}

}  // namespace

// A platform or map without width (an empty tree) gives the plain angle
// instead of a division by zero.
double camera_treev_leaf_azimuth(double d_theta, GNode *parent) {
    double arc = TREEV_DIR_GEOM(parent).platform_arc;
    return arc != 0.0 ? -15.0 * d_theta / arc : 0.0;
}

double camera_mapv_azimuth(double x) {
    double w = root_width();
    return 270.0 + (w > 0.0 ? 45.0 * x / w : 0.0);
}

double camera_mapv_elevation(GNode *parent, double y) {
    double pd = MAPV_GEOM(parent).c1.y - MAPV_GEOM(parent).c0.y;
    if (pd <= 0.0) return 45.0;
    return 45.0 + 15.0 * (y - MAPV_GEOM(parent).c0.y) / pd;
}

void camera_init(VizMode mode, bool first_view) {
    check_mode(mode);
    // A flight still running would drag the fields away from the new
    // placement; its late callbacks are made stale by the serial.
    cancel_fields(3);
    camera_moving = false;
    ++flight_serial;
    if (first_view) ++tree_generation;

    camera.fov = fov_goal = 60.0;
    camera.flight_progress = 1.0;
    double t = tan(30.0 * RAD_PER_DEG);
    GNode *root = root_dnode();
    switch (mode) {
        case DiscV: {
            double d = 2.0 * DISCV_GEOM(root).radius * 0.5 / t;
            camera.distance = d * (first_view ? 2.0 : 3.0);
            camera.target[0] = camera.target[1] = 0.0;
            camera.near_clip = 0.9375 * camera.distance;
            camera.far_clip = 1.0625 * camera.distance;
            return;
        }
        case MapV: {
            double h = MAPV_GEOM(root).height + mapv_stack_height(root);
            double m = std::max(h, 0.5 / t * root_width());
            camera.azimuth = 270.0;
            camera.target[0] = camera.target[1] = camera.target[2] = 0.0;
            if (first_view) {
                camera.elevation = 0.0;
                camera.distance = 4.0 * m;
            } else if (view_node == root) {
                camera.elevation = 90.0;
                camera.distance = 2.0 * 1.05 * h;
                camera.target[1] = camera.distance + MAPV_GEOM(root).c1.y;
            } else {
                camera.elevation = 90.0;
                camera.distance = 1.5 * m;
            }
            break;
        }
        case TreeV: {
            double d = 0.5 / t * (2.0 * treev_outer_radius());
            camera.azimuth = 0.0;
            camera.elevation = 90.0;
            camera.target[2] = 0.0;
            camera.target[1] = 90.0;
            if (first_view) {
                camera.distance = 2.0 * d;
                camera.target[0] =
                    treev_platform_radius(root) + 0.5 * TREEV_GEOM(root).platform_depth;
            } else {
                camera.distance = d;
                camera.target[0] = 0.0;
            }
            break;
        }
        default:
            bad_mode(mode);
    }
    camera.near_clip = 0.5 * camera.distance;
    camera.far_clip = 128.0 * camera.near_clip;
}

void camera_forget_tree() {
    cancel_fields(3);
    camera_moving = false;
    if (birdseye_active) {
        observer.birdseye_off();
        birdseye_active = false;
    }
    ++flight_serial;
    ++tree_generation;
}

void camera_look_at(GNode *node, MorphKind kind, double duration) {
    if (!node) return;
    check_mode(current_mode);
    flight_preamble();
    camera_save_scrollbar_start();
    camera_cancel_moves();
    begin_flight();

    double used = 0.0;
    switch (current_mode) {
        case DiscV:
            used = discv_place(node, duration, kind);
            break;
        case MapV:
            used = mapv_place(node, kind, duration);
            break;
        case TreeV:
            used = treev_place(node, kind, duration);
            break;
        default:
            bad_mode(current_mode);
    }
    fly_fov(kind, used);

    camera.flight_progress = 0.0;
    flight_pending = {node, 0.0, flight_serial, tree_generation, flight_tree};
    anim_morph_full(&camera.flight_progress, EASE_LINEAR, 1.0, used, flight_step, flight_end,
                    &flight_pending);
    record_history(node);
    view_node = node;
    camera.user_moved = false;
    camera_moving = true;
}

void camera_look_at_auto(GNode *node) {
    camera_look_at(node, EASE_IN_OUT_COS, 0.0);
}

void camera_back() {
    if (!visit_history || !visit_history->data) return;
    GNode *node = static_cast<GNode *>(visit_history->data);
    visit_history->data = nullptr;
    camera_look_at_auto(node);
}

void camera_treev_approach(GNode *node, double duration) {
    if (!node) return;
    if (current_mode != TreeV) bad_mode(current_mode);
    flight_preamble();
    camera_save_scrollbar_start();

    double azimuth, r, theta;
    if (!node_is_closed(node)) {
        theta = treev_node_theta(node);
        r = treev_platform_radius(node) + GOLDEN_SMALL * TREEV_GEOM(node).platform_depth;
        azimuth = -0.125 * (theta - 90.0);
    } else {
        GNode *parent = node->parent;
        const TreeVGeom &g = TREEV_GEOM(node);
        azimuth = camera_treev_leaf_azimuth(g.leaf_theta, parent);
        r = treev_platform_radius(parent) + g.leaf_distance;
        theta = treev_node_theta(parent) + g.leaf_theta;
    }

    swing_duration = duration;
    camera_cancel_moves();
    begin_flight();
    fly(&camera.azimuth, EASE_OUT_QUAD, azimuth, duration);
    fly(&camera.target[0], EASE_OUT_QUAD, r, duration);
    fly(&camera.target[1], EASE_OUT_QUAD, theta, duration);
    fly_fov(EASE_OUT_QUAD, duration);

    camera.flight_progress = 0.0;
    approach_pending = {node, swing_duration, flight_serial, tree_generation, flight_tree};
    anim_morph_full(&camera.flight_progress, EASE_LINEAR, 1.0, duration, flight_step,
                    approach_end, &approach_pending);
    camera.user_moved = false;
    camera_moving = true;
}

void camera_birdseye(bool on) {
    check_mode(current_mode);
    // The toggle only ever alternates; anything else would overwrite or
    // restore a saved camera that does not belong to this view.
    if (on == birdseye_active) return;
    observer.set_access(false);
    camera_save_scrollbar_start();
    camera_cancel_moves();
    begin_flight();

    double duration = current_mode == DiscV ? 3.0 : 4.0;
    if (on) {
        birdseye_saved = camera;
        BirdseyeView v = birdseye_view();
        birdseye_goal = v;
        fov_goal = v.fov;
        fly(&camera.azimuth, EASE_IN_OUT_COS_SQ, v.azimuth, duration);
        fly(&camera.elevation, EASE_IN_OUT_COS_SQ, 90.0, duration);
        fly(&camera.distance, EASE_IN_OUT_COS_SQ, v.distance, duration);
        fly(&camera.near_clip, EASE_IN_OUT_COS_SQ, v.near_clip, duration);
        fly(&camera.far_clip, EASE_IN_OUT_COS_SQ, v.far_clip, duration);
        fly_fov(EASE_IN_OUT_COS_SQ, duration);
        for (int i = 0; i < target_field_count(); i++)
            fly(&camera.target[i], EASE_IN_OUT_COS_SQ, v.target[i], duration);
        birdseye_active = true;
    } else {
        const Camera &s = birdseye_saved;
        fly(&camera.azimuth, EASE_IN_OUT_COS, s.azimuth, duration);
        fly(&camera.elevation, EASE_IN_OUT_COS, s.elevation, duration);
        fly(&camera.distance, EASE_IN_OUT_COS, s.distance, duration);
        fly(&camera.near_clip, EASE_IN_OUT_COS, s.near_clip, duration);
        fly(&camera.far_clip, EASE_IN_OUT_COS, s.far_clip, duration);
        fov_goal = s.fov;
        fly_fov(EASE_IN_OUT_COS, duration);
        for (int i = 0; i < target_field_count(); i++)
            fly(&camera.target[i], EASE_IN_OUT_COS, s.target[i], duration);
        birdseye_active = false;
    }

    camera.flight_progress = 0.0;
    flight_pending = {nullptr, 0.0, flight_serial, tree_generation, flight_tree};
    anim_morph_full(&camera.flight_progress, EASE_LINEAR, 1.0, duration, flight_step,
                    flight_end, &flight_pending);
    camera_moving = true;
}

void camera_view_resized() {
    if (!birdseye_active || camera_moving) return;
    // Where the user moved it, the camera stays.
    const BirdseyeView &g = birdseye_goal;
    if (camera.distance != g.distance || camera.target[0] != g.target[0] ||
        camera.target[1] != g.target[1])
        return;
    BirdseyeView v = birdseye_view();
    birdseye_goal = v;
    fov_goal = camera.fov = v.fov;
    camera.azimuth = v.azimuth;
    camera.distance = v.distance;
    camera.near_clip = v.near_clip;
    camera.far_clip = v.far_clip;
    for (int i = 0; i < target_field_count(); i++) camera.target[i] = v.target[i];
    camera_update_scrollbars(true);
    anim_request_redraw();
}

void camera_dolly(double amount) {
    camera.distance =
        std::max(camera.distance + amount * camera.distance / 256.0, DOLLY_MIN_DISTANCE);
    camera.near_clip = 0.5 * camera.distance;
    camera.far_clip = 128.0 * camera.near_clip;
    camera.user_moved = true;
    camera_update_scrollbars(true);
    anim_request_redraw();
}

void camera_revolve(double d_azimuth, double d_elevation) {
    camera.azimuth -= d_azimuth;
    while (camera.azimuth < 0.0) camera.azimuth += 360.0;
    while (camera.azimuth > 360.0) camera.azimuth -= 360.0;
    camera.elevation = std::clamp(camera.elevation + d_elevation, 1.0, 90.0);
    camera.user_moved = true;
    camera_update_scrollbars(true);
    anim_request_redraw();
}

void camera_finish_moves() {
    int targets = target_field_count();
    anim_morph_finish(&camera.azimuth);
    anim_morph_finish(&camera.elevation);
    anim_morph_finish(&camera.distance);
    anim_morph_finish(&camera.fov);
    anim_morph_finish(&camera.near_clip);
    anim_morph_finish(&camera.far_clip);
    anim_morph_finish(&camera.flight_progress);
    for (int i = 0; i < targets; i++) anim_morph_finish(&camera.target[i]);
}

void camera_cancel_moves() {
    cancel_fields(target_field_count());
}

bool camera_is_moving() {
    return camera_moving;
}

void camera_follow_layout(double dr, double dtheta) {
    camera.target[0] += dr;
    camera.target[1] += dtheta;
    viewport_apply_camera();
}

void camera_reaim() {
    camera_cancel_moves();
    camera_look_at(view_node, EASE_OUT_QUAD, -1.0);
}

void camera_on_landing(CameraLandingFunc func) {
    landing_func = func;
}

void camera_set_observer(const CameraObserver &given) {
    if (given.set_access) observer.set_access = given.set_access;
    if (given.birdseye_off) observer.birdseye_off = given.birdseye_off;
    if (given.landed) observer.landed = given.landed;
}

bool camera_birdseye_active() {
    return birdseye_active;
}
