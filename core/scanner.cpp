// The scan as a whole: the old tree goes, the new one is read, the final
// pass runs, and the observer hears about each step at its own pace.
#include "core/scanner.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/scan_internal.h"
#include "core/util.h"

namespace {

// Pending events are handled when this much time has passed since the last
// time; doing it after every entry would cost as much as reading the entry.
constexpr double kEventInterval = 0.005;
// Each new "Scanning" text makes the toolkit lay the window out again,
// which costs as much as reading thousands of entries; nobody can read
// names changing faster than this anyway.
constexpr double kReadingInterval = 0.05;
constexpr double kRateInterval = 0.5;

const ScanObserver *observer = nullptr;

RecordPool *node_pool = nullptr;
RecordPool *dir_pool = nullptr;
// The tree nodes come from a pool too: a tree is destroyed as a whole, never
// node by node, so the tree is released by resetting the pools.
RecordPool *gnode_pool = nullptr;
NameStore *name_store = nullptr;

uint32_t next_id = 0;
uint32_t node_count = 0;
uint32_t stat_count = 0;
unsigned pace_calls = 0;
double last_idle = 0.0;
double last_rate = 0.0;
double last_reading = 0.0;
// The directory being read, and the one the observer was last told of.
GNode *reading_dir = nullptr;
GNode *told_dir = nullptr;

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void copy_status(NodeDesc *desc, const struct stat &st) {
    desc->kind = scan_kind_of(st.st_mode);
    desc->size = static_cast<int64_t>(st.st_size);
    desc->alloc_size = static_cast<int64_t>(st.st_blocks) * 512;
    desc->owner_id = st.st_uid;
    desc->group_id = st.st_gid;
    desc->access_time = st.st_atime;
    desc->modify_time = st.st_mtime;
    desc->change_time = st.st_ctime;
}

GNode *new_gnode(void *data) {
    auto *gnode = static_cast<GNode *>(gnode_pool->alloc());
    *gnode = GNode{};
    gnode->data = data;
    return gnode;
}

DirNodeDesc *new_dir_record() {
    auto *dir = static_cast<DirNodeDesc *>(dir_pool->alloc());
    *dir = DirNodeDesc{};
    return dir;
}

void prepend_child(GNode *parent, GNode *child) {
    child->parent = parent;
    child->next = parent->children;
    if (parent->children) parent->children->prev = child;
    parent->children = child;
}

void tell_idle(double now) {
    if (reading_dir != told_dir && now - last_reading >= kReadingInterval) {
        if (observer && observer->reading) observer->reading(reading_dir, observer->data);
        told_dir = reading_dir;
        last_reading = now;
    }
    if (observer && observer->idle) observer->idle(observer->data);
    last_idle = monotonic_seconds();
}

void tell_rate(double now) {
    // Twice the count of half a second: the rate is always even.
    if (observer && observer->rate)
        observer->rate(static_cast<int>(2 * stat_count), observer->data);
    stat_count = 0;
    last_rate = now;
    tell_idle(now);
}

void reset_pools() {
    if (!node_pool) {
        node_pool = new RecordPool("NodeDesc mem chunks (64)", sizeof(NodeDesc), 64);
        dir_pool = new RecordPool("DirNodeDesc mem chunks (16)", sizeof(DirNodeDesc), 16);
        gnode_pool = new RecordPool("GNode mem chunks (64)", sizeof(GNode), 64);
    } else {
        node_pool->reset();
        dir_pool->reset();
        gnode_pool->reset();
    }
    delete name_store;
    name_store = new NameStore(8192);
}

}  // namespace

void scan_set_observer(const ScanObserver *o) {
    observer = o;
}

const ScanObserver *scan_observer() {
    return observer;
}

NodeKind scan_kind_of(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return NodeKind::directory;
        case S_IFREG:
            return NodeKind::regularfile;
        case S_IFLNK:
            return NodeKind::symlink;
        case S_IFIFO:
            return NodeKind::pipe;
        case S_IFSOCK:
            return NodeKind::socket;
        case S_IFCHR:
            return NodeKind::chardevice;
        case S_IFBLK:
            return NodeKind::blockdevice;
        default:
            return NodeKind::unknown;
    }
}

GNode *scan_add_entry(GNode *parent, const char *name, size_t len, const struct stat &st) {
    NodeKind kind = scan_kind_of(st.st_mode);
    NodeDesc *desc;
    if (kind == NodeKind::directory) {
        desc = &new_dir_record()->node;
    } else {
        desc = static_cast<NodeDesc *>(node_pool->alloc());
        *desc = NodeDesc{};
    }
    copy_status(desc, st);
    desc->id = next_id++;
    desc->name = name_store->add(name, len);
    GNode *gnode = new_gnode(desc);
    prepend_child(parent, gnode);
    stat_count++;
    scan_stat_counts[static_cast<int>(kind)]++;
    scan_stat_bytes[static_cast<int>(kind)] += desc->size;
    if (kind == NodeKind::directory && observer && observer->dir_found)
        observer->dir_found(gnode, observer->data);
    return gnode;
}

void scan_pace() {
    // Even the clock costs something next to an entry.
    if (++pace_calls % 8 != 0) return;
    double now = monotonic_seconds();
    if (now - last_rate >= kRateInterval)
        tell_rate(now);
    else if (now - last_idle >= kEventInterval)
        tell_idle(now);
}

void scan_set_reading(GNode *dnode) {
    reading_dir = dnode;
}

uint32_t scan_node_count() {
    return node_count;
}

void scan_tree(const char *root) {
    std::string root_arg = root;
    if (tree_top && observer && observer->tree_releasing)
        observer->tree_releasing(tree_top, observer->data);
    tree_top = nullptr;
    reset_pools();
    for (int k = 0; k < NUM_NODE_KINDS; k++) {
        scan_stat_counts[k] = 0;
        scan_stat_bytes[k] = 0;
    }
    next_id = 0;
    node_count = 0;
    stat_count = 0;
    if (observer && observer->started) observer->started(observer->data);

    if (chdir(root_arg.c_str()) < 0) {
        int err = errno;
        // Translators: the directory asked for, the reason, and the directory
        // shown in its place.
        std::fprintf(stderr, _("brelm: cannot enter %s: %s; showing %s instead\n"),
                     root_arg.c_str(), std::strerror(err), current_dir());
        std::fflush(stderr);
    }
    std::string r = current_dir();

    DirNodeDesc *meta = new_dir_record();
    meta->node.kind = NodeKind::metanode;
    meta->node.id = next_id++;
    size_t last_slash = r.rfind('/');
    std::string top_name = last_slash == 0 || last_slash == std::string::npos
                               ? std::string("/")
                               : r.substr(0, last_slash);
    meta->node.name = name_store->add(top_name.c_str(), top_name.size());
    tree_top = new_gnode(meta);

    DirNodeDesc *root_dir = new_dir_record();
    root_dir->node.kind = NodeKind::directory;
    root_dir->node.id = next_id++;
    std::string root_name = last_slash == std::string::npos ? r : r.substr(last_slash + 1);
    root_dir->node.name = name_store->add(root_name.c_str(), root_name.size());
    GNode *root_node = new_gnode(root_dir);
    prepend_child(tree_top, root_node);
    struct stat root_st {};
    int fd = open(".", kScanOpenDirFlags);
    if (fd >= 0 ? fstat(fd, &root_st) == 0 : lstat(".", &root_st) == 0)
        copy_status(&root_dir->node, root_st);
    if (observer && observer->dir_found) observer->dir_found(root_node, observer->data);

    reading_dir = told_dir = nullptr;
    pace_calls = 0;
    last_idle = last_reading = 0.0;
    last_rate = monotonic_seconds();
    if (fd >= 0) scan_walk_sequential(root_node, fd, root_st);
    reading_dir = told_dir = nullptr;
    if (observer && observer->finished) observer->finished(observer->data);

    node_count = next_id;
    auto **table = static_cast<GNode **>(mem_alloc(sizeof(GNode *) * node_count));
    finish_tree(tree_top, table);
    if (observer && observer->table_ready)
        observer->table_ready(table, node_count, observer->data);
    else
        mem_free(table);
}
