// The OpenGL side of the 3-D view: the drawing area, the fixed GL state,
// projection and camera transform, frames, and selection-mode picking.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

extern GtkWidget *viewport_area;

// Creates the drawing area (once) and connects its realize handler.
GtkWidget *viewport_create_area();
// One-time GL set-up, run on realize with the context current.
void viewport_init_gl();
// GL viewport = the area's allocation in device pixels.
void viewport_resize();
double viewport_aspect_ratio();
void viewport_apply_camera();
// Draws one complete frame; called only from the animation idle pass.
void viewport_draw_frame();
// Selection pass through a one-pixel region at window position (x, y) in
// widget units as GTK delivers pointer positions, y down.
// Returns the hit count (negative on overflow) and the records.
int viewport_select(int x, int y, const uint32_t **records);
// The hit record with the smallest minimum depth among `hits` records
// (ties keep the earlier one): its first name (node id) and its second
// (the part, 0 for a record of one name). False when there is none, which
// includes an overflowed pass (hits < 0).
bool viewport_nearest_hit(const uint32_t *records, int hits, uint32_t *id, uint32_t *part);
// Nearest node under the pixel (null for none) and the part of its hit.
GNode *viewport_pick_node(int x, int y, uint32_t *part);
// Takes ownership of a new node table, releasing the previous one.
void viewport_set_node_table(GNode **table, uint32_t count);

// Mesa's GLX shows a stale picture when drawing into the front buffer, so
// overlays work from a copy of the last finished frame, taken right before
// each swap. viewport_restore_frame draws that copy into the back buffer
// (false when there is none yet); viewport_present swaps without taking a
// new copy, so the copy stays the clean frame.
bool viewport_restore_frame();
void viewport_present();
// Makes the area's context current (cheap when it already is); false
// before the area is realized.
bool viewport_make_current();
