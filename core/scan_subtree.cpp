// Reading one directory of the current tree again: the new contents are
// read into a record of their own, outside the tree, so that whoever draws
// or lists the tree while the reading goes on sees the old contents whole;
// they take the old ones' place in one step at the end.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/compare.h"
#include "core/history.h"
#include "core/scan_internal.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

// The directory of `dnode`: its status, and a descriptor for reading it
// (-1 when it is there but cannot be read), and the directories above it
// into `above`. False when it is not there.
bool open_dir(GNode *dnode, struct stat *st, int *fd, ScanAncestors *above) {
    std::vector<GNode *> chain;  // below the root, deepest first
    GNode *root = root_dnode();
    for (GNode *n = dnode; n && n != root; n = n->parent) chain.push_back(n);
    std::string root_path = node_path(root);
    int at = AT_FDCWD;
    const char *name = root_path.c_str();
    for (size_t i = chain.size(); i-- > 0;) {
        int next = openat(at, name, kScanOpenDirFlags);
        if (at != AT_FDCWD) close(at);
        if (next < 0) return false;
        at = next;
        name = NODE_NAME(chain[i]);
        struct stat up;
        if (fstat(at, &up) == 0)
            above->add(up.st_dev, up.st_ino, static_cast<uint32_t>(chain.size() - i));
    }
    bool there = fstatat(at, name, st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st->st_mode);
    *fd = there ? openat(at, name, kScanOpenDirFlags) : -1;
    if (at != AT_FDCWD) close(at);
    // The status of what was opened, should the name have changed hands
    // in between.
    if (*fd >= 0 && fstat(*fd, st) != 0) {
        close(*fd);
        *fd = -1;
    }
    return there;
}

size_t level_of(GNode *dnode) {
    size_t level = 0;
    for (GNode *n = dnode; n && !NODE_IS_METANODE(n); n = n->parent) level++;
    return level;
}

void copy_status(NodeDesc *to, const NodeDesc *from) {
    to->size = from->size;
    to->alloc_size = from->alloc_size;
    to->owner_id = from->owner_id;
    to->group_id = from->group_id;
    to->mode = from->mode;
    to->access_time = from->access_time;
    to->modify_time = from->modify_time;
    to->change_time = from->change_time;
}

// `fresh`'s children and totals take the place of `dnode`'s; every
// directory above gets the difference, sorts its children again and is
// read in part when a stop left something below it unread, or no longer
// when this reading made it whole.
void put_in_place(GNode *dnode, GNode *fresh) {
    DirNodeDesc *dir = DIR_NODE_DESC(dnode);
    const DirNodeDesc *read = DIR_NODE_DESC(fresh);
    int64_t size_change =
        read->node.size + read->subtree_size - dir->node.size - dir->subtree_size;
    uint32_t count_change[NUM_NODE_KINDS];
    for (int k = 0; k < NUM_NODE_KINDS; k++)
        count_change[k] = read->subtree_counts[k] - dir->subtree_counts[k];

    dnode->children = fresh->children;
    for (GNode *c = dnode->children; c; c = c->next) c->parent = dnode;
    fresh->children = nullptr;
    copy_status(&dir->node, &read->node);
    constexpr uint32_t kRead =
        DIR_OTHER_FS | DIR_LOOP | DIR_NOT_READ | DIR_CUT | DIR_READ_ERROR;
    dir->dir_flags = (dir->dir_flags & ~kRead) | (read->dir_flags & kRead);
    dir->subtree_size = read->subtree_size;
    std::memcpy(dir->subtree_counts, read->subtree_counts, sizeof dir->subtree_counts);

    for (GNode *up = dnode->parent; up; up = up->parent) {
        DirNodeDesc *a = DIR_NODE_DESC(up);
        a->subtree_size += size_change;
        // Unsigned: adding the wrapped difference is subtracting.
        for (int k = 0; k < NUM_NODE_KINDS; k++) a->subtree_counts[k] += count_change[k];
        if (NODE_IS_DIR(up)) {
            scan_sort_children(up);
            scan_update_not_read(up);
        }
    }
}

}  // namespace

bool scan_subtree(GNode *dnode, const ScanObserver *o) {
    if (!dnode || !NODE_IS_DIR(dnode) || !tree_top) return false;
    struct stat raw;
    int fd = -1;
    ScanAncestors above;
    if (!open_dir(dnode, &raw, &fd, &above)) return false;
    // The ghosts of a comparison must not stay among the old children, and
    // the history may still be writing them.
    compare_clear();
    history_wait();

    ScanStatus st;
    scan_status_set(&st, raw);
    st.loop_level = above.level_of(st.dev, st.ino);
    ScanRecords *records = scan_main_records();
    const char *name = NODE_NAME(dnode);
    NodeDesc *desc = records->make(name, std::strlen(name), st);
    desc->id = NODE_ID(dnode);
    GNode *fresh = records->make_node(desc);
    // Names are made by walking up: the new records find the tree above
    // through `fresh`, which is no child of it.
    fresh->parent = dnode->parent;

    const ScanObserver *registered = scan_observer();
    scan_set_observer(o);
    scan_part_begin(fresh);
    // A directory on another file system, or a loop, stays unread, as the
    // scan left it; a loop's level is told of by nobody here.
    DIR_NODE_DESC(fresh)->subtree_size = 0;
    if (fd >= 0 && scan_left_out(desc)) {
        close(fd);
        fd = -1;
    }
    if (fd >= 0) scan_walk(fresh, fd, st, scan_workers(), level_of(dnode), &above);
    scan_reading_done();
    if (o && o->finished) o->finished(o->data);

    uint32_t count = scan_ids_given();
    auto **table = static_cast<GNode **>(mem_alloc(sizeof(GNode *) * count));
    std::memset(table, 0, sizeof(GNode *) * count);
    // Totals and order inside the new subtree; nothing above it yet.
    fresh->parent = nullptr;
    finish_tree(fresh, table);

    if (o && o->tree_releasing) o->tree_releasing(dnode, o->data);
    put_in_place(dnode, fresh);
    scan_part_end(table, count);
    scan_set_observer(registered);
    return true;
}
