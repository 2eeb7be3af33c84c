// Ghosts in the layouts: an entry deleted since the scan the tree is
// compared with stays where it was, as a flat node of its old size. Its
// record weighs nothing (the totals are the tree's as it is now), so the
// layouts ask here for the room it takes, and for the room the ghosts
// below a directory take in it.
//
//   ghosts_prepare();                          // once per layout
//   z = node_bytes + ghost_room(node);         // what a node is laid out by
//   h = ghost_is(node) ? ghost_height(h) : h;  // what it rises to
#pragma once

#include <glib.h>

#include <cstdint>

// Finds the ghosts of the shown tree and what they add to each directory
// above them; nothing when the tree carries no comparison.
void ghosts_prepare();
// The old size of a ghost; for a directory, those of the ghosts below it;
// else 0.
int64_t ghost_room(GNode *node);
bool ghost_is(GNode *node);
// How high a ghost rises where a node of its kind rises `height`: barely,
// so that it lies flat on the floor and still shows its outline.
double ghost_height(double height);
