// What the benchmarks share: running a peer or the program, the process's
// own memory figures, and the generated trees they measure.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/startup.h"

// Runs a command with its output discarded; its wall time, or -1 when it
// could not be run or was killed, or, with `must_succeed`, exited with a
// status other than 0.
double bench_run_quiet(const std::vector<std::string> &argv, bool must_succeed = false);

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); 0 when absent.
long bench_status_kb(const char *field);

// A new empty directory under /tmp, named after `label`.
std::string bench_temp_dir(const char *label);

// `dir`, made, holding `entries` empty files.
void bench_make_flat(const std::string &dir, int entries);
// `dir`, made, holding the chain "d/d/.../d" of `levels` directories with
// the file "end" at the bottom.
void bench_make_chain(const std::string &dir, int levels);
// `dir`, made, holding `entries` entries in all: directories of a thousand
// entries each (the last one smaller), files of a few bytes in them.
void bench_make_bushy(const std::string &dir, int entries);
// Removes `dir` and everything below it, at any depth.
void bench_remove(const std::string &dir);

// The child of `dir` with that name, or null.
GNode *bench_child_named(GNode *dir, const char *name);

// Sets *drawn whenever the widget draws, so a benchmark can wait for the
// first frame of what it asked for.
void bench_note_draws(GtkWidget *widget, bool *drawn);

// Opens the main window as the program does, before any tree is loaded, on
// the splash screen, and lets it settle for a second; resized to `width` x
// `height` when given. Ends the program when there is no display with GLX.
void bench_open_window(int *argc, char ***argv, VizMode mode, int width = 0, int height = 0);

// Lays out the current tree in `mode` and places the camera as loading a
// tree does; returns the layout's time.
double bench_show_mode(VizMode mode);

// Draws one frame of the 3-D view and waits until it is drawn; returns its
// time.
double bench_timed_frame();
