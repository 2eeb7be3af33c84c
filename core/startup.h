// What is being shown: the visualization mode, the node the camera looks at
// and the history of visited nodes; loading a root and switching modes.
#pragma once

#include <glib.h>

#include "core/scanfile.h"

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

// Parses the command line and runs the program; returns the exit status.
int startup_main(int argc, char **argv);

// Replaces the shown tree by a scan of `dir`.
void load_root(const char *dir);
// Replaces the shown tree by the scan file `file`, read into `tree`.
void load_scan_file(const ScanFileTree &tree, const char *file);
// The "Vis" menu's mode switch.
void switch_mode(VizMode mode);
// The handler of the event scheduled one frame after a root load or a mode
// switch: `message` is "new_fs" after a new tree (flight to the root) and
// "" after a mode switch (flight to view_node).
void finish_transition(void *message);
