// The colours of the "By change" mode, which shows how the tree differs
// from the scan it is compared with: grown and shrunk on one diverging
// scale, logarithmic in bytes, whose two ends are the largest change of
// the tree either way; new entries, unchanged ones (muted) and the ghosts
// of deleted ones each in a colour of their own. A directory's change is
// the change of its total; it shows that colour mixed with the directory
// colour, as directories do in the other modes.
//
//   color_set_mode(COLOR_BY_CHANGE);   // colours the tree through
//   color_change_assign(tree_top);     // this module
//   color_change_at(x);                // x from -1 (shrunk most) to 1
#pragma once

#include <glib.h>

#include <cstdint>

#include "core/node.h"

// Colours every node below `dnode` (a directory or tree_top) by its change;
// the ends of the scale are taken from the tree first.
void color_change_assign(GNode *dnode);
// The scale's end in bytes: the largest change of the tree either way (at
// least 1).
int64_t color_change_scale_end();
// The colour of a change of `delta` bytes on the scale: 0 unchanged, the
// end points at plus and minus color_change_scale_end().
RGBcolor color_change_of_delta(int64_t delta);
// The colour at x on the scale, -1 (most shrunk) .. 1 (most grown); 0 is
// the colour of what did not change.
RGBcolor color_change_at(double x);
RGBcolor color_change_added();
RGBcolor color_change_deleted();
RGBcolor color_change_unchanged();
