// What the parts of the scan share: building records from file statuses,
// reading a directory's names, and the pace of the feedback to the
// observer. Not for use outside core/scan_*.cpp and core/scanner.cpp.
#pragma once

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/node.h"
#include "core/scan_fold.h"
#include "core/scanner.h"

constexpr int kScanOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

NodeKind scan_kind_of(mode_t mode);

// The part of a file status the tree keeps, plus what identifies a
// directory when it is opened again.
struct ScanStatus {
    mode_t mode;
    uint32_t uid, gid;
    int64_t size, disk;  // apparent, and allocated on disk, in bytes
    time_t atime, mtime, ctime;
    dev_t dev;
    ino_t ino;
    // Names of the file; 0 when not known. A non-directory with more than
    // one, or with `linked`, may be counted at another name.
    uint32_t nlink;
    bool linked;
    // A later name of a file counted at its first, as a scan file says.
    bool later_name;
    // A directory left out on purpose at a file-system boundary.
    bool other_fs;
    // A directory that is the one at this level above it (the root
    // directory is level 1); 0 for none.
    uint32_t loop_level;
    // A directory that could not be read, as a scan file says.
    bool read_error;
    // Not 0: the status stands for this many files folded into one.
    uint32_t folded;
};
void scan_status_set(ScanStatus *s, const struct stat &st);
// The directory open on `fd` is the one `s` describes.
bool scan_same_file(int fd, const ScanStatus &s);
// Opens the directory `name` below `at` when it is still the one `s`
// describes; -1 otherwise.
int scan_open_checked(int at, const char *name, const ScanStatus &s);

// A directory record the walks must not enter (another file system, or a
// loop).
inline bool scan_left_out(const NodeDesc *desc) {
    return desc->kind == NodeKind::directory &&
           (reinterpret_cast<const DirNodeDesc *>(desc)->dir_flags & (DIR_OTHER_FS | DIR_LOOP));
}

// The directories a walk is inside of, by device and inode with their
// levels: a directory found among them is a loop. A walk that starts below
// the root sees those above its start through `above`, which must not
// change while the walk runs (threads read it).
class ScanAncestors {
public:
    explicit ScanAncestors(const ScanAncestors *above = nullptr) : above_(above) {}
    void add(dev_t dev, ino_t ino, uint32_t level) { levels_[Key{dev, ino}] = level; }
    void remove(dev_t dev, ino_t ino) { levels_.erase(Key{dev, ino}); }
    // The level of the directory `dev`, `ino` among them; 0 when none.
    uint32_t level_of(dev_t dev, ino_t ino) const {
        for (const ScanAncestors *a = this; a; a = a->above_) {
            auto found = a->levels_.find(Key{dev, ino});
            if (found != a->levels_.end()) return found->second;
        }
        return 0;
    }

private:
    struct Key {
        dev_t dev;
        ino_t ino;
        bool operator==(const Key &) const = default;
    };
    struct Hash {
        size_t operator()(const Key &k) const {
            return std::hash<uint64_t>()(static_cast<uint64_t>(k.ino) * 0x9E3779B97F4A7C15ull ^
                                         static_cast<uint64_t>(k.dev));
        }
    };
    const ScanAncestors *above_;
    std::unordered_map<Key, uint32_t, Hash> levels_;
};

// How many bytes a thread counts before it adds them to the scan's count:
// a small part of the budget (set when the scan begins).
extern size_t scan_charge_batch;

// Where one thread makes the records and names of a scan: pools of its
// own, so threads never share an allocator. Every thread's records live
// until the next scan resets them.
class ScanRecords {
public:
    ScanRecords();
    void reset();
    // A record of the kind `st` says (the directory record for a
    // directory), filled from `st`, with its name stored; no id yet.
    NodeDesc *make(const char *name, size_t len, const ScanStatus &st);
    NodeDesc *make_dir();
    // A tree node for `desc`, linked to nothing yet.
    GNode *make_node(NodeDesc *desc);
    // A name stored with the records.
    const char *store_name(const char *name, size_t len);
    // Counts `bytes` more of the tree against the memory budget (in
    // batches, so threads seldom meet on the count).
    void charge(size_t bytes) {
        uncharged_ += bytes;
        if (uncharged_ >= scan_charge_batch) flush_charge();
    }
    void flush_charge();

private:
    size_t uncharged_ = 0;
    RecordPool nodes_;
    RecordPool dirs_;
    RecordPool gnodes_;
    std::unique_ptr<NameStore> names_;
};
// Whether an entry of status `st` may be folded into a node that stands for
// several: a regular file of one name (other names of a file must stay
// nodes, to be counted once).
inline bool scan_foldable(const ScanStatus &st) {
    return S_ISREG(st.mode) && st.nlink <= 1 && !st.linked && !st.later_name && !st.folded;
}
// The status of the node that stands for the files `sum` adds up.
ScanStatus scan_fold_status(const ScanFoldSum &sum);
// A directory's file kept out of the tree while the directory is read: its
// place in the listing and its status.
struct ScanHeldFile {
    size_t name;
    ScanStatus st;
};
// Offers the file of status `st` to `folder`.
void scan_fold_offer(ScanFolder<ScanHeldFile> &folder, size_t name, const ScanStatus &st);

// The records of the thread that builds the tree, and of the i-th worker
// (made on first use, by the building thread, before the workers start).
ScanRecords *scan_main_records();
ScanRecords *scan_worker_records(int i);

// Gives the record of a tree node made by any thread its id, prepends the
// node to `parent`'s children, and counts it in the statistics and in the
// statuses read. A directory is announced to the observer. Building thread
// only.
void scan_add_node(GNode *parent, GNode *gnode);
// The same for an entry whose record is yet to be made.
GNode *scan_add_entry(GNode *parent, const char *name, size_t len, const ScanStatus &st);

// Gives the observer its turn when it is due: every few milliseconds the
// idle call, twice a second the rate. Cheap enough to call per entry.
void scan_pace();
// The directory being read, as the observer's reading call names it.
void scan_set_reading(GNode *dnode);

// Set with DIR_NOT_READ on the directories a stop left with entries of
// their own unread; without it, a directory is read in part only through
// directories below it, and a reading of those again may make it whole.
constexpr uint32_t DIR_CUT = 1u << 29;

// Marks `dnode` and its ancestors DIR_NOT_READ and DIR_CUT because the scan
// stops with `dnode`'s subtree unread or read in part, and makes
// scan_was_stopped true. A scan of part of the tree marks nothing above the
// part it reads.
void scan_mark_not_read(GNode *dnode);
// Marks `dnode` DIR_READ_ERROR: its directory could not be opened or
// listed.
void scan_mark_unreadable(GNode *dnode);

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
    // Gives back the memory a huge directory's names took.
    void trim();

private:
    std::vector<char> bytes_;
    std::vector<uint32_t> offsets_;
};

// Reads the tree below `root_node`, whose directory is open on `root_fd`
// with status `root_st`, in reading order on the calling thread; closes
// `root_fd`. `root_level`: the level of `root_node` in the whole tree (the
// root directory is level 1), for the depth guard; `above`: the directories
// above `root_node`, for finding loops.
void scan_walk_sequential(GNode *root_node, int root_fd, const ScanStatus &root_st,
                          size_t root_level = 1, const ScanAncestors *above = nullptr);
// The same tree and the same calls to the observer, with `workers` threads
// reading ahead of the calling thread.
void scan_walk_parallel(GNode *root_node, int root_fd, const ScanStatus &root_st, int workers,
                        size_t root_level = 1, const ScanAncestors *above = nullptr);
// The one that fits: `workers` threads when there are several to use.
void scan_walk(GNode *root_node, int root_fd, const ScanStatus &root_st, int workers,
               size_t root_level = 1, const ScanAncestors *above = nullptr);

// A scan in three steps, for trees that come from elsewhere as well as for
// the file system's: the old tree goes and the observer hears of a new scan;
// the metanode and the root directory node for the absolute name `root`
// (announced like any directory); and, once every entry has been added with
// scan_add_record, the final pass and the node table.
void scan_begin();
GNode *scan_make_top(const std::string &root, const ScanStatus &root_st);
void scan_end();

// A scan of part of the tree, whose ids go on from the last one given:
// the statistics and the pace of the observer's calls start again (the
// observer's started call comes first) and it may be stopped as a scan
// may. `top`: the record the part is read into; a stop marks nothing above
// it.
void scan_part_begin(GNode *top);
// The reading of a scan or of a part has ended: stops asked for from now on
// find nothing running.
void scan_reading_done();
// Whether `dnode` is still read in part now that a directory below it was
// read again: its own entries were cut, or a directory right below it is
// read in part.
void scan_update_not_read(GNode *dnode);
uint32_t scan_ids_given();
// Hands the observer a new node table of `count` entries (zeroed, at least
// scan_ids_given() long) with every node of the tree entered by its id; ids
// of nodes no longer in the tree stay null.
void scan_part_end(GNode **table, uint32_t count);
// Puts the children of `dnode` into display order again (their totals
// changed).
void scan_sort_children(GNode *dnode);
