// The program's start: its command line, loading a root or a scan file,
// rescans and switching modes, each ending in a flight into the new scene.
#pragma once

#include <glib.h>

#include <functional>

#include "core/scanfile.h"
#include "core/scanner.h"
#include "core/view.h"

// What start-up and root loading ask of the window above them, given by
// it before startup_main runs.
struct StartupFrontEnd {
    // Opens the display and the main window in `mode`, or ends the program
    // saying why it cannot.
    void (*open)(int *argc, char ***argv, VizMode mode);
    // Runs until the window is closed.
    void (*run)();
    void (*set_access)(bool sensitive);
    // Handles the pending events.
    void (*process_events)();
    // The file list back in the scan statistics' place, showing the root.
    void (*restore_list)();
    // The scan file the shown tree is read from; null for a scan.
    void (*scan_file)(const char *file);
    // The scan options the command line asks for, before the first scan:
    // the window adds those it remembers.
    void (*scan_options)(const ScanOptions &asked);
    // `dir` cannot be shown (`reason` says why) and was not read; nothing
    // else was read in its place. With no tree yet, the user chooses one.
    void (*root_refused)(const char *dir, const char *reason);
};
void startup_set_front_end(const StartupFrontEnd &front_end);

// Parses the command line and runs the program; returns the exit status.
int startup_main(int argc, char **argv);

// Replaces the shown tree by a scan of `dir`. A root that cannot be shown
// (missing, not a directory, unreadable) is not read, nor is anything
// else: the shown tree, if any, stays, and the front end is told.
void load_root(const char *dir);
// The current root scanned again in the mode shown now (kept, and the front
// end told, when the root can no longer be shown). `restore` runs once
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
