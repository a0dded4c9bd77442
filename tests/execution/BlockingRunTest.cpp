/*
 * Checks the library's blocking entry points against the exec model: fresh starts, continuations,
 * steps, runs to a time, errors thrown by the model, refused calls, nested starts, and how trace
 * and statistics text is grouped into messages. Each test works on the fixture's instance and
 * reads what its recorder collected: state changes, ticks and status messages. Tests set the
 * shared behaviour before a call to bend the model, and read or write the shared storage directly
 * between calls.
 */
#include "execution/ExecFixture.h"
#include "support/Deadline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using execmodel::behaviour;
using execmodel::storage;

class BlockingRunTest : public ExecFixture {};

// With k = 1 and tstop = 1, set by the model's registration, the run solves y' = -y from y = 1 to
// t = 1.
TEST_F(BlockingRunTest, AFreshRunInitialisesIntegratesAndFinishesOnTheCallersThread) {
    TarnStartBlocking(index);
    EXPECT_EQ(recorder->States(),
              (std::vector<std::string>{State(ExecStarted), State(ExecInitialized),
                                        State(ExecFinished)}));
    // Ten intervals produce output at their start, plus the final tick.
    EXPECT_EQ(recorder->Ticks(), 11);
    // A blocking run makes every callback on the calling thread, so each recorded entry must carry
    // this thread's id.
    for (const RunRecorder::Entry& e : recorder->Entries())
        EXPECT_EQ(e.thread, std::this_thread::get_id()) << e.what;
    EXPECT_DOUBLE_EQ(storage.t, 1.0);
    EXPECT_NEAR(storage.y, std::exp(-1.0), 1e-9);
}

// A C string thrown from the loop and an int thrown from it, the nullptr case, both end in
// ExecError; the text "debug stopped" is expected to end the run without that state.
TEST_F(BlockingRunTest, AThrowingSectionEndsInErrorWithoutTheFinalTick) {
    const struct {
        const char* text;
        bool error;
    } cases[] = {{"boom", true}, {nullptr, true}, {"debug stopped", false}};
    for (const auto& c : cases) {
        behaviour.throwAt = 0.5;
        behaviour.throwText = c.text;
        // The recorder keeps collecting across the loop's runs, so each case compares counts and
        // states against what was there before it.
        const int ticksBefore = recorder->Ticks();
        const size_t statesBefore = recorder->States().size();
        TarnStartBlocking(index);
        std::vector<std::string> states = recorder->States();
        states.erase(states.begin(), states.begin() + statesBefore);
        std::vector<std::string> expected = {State(ExecStarted), State(ExecInitialized)};
        if (c.error)
            expected.push_back(State(ExecError));
        expected.push_back(State(ExecFinished));
        EXPECT_EQ(states, expected) << (c.text ? c.text : "int");
        // With intervals of 0.1 and a throw once t reaches 0.5, output is made at 0, 0.1, 0.2, 0.3
        // and 0.4, five ticks, and the throw comes before the tick at 0.5.
        EXPECT_EQ(recorder->Ticks() - ticksBefore, 5) << "no final tick";
        if (c.error) {
            // The int that a nullptr text makes the model throw carries no text, so the message
            // names an unknown exception.
            const std::string reason = c.text != nullptr ? c.text : "unknown exception";
            EXPECT_EQ(recorder->Messages().back(),
                      "Error: the run ended at t = 0.5: " + reason + ".\n");
        }
    }
}

// A run ended while the initial section evaluated the model left the solver
// in its initialisation mode, so a continued run went without the checks of
// a running one: floating-point faults of the model passed unseen.
TEST_F(BlockingRunTest, ARunEndedDuringInitialisationLeavesNoInitialisationModeBehind) {
    // The post-decrement in the model makes the first derivative evaluation, number 0, throw,
    // during the initial section.
    behaviour.throwOnEvaluation = 0;
    TarnStartBlocking(index);
    ASSERT_EQ(recorder->States().back(), State(ExecFinished));

    // k * y = 1e318 exceeds the largest double, so the next derivative evaluation overflows; a
    // solver in its running mode is expected to report that as a floating point error at t = 0.
    storage.k = 1e308;
    storage.y = 1e10;
    TarnContinueBlocking(index);
    EXPECT_EQ(recorder->Messages().back(),
              "Error: the run ended at t = 0: floating point error.\n");
}

// With zzticg set to 2.0, PreStep is expected to leave t at 2.0 and y at its initial value without
// integrating.
TEST_F(BlockingRunTest, PreStepThenStepAdvancesExactlyOneInterval) {
    storage.control.zzticg = 2.0;
    TarnPreStep(index);
    EXPECT_EQ(storage.t, 2.0);
    EXPECT_EQ(storage.y, 1.0);
    EXPECT_TRUE(storage.control.zzstepstop);
    // The default tstop of 1.0 is already below t = 2.0, so the model's end test would end the
    // step at once; raising it lets each step advance.
    storage.tstop = 100;
    TarnStep(index);
    EXPECT_DOUBLE_EQ(storage.t, 2.1);
    EXPECT_TRUE(storage.control.zzstepstop);
    TarnStep(index);
    EXPECT_DOUBLE_EQ(storage.t, 2.2);
}

// From t = 0 with intervals of 0.1, the run goes to 0.1 and 0.2 and then takes a shortened
// interval of 0.05 to reach 0.25; afterwards cint must be back at 0.1.
TEST_F(BlockingRunTest, RunToTimeShortensTheLastIntervalAndRestoresCint) {
    TarnPreStep(index);
    const size_t statesBefore = recorder->States().size();
    TarnRunToTime(index, 0.25);
    EXPECT_DOUBLE_EQ(storage.t, 0.25);
    EXPECT_EQ(storage.control.cint, 0.1);
    std::vector<std::string> states = recorder->States();
    states.erase(states.begin(), states.begin() + statesBefore);
    int continued = 0;
    for (const std::string& s : states)
        continued += s == State(ExecContinued) ? 1 : 0;
    EXPECT_EQ(continued, 3);

    // A target equal to the current time, one in the past, NaN, and increments of zero or below
    // must all leave t at 0.25.
    TarnRunToTime(index, 0.25);
    TarnRunToTime(index, 0.1);
    TarnRunToTime(index, NAN);
    TarnStepIncr(index, 0.0);
    TarnStepIncr(index, -1.0);
    EXPECT_DOUBLE_EQ(storage.t, 0.25);
    TarnStepIncr(index, 0.05);
    EXPECT_DOUBLE_EQ(storage.t, 0.3);
    // 0.3 + 10 would pass tstop = 1.0; the model's end test stops the run there.
    TarnStepIncr(index, 10.0);
    EXPECT_DOUBLE_EQ(storage.t, 1.0) << "the model's own end stops the run";
}

// None of the three calls may run on an instance that no run has initialised; each is expected to
// add exactly one error message and no state change.
TEST_F(BlockingRunTest, AContinuationNeedsAnInitialisedInstance) {
    TarnContinueBlocking(index);
    TarnStep(index);
    TarnContinue(index);
    EXPECT_TRUE(recorder->States().empty());
    ASSERT_EQ(recorder->Messages().size(), 3u);
    EXPECT_EQ(recorder->Messages()[0],
              "Error: the instance has not been initialised by a run; start it first.");
}

// Stopping at 0.7 and continuing must land exactly on tstop = 2.0, with no drift left by the stop.
TEST_F(BlockingRunTest, ContinuingAStoppedRunEndsOnTheUninterruptedGrid) {
    storage.tstop = 2.0;
    TarnPreStep(index);
    TarnRunToTime(index, 0.7);
    TarnContinueBlocking(index);
    EXPECT_EQ(storage.t, 2.0);
}

namespace {
// Filled by RecordOutputTime with the model time of each output tick.
std::vector<double> g_outputTimes;
void RecordOutputTime(uint32_t, uint32_t, TarnTickType type) {
    if (type == TickOutput)
        g_outputTimes.push_back(storage.t);
}
// Stops the instance from inside the event callback, so the run halts at the event's time, inside
// an interval.
void StopAtEvent(uint32_t index, uint32_t, uint32_t) {
    TarnStop(index);
}
} // namespace

// Stopped at a time event inside an interval, the run continues on its grid
// and ends exactly at tstop, not on points shifted by the stop.
TEST_F(BlockingRunTest, ContinuingARunStoppedInsideAnIntervalKeepsItsGrid) {
    // The model schedules an event of section 1000 at 0.35; its Section handler reports it back to
    // the library.
    behaviour.eventAt = 0.35;
    g_outputTimes.clear();
    TarnAddDiscreteEventCallbackFunction(index, 0, 1000, &StopAtEvent);
    TarnStartBlocking(index);
    ASSERT_EQ(storage.t, 0.35);
    // Registered only after the stop, so only output times of the continuation are recorded.
    TarnAddTickCallbackFunction(index, 1, &RecordOutputTime);
    TarnContinueBlocking(index);
    EXPECT_EQ(storage.t, 1.0);
    // The first output comes at the stop point; after it the times return to the 0.1 grid rather
    // than to 0.45, 0.55 and so on.
    const std::vector<double> expected = {0.35, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    ASSERT_EQ(g_outputTimes.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_DOUBLE_EQ(g_outputTimes[k], expected[k]) << k;
}

// A start on the destroyed instance, and a start on index 1 after another instance was created and
// destroyed, must both produce no state change.
TEST_F(BlockingRunTest, RunsAreRefusedWithoutTheirInstance) {
    TarnDestroy(index);
    TarnStartBlocking(index);
    const uint32_t other = TarnCreate();
    TarnDestroy(other);
    TarnStartBlocking(1);
    EXPECT_TRUE(recorder->States().empty());
}

namespace {
// Called from a tick callback, so it tries to start the same instance while that instance's run is
// in progress.
void NestedStart(uint32_t index, uint32_t, TarnTickType) {
    TarnStartBlocking(index);
}
} // namespace

TEST_F(BlockingRunTest, ARunIsNotStartedFromInsideARun) {
    TarnAddTickCallbackFunction(index, 5, &NestedStart);
    TarnStartBlocking(index);
    TarnRemoveTickCallbackFunction(index, 5, &NestedStart);
    const std::vector<std::string> states = recorder->States();
    EXPECT_EQ(states.back(), State(ExecFinished));
    // The nested attempts add no states: only the outer run's three remain, and that run still
    // reaches t = 1.
    EXPECT_EQ(states.size(), 3u);
    EXPECT_DOUBLE_EQ(storage.t, 1.0);
}

// The driver's and the integrator's text of one interval reach each status
// callback as one call each, the driver's first.
TEST_F(BlockingRunTest, TracesArriveOneCallPerFlushDriverFirst) {
    // An event at 0.5 with wnditg set and nstp = 2 is expected to trace two steps for the interval
    // after the event.
    behaviour.eventAt = 0.5;
    storage.control.wnditg = true;
    storage.control.nstp = 2;
    TarnStartBlocking(index);
    const std::vector<std::string> messages = recorder->Messages();
    // messages.size() marks "not found"; the assertion below fails both when no event line exists
    // and when it is the last message.
    size_t event = messages.size();
    for (size_t k = 0; k < messages.size(); ++k) {
        if (messages[k].find("Independent variable event") != std::string::npos)
            event = k;
    }
    ASSERT_LT(event + 1, messages.size());
    EXPECT_EQ(messages[event], "Independent variable event number 1000 serviced at 0.500000.\n");
    const std::string& steps = messages[event + 1];
    // rfind with position 0 only matches at the start, so this checks a prefix.
    EXPECT_EQ(steps.rfind("Start of step.\n", 0), 0u) << steps;
    // Both steps of the interval, in the one call.
    size_t starts = 0;
    for (size_t at = steps.find("Start of step."); at != std::string::npos;
         at = steps.find("Start of step.", at + 1))
        ++starts;
    EXPECT_EQ(starts, 2u);
}

// ialg = 9 is expected to select the integrator whose statistics are headed rkf5.
TEST_F(BlockingRunTest, StatisticsArriveAtTheEndInOneCall) {
    storage.control.ialg = 9;
    TarnStartBlocking(index);
    const std::vector<std::string> messages = recorder->Messages();
    ASSERT_FALSE(messages.empty());
    const std::string& statistics = messages.back();
    EXPECT_EQ(statistics.rfind("Integrator statistics (rkf5): steps ", 0), 0u) << statistics;
    EXPECT_NE(statistics.find("\nSteps limited by: y "), std::string::npos) << statistics;
    // Two newlines in the last message mean all lines of the statistics arrived in one call.
    EXPECT_EQ(std::count(statistics.begin(), statistics.end(), '\n'), 2);
    // With wesitg cleared, the second run is expected to add exactly one message, the end message,
    // and no statistics.
    storage.control.wesitg = false;
    TarnStartBlocking(index);
    EXPECT_EQ(recorder->Messages().size(), messages.size() + 1) << "only the end message";
}

// Counts that do not fit the variable table leave the instance without its
// control block, so nothing could raise the flags that end the model's loop.
TEST_F(BlockingRunTest, AModelWhoseCountsDoNotFitItsTableIsRefusedInsteadOfRunForEver) {
    // The fixture's library state is finalized and the miscounted model registered in its place
    // before a fresh instance and recorder are made.
    TarnFinalize();
    recorder.reset();
    testsupport::SelectModel(execmodel::RegisterMiscounted);
    TarnInitialize();
    index = TarnCreate();
    recorder = std::make_unique<RunRecorder>(index);

    {
        // Nothing could end a runaway run: the deadline ends the program.
        const testsupport::Deadline deadline(std::chrono::seconds(30));
        TarnStartBlocking(index);
    }
    // Started and Finished with no Initialized between them: the run is refused before the model's
    // loop begins.
    EXPECT_EQ(recorder->States(),
              (std::vector<std::string>{State(ExecStarted), State(ExecFinished)}));
    EXPECT_EQ(recorder->Messages(),
              (std::vector<std::string>{"Error: the model's variable counts do not fit its "
                                        "variable table; it cannot be run."}));
}
