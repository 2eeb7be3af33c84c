// Scan files compressed as they are kept and sent: zstd (as ncdu writes
// them with -c, and as brelm keeps its history) and gzip, told from plain
// JSON by their first bytes, not by their names.
#pragma once

#include <cstdio>
#include <ctime>

// `f`, open for reading at the start of a scan file, as a stream of the
// scan's text: `f` itself for plain text, otherwise a stream that
// decompresses `f` and closes it when closed (standard input excepted).
// Null, with `f` closed and errno set, when no such stream can be made. A
// stream whose data turn out broken or cut short fails to read, with errno
// EBADMSG.
FILE *scanfile_input(FILE *f);

// The date a scan file gives its scan (its metadata's timestamp); 0 when it
// gives none or cannot be read. Reads only the file's start.
time_t scanfile_timestamp(const char *file);
