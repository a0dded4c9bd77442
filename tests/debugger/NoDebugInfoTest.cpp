#include "execution/ExecModel.h"
#include "support/RunRecorder.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

// A model without line information cannot be debugged; asking changes no
// execution state.
TEST(NoDebugInfoTest, DebugStartIsRefusedWithAMessage) {
    testsupport::SelectModel(execmodel::Register);
    TarnInitialize();
    const uint32_t index = TarnCreate();
    RunRecorder recorder(index);
    TarnDebugStart(index);
    EXPECT_TRUE(recorder.States().empty());
    ASSERT_EQ(recorder.Messages().size(), 1u);
    EXPECT_EQ(recorder.Messages()[0], "Debug error: model does not contain debugging information.");
    TarnStartBlocking(index);
    EXPECT_EQ(recorder.States().back(), std::to_string(ExecFinished));
    TarnFinalize();
}
