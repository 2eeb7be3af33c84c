// Collapse and expand: every change of a directory's deployment is
// animated, mirrored in the tree pane, staggered per level, and re-aims the
// camera when it affects what the camera looks at.
#pragma once

#include <glib.h>

enum ColexpAction : int {
    COLEXP_COLLAPSE_RECURSIVE = 0,
    COLEXP_EXPAND = 1,
    COLEXP_EXPAND_ANY = 2,
    COLEXP_EXPAND_RECURSIVE = 3,
};

// Returns at once; the change shows over the following frames.
void colexp(GNode *dnode, ColexpAction action);
