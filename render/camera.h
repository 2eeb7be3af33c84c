// The camera: one record of angles, distance, clipping planes and target;
// flights to nodes per visualization mode, the visit history, the bird's-eye
// view, manual dolly and revolve, and the two scroll bars that follow and
// steer it.
#pragma once

#include <gtk/gtk.h>

#include "core/startup.h"
#include "render/anim.h"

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
// Flies to `node`; a duration of 0 or less means automatic.
void camera_look_at(GNode *node, MorphKind kind, double duration);
void camera_look_at_auto(GNode *node);
void camera_back();
void camera_treev_approach(GNode *node, double duration);
void camera_birdseye(bool on);
void camera_dolly(double amount);
void camera_revolve(double d_azimuth, double d_elevation);
void camera_finish_moves();
void camera_cancel_moves();
bool camera_is_moving();
bool camera_birdseye_active();
void camera_attach_scrollbars(GtkWidget *x_scrollbar, GtkWidget *y_scrollbar);
void camera_update_scrollbars(bool force);
