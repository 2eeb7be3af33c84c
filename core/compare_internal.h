// What the rest of core and the command line tell the comparison, and the
// comparison with a scan already in memory. Not for the layers above.
#pragma once

#include <ctime>

#include "core/scanfile.h"

// Compares the shown tree with `old` (scanned at `date`, 0 when not
// known). False without a tree.
bool compare_with_tree(const ScanFileTree &old, time_t date);
// compare_clear without telling the observers; true when there was a
// comparison.
bool compare_clear_quietly();
// A new tree is about to replace the shown one: the comparison goes, and
// the new tree's date is now until told otherwise.
void compare_tree_changing();
