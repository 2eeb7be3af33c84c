// The camera: one record of angles, distance, clipping planes and target;
// flights to nodes per visualization mode, the visit history, the bird's-eye
// view, manual dolly and revolve, and the two scroll bars that follow and
// steer it.
//
//   camera_init(MapV, true);          // after a new tree is laid out
//   camera_look_at_auto(node);        // a click: fly there, record history
//   camera_back();                    // fly to the node left last
//
// A flight makes the navigation controls insensitive; one frame after it
// lands they come back, the scroll bars are set exactly and the panes
// follow the node.
#pragma once

#include <gtk/gtk.h>

#include "core/anim.h"
#include "core/view.h"

struct Camera {
    double azimuth;    // degrees
    double elevation;  // degrees
    double distance;
    double fov;  // horizontal field of view, degrees
    double near_clip;
    double far_clip;
    double flight_progress;  // 0..1
    int user_moved;
    // DiscV (x, y); MapV (x, y, z); TreeV (r, theta in degrees, z).
    double target[3];
};

extern Camera camera;

// Places the camera for `mode` before the opening flight.
void camera_init(VizMode mode, bool first_view);
// The shown tree is about to be released: the flight over it ends where it
// is, and nothing scheduled for it lands on a node.
void camera_forget_tree();
// Flies to `node`; a duration of 0 or less means automatic.
void camera_look_at(GNode *node, MorphKind kind, double duration);
// EASE_IN_OUT_COS with the automatic duration.
void camera_look_at_auto(GNode *node);
// Flies to the newest node of the visit history; nothing when it is empty.
void camera_back();
// The flight after a switch into TreeV: a swing along the ground towards
// the node over `duration`, then a look-at of the same duration.
void camera_treev_approach(GNode *node, double duration);
// Rises to the view from straight above the tree (on), or flies back to the
// camera saved when it was entered (off), target included.
void camera_birdseye(bool on);
// The view changed its shape: a bird's-eye view that has landed, and that
// the user has not moved, frames the tree again at once.
void camera_view_resized();
// Manual moves, applied at once: dolly changes the distance by amount/256
// of itself (never below 16); revolve turns the azimuth (kept in 0..360)
// and tilts the elevation (kept in 1..90).
void camera_dolly(double amount);
void camera_revolve(double d_azimuth, double d_elevation);
// Finish makes every running camera morph land at the next step; cancel
// drops them where they are.
void camera_finish_moves();
void camera_cancel_moves();
// Whether a flight runs (until its progress morph ends).
bool camera_is_moving();
// TreeV's layout moved the node a flight looks at by `dr` and `dtheta`
// degrees: the target moves with it at once, before the next frame.
void camera_follow_layout(double dr, double dtheta);
// A TreeV flight under way is aimed again at view_node, from where it is.
void camera_reaim();
bool camera_birdseye_active();
// Keeps the scroll bars' adjustments and lets them steer the camera.
void camera_attach_scrollbars(GtkWidget *x_scrollbar, GtkWidget *y_scrollbar);
// Sets the scroll bars from the camera; unless `force`, their change
// notification is limited to 18 per second per scroll bar. The values are
// always written.
void camera_update_scrollbars(bool force);
// The scroll bars' "value-changed" handler; `label` is "x_axis" or
// "y_axis", anything else is ignored.
void camera_scrollbar_moved(GtkAdjustment *adjustment, gpointer label);
// Copies both adjustments into the start values a flight interpolates the
// scroll bars from.
void camera_save_scrollbar_start();
// The viewing angles the placements and the scroll bars share: the MapV
// azimuth for a target x (270, give or take 22.5 degrees across the root's
// width), the MapV elevation for a target y across `parent` (higher at its
// far side), and the TreeV azimuth for a leaf `d_theta` degrees off its
// parent's platform axis.
double camera_mapv_azimuth(double x);
double camera_mapv_elevation(GNode *parent, double y);
double camera_treev_leaf_azimuth(double d_theta, GNode *parent);
// Called one frame after every flight to a node has landed, with that
// node (who shows what the camera looks at follows it from here).
typedef void (*CameraLandingFunc)(GNode *node);
void camera_on_landing(CameraLandingFunc func);
// What a flight tells the window: its controls are off while it runs and
// on again when it lands, a flight away ends the bird's-eye toggle, and the
// panes show the node it landed on (before the landing function above).
struct CameraObserver {
    void (*set_access)(bool sensitive);
    void (*birdseye_off)();
    void (*landed)(GNode *node);
};
// Until one is given a flight tells no one.
void camera_set_observer(const CameraObserver &observer);
// The attached adjustments (null before camera_attach_scrollbars).
GtkAdjustment *camera_x_adjustment();
GtkAdjustment *camera_y_adjustment();
