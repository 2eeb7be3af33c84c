// The history: after each whole scan of a root, brelm keeps the tree as a
// zstd-compressed scan file (as ncdu writes them compressed) in its cache,
// $XDG_CACHE_HOME/brelm/history/, one directory per root, one file per
// scan named by its date (UTC, to the microsecond), so that a later tree
// can be compared with an earlier one without anyone having saved it. The
// files are bounded in number and size per root and in size overall; the
// oldest go first.
//
// Typical use:
//   history_keep();                        // a whole scan just ended
//   for (const HistoryScan &s : history_scans(root_path, &problems)) offer(s);
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct HistoryLimits {
    bool keep = true;
    int scans_per_root = 10;
    int64_t bytes_per_root = int64_t{200} << 20;
    int64_t bytes_in_all = int64_t{1} << 30;
    bool operator==(const HistoryLimits &) const = default;
};
void history_set_limits(const HistoryLimits &limits);
const HistoryLimits &history_limits();

// Where the history lives: $XDG_CACHE_HOME/brelm/history.
std::string history_dir();
// The directory of the scans of the root `root` (an absolute path).
std::string history_root_dir(const std::string &root);

struct HistoryScan {
    std::string file;  // absolute
    time_t date;
    int64_t bytes;  // of the file
};
// The kept scans of `root`, newest first. A file that is cut short or not
// a compressed scan is left out, with a sentence (translated) saying so
// added to `problems` when given.
std::vector<HistoryScan> history_scans(const std::string &root,
                                       std::vector<std::string> *problems = nullptr);

// Keeps the current tree, a whole scan of its root that has just ended: it
// is written as a compressed scan file, and the history trimmed to its
// limits, on a thread of its own, which reads the tree while it runs. Does
// nothing when the history is off. A file that cannot be written is said
// on standard error.
void history_keep();
// Waits until what history_keep started is done. Whatever changes the tree
// (a scan, a rescan of a part, a comparison's ghosts) calls it first; the
// program's end does too.
void history_wait();
