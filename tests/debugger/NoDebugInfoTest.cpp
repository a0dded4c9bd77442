#include "execution/ExecFixture.h"

#include <vector>

namespace {

class NoDebugInfoTest : public ExecFixture {};

std::vector<double> g_eventTimes;

void EventOccurred(uint32_t, uint32_t, uint32_t) {
    g_eventTimes.push_back(execmodel::storage.t);
}

} // namespace

// A model without line information cannot be debugged; asking changes no
// execution state.
TEST_F(NoDebugInfoTest, DebugStartIsRefusedWithAMessage) {
    TarnDebugStart(index);
    EXPECT_TRUE(recorder->States().empty());
    ASSERT_EQ(recorder->Messages().size(), 1u);
    EXPECT_EQ(recorder->Messages()[0],
              "Debug error: model does not contain debugging information.");
    TarnStartBlocking(index);
    EXPECT_EQ(recorder->States().back(), State(ExecFinished));
}

// The refused start leaves the stopped run as it was: its time event still
// fires when the run is continued.
TEST_F(NoDebugInfoTest, ARefusedDebugStartKeepsTheStoppedRunsEvents) {
    execmodel::behaviour.eventAt = 0.75;
    g_eventTimes.clear();
    TarnAddDiscreteEventCallbackFunction(index, 0, 1000, &EventOccurred);
    TarnPreStep(index);
    TarnRunToTime(index, 0.5);
    ASSERT_EQ(execmodel::storage.t, 0.5);

    TarnDebugStart(index);
    TarnContinueBlocking(index);
    EXPECT_EQ(execmodel::storage.t, 1.0);
    EXPECT_EQ(g_eventTimes, std::vector<double>{0.75});
}
