// The program's driver: its start (command line, display, window, first
// tree, main loop), loading a root or a scan file, rescans and switching
// modes, each ending in a flight into the new scene. It calls every layer
// below it; none calls it (the widgets ask through ui/requests.h).
#pragma once

#include <glib.h>

#include <functional>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/view.h"

// Parses the command line and runs the program; returns the exit status.
int startup_main(int argc, char **argv);

// Replaces the shown tree by a scan of `dir`. A root that cannot be shown
// (missing, not a directory, unreadable) is not read, nor is anything
// else: the shown tree, if any, stays, and the window says why (with no
// tree yet, the user chooses another root).
void load_root(const char *dir);
// The current root scanned again in the mode shown now (kept, and the
// window saying why, when the root can no longer be shown). `restore` runs once
// the new tree is read, before it is laid out (what the user had open can
// be opened again then), and names the node the opening flight goes to
// (null: the root directory). A reading the user stops gives back the tree
// shown before it, whole: then true.
bool reload_root(const std::function<GNode *()> &restore);
// Replaces the shown tree by the scan file `file`, read into `tree`.
void load_scan_file(const ScanFileTree &tree, const char *file);
// The "Vis" menu's mode switch.
void switch_mode(VizMode mode);
// The handler of the event scheduled one frame after a root load or a mode
// switch: `message` is "new_fs" after a new tree (flight to the root) and
// "" after a mode switch (flight to view_node).
void finish_transition(void *message);
