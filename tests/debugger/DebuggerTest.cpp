#include "debugger/DebugModel.h"
#include "runtime/BreakpointList.h"
#include "support/Deadline.h"
#include "support/RunRecorder.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using debugmodel::storage;

TEST(BreakpointListTest, MatchesOnLineAndBlockOnly) {
    BreakpointList list;
    list.AddBreakpoint(12, "a", "b");
    list.AddBreakpoint(12, "other file", "b");
    list.AddBreakpoint(12, "a", "c");
    list.AddBreakpoint(3, "a", nullptr);
    const struct {
        uint32_t line;
        const char* block;
        bool hit;
    } cases[] = {
        {12, "b", true}, {12, "c", true}, {12, "B", false}, {13, "b", false}, {3, nullptr, false}};
    for (const auto& c : cases)
        EXPECT_EQ(list.ContainsBreakpoint(c.line, "any", c.block), c.hit) << c.line;

    list.RemoveBreakpoint(12, "whatever", "b");
    EXPECT_FALSE(list.ContainsBreakpoint(12, "a", "b"));
    EXPECT_TRUE(list.ContainsBreakpoint(12, "a", "c"));
    list.ClearAllBreakpoints();
    EXPECT_FALSE(list.ContainsBreakpoint(12, "a", "c"));
}

class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(debugmodel::Register);
        TarnInitialize();
        index = TarnCreate();
        recorder = std::make_unique<RunRecorder>(index);
        TarnDebugClearAllBreakpoints(index);
    }

    void TearDown() override {
        TarnDebugStop(index);
        TarnFinalize();
        recorder.reset();
    }

    int Count(TarnExecutionState state) const {
        int n = 0;
        for (const std::string& s : recorder->States())
            n += s == std::to_string(state) ? 1 : 0;
        return n;
    }

    uint32_t index = 0;
    std::unique_ptr<RunRecorder> recorder;
};

TEST_F(DebuggerTest, PausesAtABreakpointStepsAndContinues) {
    TarnDebugAddBreakpoint(index, 11, "elsewhere.src", "loop");
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused));
    EXPECT_EQ(storage.zzlinenum, 11);
    EXPECT_EQ(storage.t, 0.0);
    for (const RunRecorder::Entry& e : recorder->Entries()) {
        if (e.what == "state " + std::to_string(ExecDebugPaused)) {
            EXPECT_NE(e.thread, std::this_thread::get_id());
        }
    }

    // A step runs to the next tick: the end of the interval, at line 12.
    TarnDebugStep(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused, 2));
    EXPECT_EQ(storage.zzlinenum, 12);
    EXPECT_DOUBLE_EQ(storage.t, 0.1);

    TarnDebugRemoveBreakpoint(index, 11, "", "loop");
    TarnDebugContinue(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
    EXPECT_EQ(Count(ExecDebugContinued), 1);
    EXPECT_EQ(Count(ExecError), 0);
    EXPECT_DOUBLE_EQ(storage.t, 1.0);
}

TEST_F(DebuggerTest, BreakRequestPausesAtTheNextTick) {
    storage.tstop = 1e9;
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(3));
    TarnDebugBreak(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused));
    TarnDebugBreak(index); // paused: nothing to do
    TarnDebugStop(index);
    // The worker may still be reporting its pause; it reports the end next.
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
    EXPECT_EQ(Count(ExecDebugFinished), 1);
}

TEST_F(DebuggerTest, StopWhileRunningEndsAtTheNextTickWithoutError) {
    storage.tstop = 1e9;
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnDebugStep(index); // running: nothing to do
    TarnDebugStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
    EXPECT_EQ(Count(ExecError), 0);
    EXPECT_LT(storage.t, 1e9);
}

// Every flag but inexact counts, underflow too.
TEST_F(DebuggerTest, FloatingPointExceptionIsReportedOncePerRunAndPauses) {
    const debugmodel::Fault faults[] = {debugmodel::Fault::DivideByZero,
                                        debugmodel::Fault::Underflow};
    int runs = 0;
    for (const debugmodel::Fault fault : faults) {
        SCOPED_TRACE(static_cast<int>(fault));
        ++runs;
        const size_t messagesBefore = recorder->Messages().size();
        debugmodel::fault = fault;
        debugmodel::faultAt = 0.3;
        TarnDebugStart(index);
        ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused, runs));
        EXPECT_EQ(storage.zzlinenum, 10);
        TarnDebugContinue(index);
        ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished, runs));
        const std::vector<std::string> messages = recorder->Messages();
        int reports = 0;
        for (size_t k = messagesBefore; k < messages.size(); ++k) {
            if (messages[k].find("Floating point") != std::string::npos) {
                ++reports;
                EXPECT_EQ(messages[k],
                          "*** Floating point exception detected at block loop, line 10.*** \n");
            }
        }
        EXPECT_EQ(reports, 1);
    }
}

TEST_F(DebuggerTest, APlainRunAfterADebugRunFinishesPlainly) {
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
    TarnStartBlocking(index);
    EXPECT_EQ(recorder->States().back(), std::to_string(ExecFinished));
    EXPECT_EQ(Count(ExecDebugFinished), 1);
}

TEST_F(DebuggerTest, HundredsOfPauseContinueCyclesNeverHang) {
    storage.tstop = 30.0; // 300 intervals, each pausing once at line 11
    TarnDebugAddBreakpoint(index, 11, "", "loop");
    TarnDebugStart(index);
    for (int k = 1; k <= 300; ++k) {
        ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused, k)) << "cycle " << k;
        TarnDebugContinue(index);
    }
    TarnDebugClearAllBreakpoints(index);
    TarnDebugContinue(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
}

TEST_F(DebuggerTest, SuspendAndResumeHoldTheWorker) {
    storage.tstop = 1e9;
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnDebugSuspend(index);
    TarnDebugResume(index);
    TarnDebugStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
}

// A resume while the worker runs finds nothing to resume and is not counted,
// so the next pause still holds: nothing ticks until the host continues.
TEST_F(DebuggerTest, AStrayResumeDoesNotLetTheNextPausePass) {
    storage.tstop = 1e9;
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForTicks(2));
    TarnDebugResume(index);
    TarnDebugAddBreakpoint(index, 11, "", "loop");
    ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused));
    TarnDebugClearAllBreakpoints(index);
    TarnDebugContinue(index);
    TarnDebugStop(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));

    const std::vector<RunRecorder::Entry> entries = recorder->Entries();
    const auto paused = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.what == "state " + std::to_string(ExecDebugPaused);
    });
    ASSERT_NE(paused, entries.end());
    ASSERT_NE(paused + 1, entries.end());
    EXPECT_EQ((paused + 1)->what, "state " + std::to_string(ExecDebugContinued));
}

namespace {

// Callbacks that hand work over to another thread and wait for it, as a host
// does with its UI thread; that thread then calls into the library.
void ContinueFromAnotherThread(uint32_t index, uint32_t, TarnExecutionState,
                               TarnExecutionState newState) {
    if (newState == ExecDebugPaused)
        std::thread([index] { TarnDebugContinue(index); }).join();
}

void ReadOutOfRangeFromAnotherThread(uint32_t index, uint32_t, TarnTickType type) {
    if (type != TickOutput)
        return;
    std::thread([index] {
        const uint32_t subscripts[6] = {5, 0, 0, 0, 0, 0};
        TarnGetDoubleIndexed(index, debugmodel::Y, subscripts);
    }).join();
}

} // namespace

// The other thread's continue notifies the state callbacks while the worker
// is still inside its own notification of the pause.
TEST_F(DebuggerTest, AStateCallbackMayWaitForAThreadThatContinues) {
    const testsupport::Deadline deadline(std::chrono::seconds(30));
    TarnAddExecutionStateChangeCallbackFunction(index, 9, &ContinueFromAnotherThread);
    TarnDebugAddBreakpoint(index, 11, "", "loop");
    TarnDebugStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecDebugFinished));
    EXPECT_EQ(Count(ExecDebugPaused), 11);
    EXPECT_EQ(Count(ExecDebugContinued), 11);
    EXPECT_DOUBLE_EQ(storage.t, 1.0);
}

// The other thread's read writes a message while the worker is inside its
// notification of the output tick.
TEST_F(DebuggerTest, ATickCallbackMayWaitForAThreadThatWritesAMessage) {
    const testsupport::Deadline deadline(std::chrono::seconds(30));
    TarnAddTickCallbackFunction(index, 9, &ReadOutOfRangeFromAnotherThread);
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));
    const std::vector<std::string> messages = recorder->Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Error: Invalid array index."), 11);
}

namespace {
std::atomic<int> g_extraTicks{0};
void CountTick(uint32_t, uint32_t, TarnTickType) {
    ++g_extraTicks;
}
} // namespace

// The host registers and removes callbacks and writes messages while the
// worker walks the same lists.
TEST_F(DebuggerTest, CallbackListsChangeSafelyWhileARunNotifies) {
    const testsupport::Deadline deadline(std::chrono::seconds(30));
    storage.tstop = 50.0;
    TarnStart(index);
    const uint32_t outOfRange[6] = {5, 0, 0, 0, 0, 0};
    while (!recorder->WaitForState(ExecFinished, 1, std::chrono::seconds(0))) {
        TarnAddTickCallbackFunction(index, 100, &CountTick);
        TarnAddTickCallbackFunction(index, 101, &CountTick);
        TarnGetDoubleIndexed(index, debugmodel::Y, outOfRange);
        TarnRemoveTickCallbackFunction(index, 100, &CountTick);
        TarnRemoveTickCallbackFunction(index, 101, &CountTick);
    }
    EXPECT_EQ(storage.t, 50.0);
    EXPECT_EQ(recorder->Ticks(), 501);
}

namespace {

// The transitions one listener was told of, in the order it was told.
struct StateChain {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<TarnExecutionState, TarnExecutionState>> links;

    bool WaitFor(TarnExecutionState state) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60),
                                [&] { return !links.empty() && links.back().second == state; });
    }
};
StateChain g_chains[2];

// The first listener takes its time over a pause, as a host redrawing its
// window would, so the host's continue arrives while the pause is still
// being reported.
void AddLink(uint32_t, uint32_t userData, TarnExecutionState from, TarnExecutionState to) {
    if (userData == 0 && to == ExecDebugPaused)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    StateChain& chain = g_chains[userData];
    std::lock_guard<std::mutex> lock(chain.mutex);
    chain.links.emplace_back(from, to);
    chain.changed.notify_all();
}

} // namespace

// The host continues from its own thread as soon as it learns of each pause,
// while the worker is still reporting that pause to the later listeners.
TEST_F(DebuggerTest, EveryStateListenerSeesTheTransitionsInTheOrderTheyHappened) {
    const testsupport::Deadline deadline(std::chrono::seconds(60));
    for (uint32_t listener = 0; listener < 2; ++listener) {
        g_chains[listener].links.clear();
        TarnAddExecutionStateChangeCallbackFunction(index, listener, &AddLink);
    }
    storage.tstop = 20.0; // 200 intervals, 201 pauses at line 11
    const int pauses = 201;
    TarnDebugAddBreakpoint(index, 11, "", "loop");
    TarnDebugStart(index);
    for (int k = 1; k <= pauses; ++k) {
        ASSERT_TRUE(recorder->WaitForState(ExecDebugPaused, k)) << "pause " << k;
        TarnDebugContinue(index);
    }

    for (uint32_t listener = 0; listener < 2; ++listener) {
        SCOPED_TRACE(listener);
        StateChain& chain = g_chains[listener];
        ASSERT_TRUE(chain.WaitFor(ExecDebugFinished));
        std::lock_guard<std::mutex> lock(chain.mutex);
        int paused = 0;
        for (size_t k = 1; k < chain.links.size(); ++k) {
            ASSERT_EQ(chain.links[k].first, chain.links[k - 1].second) << "transition " << k;
            paused += chain.links[k].second == ExecDebugPaused ? 1 : 0;
        }
        EXPECT_EQ(paused, pauses);
    }
}
