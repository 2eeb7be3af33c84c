#include "geometry/mapv.h"

void mapv_init() {}
void mapv_arrange(GNode *) {}
void mapv_draw(int) {}
void mapv_draw_block(GNode *) {}
