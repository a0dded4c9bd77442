/*
 * These tests check background runs of the exec model through ExecFixture's recorder. TarnStart
 * reports the started state on the calling thread and leaves every later entry to a worker thread.
 * The tests wait on the recorder for ticks or states while the worker is live, then stop,
 * continue, restart, destroy or finalize. They then check what the recorder and the instance show
 * afterwards.
 */
#include "execution/ExecFixture.h"

#include <algorithm>
#include <atomic>

using execmodel::storage;

class BackgroundRunTest : public ExecFixture {};

TEST_F(BackgroundRunTest, StartReturnsAndTheWorkerFinishesTheRun) {
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));
    const std::vector<RunRecorder::Entry> entries = recorder->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().what, "state " + State(ExecStarted));
    EXPECT_EQ(entries.front().thread, std::this_thread::get_id());
    for (size_t k = 1; k < entries.size(); ++k)
        EXPECT_NE(entries[k].thread, std::this_thread::get_id()) << entries[k].what;
    EXPECT_EQ(recorder->Ticks(), 11);
}

TEST_F(BackgroundRunTest, StopEndsTheRunNormallyAndContinueFinishesIt) {
    storage.tstop = 1e9;
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(3));
    TarnStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));
    for (const std::string& s : recorder->States())
        EXPECT_NE(s, State(ExecError));
    const double stoppedAt = TarnGetDouble(index, execmodel::T);
    EXPECT_LT(stoppedAt, 1e9);

    // Continue runs from where Stop left off to one unit further, and it must reach a second
    // ExecFinished.
    storage.tstop = stoppedAt + 1.0;
    TarnContinue(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished, 2));
    EXPECT_GE(TarnGetDouble(index, execmodel::T), stoppedAt + 1.0 - 1e-9);
}

TEST_F(BackgroundRunTest, ANewStartEndsTheRunStillGoing) {
    storage.tstop = 1e9;
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnStart(index);
    // Counting from the current tick total proves the second run is producing output before it is
    // stopped.
    ASSERT_TRUE(recorder->WaitForTicks(recorder->Ticks() + 2));
    TarnStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));
    // The first run was abandoned: one ExecFinished, from the second run.
    int finished = 0, started = 0;
    for (const std::string& s : recorder->States()) {
        finished += s == State(ExecFinished) ? 1 : 0;
        started += s == State(ExecStarted) ? 1 : 0;
    }
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 1);
}

TEST_F(BackgroundRunTest, DestroyingTheRunningInstanceEndsItsRunFirst) {
    storage.tstop = 1e9;
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnDestroy(index);
    // The destroyed instance reads as 0.0, and its index is handed out again by the next
    // TarnCreate.
    EXPECT_EQ(TarnGetDouble(index, execmodel::T), 0.0);
    EXPECT_EQ(TarnCreate(), index);
}

TEST_F(BackgroundRunTest, FinalizeWithALiveRunEndsItFirst) {
    storage.tstop = 1e9;
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnFinalize();
    TarnInitialize();
    EXPECT_EQ(TarnCreate(), 1u);
}

// Evaluating the model on the host's thread while the worker runs it would
// run its sections on two threads at once.
TEST_F(BackgroundRunTest, CalcDerivIsRefusedWhileARunProceedsElsewhere) {
    storage.tstop = 1e9;
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    // The refusal shows only as a status message, which is checked after the run has been stopped.
    TarnCalcDeriv(index, 500);
    TarnStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));
    const std::vector<std::string> messages = recorder->Messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Error: the model cannot be evaluated while it runs on another thread."),
              messages.end());
}
