// The command line's comparison: --compare OLD shows the tree compared with
// the scan file OLD; with -o it writes the report of the largest changes
// instead (--top N of them) and shows nothing.
#pragma once

// --compare FILE; false (a message on standard error) when it is refused.
bool compare_cli_old(const char *file);
// --top N; false (a message on standard error) when N is no count.
bool compare_cli_top(const char *count);
// A comparison was asked for.
bool compare_cli_asked();
// The report mode: returns the exit status.
int compare_cli_report(const char *out, const char *new_file, const char *dir);
// Before the window: reads OLD, so a broken file ends the program before
// any window shows; false when it cannot.
bool compare_cli_read_old();
// Once the tree is shown: compares it with OLD.
void compare_cli_compare();
// What --help says of it.
void compare_cli_usage();
