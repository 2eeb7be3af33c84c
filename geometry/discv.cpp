// DiscV is not built yet: the mode shows an empty scene.
#include "geometry/discv.h"

void discv_arrange(GNode *, double) {}

void discv_draw(int) {}
