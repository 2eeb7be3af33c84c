// The storage of the node tree: record pools and the name store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/node.h"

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

}  // namespace
