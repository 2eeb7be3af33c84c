// TreeV is not built yet: the mode shows an empty scene.
#include "geometry/treev.h"

void treev_init() {}

void treev_fit(int) {}

void treev_arrange(GNode *, double, int) {}

void treev_platform_size(GNode *, double) {}

void treev_draw(int) {}

void treev_draw_block(GNode *, double) {}

void treev_draw_platform(GNode *, double) {}
