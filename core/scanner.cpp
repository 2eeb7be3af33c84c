// The file-system scan.
//
// Directories are read relative to an open descriptor of their parent
// (openat, fstatat), never by absolute name, so a tree of any depth scans
// completely: absolute names stop working past PATH_MAX. Each directory's
// names are read in full before any entry is examined; only the
// directory's own descriptor stays open while its entries are examined. Below kKeepOpenDepth
// levels even that descriptor is closed while a subdirectory is read and reopened afterwards
// through the subdirectory's "..", so a tree thousands of levels deep cannot exhaust the
// process's descriptors.
#include "core/scanner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/util.h"
#include "geometry/geometry.h"
#include "render/viewport.h"
#include "ui/file_pane.h"
#include "ui/gui.h"
#include "ui/tree_pane.h"
#include "ui/window.h"

namespace {

constexpr int kKeepOpenDepth = 64;
// Pending toolkit events are processed when this much time has passed since
// the last time; doing it after every entry would cost as much as reading
// the entry.
constexpr double kEventInterval = 0.005;
// Each new status-bar text makes the toolkit lay the window out again,
// which costs as much as reading thousands of entries; nobody can read
// names changing faster than this anyway.
constexpr double kStatusInterval = 0.05;
constexpr int kOpenDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

RecordPool *node_pool = nullptr;
RecordPool *dir_pool = nullptr;
// The tree nodes come from a pool too: a tree is destroyed as a whole, never
// node by node, so the tree is released by resetting the pools.
RecordPool *gnode_pool = nullptr;
NameStore *name_store = nullptr;

uint32_t next_id = 0;
uint32_t node_count = 0;
uint32_t stat_count = 0;
double last_events = 0.0;
// The directory being read, and the one the status bar names.
GNode *scanning_dir = nullptr;
GNode *shown_dir = nullptr;
double last_status = 0.0;

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void show_scanning(GNode *dnode) {
    // The status bar takes UTF-8; names are bytes.
    std::string name = gui_display_name(node_path(dnode));
    char buf[1024];
    // Translators: %s is the name of the directory being read.
    std::snprintf(buf, sizeof buf, _("Scanning: %s"), name.c_str());
    // A cut in the middle of a character would not be valid UTF-8.
    const char *valid_end;
    if (!g_utf8_validate(buf, -1, &valid_end)) buf[valid_end - buf] = '\0';
    window_statusbar(SB_RIGHT, buf);
}

// The status bar can only show its text when events are processed, so it is
// written right then, naming the directory being read (at most every
// kStatusInterval).
void process_events_now() {
    double now = monotonic_seconds();
    if (scanning_dir != shown_dir && now - last_status >= kStatusInterval) {
        show_scanning(scanning_dir);
        shown_dir = scanning_dir;
        last_status = now;
    }
    gui_update();
    last_events = monotonic_seconds();
}

void process_events_sometimes() {
    // Even the clock costs something next to an entry.
    static unsigned calls = 0;
    if (++calls % 8 == 0 && monotonic_seconds() - last_events >= kEventInterval)
        process_events_now();
}

NodeKind kind_of(mode_t mode) {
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

void copy_status(NodeDesc *desc, const struct stat &st) {
    desc->kind = kind_of(st.st_mode);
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

// The listings of the directories being read, stacked: a directory's names
// (each with its terminator) and their offsets are appended when it is
// read and dropped when it is done, so listings cost no allocation once the
// stacks have grown. Offsets, not pointers: a subdirectory's listing may
// move the bytes.
std::vector<char> listing_bytes;
std::vector<uint32_t> listing_offsets;

// Appends the names of the directory open on `fd`, sorted in alphasort's
// order (strcoll), read in full before any of them is examined. Reads the
// descriptor itself (getdents64): a directory stream would cost another
// descriptor, two more calls and a 32 KB buffer per directory. On failure
// the directory counts as unreadable and nothing is appended.
bool read_listing(int fd) {
    alignas(8) static char buf[32768];
    size_t first = listing_offsets.size(), bytes_begin = listing_bytes.size();
    for (;;) {
        ssize_t got = getdents64(fd, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            listing_offsets.resize(first);
            listing_bytes.resize(bytes_begin);
            return false;
        }
        for (ssize_t pos = 0; pos < got;) {
            auto *ent = reinterpret_cast<struct dirent64 *>(buf + pos);
            pos += ent->d_reclen;
            const char *n = ent->d_name;
            if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
            listing_offsets.push_back(static_cast<uint32_t>(listing_bytes.size()));
            listing_bytes.insert(listing_bytes.end(), n, n + std::strlen(n) + 1);
        }
    }
    const char *base = listing_bytes.data();
    std::sort(listing_offsets.begin() + first, listing_offsets.end(),
              [base](uint32_t a, uint32_t b) { return std::strcoll(base + a, base + b) < 0; });
    return true;
}

bool same_file(int fd, const struct stat &expected) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == expected.st_dev && st.st_ino == expected.st_ino;
}

// Reads the directory open on `*fd` into `dnode`, recursing into
// subdirectories. On return `*fd` is open on the same directory again, or
// -1 if it could not be reopened.
void scan_directory(int *fd, GNode *dnode, const struct stat &self, int depth) {
    size_t bytes_begin = listing_bytes.size(), first = listing_offsets.size();
    if (!read_listing(*fd)) return;
    size_t end = listing_offsets.size();
    scanning_dir = dnode;

    for (size_t i = first; i < end && *fd >= 0; i++) {
        // Valid until the recursion below appends a listing.
        const char *name = listing_bytes.data() + listing_offsets[i];
        struct stat st;
        // An entry removed since the listing is left out, and its id goes
        // to the next entry.
        if (fstatat(*fd, name, &st, AT_SYMLINK_NOFOLLOW) < 0) continue;
        stat_count++;
        uint32_t id = next_id++;
        NodeKind kind = kind_of(st.st_mode);

        NodeDesc *desc;
        GNode *gnode;
        if (kind == NodeKind::directory) {
            DirNodeDesc *dir = new_dir_record();
            desc = &dir->node;
            copy_status(desc, st);
            desc->id = id;
            desc->name = name_store->add(name, std::strlen(name));
            gnode = new_gnode(dir);
            prepend_child(dnode, gnode);
            tree_pane_add_dir(gnode);

            int child_fd = openat(*fd, name, kOpenDirFlags);
            if (child_fd >= 0) {
                // A directory that cannot be searched gives no way back
                // through its "..", so this one stays open for it (nothing
                // below it can be opened, so no descriptors pile up).
                bool shed =
                    depth >= kKeepOpenDepth && faccessat(*fd, name, X_OK, AT_EACCESS) == 0;
                if (shed) {
                    close(*fd);
                    *fd = -1;
                }
                scan_directory(&child_fd, gnode, st, depth + 1);
                if (shed && child_fd >= 0) {
                    *fd = openat(child_fd, "..", kOpenDirFlags);
                    // Moved meanwhile: its ".." is another directory now,
                    // and the rest of this listing cannot be found.
                    if (*fd >= 0 && !same_file(*fd, self)) {
                        close(*fd);
                        *fd = -1;
                    }
                }
                if (child_fd >= 0) close(child_fd);
            }
        } else {
            desc = static_cast<NodeDesc *>(node_pool->alloc());
            *desc = NodeDesc{};
            copy_status(desc, st);
            desc->id = id;
            desc->name = name_store->add(name, std::strlen(name));
            gnode = new_gnode(desc);
            prepend_child(dnode, gnode);
        }

        scan_stat_counts[static_cast<int>(kind)]++;
        scan_stat_bytes[static_cast<int>(kind)] += desc->size;
        process_events_sometimes();
    }
    listing_bytes.resize(bytes_begin);
    listing_offsets.resize(first);
}

gboolean rate_timer(gpointer) {
    scan_stats_update(scan_stat_counts, scan_stat_bytes);
    char buf[64];
    // Translators: the number of file statuses read per second.
    std::snprintf(buf, sizeof buf, _("%d stats/sec"), static_cast<int>(2 * stat_count));
    window_statusbar(SB_LEFT, buf);
    process_events_now();
    stat_count = 0;
    return G_SOURCE_CONTINUE;
}

int64_t total_size(const NodeDesc *desc) {
    int64_t total = desc->size;
    if (desc->kind == NodeKind::directory)
        total += reinterpret_cast<const DirNodeDesc *>(desc)->subtree_size;
    return total;
}

// Stable merge sort of a sibling list by compare_siblings; fixes the prev
// links afterwards.
GNode *sort_siblings(GNode *list, size_t count) {
    if (count < 2) return list;
    size_t half = count / 2;
    GNode *second = list;
    for (size_t i = 0; i < half; i++) second = second->next;
    second->prev->next = nullptr;
    second->prev = nullptr;
    GNode *a = sort_siblings(list, half);
    GNode *b = sort_siblings(second, count - half);
    GNode head{};
    GNode *tail = &head;
    while (a && b) {
        if (compare_siblings(NODE_DESC(b), NODE_DESC(a)) < 0) {
            tail->next = b;
            b = b->next;
        } else {
            tail->next = a;
            a = a->next;
        }
        tail = tail->next;
    }
    tail->next = a ? a : b;
    GNode *prev = nullptr;
    for (GNode *n = head.next; n; n = n->next) {
        n->prev = prev;
        prev = n;
    }
    return head.next;
}

void add_to_parent(GNode *node) {
    DirNodeDesc *parent = DIR_NODE_DESC(node->parent);
    NodeDesc *desc = NODE_DESC(node);
    parent->subtree_size += desc->size;
    parent->subtree_counts[static_cast<int>(desc->kind)]++;
    if (desc->kind == NodeKind::directory) {
        const DirNodeDesc *dir = DIR_NODE_DESC(node);
        parent->subtree_size += dir->subtree_size;
        for (int k = 0; k < NUM_NODE_KINDS; k++)
            parent->subtree_counts[k] += dir->subtree_counts[k];
    }
}

}  // namespace

int compare_siblings(const NodeDesc *a, const NodeDesc *b) {
    int64_t ta = total_size(a), tb = total_size(b);
    int r = 0;
    if (a->kind == NodeKind::directory) r -= 2;
    if (b->kind == NodeKind::directory) r += 2;
    if (ta > tb) r -= 1;
    if (tb > ta) r += 1;
    if (r == 0) r = std::strcmp(a->name, b->name);
    return r;
}

void finish_tree(GNode *node, GNode **table) {
    NodeDesc *desc = NODE_DESC(node);
    table[desc->id] = node;
    if (NODE_HAS_DIR_PART(node)) {
        DirNodeDesc *dir = DIR_NODE_DESC(node);
        dir->subtree_size = 0;
        for (auto &count : dir->subtree_counts) count = 0;
        size_t children = 0;
        for (GNode *child = node->children; child; child = child->next, children++)
            finish_tree(child, table);
        if (desc->kind == NodeKind::directory)
            node->children = sort_siblings(node->children, children);
    }
    if (desc->kind != NodeKind::metanode && node->parent) add_to_parent(node);
}

uint32_t scan_node_count() {
    return node_count;
}

void scan_tree(const char *root) {
    std::string root_arg = root;
    if (tree_top) {
        geometry_free_dlists(tree_top);
        tree_top = nullptr;
    }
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
    for (int k = 0; k < NUM_NODE_KINDS; k++) {
        scan_stat_counts[k] = 0;
        scan_stat_bytes[k] = 0;
    }
    tree_pane_clear();
    next_id = 0;
    node_count = 0;
    stat_count = 0;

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
    int fd = open(".", kOpenDirFlags);
    if (fd >= 0 ? fstat(fd, &root_st) == 0 : lstat(".", &root_st) == 0)
        copy_status(&root_dir->node, root_st);
    tree_pane_add_dir(root_node);

    scan_stats_create();
    guint timer = g_timeout_add(500, rate_timer, nullptr);
    scanning_dir = shown_dir = nullptr;
    last_events = last_status = 0.0;
    if (fd >= 0) {
        scan_directory(&fd, root_node, root_st, 0);
        if (fd >= 0) close(fd);
    }
    g_source_remove(timer);
    scanning_dir = shown_dir = nullptr;
    window_statusbar(SB_RIGHT, "");
    tree_pane_scan_done();
    process_events_now();

    node_count = next_id;
    auto **table = static_cast<GNode **>(mem_alloc(sizeof(GNode *) * node_count));
    finish_tree(tree_top, table);
    viewport_set_node_table(table, node_count);
}
