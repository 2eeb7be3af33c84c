// The memory budget of a scan or an import, and the folding of files that
// keeps a tree within it. Not for use outside core/scan_*.cpp,
// core/scanner.cpp and core/scanfile_*.cpp.
//
// Each directory decides when its reading begins how many of its regular
// files stay nodes of their own (scan_fold_keep); the others are offered to
// a ScanFolder, which keeps the largest and sums the rest into one node that
// stands for them. Directories are always kept, so totals and the shape of
// the tree stay whole; only the files of a directory lose their names.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A directory read while the tree is far from its budget keeps every file.
constexpr uint32_t kKeepAll = UINT32_MAX;

// Resolves the budget of the scan that begins (the one asked for, or half
// the memory available now) and starts counting what its tree takes.
void scan_budget_begin();
// The budget a scan beginning now would have.
uint64_t scan_budget_resolve();
// Sets the budget the current tree is said to have been read with (an
// import resolves it when its file is read, before the tree is built).
void scan_budget_set(uint64_t budget);
// Adds bytes the tree being read takes now; any thread.
void scan_budget_charge(size_t bytes);
// How many regular files a directory keeps as nodes of their own when
// `used` bytes of `budget` are taken; kKeepAll far from the budget.
uint32_t scan_fold_keep_at(uint64_t used, uint64_t budget);
// The same for the tree being read now, from what has been charged.
uint32_t scan_fold_keep();
// The name of a node that stands for `count` files, translated.
std::string scan_fold_name(uint64_t count);
// Counts the folded nodes of the tree again, from nothing (scan_count_fold
// for each one), so the reduction says what the tree now holds.
void scan_reduction_clear();
void scan_count_fold(uint32_t files);

// What one file adds to the node it is folded into.
struct ScanFoldPart {
    int64_t size, disk;  // apparent and on disk, in bytes
    time_t mtime;
    uint32_t uid, gid;
    mode_t mode;
};

// The sum of the files folded into one node; the owner and mode are those
// of the largest of them.
struct ScanFoldSum {
    uint64_t count = 0;
    int64_t size = 0, disk = 0;
    time_t mtime = 0;
    uint32_t uid = 0, gid = 0;
    mode_t mode = 0;
    int64_t largest = -1;
};

inline int64_t scan_fold_add(int64_t a, int64_t b) {
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// The files of one directory offered in reading order: the `keep` that
// weigh most (the first read of equal ones) stay, the others are summed,
// unless that would fold a single file. `T`: what the caller needs to make
// a kept file's node. Holds at most keep + 1 files at a time.
template <typename T>
class ScanFolder {
public:
    explicit ScanFolder(uint32_t keep = kKeepAll) : keep_(keep) {}
    bool active() const { return keep_ != kKeepAll; }
    void offer(T value, int64_t weight, const ScanFoldPart &part) {
        heap_.push_back(Item{weight, seq_++, std::move(value), part});
        std::push_heap(heap_.begin(), heap_.end(), kept_before);
        if (heap_.size() > static_cast<size_t>(keep_) + 1) fold_worst();
    }
    // Ends the directory: `kept` gets the files that stay, in the order
    // they were offered; true, with `sum`, when others were folded.
    bool finish(std::vector<T> *kept, ScanFoldSum *sum) {
        if (sum_.count > 0 && !heap_.empty()) fold_worst();
        std::sort(heap_.begin(), heap_.end(),
                  [](const Item &a, const Item &b) { return a.seq < b.seq; });
        kept->clear();
        for (Item &item : heap_) kept->push_back(std::move(item.value));
        heap_.clear();
        *sum = sum_;
        sum_ = ScanFoldSum{};
        seq_ = 0;
        return sum->count > 0;
    }

private:
    struct Item {
        int64_t weight;
        uint64_t seq;
        T value;
        ScanFoldPart part;
    };
    // The heap's top is the file that would be kept last.
    static bool kept_before(const Item &a, const Item &b) {
        return a.weight != b.weight ? a.weight > b.weight : a.seq < b.seq;
    }
    void fold_worst() {
        std::pop_heap(heap_.begin(), heap_.end(), kept_before);
        const ScanFoldPart &p = heap_.back().part;
        sum_.count++;
        sum_.size = scan_fold_add(sum_.size, p.size);
        sum_.disk = scan_fold_add(sum_.disk, p.disk);
        sum_.mtime = std::max(sum_.mtime, p.mtime);
        if (heap_.back().weight > sum_.largest) {
            sum_.largest = heap_.back().weight;
            sum_.uid = p.uid;
            sum_.gid = p.gid;
            sum_.mode = p.mode;
        }
        heap_.pop_back();
    }

    uint32_t keep_;
    uint64_t seq_ = 0;
    std::vector<Item> heap_;
    ScanFoldSum sum_;
};
