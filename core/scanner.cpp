// The scan as a whole: the old tree goes, the new one is read, the final
// pass runs, and the observer hears about each step at its own pace.
#include "core/scanner.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/compare_internal.h"
#include "core/deep_stack.h"
#include "core/node_table.h"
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
constexpr int kMaxWorkers = 256;
// Past this many readers the scan is no faster (the tree is built on one
// thread, and the kernel's locks are shared), while each one more keeps a
// stack, buffers and allocator of its own.
constexpr int kMaxDefaultWorkers = 8;

const ScanObserver *observer = nullptr;
int workers_asked = 0;

ScanRecords *main_records = nullptr;
std::vector<std::unique_ptr<ScanRecords>> worker_records;
// The tree nodes come from a pool too: a tree is destroyed as a whole, never
// node by node, so the tree is released by resetting the pools.
RecordPool *gnode_pool = nullptr;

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

// Atomic: readers on other threads give up their reading when it is set.
std::atomic<bool> scanning{false};
std::atomic<bool> stop_requested{false};
bool stopped = false;
// The top of the part of the tree being read again; null for a whole scan.
GNode *part_top = nullptr;

double monotonic_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The options of the next scan, and of the tree that is shown.
ScanOptions next_options;
ScanOptions tree_options;
// Set for a scan of the file system only: a scan file says itself what
// was left out.
bool stay_on_root_fs = false;
dev_t root_dev = 0;

// What identifies a file with several names, kept beside its record
// between its making, perhaps on another thread, and its adding.
struct LinkKey {
    uint64_t dev, ino;
    bool operator==(const LinkKey &) const = default;
};
// What a tree bound for a scan file keeps of a name of several: its key, and
// whether the file marked it a later name, to be written so again.
struct KeptLink {
    LinkKey key;
    bool later_name;
};
struct LinkKeyHash {
    size_t operator()(const LinkKey &k) const {
        return std::hash<uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev);
    }
};
std::unordered_set<LinkKey, LinkKeyHash> links_counted;
// The tree goes to a scan file, never to the views: the keys may stay.
bool keep_link_ids = false;
// The keys of the records marked NODE_LINK_PENDING. Few files have
// several names, so a map costs less than room in every record; reading
// threads add to it while the building thread takes from it.
std::mutex link_keys_lock;
std::unordered_map<const NodeDesc *, KeptLink> link_keys;

void put_link_key(const NodeDesc *desc, const KeptLink &kept) {
    std::lock_guard<std::mutex> hold(link_keys_lock);
    link_keys.insert_or_assign(desc, kept);
}

KeptLink link_key(const NodeDesc *desc, bool keep) {
    std::lock_guard<std::mutex> hold(link_keys_lock);
    auto found = link_keys.find(desc);
    if (found == link_keys.end()) return KeptLink{};
    KeptLink kept = found->second;
    if (!keep) link_keys.erase(found);
    return kept;
}

void forget_link_keys() {
    std::lock_guard<std::mutex> hold(link_keys_lock);
    std::unordered_map<const NodeDesc *, KeptLink>().swap(link_keys);
}

void copy_status(NodeDesc *desc, const ScanStatus &st) {
    desc->kind = scan_kind_of(st.mode);
    // Both sizes are kept; the one the totals weigh is `size`.
    bool on_disk = tree_options.disk_usage;
    desc->size = on_disk ? st.disk : st.size;
    desc->alloc_size = on_disk ? st.size : st.disk;
    desc->owner_id = st.uid;
    desc->group_id = st.gid;
    desc->mode = static_cast<uint16_t>(st.mode);
    desc->access_time = st.atime;
    desc->modify_time = st.mtime;
    desc->change_time = st.ctime;
    if (S_ISDIR(st.mode)) {
        uint32_t &flags = reinterpret_cast<DirNodeDesc *>(desc)->dir_flags;
        if (st.read_error) flags |= DIR_READ_ERROR;
        if (st.loop_level) {
            // It was weighed where it was first read. The level waits in the
            // subtree total, which the final pass makes, until the loop is
            // told of.
            flags |= DIR_LOOP;
            desc->size = desc->alloc_size = 0;
            reinterpret_cast<DirNodeDesc *>(desc)->subtree_size = st.loop_level;
        } else if (st.other_fs || (stay_on_root_fs && st.dev != root_dev)) {
            flags |= DIR_OTHER_FS;
            // Its status is the other file system's root: none of it is
            // weighed, as du and ncdu weigh none of it.
            desc->size = desc->alloc_size = 0;
        }
        return;
    }
    desc->links = static_cast<uint16_t>(std::min<uint32_t>(st.nlink, NODE_LINK_COUNT));
    KeptLink kept{{static_cast<uint64_t>(st.dev), static_cast<uint64_t>(st.ino)},
                  st.later_name};
    if (st.later_name) {
        if (tree_options.links_once) desc->links |= NODE_COUNTED_ELSEWHERE;
        if (!keep_link_ids) return;
    } else if (!((tree_options.links_once || keep_link_ids) && (st.nlink > 1 || st.linked) &&
                 st.ino != 0)) {
        // Without an inode (a scan file that has none) names cannot be
        // matched.
        return;
    }
    put_link_key(desc, kept);
    desc->links |= NODE_LINK_PENDING;
}

// The first name of a file read counts; the file's later names do not.
void count_link(NodeDesc *desc) {
    KeptLink kept = link_key(desc, keep_link_ids);
    if (!keep_link_ids) desc->links &= static_cast<uint16_t>(~NODE_LINK_PENDING);
    // A later name is counted at the name the file counts.
    if (tree_options.links_once && !kept.later_name && !links_counted.insert(kept.key).second)
        desc->links |= NODE_COUNTED_ELSEWHERE;
}

// Says on standard error which directory a loop leads back to, as du and
// find do: the tree shows it once, and the mark alone might go unseen.
void tell_loop(GNode *dnode) {
    int64_t &kept = DIR_NODE_DESC(dnode)->subtree_size;
    auto level = static_cast<uint32_t>(kept);
    kept = 0;
    size_t depth = 0;
    for (GNode *n = dnode; n && !NODE_IS_METANODE(n); n = n->parent) depth++;
    GNode *again = dnode;
    for (size_t up = depth; up > level && again->parent; up--) again = again->parent;
    std::string path = node_path(dnode);
    const char *format =
        // Translators: a directory and the directory above it that it is (a
        // file-system loop, as a directory mounted below itself makes).
        _("brelm: file system loop: %s is %s, which holds it; not read again\n");
    std::fprintf(stderr, format, path.c_str(), node_path(again));
    std::fflush(stderr);
}

GNode *new_gnode(void *data) {
    main_records->charge(sizeof(GNode));
    auto *gnode = static_cast<GNode *>(gnode_pool->alloc());
    *gnode = GNode{};
    gnode->data = data;
    return gnode;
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
    if (!main_records) {
        main_records = new ScanRecords;
        gnode_pool = new RecordPool("GNode mem chunks (64)", sizeof(GNode), 64);
    } else {
        main_records->reset();
        gnode_pool->reset();
    }
    for (auto &records : worker_records) records->reset();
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

void scan_status_set(ScanStatus *s, const struct stat &st) {
    s->mode = st.st_mode;
    s->uid = st.st_uid;
    s->gid = st.st_gid;
    s->size = static_cast<int64_t>(st.st_size);
    s->disk = static_cast<int64_t>(st.st_blocks) * 512;
    s->atime = st.st_atime;
    s->mtime = st.st_mtime;
    s->ctime = st.st_ctime;
    s->dev = st.st_dev;
    s->ino = st.st_ino;
    s->nlink = static_cast<uint32_t>(st.st_nlink);
    s->linked = s->later_name = false;
    s->other_fs = s->read_error = false;
    s->loop_level = 0;
    s->folded = 0;
}

bool scan_same_file(int fd, const ScanStatus &s) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino;
}

int scan_open_checked(int at, const char *name, const ScanStatus &s) {
    int fd = openat(at, name, kScanOpenDirFlags);
    if (fd >= 0 && !scan_same_file(fd, s)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

ScanRecords::ScanRecords()
    : nodes_("NodeDesc mem chunks (64)", sizeof(NodeDesc), 64),
      dirs_("DirNodeDesc mem chunks (16)", sizeof(DirNodeDesc), 16),
      gnodes_("GNode mem chunks (64)", sizeof(GNode), 64),
      names_(std::make_unique<NameStore>(8192)) {}

void ScanRecords::flush_charge() {
    scan_budget_charge(uncharged_);
    uncharged_ = 0;
}

const char *ScanRecords::store_name(const char *name, size_t len) {
    charge(len + 1);
    return names_->add(name, len);
}

void ScanRecords::reset() {
    uncharged_ = 0;
    nodes_.reset();
    dirs_.reset();
    gnodes_.reset();
    names_ = std::make_unique<NameStore>(8192);
}

NodeDesc *ScanRecords::make_dir() {
    auto *dir = static_cast<DirNodeDesc *>(dirs_.alloc());
    *dir = DirNodeDesc{};
    return &dir->node;
}

NodeDesc *ScanRecords::make(const char *name, size_t len, const ScanStatus &st) {
    NodeDesc *desc;
    charge((S_ISDIR(st.mode) ? sizeof(DirNodeDesc) : sizeof(NodeDesc)) + len + 1);
    if (S_ISDIR(st.mode)) {
        desc = make_dir();
    } else {
        desc = static_cast<NodeDesc *>(nodes_.alloc());
        *desc = NodeDesc{};
    }
    copy_status(desc, st);
    if (!st.folded) {
        desc->name = names_->add(name, len);
        return desc;
    }
    // The count goes before the name (node_folded_count).
    std::string counted(sizeof st.folded, '\0');
    std::memcpy(counted.data(), &st.folded, sizeof st.folded);
    counted.append(name, len);
    charge(sizeof st.folded);
    desc->name = names_->add(counted.data(), counted.size()) + sizeof st.folded;
    desc->links |= NODE_FOLDED;
    return desc;
}

GNode *ScanRecords::make_node(NodeDesc *desc) {
    charge(sizeof(GNode));
    auto *gnode = static_cast<GNode *>(gnodes_.alloc());
    *gnode = GNode{};
    gnode->data = desc;
    return gnode;
}

ScanRecords *scan_main_records() {
    return main_records;
}

ScanRecords *scan_worker_records(int i) {
    while (worker_records.size() <= static_cast<size_t>(i))
        worker_records.push_back(std::make_unique<ScanRecords>());
    return worker_records[static_cast<size_t>(i)].get();
}

GNode *scan_add_entry(GNode *parent, const char *name, size_t len, const ScanStatus &st) {
    GNode *gnode = new_gnode(main_records->make(name, len, st));
    scan_add_node(parent, gnode);
    return gnode;
}

void scan_add_node(GNode *parent, GNode *gnode) {
    NodeDesc *desc = NODE_DESC(gnode);
    NodeKind kind = desc->kind;
    desc->id = next_id++;
    prepend_child(parent, gnode);
    if (desc->links & NODE_LINK_PENDING) count_link(desc);
    uint32_t entries = node_entry_count(desc);
    stat_count += entries;
    scan_stat_counts[static_cast<int>(kind)] += entries;
    int64_t &bytes = scan_stat_bytes[static_cast<int>(kind)];
    bytes = node_add_sizes(bytes, node_counted_size(desc));
    if (kind == NodeKind::directory && (DIR_NODE_DESC(gnode)->dir_flags & DIR_LOOP))
        tell_loop(gnode);
    if (kind == NodeKind::directory && observer && observer->dir_found)
        observer->dir_found(gnode, observer->data);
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

void scan_set_options(const ScanOptions &options) {
    next_options = options;
}

const ScanOptions &scan_options() {
    return next_options;
}

const ScanOptions &scan_tree_options() {
    return tree_options;
}

void scan_keep_link_ids(bool keep) {
    keep_link_ids = keep;
}

bool node_link_id(const NodeDesc *desc, NodeLinkId *id) {
    if (!(desc->links & NODE_LINK_PENDING)) return false;
    KeptLink kept = link_key(desc, true);
    *id = NodeLinkId{kept.key.dev, kept.key.ino, kept.later_name};
    return true;
}

void scan_request_stop() {
    if (scanning.load()) stop_requested.store(true);
}

bool scan_stop_requested() {
    return stop_requested.load(std::memory_order_relaxed);
}

bool scan_was_stopped() {
    return stopped;
}

void scan_mark_not_read(GNode *dnode) {
    stopped = true;
    for (GNode *n = dnode; n && NODE_IS_DIR(n); n = n->parent) {
        uint32_t &flags = DIR_NODE_DESC(n)->dir_flags;
        if (flags & DIR_CUT) break;  // so are its ancestors
        flags |= DIR_NOT_READ | DIR_CUT;
        // The tree above stays as it is until the part takes its place.
        if (n == part_top) break;
    }
}

void scan_mark_unreadable(GNode *dnode) {
    DIR_NODE_DESC(dnode)->dir_flags |= DIR_READ_ERROR;
}

void scan_update_not_read(GNode *dnode) {
    uint32_t &flags = DIR_NODE_DESC(dnode)->dir_flags;
    bool part = (flags & DIR_CUT) != 0;
    for (GNode *c = dnode->children; c && !part && NODE_IS_DIR(c); c = c->next)
        part = (DIR_NODE_DESC(c)->dir_flags & DIR_NOT_READ) != 0;
    flags = part ? flags | DIR_NOT_READ : flags & ~DIR_NOT_READ;
}

void scan_set_workers(int workers) {
    workers_asked = workers > 0 ? workers : 0;
}

int scan_workers() {
    if (workers_asked > 0) return workers_asked;
    if (const char *env = std::getenv("BRELM_SCAN_WORKERS")) {
        int n = std::atoi(env);
        if (n > 0) return std::min(n, kMaxWorkers);
    }
    cpu_set_t cpus;
    int n = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    return std::clamp(n, 1, kMaxDefaultWorkers);
}

uint32_t scan_node_count() {
    return node_count;
}

uint32_t scan_reserve_ids(uint32_t n) {
    uint32_t first = next_id;
    next_id += n;
    node_count = next_id;
    return first;
}

namespace {

void zero_statistics() {
    for (int k = 0; k < NUM_NODE_KINDS; k++) {
        scan_stat_counts[k] = 0;
        scan_stat_bytes[k] = 0;
    }
    stat_count = 0;
    deep_stack_scan_begin();
}

void start_pace() {
    reading_dir = told_dir = nullptr;
    pace_calls = 0;
    last_idle = last_reading = 0.0;
    last_rate = monotonic_seconds();
}

}  // namespace

void scan_begin() {
    // Its ghosts are no part of any tree to come.
    compare_tree_changing();
    if (tree_top && observer && observer->tree_releasing)
        observer->tree_releasing(tree_top, observer->data);
    tree_top = nullptr;
    node_tables_clear();
    reset_pools();
    next_id = 0;
    node_count = 0;
    tree_options = next_options;
    tree_sizes_on_disk = tree_options.disk_usage;
    stay_on_root_fs = false;
    links_counted.clear();
    forget_link_keys();
    scan_budget_begin();
    part_top = nullptr;
    stopped = false;
    stop_requested.store(false);
    scanning.store(true);
    zero_statistics();
    if (observer && observer->started) observer->started(observer->data);
    start_pace();
}

void scan_part_begin(GNode *top) {
    part_top = top;
    stopped = false;
    stop_requested.store(false);
    scanning.store(true);
    zero_statistics();
    if (observer && observer->started) observer->started(observer->data);
    start_pace();
}

void scan_reading_done() {
    scanning.store(false);
    stop_requested.store(false);
    part_top = nullptr;
    reading_dir = told_dir = nullptr;
}

uint32_t scan_ids_given() {
    return next_id;
}

void scan_part_end(GNode **table, uint32_t count) {
    reading_dir = told_dir = nullptr;
    node_count = count;
    scan_reduction_clear();
    // Pre-order through the tree's own links: any depth.
    GNode *node = tree_top;
    while (node) {
        table[NODE_ID(node)] = node;
        if (uint32_t folded = node_folded_count(NODE_DESC(node))) scan_count_fold(folded);
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    if (observer && observer->table_ready)
        observer->table_ready(table, node_count, observer->data);
    else
        mem_free(table);
}

GNode *scan_make_top(const std::string &r, const ScanStatus &root_st) {
    size_t last_slash = r.rfind('/');
    std::string top_name = last_slash == 0 || last_slash == std::string::npos
                               ? std::string("/")
                               : r.substr(0, last_slash);
    ScanStatus dir_st{};
    dir_st.mode = S_IFDIR;
    NodeDesc *meta = main_records->make(top_name.c_str(), top_name.size(), dir_st);
    // Only the name is the directory's: the metanode has no status.
    const char *top = meta->name;
    *meta = NodeDesc{};
    meta->kind = NodeKind::metanode;
    meta->id = next_id++;
    meta->name = top;
    tree_top = new_gnode(meta);

    std::string root_name = last_slash == std::string::npos ? r : r.substr(last_slash + 1);
    NodeDesc *root_dir = main_records->make(root_name.c_str(), root_name.size(), root_st);
    root_dir->kind = NodeKind::directory;
    root_dir->id = next_id++;
    GNode *root_node = new_gnode(root_dir);
    prepend_child(tree_top, root_node);
    if (observer && observer->dir_found) observer->dir_found(root_node, observer->data);
    return root_node;
}

void scan_end() {
    scan_reading_done();
    if (observer && observer->finished) observer->finished(observer->data);

    node_count = next_id;
    auto **table = static_cast<GNode **>(mem_alloc(sizeof(GNode *) * node_count));
    scan_reduction_clear();
    finish_tree(tree_top, table);
    if (observer && observer->table_ready)
        observer->table_ready(table, node_count, observer->data);
    else
        mem_free(table);
    // A huge tree of linked files leaves a huge set.
    std::unordered_set<LinkKey, LinkKeyHash>().swap(links_counted);
}

void scan_tree(const char *root) {
    std::string root_arg = root;
    scan_begin();

    if (chdir(root_arg.c_str()) < 0) {
        int err = errno;
        // Translators: the directory asked for, the reason, and the directory
        // shown in its place.
        std::fprintf(stderr, _("brelm: cannot enter %s: %s; showing %s instead\n"),
                     root_arg.c_str(), std::strerror(err), current_dir());
        std::fflush(stderr);
    }
    std::string r = current_dir();

    struct stat st {};
    ScanStatus root_st{};
    root_st.mode = S_IFDIR;
    int fd = open(".", kScanOpenDirFlags);
    if (fd >= 0 ? fstat(fd, &st) == 0 : lstat(".", &st) == 0) scan_status_set(&root_st, st);
    GNode *root_node = scan_make_top(r, root_st);
    // The root's own device is the one a one-file-system scan stays on.
    stay_on_root_fs = tree_options.one_file_system;
    root_dev = root_st.dev;

    if (fd >= 0)
        scan_walk(root_node, fd, root_st, scan_workers());
    else
        scan_mark_unreadable(root_node);
    scan_end();
}

ScanStatus scan_fold_status(const ScanFoldSum &sum) {
    ScanStatus st{};
    st.mode = S_IFREG | (sum.mode & 07777);
    st.uid = sum.uid;
    st.gid = sum.gid;
    st.size = sum.size;
    st.disk = sum.disk;
    st.atime = st.mtime = st.ctime = sum.mtime;
    st.nlink = 1;
    st.folded = static_cast<uint32_t>(std::min<uint64_t>(sum.count, UINT32_MAX));
    return st;
}

void scan_fold_offer(ScanFolder<ScanHeldFile> &folder, size_t name, const ScanStatus &st) {
    int64_t weight = tree_options.disk_usage ? st.disk : st.size;
    folder.offer(ScanHeldFile{name, st}, weight,
                 ScanFoldPart{st.size, st.disk, st.mtime, st.uid, st.gid, st.mode});
}
