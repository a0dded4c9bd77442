/*
 * Tests StateStorageMemory, which keeps one record per written block and treats the position as a
 * record index rather than a byte offset. A write at an existing position overwrites or replaces
 * that record, and a read copies at most the bytes the record holds. Trim, Finalize and Initialize
 * control how many records exist and whether writes are accepted.
 */
#include "solver/StateStorageMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

class StateStorageMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_storage.Initialize()); }

    // Writes blocks of the given sizes from position 0, each filled with its index.
    void WriteBlocks(const std::vector<uint32_t>& sizes) {
        m_storage.SetPosition(0);
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Each block is filled with its index plus one, so a read shows which record it came
            // from: block 1 holds the byte 2.
            std::vector<uint8_t> data(sizes[i], static_cast<uint8_t>(i + 1));
            ASSERT_EQ(m_storage.Write(data.data(), sizes[i]), sizes[i]);
        }
    }

    StateStorageMemory m_storage;
};

TEST_F(StateStorageMemoryTest, PositionCountsBlocks) {
    WriteBlocks({8, 16, 24});
    // Writes of 8, 16 and 24 bytes each advance the position by one, to 3, not by 48 bytes.
    EXPECT_EQ(m_storage.GetPosition(), 3u);
    m_storage.SetPosition(1);
    uint8_t buffer[16] = {};
    EXPECT_EQ(m_storage.Read(buffer, 16), 16u);
    EXPECT_EQ(buffer[15], 2);
    EXPECT_EQ(m_storage.GetPosition(), 2u);
}

TEST_F(StateStorageMemoryTest, AWriteOfADifferentSizeReplacesTheRecord) {
    WriteBlocks({8, 16});
    const void* unchanged = m_storage.GetRecords()[0].blockData;
    // Rewriting record 0 with the same 8 bytes keeps its buffer, while record 1 changing from 16
    // to 24 bytes is replaced by a 24-byte record holding the new data.
    WriteBlocks({8, 24});
    const auto& records = m_storage.GetRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].blockData, unchanged);
    EXPECT_EQ(records[1].blockSize, 24u);
    m_storage.SetPosition(1);
    uint8_t buffer[24] = {};
    EXPECT_EQ(m_storage.Read(buffer, 24), 24u);
    EXPECT_EQ(buffer[23], 2);
}

struct ReadCase {
    const char* name;
    uint32_t position;
    uint32_t requested;
    uint32_t delivered;
    uint32_t positionAfter;
};

class StateStorageReadTest : public StateStorageMemoryTest,
                             public ::testing::WithParamInterface<ReadCase> {};

TEST_P(StateStorageReadTest, DeliversAtMostTheStoredBytes) {
    const ReadCase& c = GetParam();
    WriteBlocks({8, 16});
    m_storage.SetPosition(c.position);
    // One extra byte past the request, preset to 0xEE, catches a copy that goes beyond what the
    // read reports.
    std::vector<uint8_t> buffer(c.requested + 1, 0xEE);
    EXPECT_EQ(m_storage.Read(buffer.data(), c.requested), c.delivered);
    EXPECT_EQ(m_storage.GetPosition(), c.positionAfter);
    for (uint32_t i = c.delivered; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "byte " << i << " written beyond the delivery";
}

// The records are 8 and 16 bytes. ShorterRecord asks for 16 from the 8-byte record and gets 8, and
// LongerRecord takes 4 of 16 yet still moves to the next record. At or past the end nothing is
// delivered and the position stays.
INSTANTIATE_TEST_SUITE_P(Reads, StateStorageReadTest,
                         ::testing::Values(ReadCase{"Exact", 1, 16, 16, 2},
                                           ReadCase{"ShorterRecord", 0, 16, 8, 1},
                                           ReadCase{"LongerRecord", 1, 4, 4, 2},
                                           ReadCase{"AtTheEnd", 2, 8, 0, 2},
                                           ReadCase{"PastTheEnd", 5, 8, 0, 5}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StateStorageMemoryTest, TrimDropsTheRecordsFromAPosition) {
    WriteBlocks({8, 8, 8, 8});
    // Trim at 4, the record count, has nothing to drop and returns false. Trimming to 2 leaves the
    // position at 4 even though only 2 records remain.
    EXPECT_FALSE(m_storage.Trim(4));
    EXPECT_EQ(m_storage.GetRecords().size(), 4u);
    EXPECT_TRUE(m_storage.Trim(2));
    EXPECT_EQ(m_storage.GetRecords().size(), 2u);
    EXPECT_EQ(m_storage.GetPosition(), 4u);
    EXPECT_TRUE(m_storage.Trim(0));
    EXPECT_TRUE(m_storage.GetRecords().empty());
}

// Records are positional: a block written past the end would be read back
// at a different position than it was written to.
TEST_F(StateStorageMemoryTest, WritingPastTheEndStoresNothing) {
    WriteBlocks({8});
    m_storage.SetPosition(3);
    double value = 1.0;
    EXPECT_EQ(m_storage.Write(&value, sizeof value), 0u);
    EXPECT_EQ(m_storage.GetPosition(), 3u);
    EXPECT_EQ(m_storage.GetRecords().size(), 1u);
}

TEST_F(StateStorageMemoryTest, ZeroByteBlocksKeepTheirPosition) {
    m_storage.SetPosition(0);
    double value = 2.0;
    // The zero-byte write returns 0 yet still takes record 0, so the double lands on record 1; a
    // return of 0 alone does not show that a write failed.
    EXPECT_EQ(m_storage.Write(nullptr, 0), 0u);
    EXPECT_EQ(m_storage.Write(&value, sizeof value), sizeof value);
    m_storage.SetPosition(0);
    double read = 0.0;
    EXPECT_EQ(m_storage.Read(&read, 0), 0u);
    EXPECT_EQ(m_storage.Read(&read, sizeof read), sizeof read);
    EXPECT_EQ(read, 2.0);
}

TEST_F(StateStorageMemoryTest, FinalizeReleasesEverythingUntilInitializedAgain) {
    WriteBlocks({8, 16});
    m_storage.Finalize();
    EXPECT_TRUE(m_storage.GetRecords().empty());
    EXPECT_EQ(m_storage.GetPosition(), 0u);
    double value = 3.0;
    // Until Initialize runs again, writes store nothing and the position stays at 0.
    EXPECT_EQ(m_storage.Write(&value, sizeof value), 0u);
    EXPECT_EQ(m_storage.GetPosition(), 0u);
    ASSERT_TRUE(m_storage.Initialize());
    EXPECT_EQ(m_storage.Write(&value, sizeof value), sizeof value);
}

} // namespace
