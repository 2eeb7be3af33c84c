// Comparison of the shown tree with an earlier scan of the same root: what
// grew, what shrank, what is new and what is gone.
//
// Entries are matched by their path from the root (a renamed entry is a
// deletion and an addition). Only what the current tree needs of the old
// scan is kept: the old total of every node, in a table indexed by node id.
// Deleted entries come back as ghosts: nodes of the current tree, children of
// their old parent and of their old kind, whose records weigh nothing (size
// 0, no children, a deleted directory is one ghost holding its old total), so
// totals, statistics, scan files and searches do not see them. Ghosts are
// taken out again by compare_clear, which every new tree, rescan or new
// comparison calls first.
//
// Typical use:
//   GError *error = nullptr;
//   if (!compare_with_file("last-week.json.zst", &error)) report(error);
//   for (GNode *n : compare_ranked(true, 10)) show(n, compare_delta(n));
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

enum class Change : uint8_t { none, unchanged, grown, shrunk, added, deleted };

// The shown tree carries a comparison.
bool compare_active();
// What happened to `node` since the old scan; none without a comparison.
Change compare_change(GNode *node);
// The node's total in the old scan (0 for an added node; for a ghost, what
// it weighed before it was deleted).
int64_t compare_old_size(GNode *node);
// New total minus old total, saturating; a ghost's is minus its old size.
int64_t compare_delta(GNode *node);
// A deleted entry shown where it was.
bool compare_is_ghost(GNode *node);
// The dates of the two scans compared (0 when not known).
time_t compare_old_date();
time_t compare_new_date();
// The shown tree's date when it is not the time it was read (a tree read
// from a scan file); a new tree resets it to the time it is read.
void compare_set_new_date(time_t date);
// The nodes of the whole tree (ghosts included) ranked by growth, most
// first, or by shrinkage, most first; at most `n`, none unchanged.
std::vector<GNode *> compare_ranked(bool growth, size_t n);

// Compares the shown tree with the scan file `old_file` (any format brelm
// reads: its own, ncdu's, gdu's, plain, gzip or zstd). False with `error`
// set (and the shown tree as it was) when the file cannot be read.
bool compare_with_file(const char *old_file, GError **error);
// Drops the comparison and takes the ghosts out of the tree.
void compare_clear();

// Told when a comparison is made or dropped. Members may be null.
struct CompareObservers {
    void (*changed)();
    // Ghosts have ids after the tree's own (scan_node_count grows with
    // them): the node table including them, as a scan hands it (the callee
    // owns it; mem_free). Comes before `changed`.
    void (*table_ready)(GNode **table, uint32_t count);
};
void compare_set_observers(const CompareObservers &observers);
