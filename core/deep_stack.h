// The program runs on a thread of its own whose stack can grow far larger
// than a process's main stack, because walks that follow the tree (ours and
// the toolkit's, such as its tree-store insertion for a pane row at depth)
// need stack in proportion to the tree's depth. The stack is not reserved
// up front: it is mapped as the walks go deep (a fault just below it maps
// more), so a shallow tree costs the 8 MiB a main stack has and a deep one
// what its walks touch; under a limit on the address space (ulimit -v) it
// may take a quarter of the limit at most, leaving the heap the rest, and
// when the address space is used up the program ends with "Out of memory"
// as any allocation ends it. Where a stack cannot grow, a fixed one of at most a
// sixteenth of the limit is reserved instead. (In a debugger, "handle
// SIGSEGV nostop noprint pass" lets a deep tree's stack grow unseen.)
//
// A directory deeper than that stack can carry is read as childless; the
// scan asks deep_stack_allows() before it enters one.
//
//   int program(void *data) { ...gtk_init, window, gtk_main...; return 0; }
//   return deep_stack_run(program, &args);
#pragma once

#include <glib.h>

#include <cstddef>

// Runs `body(data)` on a thread with a stack of `reserve` bytes reserved
// up front (0: one that grows, as above) and returns its result. The
// calling thread waits. Nests: a call made on such a thread runs `body` in
// place.
int deep_stack_run(int (*body)(void *), void *data, size_t reserve = 0);

// The deepest directory level (the root directory is level 1) whose
// contents may be read: every walk that recurses per level still fits the
// stack the program runs on with a wide margin. Unlimited outside
// deep_stack_run: code that does not run the window there (a headless scan)
// recurses on nothing per level.
size_t deep_stack_depth_limit();

// True when the directory `dnode` at `depth` may be entered. The first
// refusal of a scan says on standard error where the tree is cut;
// deep_stack_scan_begin() starts a new scan.
bool deep_stack_allows(GNode *dnode, size_t depth);
void deep_stack_scan_begin();
