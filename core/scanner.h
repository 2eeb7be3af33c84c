// The file-system scan: reads every directory below a root into the node
// tree, then computes subtree totals, sorts children into display order and
// builds the node table.
//
// The scan itself knows nothing of the window. Whoever shows it registers a
// ScanObserver once; a scan without one runs headless. Typical use:
//   static const ScanObserver feedback = {.dir_found = add_row, ...};
//   scan_set_observer(&feedback);
//   scan_tree("/usr");            // observer calls arrive during this call
//   walk(root_dnode());
#pragma once

#include <glib.h>
#include <sys/stat.h>

#include <cstdint>

#include "core/node.h"

// What a scan reports while it runs. Every member may be null; all calls
// come from the thread that called scan_tree, in this order: tree_releasing
// (when an old tree exists), started, dir_found for the root and then for
// every directory in reading order interleaved with reading, rate and idle,
// then finished and table_ready.
struct ScanObserver {
    void *data;
    // The old tree is about to be destroyed: release what is kept for it.
    void (*tree_releasing)(GNode *top, void *data);
    // A new scan begins; the statistics are zero.
    void (*started)(void *data);
    // A directory node exists (its children do not yet): root first, then
    // each directory as it is reached.
    void (*dir_found)(GNode *dnode, void *data);
    // The directory now being read changed (at most every 50 ms, right
    // before idle).
    void (*reading)(GNode *dnode, void *data);
    // Twice a second: statuses read per second; the statistics
    // (scan_stat_counts, scan_stat_bytes) are current.
    void (*rate)(int stats_per_second, void *data);
    // Pending events may be handled now (every few milliseconds).
    void (*idle)(void *data);
    // Reading has ended; the final pass follows.
    void (*finished)(void *data);
    // The node table of the new tree; the callee owns it from now on (it
    // is freed with mem_free when nobody takes it).
    void (*table_ready)(GNode **table, uint32_t count, void *data);
};

// Registers who is told about scans (null for none). The record must live
// as long as it is registered.
void scan_set_observer(const ScanObserver *observer);
const ScanObserver *scan_observer();

// The number of threads that read directories: `workers` (0: the
// environment variable BRELM_SCAN_WORKERS when it is set, else the
// processors this process may run on, at most 8). With 1 the scan reads on
// the calling thread alone. Any number gives the same tree and the same
// observer calls.
void scan_set_workers(int workers);
int scan_workers();

// What a scan reads and how it counts. The defaults are the plain scan.
struct ScanOptions {
    // Directories on another file system than the root's are not entered:
    // they stay childless and carry DIR_OTHER_FS.
    bool one_file_system = false;
    // Totals, order and layouts weigh the bytes allocated on disk: `size`
    // holds those and `alloc_size` the apparent size.
    bool disk_usage = false;
    // A file with several names (hard links) adds its size to the totals
    // at the first name read only; the later ones carry
    // NODE_COUNTED_ELSEWHERE.
    bool links_once = false;
    bool operator==(const ScanOptions &) const = default;
};

// The options of the scans from now on (trees read from scan files too;
// one_file_system only concerns the file system).
void scan_set_options(const ScanOptions &options);
const ScanOptions &scan_options();
// The options the current tree was made with; a part of the tree read
// again must be read with these.
const ScanOptions &scan_tree_options();

// For trees that go to a scan file and never to the views: every file of
// several names keeps its device and inode (in its geometry, which nothing
// else then uses), so the file can say which names are one file.
void scan_keep_link_ids(bool keep);
// The device and inode kept for `desc`, and whether its scan file marked it
// a later name of a file counted at another (gdu's mark); false when none
// were kept.
struct NodeLinkId {
    uint64_t dev, ino;
    bool later_name;
};
bool node_link_id(const NodeDesc *desc, NodeLinkId *id);

// The memory budget of the scans and imports from now on, in bytes; 0:
// half the memory available when each begins. Before the tree being read
// would pass it, directories go on being read in full but keep only their
// largest regular files as nodes of their own: the others become one node
// (NODE_FOLDED) with their sizes summed, so every directory and every
// total stays as a whole reading makes it.
void scan_set_memory_budget(uint64_t bytes);
uint64_t scan_memory_budget();
// Reads a size as "1000000", "512M", "2G" or "1.5T" (binary units, a "B" or
// "iB" after the letter allowed); false when it is none.
bool scan_parse_size(const char *text, uint64_t *bytes);
// How the current tree was reduced to fit its budget: nothing folded when
// `fold_nodes` is 0.
struct ScanReduction {
    uint64_t budget = 0;        // the budget it was read with, in bytes
    uint64_t fold_nodes = 0;    // nodes that stand for several files
    uint64_t files_folded = 0;  // the files they stand for
};
const ScanReduction &scan_tree_reduction();

// Replaces the current tree (if any) by a scan of `root`. Afterwards
// tree_top describes the new tree and the process's current directory is
// the root (or, when the root cannot be entered, the unchanged current
// directory, which is then scanned; standard error then says which
// directory could not be entered, why, and what is shown instead).
// Directories are read relative to open descriptors with explicit work
// stacks, so trees of any depth scan completely at a cost per directory that
// does not grow with its depth. File-system problems below the root are
// skipped silently: an unreadable directory has no children, an entry that
// vanished is left out, and a directory moved away while it is read loses
// at most its own unread entries.
void scan_tree(const char *root);

// Asks the running scan to end as soon as it can, keeping what it has
// read: no further entry is read, every directory whose subtree was not read
// in full (the one being read and its ancestors) gets DIR_NOT_READ, and the
// final pass and the node table follow as after a whole scan. Safe from any
// thread and from the observer's calls; without a running scan it does
// nothing (each scan starts unstopped). Reading threads end before scan_tree
// returns.
void scan_request_stop();
// A stop has been asked for the scan that is running.
bool scan_stop_requested();
// The last scan ended early because of scan_request_stop (a stop asked for
// after everything had been read leaves it false).
bool scan_was_stopped();

// The order of children: directories first, then by total size, largest
// first, then by name. Negative puts a first.
int compare_siblings(const NodeDesc *a, const NodeDesc *b);

// The final pass over the subtree of `node`: node table, totals, order.
void finish_tree(GNode *node, GNode **table);

// Number of nodes of the current tree (the node table's length).
uint32_t scan_node_count();
// Ids for nodes that others add to the current tree (the ghosts of deleted
// entries a comparison shows): `n` ids after the last one given, of which
// the first is returned; the node count grows by them.
uint32_t scan_reserve_ids(uint32_t n);

// Reads the directory of `dnode`, a directory of the current tree, again
// and puts what it holds now in place of its children; nothing else of
// the file system is read. The directory is reached from the root one name
// at a time, never through a symbolic link. Its own status is read again;
// its totals, those of every directory above it and the order of their
// children follow. New nodes get ids after the highest given so far.
//
// `observer` stands in for the registered one during the call: started;
// dir_found for each directory found below (reading order; those right
// below `dnode` are linked to it only when the call returns), reading,
// rate and idle while it reads; finished; tree_releasing with `dnode`, as
// its old children (and all below them) are about to leave the tree; and
// table_ready with a node table in which their ids are null.
//
// It reads with scan_workers() threads as a scan does, with the same
// result, and may be stopped as a scan may (scan_request_stop): what was
// read takes the old contents' place, the directories left unread or read
// in part below `dnode` and `dnode` itself are marked as a stopped scan
// marks them, and every directory above is read in part until a later
// reading leaves nothing below it unread (a directory whose own entries a
// stopped scan left unread stays so). scan_was_stopped tells afterwards.
//
// False, with nothing changed and nothing called, when the directory is no
// longer there (removed, or no longer a directory) or cannot be reached.
// A directory that is there but cannot be read is left without children,
// as a scan would leave it. The options are those the tree was made with
// (scan_tree_options); with links_once the caller must read the whole tree
// instead, since a file's other names may lie anywhere in it. The old
// children's records stay in the scan's pools until the next whole scan.
bool scan_subtree(GNode *dnode, const ScanObserver *observer);
