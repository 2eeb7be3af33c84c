#include "render/camera.h"

Camera camera;

void camera_init(VizMode, bool) {}
void camera_look_at(GNode *, MorphKind, double) {}
void camera_look_at_auto(GNode *) {}
void camera_back() {}
void camera_treev_approach(GNode *, double) {}
void camera_birdseye(bool) {}
void camera_dolly(double) {}
void camera_revolve(double, double) {}
void camera_finish_moves() {}
void camera_cancel_moves() {}
bool camera_is_moving() { return false; }
bool camera_birdseye_active() { return false; }
void camera_attach_scrollbars(GtkWidget *, GtkWidget *) {}
void camera_update_scrollbars(bool) {}
