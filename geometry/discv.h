// DiscV: every node a disc whose area is its size, fanned out around its
// parent.
#pragma once

#include <glib.h>

void discv_arrange(GNode *dnode, double stem_theta);
void discv_draw(int render);
