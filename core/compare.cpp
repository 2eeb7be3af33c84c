// The comparison: one walk down both trees at once, matching each
// directory's children by name (both sides sorted by name, then merged), so
// the cost is linear in the entries but for the sorts. What stays is one
// old total per node id; the old scan itself is dropped when the walk ends.
#include "core/compare.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "core/compare_internal.h"
#include "core/history.h"
#include "core/node.h"
#include "core/scan_internal.h"
#include "core/scanfile.h"
#include "core/scanfile_input.h"
#include "core/scanner.h"
#include "core/util.h"

namespace {

// The old total of a node that the old scan does not have.
constexpr int64_t kAdded = INT64_MIN;

CompareObservers observers;
bool active = false;
// Indexed by node id: the node's total in the old scan, or kAdded; ghosts
// included, from ghost_first on.
std::vector<int64_t> old_totals;
uint32_t ghost_first = 0;
std::vector<GNode *> ghosts;  // by id - ghost_first
time_t old_date = 0, new_date = 0;

// The ghosts' records: kept until the next comparison, so a node table
// handed out before a clear never points at freed memory.
struct GhostStore {
    RecordPool files{"compare ghost NodeDesc", sizeof(NodeDesc), 64};
    RecordPool dirs{"compare ghost DirNodeDesc", sizeof(DirNodeDesc), 16};
    RecordPool gnodes{"compare ghost GNode", sizeof(GNode), 64};
    NameStore names{4096};
};
std::unique_ptr<GhostStore> store;

int64_t new_total(GNode *node) {
    const NodeDesc *desc = NODE_DESC(node);
    int64_t total = node_counted_size(desc);
    if (desc->kind == NodeKind::directory)
        total = node_add_sizes(total, DIR_NODE_DESC(node)->subtree_size);
    return total;
}

// What each old entry weighs, counted as the current tree counts: the same
// one of the two sizes, nothing for a directory left out at a file-system
// boundary, and with links_once a file's size at its first name only (in
// the order a scan reads them).
struct OldTotals {
    std::vector<int64_t> entry;  // by index in tree.entries
    int64_t root = 0;
};

struct LinkKey {
    uint64_t dev, ino;
    bool operator==(const LinkKey &) const = default;
};
struct LinkKeyHash {
    size_t operator()(const LinkKey &k) const {
        return std::hash<uint64_t>()(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev);
    }
};

int64_t own_size(const ScanFileEntry &e, const ScanFileTree &tree, bool links_once,
                 std::unordered_set<LinkKey, LinkKeyHash> &counted) {
    if (S_ISDIR(e.mode) && e.other_fs) return 0;
    int64_t size = tree_sizes_on_disk ? e.dsize : e.asize;
    if (!links_once || S_ISDIR(e.mode)) return size;
    if (e.hlnkc && e.nlink == 0 && tree.minor >= 2) return 0;  // a later name
    if ((e.nlink > 1 || e.hlnkc) && e.ino != 0 && !counted.insert(LinkKey{e.dev, e.ino}).second)
        return 0;
    return size;
}

OldTotals old_totals_of(const ScanFileTree &tree) {
    OldTotals t;
    t.entry.assign(tree.entries.size(), 0);
    bool links_once = scan_tree_options().links_once;
    std::unordered_set<LinkKey, LinkKeyHash> counted;
    // Depth first in reading order; a directory's total is done when the
    // walk comes back to it. kRoot stands for the root.
    constexpr uint32_t kRoot = UINT32_MAX;
    struct Open {
        uint32_t dir;
        uint32_t next;  // its next entry to visit (relative)
    };
    auto dir_of = [&](uint32_t i) -> const ScanFileEntry & {
        return i == kRoot ? tree.root : tree.entries[i];
    };
    auto total_of = [&](uint32_t i) -> int64_t & { return i == kRoot ? t.root : t.entry[i]; };
    total_of(kRoot) = own_size(tree.root, tree, false, counted);
    std::vector<Open> stack{{kRoot, 0}};
    while (!stack.empty()) {
        Open &top = stack.back();
        const ScanFileEntry &dir = dir_of(top.dir);
        if (top.next == dir.count) {
            int64_t done = total_of(top.dir);
            stack.pop_back();
            if (!stack.empty()) {
                int64_t &parent = total_of(stack.back().dir);
                parent = node_add_sizes(parent, done);
            }
            continue;
        }
        uint32_t i = dir.first + top.next++;
        const ScanFileEntry &e = tree.entries[i];
        t.entry[i] = own_size(e, tree, links_once, counted);
        if (S_ISDIR(e.mode)) {
            stack.push_back({i, 0});
        } else {
            int64_t &parent = total_of(top.dir);
            parent = node_add_sizes(parent, t.entry[i]);
        }
    }
    return t;
}

// A deleted entry waiting for its ghost.
struct Deleted {
    GNode *parent;
    uint32_t entry;
    int64_t old_total;
};

// Where a ghost goes among its siblings: where it would be if it still
// weighed what it did (directories first, larger first, then by name).
bool goes_before(const NodeDesc *a, int64_t ta, const NodeDesc *b, int64_t tb) {
    bool da = a->kind == NodeKind::directory, db = b->kind == NodeKind::directory;
    if (da != db) return da;
    if (ta != tb) return ta > tb;
    return std::strcmp(a->name, b->name) < 0;
}

void link_ghosts(GNode *parent, std::vector<GNode *> &fresh) {
    auto order = [](GNode *a, GNode *b) {
        return goes_before(NODE_DESC(a), compare_old_size(a), NODE_DESC(b),
                           compare_old_size(b));
    };
    std::sort(fresh.begin(), fresh.end(), order);
    GNode head{};
    GNode *tail = &head;
    GNode *c = parent->children;
    size_t g = 0;
    while (c || g < fresh.size()) {
        GNode *next;
        if (g < fresh.size() &&
            (!c || goes_before(NODE_DESC(fresh[g]), compare_old_size(fresh[g]), NODE_DESC(c),
                               new_total(c))))
            next = fresh[g++];
        else
            next = c, c = c->next;
        tail->next = next;
        tail = next;
    }
    tail->next = nullptr;
    GNode *prev = nullptr;
    for (GNode *n = head.next; n; n = n->next) {
        n->prev = prev;
        n->parent = parent;
        prev = n;
    }
    parent->children = head.next;
}

GNode *make_ghost(const ScanFileTree &tree, const Deleted &d, uint32_t id) {
    const ScanFileEntry &e = tree.entries[d.entry];
    NodeKind kind = scan_kind_of(static_cast<mode_t>(e.mode));
    NodeDesc *desc;
    if (kind == NodeKind::directory) {
        auto *dir = static_cast<DirNodeDesc *>(store->dirs.alloc());
        *dir = DirNodeDesc{};
        desc = &dir->node;
    } else {
        desc = static_cast<NodeDesc *>(store->files.alloc());
        *desc = NodeDesc{};
    }
    desc->kind = kind;
    desc->id = id;
    desc->name = store->names.add(tree.name_of(e), e.name_len);
    desc->owner_id = e.uid;
    desc->group_id = e.gid;
    desc->mode = static_cast<uint16_t>(e.mode);
    desc->access_time = desc->modify_time = desc->change_time = static_cast<time_t>(e.mtime);
    auto *gnode = static_cast<GNode *>(store->gnodes.alloc());
    *gnode = GNode{};
    gnode->data = desc;
    return gnode;
}

void unlink_ghost(GNode *g) {
    if (g->prev)
        g->prev->next = g->next;
    else if (g->parent && g->parent->children == g)
        g->parent->children = g->next;
    if (g->next) g->next->prev = g->prev;
    g->parent = g->next = g->prev = nullptr;
}

void tell_changed() {
    if (observers.changed) observers.changed();
}

// A fresh node table of the whole tree, ghosts included, for those who find
// nodes by id.
void hand_table() {
    uint32_t count = scan_node_count();
    auto **table = static_cast<GNode **>(mem_alloc(sizeof(GNode *) * count));
    std::memset(table, 0, sizeof(GNode *) * count);
    GNode *node = tree_top;
    while (node) {
        if (NODE_ID(node) < count) table[NODE_ID(node)] = node;
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    if (observers.table_ready)
        observers.table_ready(table, count);
    else
        mem_free(table);
}

}  // namespace

bool compare_active() {
    return active;
}

bool compare_is_ghost(GNode *node) {
    if (!active || !node) return false;
    uint32_t id = NODE_ID(node);
    return id >= ghost_first && id - ghost_first < ghosts.size() &&
           ghosts[id - ghost_first] == node;
}

Change compare_change(GNode *node) {
    if (!active || !node || NODE_IS_METANODE(node)) return Change::none;
    if (compare_is_ghost(node)) return Change::deleted;
    uint32_t id = NODE_ID(node);
    if (id >= old_totals.size()) return Change::none;
    if (old_totals[id] == kAdded) return Change::added;
    int64_t delta = compare_delta(node);
    return delta > 0 ? Change::grown : delta < 0 ? Change::shrunk : Change::unchanged;
}

int64_t compare_old_size(GNode *node) {
    if (!active || !node) return 0;
    uint32_t id = NODE_ID(node);
    if (id >= old_totals.size() || old_totals[id] == kAdded) return 0;
    return old_totals[id];
}

int64_t compare_delta(GNode *node) {
    if (!active || !node || NODE_IS_METANODE(node)) return 0;
    int64_t old = compare_old_size(node);
    if (compare_is_ghost(node)) return -old;
    uint32_t id = NODE_ID(node);
    if (id >= old_totals.size()) return 0;
    return node_add_sizes(new_total(node), -old);
}

time_t compare_old_date() {
    return old_date;
}

time_t compare_new_date() {
    return new_date;
}

void compare_set_new_date(time_t date) {
    new_date = date;
}

std::vector<GNode *> compare_ranked(bool growth, size_t n) {
    std::vector<std::pair<int64_t, GNode *>> found;
    if (!active || !tree_top || n == 0) return {};
    GNode *node = tree_top;
    while (node) {
        int64_t delta = compare_delta(node);
        if (growth ? delta > 0 : delta < 0) found.emplace_back(delta, node);
        if (node->children) {
            node = node->children;
            continue;
        }
        while (node && !node->next) node = node->parent;
        if (node) node = node->next;
    }
    // Ties by id: a directory before what it holds (the scan numbers
    // depth first), a ghost after what is there.
    auto order = [growth](const auto &a, const auto &b) {
        if (a.first != b.first) return growth ? a.first > b.first : a.first < b.first;
        return NODE_ID(a.second) < NODE_ID(b.second);
    };
    size_t keep = std::min(n, found.size());
    std::partial_sort(found.begin(), found.begin() + static_cast<ptrdiff_t>(keep), found.end(),
                      order);
    std::vector<GNode *> ranked;
    ranked.reserve(keep);
    for (size_t i = 0; i < keep; i++) ranked.push_back(found[i].second);
    return ranked;
}

bool compare_with_tree(const ScanFileTree &tree, time_t date) {
    GNode *root = root_dnode();
    if (!root) return false;
    // The ghosts go into the tree the history may still be writing.
    history_wait();
    compare_clear_quietly();
    OldTotals totals = old_totals_of(tree);

    old_totals.assign(scan_node_count(), kAdded);
    old_totals[NODE_ID(root)] = totals.root;
    std::vector<Deleted> deleted;
    // The directories matched on both sides whose children are still to
    // match: the old entry (UINT32_MAX for the root) and the node.
    std::vector<std::pair<uint32_t, GNode *>> todo{{UINT32_MAX, root}};
    std::vector<GNode *> now;
    std::vector<uint32_t> before;
    auto by_name = [&](GNode *a, GNode *b) {
        return std::strcmp(NODE_NAME(a), NODE_NAME(b)) < 0;
    };
    auto old_by_name = [&](uint32_t a, uint32_t b) {
        return std::strcmp(tree.name_of(tree.entries[a]), tree.name_of(tree.entries[b])) < 0;
    };
    while (!todo.empty()) {
        auto [old_dir, dnode] = todo.back();
        todo.pop_back();
        const ScanFileEntry &od = old_dir == UINT32_MAX ? tree.root : tree.entries[old_dir];
        now.clear();
        for (GNode *c = dnode->children; c; c = c->next) now.push_back(c);
        before.clear();
        for (uint32_t i = 0; i < od.count; i++) before.push_back(od.first + i);
        std::sort(now.begin(), now.end(), by_name);
        std::sort(before.begin(), before.end(), old_by_name);
        size_t a = 0, b = 0;
        while (a < now.size() || b < before.size()) {
            int order =
                a == now.size() ? 1
                : b == before.size()
                    ? -1
                    : std::strcmp(NODE_NAME(now[a]), tree.name_of(tree.entries[before[b]]));
            if (order < 0) {
                a++;  // added: stays kAdded, and so does all below it
                continue;
            }
            const ScanFileEntry &e = tree.entries[before[b]];
            if (order > 0) {
                deleted.push_back({dnode, before[b], totals.entry[before[b]]});
                b++;
                continue;
            }
            GNode *c = now[a];
            bool was_dir = S_ISDIR(e.mode), is_dir = NODE_IS_DIR(c);
            if (was_dir != is_dir) {
                // A file where a directory was, or the reverse: one gone, one
                // new, as they would be under different names.
                deleted.push_back({dnode, before[b], totals.entry[before[b]]});
            } else {
                old_totals[NODE_ID(c)] = totals.entry[before[b]];
                if (is_dir) todo.emplace_back(before[b], c);
            }
            a++, b++;
        }
    }

    store = std::make_unique<GhostStore>();
    ghosts.clear();
    ghost_first = scan_reserve_ids(static_cast<uint32_t>(deleted.size()));
    old_totals.resize(ghost_first + deleted.size(), kAdded);
    // Growing by the ghosts doubled what it holds room for.
    old_totals.shrink_to_fit();
    for (const Deleted &d : deleted) {
        uint32_t id = ghost_first + static_cast<uint32_t>(ghosts.size());
        ghosts.push_back(make_ghost(tree, d, id));
        old_totals[id] = d.old_total;
    }
    active = true;
    // The ghosts of each parent together (they were found so), each parent's
    // children merged with them once.
    std::vector<GNode *> fresh;
    for (size_t i = 0; i < deleted.size();) {
        GNode *parent = deleted[i].parent;
        fresh.clear();
        for (; i < deleted.size() && deleted[i].parent == parent; i++)
            fresh.push_back(ghosts[i]);
        link_ghosts(parent, fresh);
    }
    old_date = date;
    hand_table();
    tell_changed();
    return true;
}

bool compare_with_file(const char *old_file, GError **error) {
    if (!root_dnode()) {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_INVAL, _("No tree is shown."));
        return false;
    }
    ScanFileTree tree;
    std::string message;
    if (!scanfile_read(old_file, &tree, &message)) {
        g_set_error_literal(error, G_FILE_ERROR, G_FILE_ERROR_FAILED, message.c_str());
        return false;
    }
    time_t date = scanfile_timestamp(old_file);
    struct stat st;
    if (date == 0 && std::strcmp(old_file, "-") != 0 && stat(old_file, &st) == 0)
        date = st.st_mtime;
    return compare_with_tree(tree, date);
}

bool compare_clear_quietly() {
    if (!active) return false;
    history_wait();
    for (GNode *g : ghosts) unlink_ghost(g);
    ghosts.clear();
    std::vector<int64_t>().swap(old_totals);
    active = false;
    return true;
}

void compare_clear() {
    if (compare_clear_quietly()) tell_changed();
}

void compare_tree_changing() {
    // The history may still be writing the tree that goes.
    history_wait();
    compare_clear();
    new_date = std::time(nullptr);
}

void compare_set_observers(const CompareObservers &o) {
    observers = o;
}
