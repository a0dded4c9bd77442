/*
 * Tests how the methanol instance runs under a blocking start, single steps, run-to-time and
 * step-by-increment calls, using the fixture's recorder of execution states and ticks. FinishTimes
 * records t at every change to ExecFinished. With it a test can count how many separate runs one
 * call made and where each one stopped.
 */
#include "MethanolRunFixture.h"

#include <thread>

namespace {

// Uses the same std::to_string form the recorder stores, so lists of states compare directly with
// recorder->States().
std::string State(TarnExecutionState state) {
    return std::to_string(state);
}

// The value of t at every execution-state change to ExecFinished.
class FinishTimes {
public:
    // Only one FinishTimes may live at a time, because OnState finds it through the static
    // s_current.
    explicit FinishTimes(uint32_t index) : m_index(index) {
        s_current = this;
        TarnAddExecutionStateChangeCallbackFunction(index, kUserData, &OnState);
    }
    ~FinishTimes() {
        TarnRemoveExecutionStateChangeCallbackFunction(m_index, kUserData, &OnState);
        s_current = nullptr;
    }
    FinishTimes(const FinishTimes&) = delete;
    FinishTimes& operator=(const FinishTimes&) = delete;

    const std::vector<double>& Times() const { return m_times; }

private:
    static constexpr uint32_t kUserData = 0x7200;

    // The time is read by symbol name on each call, and only when the last state argument is
    // ExecFinished.
    static void OnState(uint32_t index, uint32_t, TarnExecutionState, TarnExecutionState state) {
        if (state == ExecFinished)
            s_current->m_times.push_back(TarnGetDouble(index, TarnGetSymbolIndex("t")));
    }

    static inline FinishTimes* s_current = nullptr;
    uint32_t m_index;
    std::vector<double> m_times;
};

} // namespace

// The defaults run from 0 to 24 in intervals of 0.1, which makes 240 intervals and 241 output
// ticks: one at t = 0, one after each interval.
TEST_F(MethanolRun, DefaultBlockingRunEndsAtTwentyFourAfter240Intervals) {
    const TickTimes ticks(index);
    TarnStartBlocking(index);

    EXPECT_EQ(recorder->States(),
              (std::vector<std::string>{State(ExecStarted), State(ExecInitialized),
                                        State(ExecFinished)}));
    EXPECT_DOUBLE_EQ(Get("t"), 24.0);
    // One output at the start of each of the 240 intervals and the final tick.
    ASSERT_EQ(recorder->Ticks(), 241);
    ASSERT_EQ(ticks.Times().size(), 241u);
    for (size_t k = 0; k < ticks.Times().size(); ++k)
        EXPECT_NEAR(ticks.Times()[k], 0.1 * static_cast<double>(k), 1e-9) << "tick " << k;
    // A blocking start delivers every callback on the calling thread.
    for (const RunRecorder::Entry& e : recorder->Entries())
        EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.what;
    EXPECT_FALSE(AnyMessageContains("floating point"));
}

// Setting zzticg to 2 makes the run start at t = 2; PreStep only reaches the initial point, where
// aab still equals aab0.
TEST_F(MethanolRun, PreStepLeavesTheInitialPointAndStepAdvancesOneInterval) {
    Set("zzticg", 2.0);
    TarnPreStep(index);
    EXPECT_EQ(Get("t"), 2.0);
    EXPECT_EQ(Get("aab"), Get("aab0"));
    EXPECT_EQ(recorder->Ticks(), 1);

    TarnStep(index);
    EXPECT_NEAR(Get("t"), 2.1, 1e-12);
    TarnStep(index);
    EXPECT_NEAR(Get("t"), 2.2, 1e-12);
    EXPECT_EQ(Count(ExecError), 0);
    // Each TarnStep ends in ExecContinued, and neither step raised ExecError.
    EXPECT_EQ(Count(ExecContinued), 2);
}

// After PreStep and Step t is 0.1, so the target 0.35 lies 2.5 intervals ahead. That gives two
// full runs ending at 0.2 and 0.3 and a partial one ending at 0.35, while cint stays 0.1.
// FinishTimes is built after the step so that step's finish is not counted.
TEST_F(MethanolRun, RunToTimeTwoAndAHalfIntervalsAheadMakesThreeRuns) {
    TarnPreStep(index);
    TarnStep(index);
    const FinishTimes finished(index);

    TarnRunToTime(index, 0.1 + 2.5 * 0.1);

    ASSERT_EQ(finished.Times().size(), 3u);
    EXPECT_NEAR(finished.Times()[0], 0.2, 1e-12);
    EXPECT_NEAR(finished.Times()[1], 0.3, 1e-12);
    EXPECT_NEAR(finished.Times()[2], 0.35, 1e-12);
    EXPECT_EQ(Get("cint"), 0.1);
    EXPECT_EQ(Count(ExecError), 0);
}

// Targets at or before t and increments of zero or less leave t and the count of ExecContinued
// unchanged. A positive increment of 0.05 moves t by exactly that without altering cint.
TEST_F(MethanolRun, RunToTimeAtOrBeforeTheCurrentTimeAndStepIncrNotForwardDoNothing) {
    TarnPreStep(index);
    TarnStep(index);
    const double now = Get("t");
    const int continued = Count(ExecContinued);

    TarnRunToTime(index, now);
    TarnRunToTime(index, now - 0.05);
    TarnStepIncr(index, 0.0);
    TarnStepIncr(index, -0.1);

    EXPECT_EQ(Get("t"), now);
    EXPECT_EQ(Count(ExecContinued), continued);

    TarnStepIncr(index, 0.05);
    EXPECT_NEAR(Get("t"), now + 0.05, 1e-12);
    EXPECT_EQ(Get("cint"), 0.1);
}
