// The memory budget: what the tree being read takes, counted where its
// records are made, against what it may take. A count of our own records
// rather than the process's resident memory: it grows with the tree alone,
// the same on every machine, and costs no system call per directory.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/scan_fold.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

uint64_t asked = 0;
uint64_t budget = 0;
std::atomic<uint64_t> charged{0};
ScanReduction reduction;

// What this machine could still give, from the kernel's own estimate.
uint64_t memory_available() {
    FILE *f = std::fopen("/proc/meminfo", "r");
    unsigned long long kb = 0;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
        std::fclose(f);
    }
    // Without the figure, a budget no desktop's tree reaches before the
    // machine would.
    return kb ? kb * 1024 : uint64_t{8} << 30;
}

// The share of the budget from which directories keep at most so many files.
constexpr struct {
    double share;
    uint32_t keep;
} kLevels[] = {{1.0, 0}, {0.9, 4}, {0.75, 32}};

}  // namespace

size_t scan_charge_batch = size_t{64} << 10;

void scan_set_memory_budget(uint64_t bytes) {
    asked = bytes;
}

uint64_t scan_memory_budget() {
    return asked;
}

bool scan_parse_size(const char *text, uint64_t *bytes) {
    if (!text || !*text) return false;
    errno = 0;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || errno != 0 || !(value >= 0)) return false;
    double unit = 1;
    if (*end) {
        static const char letters[] = "KMGTP";
        const char *at = std::strchr(letters, *end & ~0x20);
        if (!at) return false;
        unit = std::pow(1024.0, static_cast<double>(at - letters + 1));
        end++;
        if ((*end | 0x20) == 'i') end++;
        if ((*end | 0x20) == 'b') end++;
        if (*end) return false;
    }
    double total = std::floor(value * unit);
    if (total >= 18446744073709551615.0) return false;
    *bytes = static_cast<uint64_t>(total);
    return true;
}

uint64_t scan_budget_resolve() {
    return asked ? asked : memory_available() / 2;
}

void scan_budget_begin() {
    budget = scan_budget_resolve();
    // A thread's uncounted bytes never pass a small share of the budget.
    scan_charge_batch = static_cast<size_t>(std::clamp<uint64_t>(budget / 256, 1, 64 << 10));
    charged.store(0, std::memory_order_relaxed);
    reduction = ScanReduction{};
    reduction.budget = budget;
}

void scan_budget_set(uint64_t given) {
    budget = given;
    reduction.budget = given;
}

void scan_budget_charge(size_t bytes) {
    charged.fetch_add(bytes, std::memory_order_relaxed);
}

uint32_t scan_fold_keep_at(uint64_t used, uint64_t of) {
    for (const auto &level : kLevels)
        if (static_cast<double>(used) >= level.share * static_cast<double>(of))
            return level.keep;
    return kKeepAll;
}

uint32_t scan_fold_keep() {
    return scan_fold_keep_at(charged.load(std::memory_order_relaxed), budget);
}

std::string scan_fold_name(uint64_t count) {
    char buf[128];
    unsigned long n = static_cast<unsigned long>(count);
    // Translators: the name of one node that stands for this many small
    // files of a directory, folded to keep the tree within its memory
    // budget (always more than one).
    const char *format = ngettext("%llu smaller file", "%llu smaller files", n);
    std::snprintf(buf, sizeof buf, format, static_cast<unsigned long long>(count));
    return buf;
}

void scan_reduction_clear() {
    reduction.fold_nodes = 0;
    reduction.files_folded = 0;
}

void scan_count_fold(uint32_t files) {
    reduction.fold_nodes++;
    reduction.files_folded += files;
}

const ScanReduction &scan_tree_reduction() {
    return reduction;
}
