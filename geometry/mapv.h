// MapV: every directory a block whose top face carries its contents as
// smaller blocks packed in rows, footprints proportional to byte sizes.
#pragma once

#include <glib.h>

#include <cstddef>

#include "geometry/text.h"

void mapv_init();
void mapv_arrange(GNode *dnode);
void mapv_draw(int render);
// The node's block as drawn in its parent's list (bottom at z = 0).
void mapv_draw_block(GNode *node);

// For the level-of-detail frames (mapv_lod.cpp), which draw what the
// walk finds: how high above its floor a directory's contents reach with
// everything below it expanded (negative before the layout), the
// vertices of a collapsed directory's folder outline in its frame (z = 0)
// and that outline drawn under its name, and the box a node's label is
// fitted into.
double mapv_content_height(GNode *dnode);
void mapv_folder_outline(GNode *dnode, double strip[8][3]);
void mapv_draw_folder_outline(GNode *dnode);
XYbox mapv_label_box(GNode *node);
// How far a block's top is inset from its footprint on each side.
void mapv_bevel_widths(GNode *node, double *bx, double *by);
void mapv_lod_draw(int render);
// How many directory frames (matrices, each with its arrays) the last
// drawn frame used.
size_t mapv_lod_frames();
