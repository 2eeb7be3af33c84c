/*
 * Turns the comparison of two scans into tab-separated lines and runs the command that writes them
 * out. compare_report_main reads the old scan, puts the newer tree in place from a file or a
 * directory, and only then compares, since a new tree drops any comparison. compare_report formats
 * the result, which reaches scanfile_output's callback through a file-level pointer.
 */
#include "core/compare_report.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/compare.h"
#include "core/compare_internal.h"
#include "core/scanfile.h"
#include "core/scanfile_input.h"
#include "core/scanfile_output.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

void append_path(std::string &out, const char *path) {
    for (const char *p = path; *p; p++) {
        switch (*p) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += *p;
        }
    }
}

// What scanfile_output writes (it takes a plain function).
const std::string *report_text = nullptr;

// A short write counts as failure; an empty report writes zero of zero bytes and succeeds.
bool write_report(FILE *f) {
    return std::fwrite(report_text->data(), 1, report_text->size(), f) == report_text->size();
}

std::string absolute(const char *file) {
    std::string name = file;
    if (name != "-" && name[0] != '/') name = std::string(current_dir()) + "/" + name;
    return name;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "brelm: %s\n", message.c_str());
    return 1;
}

}  // namespace

std::string compare_report(size_t top) {
    // Both rankings are asked for the full count, since either may fill the report alone: with top
    // 2, growths 50 and 45 beat a shrinkage of 40.
    size_t want = top ? top : SIZE_MAX;
    std::vector<GNode *> ranked = compare_ranked(true, want);
    std::vector<GNode *> shrunk = compare_ranked(false, want);
    ranked.insert(ranked.end(), shrunk.begin(), shrunk.end());
    // Largest either way; a tie as compare_ranked breaks it, growth first.
    auto magnitude = [](GNode *n) {
        int64_t d = compare_delta(n);
        // Deltas saturate, so INT64_MIN can occur; negating it would overflow, while its magnitude
        // fits in uint64_t.
        return d == INT64_MIN ? static_cast<uint64_t>(INT64_MAX) + 1
                              : static_cast<uint64_t>(d < 0 ? -d : d);
    };
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](GNode *a, GNode *b) { return magnitude(a) > magnitude(b); });
    if (ranked.size() > want) ranked.resize(want);
    std::string out;
    for (GNode *n : ranked) {
        int64_t delta = compare_delta(n);
        // An old size of 100 with a delta of -30 gives 70; an added entry's old size is 0, so its
        // delta is its size.
        int64_t size = compare_change(n) == Change::deleted ? 0 : compare_old_size(n) + delta;
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%+lld\t%lld\t", static_cast<long long>(delta),
                      static_cast<long long>(size));
        out += numbers;
        append_path(out, node_path(n));
        out += '\n';
    }
    return out;
}

int compare_report_main(const char *out, const char *old, const char *new_file, const char *dir,
                        size_t top) {
    // Names as given where the command was: the scan moves into its root.
    std::string out_name = absolute(out);
    ScanFileTree before;
    std::string error;
    if (!scanfile_read(old, &before, &error)) return fail(error);
    time_t old_date = scanfile_timestamp(old);
    scan_set_observer(nullptr);
    if (new_file) {
        ScanFileTree now;
        if (!scanfile_read(new_file, &now, &error)) return fail(error);
        scanfile_build(now);
        // Comes after the build, which as a new tree resets the date to the present.
        compare_set_new_date(scanfile_timestamp(new_file));
    } else {
        // A root that cannot be entered must not be compared in the
        // current directory's place.
        int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || fchdir(fd) != 0) {
            // Saved first, because close may overwrite errno.
            int err = errno;
            if (fd >= 0) close(fd);
            char buf[4096];
            // Translators: %s is the directory to compare, then the reason.
            std::snprintf(buf, sizeof buf, _("cannot scan %s: %s"), dir, std::strerror(err));
            return fail(buf);
        }
        close(fd);
        // The fchdir above made the requested directory the current one.
        scan_tree(".");
    }
    compare_with_tree(before, old_date);
    // Frees the old scan before the text is built; the comparison keeps the totals it needs.
    before = ScanFileTree{};
    std::string text = compare_report(top);
    report_text = &text;
    bool ok = scanfile_output(out_name.c_str(), write_report, &error);
    // The text is a local, so the pointer must not outlive this call.
    report_text = nullptr;
    if (!ok) return fail(error);
    return 0;
}
