// Tables of what a layer keeps per node of the current tree, beside the
// tree's records: the records hold the tree, and each layer above owns
// what it adds to a node (its layout, its colour, its row) in a table of
// its own, indexed by the node's id or by another dense number it gives.
//
// A table is made of fixed pages that never move, so a pointer to an entry
// (a fold animation holds one) stays good while the table grows; an entry
// reached for the first time reads as all bits zero, as a fresh record
// did. Every table is emptied when the tree it describes is released (a
// whole scan, a scan file read, a new root); a part of the tree read again
// only adds ids, so the entries of the rest stay.
//
// Typical use:
//   NodeTable<double> heights;              // at namespace scope
//   heights[NODE_ID(node)] = 3.0;           // grows to hold the id
//   ...                                     // emptied with the tree
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/util.h"

// Empties every table: the tree whose ids they are indexed by is gone.
// The scan calls it as it releases a tree, after telling its observer;
// whoever builds a tree by hand calls it before.
void node_tables_clear();
// Every id from `first` on is free again (nodes added for a while, such as
// the ghosts of a comparison, left the tree): their entries read as never
// reached, so the next nodes given those ids start afresh.
void node_tables_forget_from(uint32_t first);

// A table that node_tables_clear empties: made tables enter the list and
// leave it when destroyed.
class NodeTableBase {
public:
    NodeTableBase();
    virtual ~NodeTableBase();
    NodeTableBase(const NodeTableBase &) = delete;
    NodeTableBase &operator=(const NodeTableBase &) = delete;
    virtual void clear() = 0;
    virtual void forget_from(uint32_t first) = 0;
};

// Entries of `T`, by a dense index, in pages that never move; without the
// list of tables, for owners that empty it themselves.
template <typename T>
class PagedArray {
    // All bits zero is a valid value for every entry.
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PagedArray() = default;
    ~PagedArray() { clear(); }
    PagedArray(const PagedArray &) = delete;
    PagedArray &operator=(const PagedArray &) = delete;

    T &operator[](uint32_t index) {
        size_t page = index >> kShift;
        if (page >= count_) [[unlikely]]
            grow(page);
        return pages_[page][index & kMask];
    }
    void clear() {
        for (size_t i = 0; i < count_; i++) std::free(pages_[i]);
        std::free(pages_);
        pages_ = nullptr;
        count_ = 0;
    }
    // Entries from `first` on read as never reached.
    void zero_from(uint32_t first) {
        for (size_t page = first >> kShift; page < count_; page++) {
            size_t from = page == (first >> kShift) ? (first & kMask) : 0;
            std::memset(static_cast<void *>(pages_[page] + from), 0,
                        (kPage - from) * sizeof(T));
        }
    }
    // Bytes taken, page pointers included.
    size_t bytes() const { return count_ * (sizeof(T *) + sizeof(T) * kPage); }

private:
    // 4096 entries a page: a tree's last page wastes little, and the page
    // pointers of millions of nodes fit in a few cache lines.
    static constexpr unsigned kShift = 12;
    static constexpr size_t kPage = size_t{1} << kShift;
    static constexpr uint32_t kMask = kPage - 1;

    void grow(size_t page) {
        size_t count = page + 1;
        pages_ = static_cast<T **>(mem_realloc(pages_, count * sizeof(T *)));
        for (size_t i = count_; i < count; i++) {
            // calloc: untouched entries of a large page cost no memory.
            pages_[i] = static_cast<T *>(std::calloc(kPage, sizeof(T)));
            if (!pages_[i]) fatal_error(_("Out of memory"));
        }
        count_ = count;
    }

    T **pages_ = nullptr;
    size_t count_ = 0;
};

// A PagedArray indexed by node id, emptied with the tree.
template <typename T>
class NodeTable : public NodeTableBase {
public:
    T &operator[](uint32_t id) { return entries_[id]; }
    void clear() override { entries_.clear(); }
    void forget_from(uint32_t first) override { entries_.zero_from(first); }
    size_t bytes() const { return entries_.bytes(); }

private:
    PagedArray<T> entries_;
};
