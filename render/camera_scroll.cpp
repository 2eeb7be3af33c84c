// The two scroll bars beside the 3-D view: they show where the camera looks
// within the node it frames, and moving them steers the camera. The camera's
// own updates never reach the steering handler.
#include <glib-object.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/angles.h"
#include "core/anim.h"
#include "core/node.h"
#include "core/util.h"
#include "core/view.h"
#include "geometry/geometry.h"
#include "render/camera.h"

namespace {

struct AdjValues {
    double lower, upper, value, step, page, page_size;
};

enum Axis { X_AXIS = 0, Y_AXIS = 1 };
const char *const axis_labels[2] = {"x_axis", "y_axis"};

GtkAdjustment *adjustments[2];
gulong handlers[2];
AdjValues flight_start_values[2];

AdjValues read_values(GtkAdjustment *adj) {
    return {gtk_adjustment_get_lower(adj),          gtk_adjustment_get_upper(adj),
            gtk_adjustment_get_value(adj),          gtk_adjustment_get_step_increment(adj),
            gtk_adjustment_get_page_increment(adj), gtk_adjustment_get_page_size(adj)};
}

// The range a scroll bar shows while there is nothing to scroll.
constexpr AdjValues idle_values = {0.0, 100.0, 0.0, 0.0, 0.0, 100.0};

void release_adjustment(int axis) {
    if (!adjustments[axis]) return;
    g_signal_handler_disconnect(adjustments[axis], handlers[axis]);
    g_object_unref(adjustments[axis]);
    adjustments[axis] = nullptr;
}

void attach(int axis, GtkWidget *scrollbar) {
    release_adjustment(axis);
    if (!scrollbar) return;
    GtkAdjustment *adj = gtk_range_get_adjustment(GTK_RANGE(scrollbar));
    adjustments[axis] = GTK_ADJUSTMENT(g_object_ref(adj));
    handlers[axis] = g_signal_connect(adj, "value-changed", G_CALLBACK(camera_scrollbar_moved),
                                      const_cast<char *>(axis_labels[axis]));
    flight_start_values[axis] = read_values(adj);
}

// Blocks every handler of `signal` on `adj` that is not blocked yet and
// notes it in `held`. (Blocking by signal alone is not offered by GLib.)
void hold_listeners(GtkAdjustment *adj, const char *signal, std::vector<gulong> *held) {
    guint id = g_signal_lookup(signal, GTK_TYPE_ADJUSTMENT);
    auto match = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    while (gulong handler =
               g_signal_handler_find(adj, match, id, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(adj, handler);
        held->push_back(handler);
    }
}

// Writes the six values. GTK's configure notifies the scroll bar itself;
// within the 1/18 s rate limit every listener is held off, so the values are
// current while the scroll bar is only relaid out at the limited rate.
void write_values(int axis, const AdjValues &v, bool force) {
    GtkAdjustment *adj = adjustments[axis];
    bool notify = force || !anim_throttle(adj);
    g_signal_handler_block(adj, handlers[axis]);
    if (notify) {
        // Configure always emits "changed"; "value-changed" only for a new
        // value, so a value written silently before is reported here.
        double before = gtk_adjustment_get_value(adj);
        gtk_adjustment_configure(adj, v.value, v.lower, v.upper, v.step, v.page, v.page_size);
        if (gtk_adjustment_get_value(adj) == before)
            g_signal_emit_by_name(adj, "value-changed");
    } else {
        std::vector<gulong> held;
        hold_listeners(adj, "changed", &held);
        hold_listeners(adj, "value-changed", &held);
        gtk_adjustment_configure(adj, v.value, v.lower, v.upper, v.step, v.page, v.page_size);
        for (gulong id : held) g_signal_handler_unblock(adj, id);
    }
    g_signal_handler_unblock(adj, handlers[axis]);
}

void mapv_values(AdjValues out[2]) {
    double vis = 2.0 * camera.distance * tan(camera.fov * 0.5 * RAD_PER_DEG);
    GNode *root = root_dnode();
    GNode *ref = view_node ? view_node : root;
    if (camera_birdseye_active())
        ref = root;
    else if (ref->parent && NODE_IS_DIR(ref->parent))
        ref = ref->parent;
    const MapVGeom &g = MAPV_GEOM(ref);
    double w = g.c1.x - g.c0.x, h = g.c1.y - g.c0.y;
    double vw = std::min(vis, w), vh = std::min(vis, h);
    double tx = camera.target[0], ty = camera.target[1];
    out[X_AXIS] = {std::min(tx, g.c0.x + vw / 2.0) - vis / 2.0,
                   std::max(tx, g.c1.x - vw / 2.0) + vis / 2.0,
                   tx - vis / 2.0,
                   w / 256.0,
                   w / 16.0,
                   vis};
    // The y axis runs downwards on the screen, away from the viewer.
    out[Y_AXIS] = {-std::max(ty, g.c1.y - vh / 2.0) - vis / 2.0,
                   -std::min(ty, g.c0.y + vh / 2.0) + vis / 2.0,
                   -ty - vis / 2.0,
                   h / 256.0,
                   h / 16.0,
                   vis};
}

void treev_values(AdjValues out[2]) {
    GNode *root = root_dnode();
    if (!view_expanded(root)) {
        out[X_AXIS] = out[Y_AXIS] = idle_values;
        return;
    }
    double vis = 2.0 * camera.distance * tan(camera.fov * 0.5 * RAD_PER_DEG);
    GNode *node = view_node ? view_node : root;
    GNode *frame = node_is_closed(node) ? node->parent : node;
    GNode *ref;
    double arc, depth;
    if (camera_birdseye_active()) {
        depth = treev_platform_radius(frame);
        ref = root;
        arc = std::max(TREEV_DIR_GEOM(root).subtree_arc, TREEV_DIR_GEOM(root).platform_arc);
    } else {
        ref = frame;
        arc = frame == node ? std::max(TREEV_DIR_GEOM(node).subtree_arc,
                                       TREEV_DIR_GEOM(node).platform_arc)
                            : TREEV_DIR_GEOM(frame).platform_arc;
        depth = TREEV_GEOM(frame).platform_depth;
    }
    double r_ref = treev_platform_radius(ref), t_ref = treev_node_theta(ref);
    double half = std::min(depth, vis) / 2.0;
    double tr = camera.target[0], tt = camera.target[1];
    // At the centre (the opening placement) an angle has no width to show;
    // a radius of at least 1 keeps the angular page finite.
    double vis_deg = vis * DEG_PER_RAD / std::max(tr, 1.0);
    out[X_AXIS] = {-std::max(tt, t_ref + arc / 2.0) - vis_deg / 2.0,
                   -std::min(tt, t_ref - arc / 2.0) + vis_deg / 2.0,
                   -tt - vis_deg / 2.0,
                   arc / 256.0,
                   arc / 16.0,
                   vis_deg};
    out[Y_AXIS] = {-std::max(tr, depth + r_ref - half) - vis / 2.0,
                   -std::min(tr, r_ref + half) + vis / 2.0,
                   -tr - vis / 2.0,
                   depth / 256.0,
                   depth / 16.0,
                   vis};
}

}  // namespace

void camera_attach_scrollbars(GtkWidget *x_scrollbar, GtkWidget *y_scrollbar) {
    attach(X_AXIS, x_scrollbar);
    attach(Y_AXIS, y_scrollbar);
}

GtkAdjustment *camera_x_adjustment() {
    return adjustments[X_AXIS];
}
GtkAdjustment *camera_y_adjustment() {
    return adjustments[Y_AXIS];
}

void camera_save_scrollbar_start() {
    for (int axis = 0; axis < 2; axis++)
        if (adjustments[axis]) flight_start_values[axis] = read_values(adjustments[axis]);
}

void camera_update_scrollbars(bool force) {
    AdjValues next[2];
    switch (current_mode) {
        case MapV:
            mapv_values(next);
            break;
        case DiscV:
            for (int axis = 0; axis < 2; axis++)
                next[axis] = adjustments[axis] ? read_values(adjustments[axis]) : idle_values;
            break;
        case TreeV:
            treev_values(next);
            break;
        case Splash:
        case NoMode:  // a root load in progress: no tree to scroll over
            next[X_AXIS] = next[Y_AXIS] = idle_values;
            break;
        default:
            fatal_impossible("visualization mode", current_mode);
    }
    for (int axis = 0; axis < 2; axis++) {
        if (!adjustments[axis]) continue;
        AdjValues v = next[axis];
        // DiscV keeps whatever the scroll bars show, also during a flight.
        if (camera_is_moving() && current_mode != DiscV) {
            const AdjValues &s = flight_start_values[axis];
            double p = camera.flight_progress;
            v = {s.lower + (v.lower - s.lower) * p,
                 s.upper + (v.upper - s.upper) * p,
                 s.value + (v.value - s.value) * p,
                 s.step + (v.step - s.step) * p,
                 s.page + (v.page - s.page) * p,
                 s.page_size + (v.page_size - s.page_size) * p};
        }
        write_values(axis, v, force);
    }
}

void camera_scrollbar_moved(GtkAdjustment *adjustment, gpointer label) {
    const char *text = static_cast<const char *>(label);
    Axis axis;
    if (text && strcmp(text, "x_axis") == 0)
        axis = X_AXIS;
    else if (text && strcmp(text, "y_axis") == 0)
        axis = Y_AXIS;
    else
        return;
    double v =
        gtk_adjustment_get_value(adjustment) + gtk_adjustment_get_page_size(adjustment) / 2.0;
    GNode *root = root_dnode();

    switch (current_mode) {
        case MapV:
            if (axis == X_AXIS) {
                camera.target[0] = v;
                if (!camera_birdseye_active()) camera.azimuth = camera_mapv_azimuth(v);
            } else {
                camera.target[1] = -v;
                if (!camera_birdseye_active() && view_node && view_node != root)
                    camera.elevation = camera_mapv_elevation(view_node->parent, -v);
            }
            break;
        case DiscV:
            break;
        case TreeV:
            if (axis == X_AXIS) {
                double theta = -v;
                camera.target[1] = theta;
                if (camera_birdseye_active())
                    camera.azimuth = 90.0 - theta;
                else if (view_node && node_is_closed(view_node))
                    camera.azimuth = camera_treev_leaf_azimuth(
                        theta - treev_node_theta(view_node->parent), view_node->parent);
                else
                    camera.azimuth = -0.125 * (theta - 90.0);
            } else {
                camera.target[0] = -v;
            }
            break;
        case Splash:
        case NoMode:
            // The scroll bars show nothing to scroll while a root loads, and the
            // tree they would steer over is being replaced.
            return;
        default:
            fatal_impossible("visualization mode", current_mode);
    }
    camera.user_moved = true;
    anim_request_redraw();
}
