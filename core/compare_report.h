// The comparison as text, for cron jobs and mail: one line per change,
// largest first, each "CHANGE<TAB>SIZE<TAB>PATH" with the signed change and
// the new size in bytes (a deleted entry's new size is 0) and the absolute
// path, in which a backslash, a tab and a newline are written \\, \t, \n.
// Nothing at all when nothing changed.
#pragma once

#include <cstddef>
#include <string>

// The report on the comparison shown now: at most `top` lines (0: all).
std::string compare_report(size_t top);

// `brelm --compare OLD -o OUT [-f NEW | DIR]`: reads the scan file `old`,
// then the scan file `new_file` or else scans `dir`, without a display,
// and writes the report to `out` ("-": standard output). Returns the exit
// status; errors go to standard error.
int compare_report_main(const char *out, const char *old, const char *new_file, const char *dir,
                        size_t top);
