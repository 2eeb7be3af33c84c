// Reading the tree again: the whole root (File / Rescan, F5, Ctrl+R), which
// comes back to the same mode, viewed node and expanded directories, or one
// directory (its context menu), whose subtree alone is read again while the
// rest of the tree, the panes and the 3-D view stay as they are. The
// reading of a directory shows its progress as a scan does and is stopped
// as one is (Stop, Escape, a close request).
//
//   if (rescan_possible()) rescan_dir(dnode);
#pragma once

#include <gtk/gtk.h>

// Whether a rescan may start: a tree read from the file system (not from a
// scan file) is shown and no scan runs.
bool rescan_possible();
void rescan_root();
// Reads `dnode`'s directory again; when it is gone, the nearest directory
// above it that is still there, and the status bar says so.
void rescan_dir(GNode *dnode);
// Whether a directory is being read again now.
bool rescan_running();
// For tests: `found` hears of each directory a directory's reading finds,
// as it is found (null: nobody).
void rescan_watch(void (*found)(GNode *dnode, void *data), void *data);
