// Where the program finds its help page and message catalogues: beside the
// program itself, so that the build tree, an installed copy and an install
// moved elsewhere each find their own.
//
//   bindtextdomain("brelm", paths_locale_dir().c_str());
//   std::string page = paths_help_page();  // may name a missing file
#pragma once

#include <string>

// The running program's file (/proc/self/exe), or the one set for tests.
std::string paths_program();
// For tests: locate the data of `program` instead of this process's own
// (null returns to the process's own).
void paths_set_program(const char *program);

// The help page: under the install prefix the program sits in, else in the
// build tree beside it, else where it was configured to be installed. The
// last is returned even when it does not exist, so a caller can name it.
std::string paths_help_page();
// The catalogue directory, found the same way.
std::string paths_locale_dir();
