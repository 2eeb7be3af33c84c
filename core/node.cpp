// The node tree's globals and the storage its records and names live in.
#include "core/node.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/node_table.h"
#include "core/util.h"

const char *const node_kind_names[NUM_NODE_KINDS] = {
    nullptr,
    N_("Directory"),
    N_("Regular file"),
    N_("Symbolic link"),
    N_("Named pipe (FIFO)"),
    N_("Network socket"),
    N_("Character device"),
    N_("Block device"),
    N_("Unknown"),
};

const char *const node_kind_plurals[NUM_NODE_KINDS] = {
    nullptr,       N_("Directories"), N_("Regular files"), N_("Symlinks"), N_("Named pipes"),
    N_("Sockets"), N_("Char. devs."), N_("Block devs."),   N_("Unknown"),
};

GNode *tree_top = nullptr;
bool tree_sizes_on_disk = false;

uint32_t scan_stat_counts[NUM_NODE_KINDS];
int64_t scan_stat_bytes[NUM_NODE_KINDS];

GNode *root_dnode() {
    return tree_top ? tree_top->children : nullptr;
}

namespace {

// Records hold nothing aligned beyond 8 bytes (doubles, 64-bit integers,
// pointers), so slots are padded to 8 only; a wider alignment would cost
// every node of a large tree.
constexpr size_t kSlotAlign = 8;
// Block headers are padded so the slots after them keep malloc's alignment.
constexpr size_t kHeaderSize = 16;

size_t round_up(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

struct RecordPool::Block {
    Block *next;
    unsigned char *slots() { return reinterpret_cast<unsigned char *>(this) + kHeaderSize; }
};
static_assert(sizeof(void *) <= kHeaderSize);

RecordPool::RecordPool(const char *label, size_t slot_size, size_t per_block)
    : label_(label),
      slot_size_(round_up(slot_size ? slot_size : 1, kSlotAlign)),
      per_block_(per_block ? per_block : 1) {}

RecordPool::~RecordPool() {
    while (blocks_) {
        Block *next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
}

void *RecordPool::alloc() {
    if (!blocks_ || next_in_block_ == per_block_) {
        auto *block = static_cast<Block *>(mem_alloc(kHeaderSize + slot_size_ * per_block_));
        block->next = blocks_;
        blocks_ = block;
        next_in_block_ = 0;
    }
    void *slot = blocks_->slots() + slot_size_ * next_in_block_++;
    used_++;
    return slot;
}

void RecordPool::reset() {
    // Keep the newest block: the next scan starts filling it again without
    // a call to the allocator.
    if (blocks_) {
        Block *rest = blocks_->next;
        blocks_->next = nullptr;
        while (rest) {
            Block *next = rest->next;
            std::free(rest);
            rest = next;
        }
    }
    next_in_block_ = 0;
    used_ = 0;
}

void RecordPool::trim() {
    // Blocks are filled in order, so only an empty pool has free blocks.
    if (used_ == 0) reset();
}

struct NameStore::Block {
    Block *next;
    char *bytes() { return reinterpret_cast<char *>(this) + kHeaderSize; }
};

NameStore::NameStore(size_t block_size) : block_size_(block_size ? block_size : 1) {}

NameStore::~NameStore() {
    while (blocks_) {
        Block *next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
}

const char *NameStore::add(const char *name, size_t len) {
    size_t need = len + 1;
    char *dest;
    if (need > block_size_) {
        // A name longer than a block gets a block of its own, linked behind
        // the current one so the current one keeps filling.
        auto *big = static_cast<Block *>(mem_alloc(kHeaderSize + need));
        if (blocks_) {
            big->next = blocks_->next;
            blocks_->next = big;
        } else {
            big->next = nullptr;
            blocks_ = big;
            used_in_block_ = block_size_;  // full: the next name opens a block
        }
        dest = big->bytes();
    } else {
        if (!blocks_ || used_in_block_ + need > block_size_) {
            auto *block = static_cast<Block *>(mem_alloc(kHeaderSize + block_size_));
            block->next = blocks_;
            blocks_ = block;
            used_in_block_ = 0;
        }
        dest = blocks_->bytes() + used_in_block_;
        used_in_block_ += need;
    }
    std::memcpy(dest, name, len);
    dest[len] = '\0';
    return dest;
}

namespace {

// Function-local, so tables at namespace scope of any file may enter it
// while the program starts.
std::vector<NodeTableBase *> &node_tables() {
    static std::vector<NodeTableBase *> tables;
    return tables;
}

}  // namespace

NodeTableBase::NodeTableBase() {
    node_tables().push_back(this);
}

NodeTableBase::~NodeTableBase() {
    auto &tables = node_tables();
    tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
}

void node_tables_clear() {
    for (NodeTableBase *table : node_tables()) table->clear();
}

void node_tables_forget_from(uint32_t first) {
    for (NodeTableBase *table : node_tables()) table->forget_from(first);
}
