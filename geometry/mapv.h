// MapV: every directory a block whose top face carries its contents as
// smaller blocks packed in rows, footprints proportional to byte sizes.
#pragma once

#include <glib.h>

void mapv_init();
void mapv_arrange(GNode *dnode);
void mapv_draw(int render);
// The node's block as drawn in its parent's list (bottom at z = 0).
void mapv_draw_block(GNode *node);
