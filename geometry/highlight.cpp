/*
 * Highlighting that does nothing: any node may be drawn, and none is marked.
 */
#include "geometry/highlight.h"

void geometry_highlight_node(GNode *, int) {}
int geometry_should_highlight(GNode *, uint32_t) {
    return 1;
}
void geometry_draw_single_node(GNode *) {}
GNode *geometry_highlighted_node(int *strong) {
    if (strong) *strong = 0;
    return nullptr;
}
