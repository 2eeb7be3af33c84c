// What is being shown: the visualization mode, the node the camera looks
// at, the history of visited nodes, which directories are expanded and the
// directory whose contents the panes show. The program's driver sets the
// mode and the viewed node; every layer may read all of it.
//
// The expanded state is the system's one answer to "is this directory
// expanded": layouts, camera, panes and dialogs ask view_expanded. Whoever
// shows it follows it through a ViewObserver. Typical use:
//   static const ViewObserver pane = {.expanded_changed = mirror_row, ...};
//   view_add_observer(&pane);
//   view_expand(dnode);     // dnode and its ancestors; mirror_row is told
//   if (view_expanded(dnode->parent)) ...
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

// How far a change of the expanded state reaches.
enum class ViewReach {
    // The directory alone.
    one,
    // The directory and every directory below it.
    below,
};

// How the panes are to follow a directory now shown.
enum class ViewShow {
    // The user chose it in a pane: the other panes follow, none scrolls.
    chosen,
    // The view went there (a landing, a search): every pane selects it and
    // scrolls it into view.
    followed,
};

// What the view reports. Every member may be null; all calls come from the
// thread that changes the view (the main loop's), after the change.
struct ViewObserver {
    void *data;
    // The expanded state of `dir` became `expanded`, with `reach` below
    // it as well. A fold of several directories at once (a directory and
    // its ancestors) is told one directory at a time, outermost first.
    void (*expanded_changed)(GNode *dir, bool expanded, ViewReach reach, void *data);
    // The panes are to show the contents of `dir` (null: nothing). Told at
    // every view_show_dir, also for the directory already shown: a pane
    // that was replaced fills itself again.
    void (*shown_dir_changed)(GNode *dir, ViewShow how, void *data);
};

// Registers one more observer (its record must live while registered);
// observers are told in the order they were added. Adding one twice
// changes nothing.
void view_add_observer(const ViewObserver *observer);
void view_remove_observer(const ViewObserver *observer);

// Whether the directory is expanded: its contents are shown in the 3-D view
// and its row is open in the tree pane. False for anything not a directory
// and for null. A directory starts collapsed.
bool view_expanded(GNode *dir);
// Expands or collapses exactly this directory; nothing above or below it
// changes. Observers are told only of a change.
void view_set_expanded(GNode *dir, bool expanded);
// Collapses the directory and every directory below it.
void view_collapse_all(GNode *dir);
// Expands the directory and every directory above it.
void view_expand(GNode *dir);
// Expands the directory and every directory below it.
void view_expand_all(GNode *dir);

// The directory whose contents the panes show; null before the first and
// after a tree is released.
GNode *view_shown_dir();
// Makes `dir` the shown directory and tells the observers.
void view_show_dir(GNode *dir, ViewShow how);
// The tree is released: no directory is shown (nobody is told).
void view_forget_tree();
// The directories below `dir` leave the tree: a shown directory among
// them gives its place to `dir` (nobody is told).
void view_forget_below(GNode *dir);
