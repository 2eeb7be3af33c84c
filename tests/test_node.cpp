// The storage of the node tree: record pools and the name store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/node.h"
#include "core/node_table.h"
#include "tests/scan_fixtures.h"

namespace {

TEST(RecordPool, HandsOutDistinctAlignedSlotsAcrossBlocks) {
    struct Case {
        size_t slot_size, per_block, count;
    } cases[] = {
        {sizeof(NodeDesc), 64, 200},
        {sizeof(DirNodeDesc), 16, 50},
        {3, 4, 9},  // odd sizes are padded so the next slot stays aligned
        {1, 1, 5},
    };
    for (const auto &c : cases) {
        RecordPool pool("test", c.slot_size, c.per_block);
        std::vector<unsigned char *> slots;
        for (size_t i = 0; i < c.count; i++) {
            auto *slot = static_cast<unsigned char *>(pool.alloc());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 8, 0u);
            std::memset(slot, static_cast<int>(i), c.slot_size);
            slots.push_back(slot);
        }
        EXPECT_EQ(pool.slots_used(), c.count);
        // No slot overlaps another: each still holds its own fill.
        for (size_t i = 0; i < c.count; i++)
            for (size_t b = 0; b < c.slot_size; b++)
                ASSERT_EQ(slots[i][b], static_cast<unsigned char>(i))
                    << c.slot_size << " " << i;
    }
}

TEST(RecordPool, ResetReleasesEverySlotAndReusesTheKeptBlock) {
    RecordPool pool("NodeDesc mem chunks (64)", sizeof(NodeDesc), 64);
    EXPECT_STREQ(pool.label(), "NodeDesc mem chunks (64)");
    std::set<void *> first;
    for (int i = 0; i < 64 * 3 + 5; i++) first.insert(pool.alloc());
    pool.reset();
    EXPECT_EQ(pool.slots_used(), 0u);
    // The block kept for reuse serves the next 64 records.
    void *again = pool.alloc();
    EXPECT_EQ(first.count(again), 1u);
    for (int i = 0; i < 200; i++) pool.alloc();
    EXPECT_EQ(pool.slots_used(), 201u);
    pool.reset();
    pool.trim();
    EXPECT_EQ(pool.slots_used(), 0u);
    EXPECT_NE(pool.alloc(), nullptr);
}

TEST(NameStore, KeepsEveryNameIntactIncludingOnesLongerThanABlock) {
    NameStore store(64);
    std::vector<std::string> names;
    std::vector<const char *> stored;
    for (int i = 0; i < 300; i++) {
        std::string name;
        if (i % 50 == 7)
            name = std::string(200 + i, 'L');  // needs a block of its own
        else if (i % 13 == 0)
            name = std::string(63, 'x');  // exactly fills a block with its terminator
        else if (i % 17 == 0)
            name = "";
        else
            name = "n" + std::to_string(i);
        names.push_back(name);
        stored.push_back(store.add(name.data(), name.size()));
    }
    for (size_t i = 0; i < names.size(); i++) EXPECT_EQ(std::string(stored[i]), names[i]) << i;
}

TEST(NameStore, CopiesOnlyTheGivenLength) {
    NameStore store(8192);
    const char *name = store.add("abcdef", 3);
    EXPECT_STREQ(name, "abc");
}

struct Entry {
    double value;
    const char *text;
};

TEST(NodeTable, EntriesReadZeroUntilWrittenAndStayWhereTheyAreAsTheTableGrows) {
    NodeTable<Entry> table;
    Entry *early = &table[5];
    EXPECT_EQ(early->value, 0.0);
    EXPECT_EQ(early->text, nullptr);
    *early = {2.5, "five"};
    // Far past the first page: pages are added, none is moved.
    table[3'000'000] = {7.0, "far"};
    EXPECT_EQ(&table[5], early);
    EXPECT_EQ(table[5].value, 2.5);
    EXPECT_STREQ(table[5].text, "five");
    for (uint32_t id : {0u, 4u, 6u, 4095u, 4096u, 2'999'999u, 3'000'001u})
        EXPECT_EQ(table[id].value, 0.0) << id;
    EXPECT_EQ(table[3'000'000].value, 7.0);

    // Ids lent for a while and given back, from within one page to past
    // another's end: the ids below keep theirs.
    table[4000] = {1.0, "lent"};
    table[8191] = {1.0, "lent"};
    node_tables_forget_from(4000);
    for (uint32_t id : {4000u, 4095u, 8191u, 3'000'000u})
        EXPECT_EQ(table[id].text, nullptr) << id;
    EXPECT_STREQ(table[5].text, "five");

    node_tables_clear();
    EXPECT_EQ(table[5].value, 0.0);
    EXPECT_EQ(table[3'000'000].text, nullptr);
}

TEST(NodeTable, ATreeReleasedByAScanTakesItsEntriesAlongAndAPartReadAgainKeepsTheRest) {
    std::setlocale(LC_COLLATE, "C");
    TempTree t;
    t.file("a/x", 10);
    t.file("b/y", 20);
    ScanObserverScope headless;
    NodeTable<double> table;
    auto entry = [&](const char *name) -> double & {
        return table[NODE_ID(child(root_dnode(), name))];
    };
    {
        // A table gone before the next tree is no longer emptied.
        NodeTable<double> short_lived;
        short_lived[1] = 1.0;
    }

    scan_tree(t.root().c_str());
    entry("a") = 1.0;
    entry("b") = 2.0;
    uint32_t before = scan_node_count();
    t.file("a/z", 30);
    ASSERT_TRUE(scan_subtree(child(root_dnode(), "a"), nullptr));
    EXPECT_EQ(entry("a"), 1.0);
    EXPECT_EQ(entry("b"), 2.0);
    GNode *z = child(child(root_dnode(), "a"), "z");
    ASSERT_NE(z, nullptr);
    EXPECT_GE(NODE_ID(z), before);
    EXPECT_EQ(table[NODE_ID(z)], 0.0);

    // The same names get the same ids in the next tree, and nothing of
    // the last one.
    scan_tree(t.root().c_str());
    EXPECT_EQ(entry("a"), 0.0);
    EXPECT_EQ(entry("b"), 0.0);

    TempTree empty;
    scan_tree(empty.root().c_str());
}

}  // namespace
