/*
 * Keeps what --compare and --top gave in variables shared by the functions here, for two separate
 * paths. With -o, the report gets the file names and the limit, and the old tree here stays
 * unread. Without it, the old scan is read before the window opens and compared after the first
 * load, so the read must come first.
 */
#include "app/compare_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/compare_internal.h"
#include "core/compare_report.h"
#include "core/scanfile.h"
#include "core/scanfile_input.h"
#include "core/util.h"

namespace {

// Null means no comparison was asked for. Only the pointer is kept, so the text must outlive it,
// as argv does.
const char *old_file = nullptr;
size_t top = 20;
ScanFileTree old_tree;
time_t old_date = 0;

}  // namespace

bool compare_cli_old(const char *file) {
    old_file = file;
    return true;
}

bool compare_cli_top(const char *count) {
    char *end = nullptr;
    // strtoull never clears errno, so an older error would refuse a good count.
    errno = 0;
    unsigned long long n = std::strtoull(count, &end, 10);
    // "-1" would wrap to a huge count, and an empty text would pass as 0, meaning all.
    if (*count == '\0' || *count == '-' || *end != '\0' || errno != 0) {
        // Translators: %s is what was given after --top.
        std::fprintf(stderr, _("brelm: --top takes a count of lines (0 for all), not %s\n"),
                     count);
        return false;
    }
    top = static_cast<size_t>(n);
    return true;
}

bool compare_cli_asked() {
    return old_file != nullptr;
}

int compare_cli_report(const char *out, const char *new_file, const char *dir) {
    return compare_report_main(out, old_file, new_file, dir, top);
}

bool compare_cli_read_old() {
    std::string error;
    if (!scanfile_read(old_file, &old_tree, &error)) {
        std::fprintf(stderr, "brelm: %s\n", error.c_str());
        return false;
    }
    old_date = scanfile_timestamp(old_file);
    return true;
}

void compare_cli_compare() {
    compare_with_tree(old_tree, old_date);
    old_tree = ScanFileTree{};
}

void compare_cli_usage() {
    std::printf("%s",
                _("Comparing with an earlier scan:\n"
                  "  --compare OLD  Show the tree compared with the scan file OLD\n"
                  "               (brelm's, ncdu's or gdu's; plain, .gz or .zst)\n"
                  "  --top N      With -o: write the N largest changes (default 20, 0 for\n"
                  "               all) as lines \"CHANGE SIZE PATH\" to FILE and exit\n"
                  "\n"));
}
