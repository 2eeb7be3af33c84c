// The node tree: the records of one scanned directory tree, their kinds,
// subtree totals and the pools they live in.
//
// The tree is a GLib n-ary tree (GNode). Each GNode's data points to a
// NodeDesc, or, for directories and the metanode (kind <= 1), to a
// DirNodeDesc whose first member is the NodeDesc. The metanode stands for
// the directory that contains the scanned root; it is never drawn, listed
// or counted as a file. The records hold the tree and nothing else: the
// layouts, colours and rows of the layers above are in tables of theirs,
// by the node's id.
//
// Typical use:
//   GNode *root = root_dnode();
//   for (GNode *c = root->children; c; c = c->next)
//       if (NODE_IS_DIR(c)) walk(DIR_NODE_DESC(c));
#pragma once

#include <glib.h>

#include <cstdint>
#include <cstring>
#include <ctime>

enum class NodeKind : int32_t {
    metanode = 0,
    directory = 1,
    regularfile = 2,
    symlink = 3,
    pipe = 4,
    socket = 5,
    chardevice = 6,
    blockdevice = 7,
    unknown = 8,
};
constexpr int NUM_NODE_KINDS = 9;

struct RGBcolor {
    float r, g, b;
};

struct NodeDesc {
    NodeKind kind;
    // The node's number in its tree: the metanode 0, then each node as the
    // scan adds it, never given twice while the tree lives. What the layers
    // above keep per node is in their tables under it (core/node_table.h).
    uint32_t id;
    const char *name;  // owned by the scan's name store
    // What totals, order and layouts measure: the apparent size, or the
    // bytes allocated on disk when the tree was scanned for disk usage
    // (tree_sizes_on_disk); `alloc_size` is then the apparent size. Read
    // both meanings through node_apparent_size and node_disk_size.
    int64_t size;
    int64_t alloc_size;
    uint32_t owner_id;
    uint32_t group_id;
    // The file type and permission bits of the status (st_mode, which fits
    // in 16 bits), so a scan file can carry them.
    uint16_t mode;
    // Non-directories: the number of names (NODE_LINK_COUNT; 0 when not
    // known) and NODE_COUNTED_ELSEWHERE.
    uint16_t links;
    time_t access_time;
    time_t modify_time;
    time_t change_time;
};

struct DirNodeDesc {
    NodeDesc node;
    // Made by the scan's final pass; until then the scan keeps a loop's
    // level here (scanner.cpp).
    int64_t subtree_size;
    uint32_t subtree_counts[NUM_NODE_KINDS];
    uint32_t dir_flags;  // DIR_ bits below
};

// `links`: the link count, at most NODE_LINK_COUNT (more is shown as that).
constexpr uint16_t NODE_LINK_COUNT = 0x1FFF;
// The node stands for several regular files of its directory, folded into
// one to keep the tree within its memory budget: its sizes are their sums,
// its times the newest of theirs. How many it stands for is kept in the four
// bytes before its name, so that no record grows for the few nodes that
// need it (node_folded_count).
constexpr uint16_t NODE_FOLDED = 0x2000;
// While the scan adds the node: its device and inode wait with the scan.
constexpr uint16_t NODE_LINK_PENDING = 0x4000;
// Another name of the same file was counted first: this name adds nothing
// to the totals and weighs nothing in the layouts.
constexpr uint16_t NODE_COUNTED_ELSEWHERE = 0x8000;

// The high bits of dir_flags are the scan's; DIR_EXPANDED is the view's
// (core/view.h).
// On another file system than the root's, and not read (one file system).
constexpr uint32_t DIR_OTHER_FS = 1u << 30;
// The scan was stopped before this directory's subtree had been read in
// full: its children and totals are those of what was read.
constexpr uint32_t DIR_NOT_READ = 1u << 31;
// The directory is one of those it lies in (a file-system loop, as a
// directory mounted below itself makes): not read again, and weighing
// nothing, as du weighs it.
constexpr uint32_t DIR_LOOP = 1u << 28;
// The directory could not be read (no permission, an error of the file
// system), or its scan file says so: its children are what was read.
constexpr uint32_t DIR_READ_ERROR = 1u << 27;
// The directory is expanded (read and changed through view_expanded and
// view_set_expanded): a bit of the record, so that the whole tree's state
// costs nothing and goes with the tree when it is released.
constexpr uint32_t DIR_EXPANDED = 1u << 26;

// How many files a folded node stands for; 0 for any other node.
inline uint32_t node_folded_count(const NodeDesc *desc) {
    if (!(desc->links & NODE_FOLDED)) return 0;
    uint32_t count;
    std::memcpy(&count, desc->name - sizeof count, sizeof count);
    return count;
}

// The number of entries a node counts as in its directory's totals: the
// files it stands for when it is a folded one.
inline uint32_t node_entry_count(const NodeDesc *desc) {
    return (desc->links & NODE_FOLDED) ? node_folded_count(desc) : 1;
}

// What a node adds to its parent's totals and weighs in the layouts.
inline int64_t node_counted_size(const NodeDesc *desc) {
    return (desc->links & NODE_COUNTED_ELSEWHERE) ? 0 : desc->size;
}

// The largest size a total holds; a sum that would pass it stays there (a
// scan file, or sparse files, may claim sizes near it), and a total that
// equals it is "at least" that.
constexpr int64_t NODE_SIZE_MAX = INT64_MAX;
inline int64_t node_add_sizes(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b < 0 ? INT64_MIN : NODE_SIZE_MAX;
}

// The current tree's `size` is the bytes on disk (a disk-usage scan).
extern bool tree_sizes_on_disk;
// The two sizes of a node of the current tree, whichever `size` holds.
inline int64_t node_apparent_size(const NodeDesc *desc) {
    return tree_sizes_on_disk ? desc->alloc_size : desc->size;
}
inline int64_t node_disk_size(const NodeDesc *desc) {
    return tree_sizes_on_disk ? desc->size : desc->alloc_size;
}

// Record access from a GNode.
#define NODE_DESC(gnode) (static_cast<NodeDesc *>((gnode)->data))
#define DIR_NODE_DESC(gnode) (static_cast<DirNodeDesc *>((gnode)->data))
#define NODE_KIND(gnode) (NODE_DESC(gnode)->kind)
#define NODE_IS_DIR(gnode) (NODE_KIND(gnode) == NodeKind::directory)
#define NODE_IS_METANODE(gnode) (NODE_KIND(gnode) == NodeKind::metanode)
// True for the records that carry the DirNodeDesc part (directory or metanode).
#define NODE_HAS_DIR_PART(gnode) (static_cast<int>(NODE_KIND(gnode)) <= 1)
#define NODE_NAME(gnode) (NODE_DESC(gnode)->name)
#define NODE_ID(gnode) (NODE_DESC(gnode)->id)

// Display names indexed by NodeKind (slot 0 null); untranslated, callers
// pass them through _() at the point of use.
extern const char *const node_kind_names[NUM_NODE_KINDS];
extern const char *const node_kind_plurals[NUM_NODE_KINDS];

// The metanode's tree node, or null before the first scan.
extern GNode *tree_top;

// The root directory node: tree_top's only child (null without a tree).
GNode *root_dnode();

// Scan statistics, indexed by NodeKind; zeroed when a scan starts.
extern uint32_t scan_stat_counts[NUM_NODE_KINDS];
extern int64_t scan_stat_bytes[NUM_NODE_KINDS];

// Fixed-size record pool: slots of one size, handed out from blocks of
// `per_block` slots and never freed one by one. reset() releases every
// slot at once and keeps one block for reuse.
class RecordPool {
public:
    RecordPool(const char *label, size_t slot_size, size_t per_block);
    ~RecordPool();
    RecordPool(const RecordPool &) = delete;
    RecordPool &operator=(const RecordPool &) = delete;

    void *alloc();
    void reset();
    // Gives free blocks back to the system (all but the first).
    void trim();
    const char *label() const { return label_; }
    size_t slots_used() const { return used_; }

private:
    struct Block;
    const char *label_;
    size_t slot_size_;
    size_t per_block_;
    Block *blocks_ = nullptr;  // newest first
    size_t next_in_block_ = 0;
    size_t used_ = 0;
};

// Append-only store of names in blocks of `block_size` bytes.
class NameStore {
public:
    explicit NameStore(size_t block_size);
    ~NameStore();
    NameStore(const NameStore &) = delete;
    NameStore &operator=(const NameStore &) = delete;

    // Copies `len` bytes of `name` plus a terminator into the store.
    const char *add(const char *name, size_t len);

private:
    struct Block;
    size_t block_size_;
    Block *blocks_ = nullptr;
    size_t used_in_block_ = 0;
};
