/*
 * Tests instance numbering, derivative evaluation chosen by section code, section queries and the
 * refusal to debug, each starting from the fixture's instance 1.
 */
#include "host/HostFixture.h"

class HostLifecycleTest : public HostFixture {};

TEST_F(HostLifecycleTest, VersionIs65536) {
    EXPECT_EQ(TarnGetVersion(), 65536);
}

TEST_F(HostLifecycleTest, InstancesTakeTheLowestFreeSlotUpTo99) {
    // Slot 1 belongs to the fixture, so slots 2 to 99 fill in order and the next create gives 0.
    for (uint32_t expected = 2; expected <= 99; ++expected)
        ASSERT_EQ(TarnCreate(), expected);
    EXPECT_EQ(TarnCreate(), 0u);
    TarnDestroy(50);
    TarnDestroy(3);
    // A repeated destroy and the out-of-range indices 0, 100 and 0xffffffff are expected to be
    // ignored, so only slots 3 and 50 come free, and they are handed back lowest first.
    TarnDestroy(3);
    TarnDestroy(0);
    TarnDestroy(100);
    TarnDestroy(0xffffffffu);
    EXPECT_EQ(TarnCreate(), 3u);
    EXPECT_EQ(TarnCreate(), 50u);
    TarnFinalize();
    TarnInitialize();
    EXPECT_EQ(TarnCreate(), 1u);
}

// The clamped section code shows in what the model computes: section 500
// computes the hour of the day, discrete section 1000 and unknown codes do not.
TEST_F(HostLifecycleTest, CalcDerivEvaluatesOnlyDerivativeSections) {
    const uint32_t t = Var("t");
    const uint32_t hour = Var("z99997");
    const struct {
        uint32_t section;
        bool evaluates;
    } cases[] = {{1000, true}, {499, true}, {999, false}, {500, true}};
    for (const auto& c : cases) {
        // Resetting the hour to -1 before each call means a case that does not evaluate leaves -1,
        // while one that does turns t = 30.5 into 30.5 - 24 = 6.5. The table expects codes 1000,
        // 499 and 500 to evaluate and 999 not to.
        TarnSetDouble(index, hour, -1.0);
        TarnSetDouble(index, t, 30.5);
        TarnCalcDeriv(index, c.section);
        EXPECT_EQ(TarnGetDouble(index, hour), c.evaluates ? 6.5 : -1.0) << c.section;
    }
    TarnSetDouble(index, hour, -1.0);
    // Instance 2 was never created, so this call must leave instance 1's hour untouched.
    TarnCalcDeriv(2, 500);
    EXPECT_EQ(TarnGetDouble(index, hour), -1.0);
}

TEST_F(HostLifecycleTest, SectionCountsAndNamesAreReported) {
    EXPECT_EQ(TarnGetNumberDerivativeSections(), 1u);
    EXPECT_EQ(TarnGetNumberDiscreteSections(), 5u);
    EXPECT_EQ(TarnGetDerivativeSectionName(0), nullptr);
    EXPECT_EQ(TarnGetDiscreteSectionName(1000), nullptr);
    EXPECT_EQ(TarnGetDerivativeSectionIndex("x"), 0u);
    EXPECT_EQ(TarnGetDiscreteSectionIndex(nullptr), 0u);
    EXPECT_EQ(TarnGetSymbolInitialValue(index, 1, nullptr), 1);
}

namespace {
std::vector<TarnExecutionState> g_states;
void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState newState) {
    g_states.push_back(newState);
}
} // namespace

// The methanol model carries no line information.
TEST_F(HostLifecycleTest, DebugStartIsRefusedWithoutDebuggingInformation) {
    g_states.clear();
    TarnAddExecutionStateChangeCallbackFunction(index, 0, &OnState);
    TarnDebugStart(index);
    EXPECT_TRUE(g_states.empty());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Debug error: model does not contain debugging information.");
}
