// What is being shown: the visualization mode, the node the camera looks at
// and the history of visited nodes. The program's driver sets them; every
// layer may read them.
#pragma once

#include <glib.h>

#include <cstdint>

enum VizMode : int32_t {
    DiscV = 0,
    MapV = 1,
    TreeV = 2,
    Splash = 3,
    NoMode = 4,
};

// What the 3-D view shows now.
extern VizMode current_mode;
// The mode to use when a tree is (re)loaded.
extern VizMode requested_mode;
// The tree node the camera looks at.
extern GNode *view_node;
// Previously viewed tree nodes, newest first. A null data pointer at the
// head tells the camera's next look-at not to record the node it leaves.
extern GList *visit_history;
