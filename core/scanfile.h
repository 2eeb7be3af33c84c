// Scan files: whole scanned trees in the JSON format the disk-usage tools
// ncdu and gdu write and read ([1, minor, {metadata}, <root directory>]).
// A server scanned with one of them reaches the desktop this way, and a
// tree brelm scanned can be looked at with them.
//
// Typical use:
//   std::string error;
//   ScanFileTree tree;
//   if (!scanfile_read("scan.json", &tree, &error)) report(error);
//   else scanfile_build(tree);   // replaces the current tree
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One entry of a scan file, as read and checked, before it becomes a node.
struct ScanFileEntry {
    uint64_t name;  // offset of the name (with its terminator) in `names`
    uint32_t name_len;
    uint32_t mode;  // st_mode: the kind, and permissions when the file has them
    uint32_t uid, gid;
    int64_t asize, dsize;
    int64_t mtime;
    uint64_t dev, ino;  // dev: the parent's when the file does not say
    uint32_t nlink;     // 0 when the file does not say
    bool hlnkc;         // one of several names of a file
    bool other_fs;      // a directory left out at a file-system boundary
    bool read_error;    // a directory that could not be read in full
    // A regular file that stands for `count` regular files of its
    // directory, folded into one (brelm's own key "folded"; the peers read
    // the entry as one file of the summed sizes).
    bool folded;
    // A directory's entries: entries[first .. first + count) of the tree,
    // in the order a scan reads them. With `folded`, `count` is the number
    // of files.
    uint32_t first, count;
};

// A scan file held in memory: reading it touches no current tree, so a
// file that turns out broken leaves what is shown alone.
struct ScanFileTree {
    std::vector<char> names;
    std::vector<ScanFileEntry> entries;
    ScanFileEntry root{};  // its name is the absolute name of the root
    // The format's minor version: from 2 on, writers that count a file's
    // names as one give every name its nlink; a name marked hlnkc without
    // one is a later name of a file counted at another (gdu writes so).
    uint64_t minor = 0;
    // The memory budget the file was read within (its files were folded
    // as a scan within it folds them).
    uint64_t budget = 0;
    const char *name_of(const ScanFileEntry &e) const { return names.data() + e.name; }
};

// Reads the scan file `file` ("-": standard input) into `tree`, streaming,
// to any depth. False when it cannot be read or is not a sound scan file;
// `error` then names the file, the place (line and column) and what is
// wrong, translated. `regular_only`: anything but a regular file (a pipe or
// a device, whose reading may wait for ever) is refused without reading it.
bool scanfile_read(const char *file, ScanFileTree *tree, std::string *error,
                   bool regular_only = false);

// Who hears how far the reading of a scan file has come. `reading` is
// called on the reading thread every few milliseconds with the bytes read so
// far and the file's size (0 when it is not known, as for a pipe); pending
// events may be handled then, as long as nothing reads another scan file.
struct ScanFileObserver {
    void *data;
    void (*reading)(uint64_t done, uint64_t total, void *data);
    // The reading has ended, whether the file was sound or not (only after
    // a reading call).
    void (*read_done)(void *data);
};
// Registers it (null for none); the record must live as long as that.
void scanfile_set_observer(const ScanFileObserver *observer);

// Replaces the current tree by `tree`, with the same observer calls, ids,
// order and totals as a scan of the same directories.
void scanfile_build(const ScanFileTree &tree);

// Writes the current tree to `file` ("-": standard output). A regular file
// is written whole under a temporary name first, so it is either complete or
// untouched, and keeps its mode and owner; a pipe or device is written in
// place, a symbolic link followed (see core/scanfile_output.h). False with
// `error` set when it cannot be written.
bool scanfile_write(const char *file, std::string *error);

// Writes the current tree as a scan file to the stream `f`, which stays
// open; false when a write failed (errno says why). `root_name`: the root's
// absolute name, when it is known already (null: asked of the tree); with
// it, another thread may write while the tree stays as it is.
bool scanfile_write_stream(FILE *f, const char *root_name = nullptr);

// `brelm --export FILE DIR`: scans `dir` without a display and writes it
// to `file`. Returns the exit status; errors go to standard error.
int scanfile_export_main(const char *file, const char *dir);
// `brelm --import FROM --export FILE`: reads the scan file `from` and writes
// the same tree to `file` in brelm's form, without a display. Returns the
// exit status; errors go to standard error.
int scanfile_convert_main(const char *file, const char *from);
