/*
 * Checks the driver's handling of two delay states. Initialize copies the initial values into both
 * the current and next values. An event latches next into current only for the delay state of its
 * own section. A checkpoint restores current values and time but not next values. The section
 * lambda records the current value it sees and adds 1 to its next value.
 */
#include "DriverFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace drivertest {
namespace {

// Two delay states owned by sections 1000 and 1001.
class DelayStateTest : public DriverFixture {
protected:
    void SetUp() override {
        derivatives = [this] { dy[0] = 0.0; };
        section = [this](uint32_t code) {
            // Code 1000 selects slot 0, and any other code selects slot 1.
            seenBySection.push_back(current[code == 1000 ? 0 : 1]);
            next[code == 1000 ? 0 : 1] += 1.0;
        };
        initial = {10.0, 20.0};
        ASSERT_TRUE(solver.Initialize(AlgRungeKutta4, model.System(1, 0),
                                      DelayStates{current, next, initial}));
        Configure(0.1, 10);
        // Slot i belongs to the i-th listed section, so section 1000 owns current[0] and section
        // 1001 owns current[1].
        solver.m_delayStateSections = {1000, 1001};
    }

    std::array<double, 2> current{};
    std::array<double, 2> next{};
    std::array<double, 2> initial{};
    std::vector<double> seenBySection;
};

TEST_F(DelayStateTest, InitialValuesReachCurrentAndNextValues) {
    EXPECT_EQ(current, (std::array<double, 2>{10.0, 20.0}));
    EXPECT_EQ(next, (std::array<double, 2>{10.0, 20.0}));

    current = {1.5, 2.5};
    solver.CopyStatesToInitConds();
    EXPECT_EQ(initial, (std::array<double, 2>{1.5, 2.5}));
    next = {0.0, 0.0};
    solver.CopyInitCondsToStates();
    EXPECT_EQ(next, (std::array<double, 2>{1.5, 2.5}));
}

TEST_F(DelayStateTest, AnEventLatchesOnlyTheStatesOfItsSection) {
    next = {11.0, 21.0};
    solver.AddEvent(0, EvtIndependentVar, 0.0, kInstance, 1000, nullptr);
    // next[0] = 11 is latched into current[0] before the section runs; the section then sees 11
    // and raises next[0] to 12, while slot 1 keeps 20.
    solver.HandleIndependentVarEvents();
    // The section saw the latched value and wrote the next one.
    EXPECT_EQ(seenBySection, std::vector<double>{11.0});
    EXPECT_EQ(current, (std::array<double, 2>{11.0, 20.0}));
    EXPECT_EQ(next, (std::array<double, 2>{12.0, 21.0}));

    solver.UpdateDelayStates(1001);
    EXPECT_EQ(current, (std::array<double, 2>{11.0, 21.0}));
    // A code that owns no delay state changes nothing.
    solver.UpdateDelayStates(999);
    EXPECT_EQ(current, (std::array<double, 2>{11.0, 21.0}));
}

TEST_F(DelayStateTest, TheCheckpointCoversTheCurrentValues) {
    ASSERT_TRUE(solver.SaveState());
    current = {-1.0, -2.0};
    next = {-3.0, -4.0};
    t = 7.0;
    ASSERT_TRUE(solver.RestoreState());
    EXPECT_EQ(current, (std::array<double, 2>{10.0, 20.0}));
    EXPECT_EQ(next, (std::array<double, 2>{-3.0, -4.0}));
    EXPECT_EQ(t, 0.0);
    // Restoring also asks the integrator to restart.
    EXPECT_TRUE(solver.m_integrator->m_restartRequested);
}

TEST_F(DelayStateTest, FinalizeReleasesWhatTheDriverOwns) {
    ASSERT_TRUE(solver.SaveState());
    EXPECT_EQ(solver.m_stateStorage.GetRecords().size(), 3u);
    solver.Finalize();
    EXPECT_EQ(solver.m_integrator, nullptr);
    EXPECT_TRUE(solver.m_delayStateSections.empty());
    EXPECT_TRUE(solver.m_stateStorage.GetRecords().empty());
    EXPECT_EQ(solver.m_checkPoint.GetTotalSize(), 0u);
}

} // namespace
} // namespace drivertest
