// Turning a scan file's entries into the node tree: the scan's own steps
// and records, fed from memory instead of the file system, so ids, order,
// totals and what the window hears are those of a scan.
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "core/scan_internal.h"
#include "core/scanfile.h"

namespace {

ScanStatus status_of(const ScanFileEntry &e, uint64_t minor) {
    ScanStatus st{};
    st.mode = e.mode;
    st.uid = e.uid;
    st.gid = e.gid;
    st.size = e.asize;
    st.disk = e.dsize;
    st.dev = static_cast<dev_t>(e.dev);
    st.ino = static_cast<ino_t>(e.ino);
    st.nlink = e.nlink;
    // Older files say only that a name is one of several.
    st.linked = e.hlnkc;
    st.later_name = e.hlnkc && e.nlink == 0 && minor >= 2;
    st.other_fs = e.other_fs && S_ISDIR(e.mode);
    st.read_error = e.read_error && S_ISDIR(e.mode);
    st.folded = e.folded && S_ISREG(e.mode) ? e.count : 0;
    // The file has the modification time only; the other two say the same
    // rather than the epoch.
    st.atime = st.mtime = st.ctime = static_cast<time_t>(e.mtime);
    return st;
}

}  // namespace

void scanfile_build(const ScanFileTree &tree) {
    scan_begin();
    if (tree.budget) scan_budget_set(tree.budget);
    GNode *root = scan_make_top(tree.name_of(tree.root), status_of(tree.root, tree.minor));

    // Depth first, each directory's entries in reading order: the order in
    // which a scan numbers them. The stack holds what is still to add.
    std::vector<std::pair<uint32_t, GNode *>> stack;
    auto push_entries = [&](const ScanFileEntry &dir, GNode *dnode) {
        for (uint32_t i = dir.count; i-- > 0;) stack.emplace_back(dir.first + i, dnode);
    };
    push_entries(tree.root, root);
    while (!stack.empty()) {
        auto [index, parent] = stack.back();
        // What is left on the stack lies in `parent` and its ancestors.
        if (scan_stop_requested()) {
            scan_mark_not_read(parent);
            break;
        }
        stack.pop_back();
        const ScanFileEntry &e = tree.entries[index];
        GNode *gnode =
            scan_add_entry(parent, tree.name_of(e), e.name_len, status_of(e, tree.minor));
        if (S_ISDIR(e.mode)) push_entries(e, gnode);
        scan_pace();
    }
    scan_end();
}
