// The comparison as a person uses it: the "Largest changes" window, which
// ranks the nodes of the whole tree by growth and by shrinkage (a click or
// Return flies there, unfolding what is folded on the way), and the flight
// to where the tree grew most (toolbar button and key).
//
//   changes_open();          // File / Largest Changes...
//   changes_fly_to_growth(); // toolbar, Ctrl+G
//   changes_refresh();       // the comparison was made or dropped
#pragma once

#include <gtk/gtk.h>

#include <cstddef>

// How many nodes each of the two lists ranks.
constexpr size_t kChangesListed = 100;

void changes_open();
// Fills the lists again (they empty when the comparison is dropped) and
// makes the controls that need a comparison sensitive or not.
void changes_refresh();
// A control of comparisons: sensitive while the window's other controls
// are and, when it `needs_comparison`, only while the tree carries one.
void changes_add_control(GtkWidget *widget, bool needs_comparison = true);
// Where the tree grew most: from the node that grew most down, the child
// that grew most while it holds at least half of its directory's growth.
// Null without growth.
GNode *changes_growth_target();
void changes_fly_to_growth();
// Before the ghosts of a comparison go (another comparison replaces it):
// nothing the window shows may keep one.
void changes_forget_ghosts();
// The window's controls go insensitive or sensitive with the others.
void changes_set_access(bool sensitive);

// For tests: the window (null when closed) and its two lists.
GtkWidget *changes_window();
GtkWidget *changes_list(bool growth);
