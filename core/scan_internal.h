// What the parts of the scan share: building records from file statuses,
// reading a directory's names, and the pace of the feedback to the
// observer. Not for use outside core/scan_*.cpp and core/scanner.cpp.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdint>
#include <vector>

#include "core/node.h"

constexpr int kScanOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

NodeKind scan_kind_of(mode_t mode);

// Makes the record and tree node of an entry whose status is `st` and
// prepends it to `parent`'s children; counts it in the statistics and in
// the statuses read. A directory is announced to the observer.
GNode *scan_add_entry(GNode *parent, const char *name, size_t len, const struct stat &st);

// Gives the observer its turn when it is due: every few milliseconds the
// idle call, twice a second the rate. Cheap enough to call per entry.
void scan_pace();
// The directory being read, as the observer's reading call names it.
void scan_set_reading(GNode *dnode);

// The names of the directories being read, stacked: a directory's names
// (each with its terminator) and their offsets are appended when it is read
// and dropped when it is done, so listings cost no allocation once the
// stacks have grown. Offsets, not pointers: a later listing may move the
// bytes.
class ScanListing {
public:
    // Appends the names of the directory open on `fd` except "." and "..",
    // sorted in alphasort's order (strcoll). False, with nothing appended,
    // when the directory cannot be read.
    bool read(int fd);
    size_t count() const { return offsets_.size(); }
    size_t bytes() const { return bytes_.size(); }
    const char *name(size_t i) const { return bytes_.data() + offsets_[i]; }
    // Drops every name from the `count`-th on, which began at byte `bytes`.
    void truncate(size_t count, size_t bytes);

private:
    std::vector<char> bytes_;
    std::vector<uint32_t> offsets_;
};

// Reads the tree below `root_node`, whose directory is open on `root_fd`
// with status `root_st`, in reading order; closes `root_fd`.
void scan_walk_sequential(GNode *root_node, int root_fd, const struct stat &root_st);
