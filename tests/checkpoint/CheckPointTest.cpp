/*
 * Tests CheckPoint, which saves a list of raw memory blocks to a state storage and restores them
 * in the same order. The fixture registers the four arrays of a ModelState as primary blocks. It
 * rewinds the in-memory storage to position 0 before each save or restore, so a restore reads back
 * the records the last save wrote. Later tests use strict mocks to see which storage each block
 * goes to and where a failing block stops the walk.
 */
#include "solver/CheckPoint.h"
#include "solver/CheckedBlock.h"
#include "solver/StateStorageMemory.h"
#include "support/AllocationCounter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <vector>

namespace {

// The blocks the driver checkpoints for a small model: the independent
// variable, two ODE states, one algebraic state and three delay states.
struct ModelState {
    double t = 0.0;
    double states[2] = {};
    double algStates[1] = {};
    double delayStates[3] = {};

    // Fill stores values that an == comparison cannot judge: -0.0 compares equal to 0.0 and NaN
    // equals nothing. Only a byte comparison proves the round trip kept every bit.
    void Fill(double base) {
        t = base;
        states[0] = base + 1.0;
        states[1] = -0.0;
        algStates[0] = std::numeric_limits<double>::denorm_min();
        delayStates[0] = std::numeric_limits<double>::quiet_NaN();
        delayStates[1] = -std::numeric_limits<double>::infinity();
        delayStates[2] = std::nextafter(base, 1e300);
    }
};

// memcmp over the whole struct works because every member is a double, so there is no padding: 8 +
// 16 + 8 + 24 = 56 bytes.
bool SameBits(const ModelState& a, const ModelState& b) {
    return std::memcmp(&a, &b, sizeof(ModelState)) == 0;
}

class CheckPointTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_storage.Initialize());
        m_checkPoint.Initialize(1, &m_storage, nullptr, nullptr);
        ASSERT_TRUE(m_checkPoint.AddCheckedBlock(&m_state.t, sizeof m_state.t, StoragePrimary));
        ASSERT_TRUE(
            m_checkPoint.AddCheckedBlock(m_state.states, sizeof m_state.states, StoragePrimary));
        ASSERT_TRUE(m_checkPoint.AddCheckedBlock(m_state.algStates, sizeof m_state.algStates,
                                                 StoragePrimary));
        ASSERT_TRUE(m_checkPoint.AddCheckedBlock(m_state.delayStates, sizeof m_state.delayStates,
                                                 StoragePrimary));
    }

    bool Save() {
        // The storage position counts records, not bytes; rewinding to 0 makes the four blocks
        // land on records 0 to 3 on every save.
        m_storage.SetPosition(0);
        return m_checkPoint.Save();
    }

    bool Restore() {
        m_storage.SetPosition(0);
        return m_checkPoint.Restore();
    }

    ModelState m_state;
    StateStorageMemory m_storage;
    CheckPoint m_checkPoint;
};

TEST_F(CheckPointTest, TotalSizeIsTheSumOfTheBlocks) {
    EXPECT_EQ(m_checkPoint.GetId(), 1u);
    EXPECT_EQ(m_checkPoint.GetTotalSize(), sizeof(ModelState));
}

TEST_F(CheckPointTest, RestoreReturnsTheSavedStateBitForBit) {
    m_state.Fill(0.125);
    const ModelState saved = m_state;
    ASSERT_TRUE(Save());
    m_state.Fill(7.0);
    ASSERT_TRUE(Restore());
    EXPECT_TRUE(SameBits(m_state, saved));
}

TEST_F(CheckPointTest, RepeatedSavesReuseTheRecordsAndAllocateNothing) {
    m_state.Fill(1.0);
    ASSERT_TRUE(Save());
    const std::vector<tMemBlockInfo> firstRecords = m_storage.GetRecords();
    m_state.Fill(2.0);
    const ModelState second = m_state;
    {
        // The counter covers only the second save and the restore. The first save creates the four
        // records, and the second, with the same block sizes, must overwrite them in place, as the
        // unchanged blockData pointers below confirm.
        testsupport::AllocationCounter counter;
        ASSERT_TRUE(Save());
        m_state.Fill(3.0);
        ASSERT_TRUE(Restore());
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_TRUE(SameBits(m_state, second));
    const std::vector<tMemBlockInfo>& records = m_storage.GetRecords();
    ASSERT_EQ(records.size(), 4u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].blockData, firstRecords[i].blockData) << "record " << i;
        EXPECT_EQ(records[i].blockSize, firstRecords[i].blockSize) << "record " << i;
    }
}

TEST_F(CheckPointTest, RestoreBeforeAnySaveFailsAndLeavesTheState) {
    m_state.Fill(4.0);
    const ModelState before = m_state;
    // No records are stored yet, so the read of the first block delivers nothing, Restore fails
    // and the state keeps every byte.
    EXPECT_FALSE(Restore());
    EXPECT_TRUE(SameBits(m_state, before));
}

TEST_F(CheckPointTest, SaveFailsWhenTheStorageHasNoMemoryManager) {
    // After Finalize the storage has no memory to write into, so the first block's write fails and
    // no record is made.
    m_storage.Finalize();
    EXPECT_FALSE(Save());
    EXPECT_TRUE(m_storage.GetRecords().empty());
}

TEST_F(CheckPointTest, BlocksGoOnlyToStoragesThatExist) {
    int value = 0;
    const uint32_t total = m_checkPoint.GetTotalSize();
    // The fixture gave no secondary storage, and 2 lies outside the enum, so both blocks are
    // refused. A null block is refused too, and none of the three changes the total or adds a
    // record.
    EXPECT_FALSE(m_checkPoint.AddCheckedBlock(&value, sizeof value, StorageSecondary));
    EXPECT_FALSE(
        m_checkPoint.AddCheckedBlock(&value, sizeof value, static_cast<StateStorageType>(2)));
    EXPECT_FALSE(m_checkPoint.AddCheckedBlock(nullptr));
    EXPECT_EQ(m_checkPoint.GetTotalSize(), total);
    ASSERT_TRUE(Save());
    EXPECT_EQ(m_storage.GetRecords().size(), 4u);
}

TEST_F(CheckPointTest, ACopyKeepsTheBlocksAndTheirStorages) {
    m_state.Fill(5.0);
    const ModelState saved = m_state;
    {
        // The copy saves through the same storage pointer, and the original's restore reads that
        // data back after the copy is gone, so the copy's blocks point at the fixture's memory.
        CheckPoint copy(m_checkPoint);
        EXPECT_EQ(copy.GetId(), 1u);
        EXPECT_EQ(copy.GetTotalSize(), sizeof(ModelState));
        m_storage.SetPosition(0);
        ASSERT_TRUE(copy.Save());
    }
    m_state.Fill(6.0);
    ASSERT_TRUE(Restore());
    EXPECT_TRUE(SameBits(m_state, saved));
}

TEST_F(CheckPointTest, InitializeDropsEarlierBlocksAndCopiesTheGivenOnes) {
    double a = 1.5;
    double b = 2.5;
    CheckedBlock first(&a, sizeof a, &m_storage);
    CheckedBlock second(&b, sizeof b, &m_storage);
    std::list<CheckedBlock*> blocks = {&first, &second};
    // The list replaces the four fixture blocks, giving 2 * 8 = 16 bytes; the fixture state is no
    // longer part of a save.
    m_checkPoint.Initialize(9, &m_storage, nullptr, &blocks);
    EXPECT_EQ(m_checkPoint.GetId(), 9u);
    EXPECT_EQ(m_checkPoint.GetTotalSize(), 2 * sizeof(double));
    ASSERT_TRUE(Save());
    a = b = 0.0;
    ASSERT_TRUE(Restore());
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(b, 2.5);
}

TEST_F(CheckPointTest, FinalizeEmptiesTheCheckPoint) {
    m_checkPoint.Finalize();
    EXPECT_EQ(m_checkPoint.GetTotalSize(), 0u);
    // An empty checkpoint saves successfully and writes nothing.
    EXPECT_TRUE(Save());
    EXPECT_TRUE(m_storage.GetRecords().empty());
}

// A storage that fails on a chosen block, to follow where a save or restore stops.
class MockStateStorage : public StateStorage {
public:
    MOCK_METHOD(bool, Initialize, (), (override));
    MOCK_METHOD(void, Finalize, (), (override));
    MOCK_METHOD(uint32_t, GetPosition, (), (override));
    MOCK_METHOD(void, SetPosition, (uint32_t), (override));
    MOCK_METHOD(uint32_t, Write, (const void*, uint32_t), (override));
    MOCK_METHOD(uint32_t, Read, (void*, uint32_t), (override));
    MOCK_METHOD(bool, Trim, (uint32_t), (override));
};

TEST(CheckPointFailureTest, SaveAndRestoreStopAtTheFirstFailingBlock) {
    using ::testing::_;
    using ::testing::Return;
    double a = 0.0;
    double b[2] = {};
    double c = 0.0;
    ::testing::StrictMock<MockStateStorage> storage;
    // A strict mock fails the test on any call not expected below, SetPosition included. So Save
    // and Restore must start at whatever position the storage holds and must never touch c after a
    // failure.
    CheckPoint checkPoint(1, &storage, nullptr, nullptr);
    checkPoint.AddCheckedBlock(&a, sizeof a, StoragePrimary);
    checkPoint.AddCheckedBlock(b, sizeof b, StoragePrimary);
    checkPoint.AddCheckedBlock(&c, sizeof c, StoragePrimary);
    {
        ::testing::InSequence order;
        EXPECT_CALL(storage, Write(&a, 8)).WillOnce(Return(8));
        // Writing b reports 0 of its 16 bytes, so Save returns false and c is never written.
        EXPECT_CALL(storage, Write(b, 16)).WillOnce(Return(0));
        EXPECT_CALL(storage, Read(&a, 8)).WillOnce(Return(8));
        // A short read of 8 of 16 bytes fails Restore just as a short write fails Save.
        EXPECT_CALL(storage, Read(b, 16)).WillOnce(Return(8));
    }
    EXPECT_FALSE(checkPoint.Save());
    EXPECT_FALSE(checkPoint.Restore());
}

TEST(CheckPointFailureTest, BlocksGoToTheStorageOfTheirType) {
    using ::testing::Return;
    double a = 0.0;
    double b = 0.0;
    ::testing::StrictMock<MockStateStorage> primary;
    ::testing::StrictMock<MockStateStorage> secondary;
    // The secondary block is added first, yet each write goes to the mock of its block's type.
    CheckPoint checkPoint(2, &primary, &secondary, nullptr);
    EXPECT_TRUE(checkPoint.AddCheckedBlock(&a, sizeof a, StorageSecondary));
    EXPECT_TRUE(checkPoint.AddCheckedBlock(&b, sizeof b, StoragePrimary));
    EXPECT_CALL(secondary, Write(&a, 8)).WillOnce(Return(8));
    EXPECT_CALL(primary, Write(&b, 8)).WillOnce(Return(8));
    EXPECT_TRUE(checkPoint.Save());
}

TEST(CheckedBlockTest, ABlockWithoutStorageCanNeitherSaveNorRestore) {
    double value = 1.0;
    CheckedBlock block(&value, sizeof value);
    EXPECT_FALSE(block.Save());
    EXPECT_FALSE(block.Restore());
    CheckPoint checkPoint(3);
    // The copied block has no storage either, so adding it succeeds but the save fails on that
    // block.
    EXPECT_TRUE(checkPoint.AddCheckedBlock(new CheckedBlock(block)));
    EXPECT_FALSE(checkPoint.Save());
}

} // namespace
