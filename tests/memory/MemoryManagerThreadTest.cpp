/*
 * Two threads share one FastAllocMemoryManager and repeatedly take, fill, check and free a 48-byte
 * block. Each thread writes its own byte pattern, so a block handed to both threads at once shows
 * up as a mismatched byte. Each thread reports through its own flag, which is read only after
 * join.
 */
#include "memory/FastAllocMemoryManager.h"
#include "support/Deadline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Threads sharing one manager: a block is never handed to two of them at once.
TEST(FastAllocMemoryManagerThreadTest, ThreadsSharingPoolsNeverShareABlock) {
    testsupport::Deadline deadline;
    FastAllocMemoryManager manager;
    manager.Initialize(0);
    constexpr int Rounds = 2000;
    constexpr uint32_t Size = 48;
    auto work = [&](uint8_t mark, bool* intact) {
        for (int round = 0; round < Rounds; ++round) {
            auto* block = static_cast<uint8_t*>(manager.New(Size, false));
            // A null block counts as a failure and ends the thread's loop early.
            if (!block) {
                *intact = false;
                return;
            }
            std::memset(block, mark, Size);
            for (uint32_t i = 0; i < Size; ++i)
                *intact = *intact && block[i] == mark;
            manager.Free(block);
        }
    };
    bool intactA = true;
    bool intactB = true;
    std::thread a(work, uint8_t{0xA5}, &intactA);
    std::thread b(work, uint8_t{0x5A}, &intactB);
    a.join();
    b.join();
    EXPECT_TRUE(intactA);
    EXPECT_TRUE(intactB);
}

} // namespace
