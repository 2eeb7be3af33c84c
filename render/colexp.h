// Collapse and expand: every change of a directory's deployment is
// animated, made in the view's expanded state (core/view.h, which the panes
// follow), staggered per level, and re-aims the camera when it affects what
// the camera looks at.
#pragma once

#include <glib.h>

enum ColexpAction : int {
    COLEXP_COLLAPSE_RECURSIVE = 0,
    COLEXP_EXPAND = 1,
    COLEXP_EXPAND_ANY = 2,
    COLEXP_EXPAND_RECURSIVE = 3,
};

// Returns at once; the change shows over the following frames. The
// toolkit's pending events are handled inside (see below), so handlers of
// other input may run there: a caller inside a toolkit handler of its own
// (a row's expander) must not call it there.
void colexp(GNode *dnode, ColexpAction action);

// Handles the toolkit's pending events, so that the panes show a change
// before it is animated; given by whoever runs the main loop (null: none).
void colexp_set_event_pump(void (*pump)());
