// Putting a scan file, or a report on one, where its user names it. Not for
// use outside core/scanfile_*.cpp and core/compare_*.cpp.
#pragma once

#include <cstdio>
#include <string>

// Writes the whole file to `f`; false when a write failed (errno says why).
using ScanFileWriter = bool (*)(FILE *f);

// Writes through `write` to `file` ("-": standard output). A new file or a
// regular file of one name in a directory that takes new files is written
// under a temporary name and renamed, so it is either complete or untouched,
// keeping the old file's mode and (where permitted) owner. Anything else is
// written in place: a pipe, device or socket, a file with other names, a file
// in a directory that takes no new file; a symbolic link is followed first.
// False with `error` set (naming `file` and why) when it cannot be written.
bool scanfile_output(const char *file, ScanFileWriter write, std::string *error);
