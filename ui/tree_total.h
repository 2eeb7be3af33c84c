// The whole tree at a glance: the root directory's total size and the
// number of entries below it, at the end of the status bar under the 3-D
// view, beside the bar's messages.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

// Puts the total's label at the end of `statusbar`'s line (once, when the
// window is built).
void tree_total_attach(GtkWidget *statusbar);
// Shows the current tree's total (none without a tree).
void tree_total_update();

// The progress bar beside the total: the share of a scan file read so far
// (0 to 1; negative hides it). `done` and `total` are bytes; a total of 0
// (a pipe) makes the bar pulse instead. Pending events are handled, so the
// window answers while the file is read.
void tree_total_reading(uint64_t done, uint64_t total, void *data);
void tree_total_reading_done(void *data = nullptr);

// How the current tree was reduced to fit its memory budget, as one
// sentence; empty when it was not.
std::string tree_total_reduction_text();

// For tests: the progress bar.
GtkWidget *tree_total_progress();
// For tests: the label.
GtkWidget *tree_total_label();
