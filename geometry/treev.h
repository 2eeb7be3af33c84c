// TreeV: directories as platforms on rings around a core, files as square
// columns of height sqrt(size).
#pragma once

#include <glib.h>

void treev_init();
void treev_fit(int force);
void treev_arrange(GNode *dnode, double radius, int force);
void treev_platform_size(GNode *dnode, double radius);
void treev_draw(int render);
// A node's block on its parent's platform at platform radius `radius`, and
// a directory's platform at its inner radius; both in the platform frame.
void treev_draw_block(GNode *node, double radius);
void treev_draw_platform(GNode *dnode, double radius);
