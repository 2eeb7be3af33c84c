// The outline of the node under the pointer (strong: orange, for a top
// face) or chosen in a pane (weak: white), drawn over the shown frame at
// once without redrawing the scene.
#pragma once

#include <glib.h>

#include <cstdint>

// Draws, replaces or erases the outline; node null with strong 1 only
// forgets it (every new frame overwrites it).
void geometry_highlight_node(GNode *node, int strong);
// Whether a pick hit on `part` of `node` should highlight it.
int geometry_should_highlight(GNode *node, uint32_t part);
// One node in place; used only by the outline.
void geometry_draw_single_node(GNode *node);
// For tests: the node outlined now (null for none) and its kind.
GNode *geometry_highlighted_node(int *strong);
// For tests: the window rectangle (x, y from the lower left, width,
// height, in pixels) the shown outline covers; all 0 for none.
void geometry_highlight_rect(int rect[4]);
