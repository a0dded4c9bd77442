/*
 * Tests for the memory managers: the factory that picks a manager by type, the size-class manager
 * that puts a one-byte class header before each block it hands out and serves it from a
 * fixed-block pool, the fixed-block pools themselves, and the thin wrappers over the C heap. Each
 * test builds its own manager, so no state passes between tests. A FastAllocMemoryManager built
 * directly must be given Initialize before New, and New gives null after Finalize until Initialize
 * runs again.
 */
#include "memory/MemoryManager.h"
#include "memory/DefaultMemoryManager.h"
#include "memory/FastAllocMemoryManager.h"
#include "memory/FixedBlockMemoryManager.h"
#include "memory/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(MemoryManagerFactoryTest, CreatesTheManagerOfEachKnownType) {
    std::unique_ptr<MemoryManager> defaultManager(MemoryManager::CreateMemoryManager(MemDefault));
    std::unique_ptr<MemoryManager> fastManager(MemoryManager::CreateMemoryManager(MemFastAlloc));
    EXPECT_NE(dynamic_cast<DefaultMemoryManager*>(defaultManager.get()), nullptr);
    EXPECT_NE(dynamic_cast<FastAllocMemoryManager*>(fastManager.get()), nullptr);
    // Type values outside the known ones, above or below, give no manager rather than a default
    // one.
    EXPECT_EQ(MemoryManager::CreateMemoryManager(static_cast<MemoryManagerType>(2)), nullptr);
    EXPECT_EQ(MemoryManager::CreateMemoryManager(static_cast<MemoryManagerType>(-1)), nullptr);
}

// Every manager the factory hands out serves requests without further set-up.
TEST(MemoryManagerFactoryTest, ManagersServeRequestsStraightFromTheFactory) {
    for (MemoryManagerType type : {MemDefault, MemFastAlloc}) {
        std::unique_ptr<MemoryManager> manager(MemoryManager::CreateMemoryManager(type));
        // The second argument asks for zeroed memory, which the loop below checks byte by byte.
        auto* block = static_cast<uint8_t*>(manager->New(100, true));
        ASSERT_NE(block, nullptr) << "type " << type;
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(block[i], 0) << "type " << type << " byte " << i;
        // Writing all 100 bytes before Free checks that the whole request is usable.
        std::memset(block, 0xAB, 100);
        manager->Free(block);
    }
}

TEST(DefaultMemoryManagerTest, FreeOfNullIsHarmless) {
    DefaultMemoryManager manager;
    manager.Free(nullptr);
}

struct SizeClassCase {
    uint32_t size;
    int32_t sizeClass; // -1: no block
};

class FastAllocSizeClassTest : public ::testing::TestWithParam<SizeClassCase> {};

TEST_P(FastAllocSizeClassTest, ServesFromTheSmallestClassThatFits) {
    const SizeClassCase& c = GetParam();
    FastAllocMemoryManager manager;
    // Pools exist only after Initialize; without it New has nothing to serve from.
    manager.Initialize(0);
    auto* block = static_cast<uint8_t*>(manager.New(c.size, false));
    if (c.sizeClass < 0) {
        EXPECT_EQ(block, nullptr);
        return;
    }
    ASSERT_NE(block, nullptr);
    // The byte just before the returned pointer holds the size class, and the pool block begins at
    // that byte. For example, 1000 goes to class 9 because 2 << 9 = 1024 fits it and 2 << 8 = 512
    // does not.
    EXPECT_EQ(block[-1], c.sizeClass);
    EXPECT_TRUE(manager.GetPool(c.sizeClass)->IsAllocated(block - 1));
    std::memset(block, 0x5A, c.size); // the whole request is usable
    manager.Free(block);
}

// The edge cases are zero bytes (no block), exact class sizes (2, 4, 1048576), one past them (3,
// 5, 1025), and a request larger than class 19 (null).
INSTANTIATE_TEST_SUITE_P(Sizes, FastAllocSizeClassTest,
                         ::testing::Values(SizeClassCase{0, -1}, SizeClassCase{1, 0},
                                           SizeClassCase{2, 0}, SizeClassCase{3, 1},
                                           SizeClassCase{4, 1}, SizeClassCase{5, 2},
                                           SizeClassCase{1000, 9}, SizeClassCase{1025, 10},
                                           SizeClassCase{1048576, 19}, SizeClassCase{1048577, -1}));

TEST(FastAllocMemoryManagerTest, SizeClassesArePowersOfTwo) {
    for (uint32_t i = 0; i < FastAllocMemoryManager::NumSizeClasses; ++i)
        EXPECT_EQ(gFixedBlockSizes[i], 2u << i);
}

TEST(FastAllocMemoryManagerTest, IsAllocatedFollowsTheBlocksLife) {
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    void* block = manager.New(10, false);
    EXPECT_TRUE(manager.IsAllocated(block));
    manager.Free(block);
    EXPECT_FALSE(manager.IsAllocated(block));
    EXPECT_FALSE(manager.IsAllocated(nullptr));
}

TEST(FastAllocMemoryManagerTest, FreeReusesTheBlockInItsClass) {
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    // 100 and 120 both fall in class 6 (2 << 6 = 128), so the freed block is the next one that
    // class hands out.
    void* first = manager.New(100, false);
    manager.Free(first);
    EXPECT_EQ(manager.New(120, false), first);
}

// Pointers the manager never handed out must not enter a pool: a later New
// would give them out as if they were the pool's blocks.
TEST(FastAllocMemoryManagerTest, FreeIgnoresPointersItNeverHandedOut) {
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    // Header 3 names a real class, while 20 and 255 lie past the last class tested. In every case
    // Free must look up pool membership, not just trust the header.
    for (uint8_t header : {uint8_t{3}, uint8_t{20}, uint8_t{255}}) {
        uint8_t foreign[16] = {};
        foreign[0] = header;
        manager.Free(foreign + 1);
        EXPECT_FALSE(manager.IsAllocated(foreign + 1));
        void* block = manager.New(16, false);
        EXPECT_NE(block, foreign + 1) << "header " << int(header);
        manager.Free(block);
    }
}

TEST(FastAllocMemoryManagerTest, DoubleFreeDoesNotHandTheBlockOutTwice) {
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    void* block = manager.New(32, false);
    // The second Free of the same block must not put it on the free list again, or the two New
    // calls below would both receive it.
    manager.Free(block);
    manager.Free(block);
    void* a = manager.New(32, false);
    void* b = manager.New(32, false);
    EXPECT_NE(a, b);
}

TEST(FastAllocMemoryManagerTest, FinalizeReleasesThePoolsAndRequestsThenFail) {
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    manager.New(64, false);
    manager.Finalize();
    // Once the pools are released, GetPool gives null for a class that did exist.
    EXPECT_EQ(manager.GetPool(5), nullptr);
    EXPECT_EQ(manager.New(64, false), nullptr);
    manager.Initialize(0);
    EXPECT_NE(manager.New(64, false), nullptr);
}

TEST(FixedBlockMemoryManagerTest, PoolsGrowByTheirIncrementWhenDry) {
    // The arguments are block size, initial block count and growth increment. The pool starts
    // empty, grows to 10 on the first New and to 20 on the eleventh.
    FixedBlockMemoryManager pool(8, 0, 10);
    EXPECT_EQ(pool.GetCapacity(), 0u);
    std::vector<void*> blocks;
    for (int i = 1; i <= 11; ++i) {
        blocks.push_back(pool.New(false));
        ASSERT_NE(blocks.back(), nullptr);
        EXPECT_EQ(pool.GetCapacity(), i <= 10 ? 10u : 20u) << "after New number " << i;
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t j = i + 1; j < blocks.size(); ++j)
            EXPECT_NE(blocks[i], blocks[j]);
}

TEST(FixedBlockMemoryManagerTest, PoolWithoutGrowthRunsOutAfterItsInitialBlocks) {
    // An increment of zero means no growth: after the two initial blocks New gives null, until a
    // Free returns a block.
    FixedBlockMemoryManager pool(8, 2, 0);
    void* a = pool.New(false);
    void* b = pool.New(false);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(pool.New(false), nullptr);
    pool.Free(a);
    EXPECT_EQ(pool.New(false), a);
}

TEST(FixedBlockMemoryManagerTest, BlocksComeBackLastFreedFirst) {
    FixedBlockMemoryManager pool(16, 3, 0);
    void* a = pool.New(false);
    void* b = pool.New(false);
    void* c = pool.New(false);
    // Freed blocks are handed out again in the reverse order of freeing.
    pool.Free(a);
    pool.Free(c);
    pool.Free(b);
    EXPECT_EQ(pool.New(false), b);
    EXPECT_EQ(pool.New(false), c);
    EXPECT_EQ(pool.New(false), a);
}

TEST(FixedBlockMemoryManagerTest, NewZeroesTheWholeBlockOnRequest) {
    FixedBlockMemoryManager pool(24, 1, 0);
    auto* block = static_cast<uint8_t*>(pool.New(false));
    // Filling the block with 0xFF first means the zero check below cannot pass on memory that was
    // left untouched.
    std::memset(block, 0xFF, 24);
    pool.Free(block);
    block = static_cast<uint8_t*>(pool.New(true));
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(block[i], 0) << "byte " << i;
}

TEST(FixedBlockMemoryManagerTest, IsAllocatedOnlyForBlocksHandedOut) {
    FixedBlockMemoryManager pool(8, 2, 0);
    int foreign = 0;
    void* block = pool.New(false);
    EXPECT_TRUE(pool.IsAllocated(block));
    EXPECT_FALSE(pool.IsAllocated(&foreign));
    EXPECT_FALSE(pool.IsAllocated(nullptr));
    pool.Free(block);
    EXPECT_FALSE(pool.IsAllocated(block));
}

TEST(FixedBlockMemoryManagerTest, IncreaseCapacityAddsFreeBlocks) {
    FixedBlockMemoryManager pool(8, 1, 0);
    // An increase of zero leaves the capacity as it was.
    pool.IncreaseCapacity(0);
    EXPECT_EQ(pool.GetCapacity(), 1u);
    pool.IncreaseCapacity(3);
    EXPECT_EQ(pool.GetCapacity(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(pool.New(false), nullptr);
    EXPECT_EQ(pool.New(false), nullptr);
}

TEST(MemoryTest, HeapFunctionsWrapTheCHeap) {
    auto* block = static_cast<uint8_t*>(Memory::Calloc(4, 4));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0);
    Memory::MemSet(block, 7, 16);
    block = static_cast<uint8_t*>(Memory::Realloc(block, 32));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[15], 7);
    uint8_t copy[16];
    Memory::MemCopy(copy, block, 16);
    EXPECT_EQ(std::memcmp(copy, block, 16), 0);
    Memory::Free(block);
}

TEST(MemoryTest, EveryPointerCountsAsAValidHeapPointer) {
    int local = 0;
    // This check accepts any pointer, including null and a stack address.
    EXPECT_TRUE(Memory::IsValidHeapPointer(nullptr));
    EXPECT_TRUE(Memory::IsValidHeapPointer(&local));
}

} // namespace
