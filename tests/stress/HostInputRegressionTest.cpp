#include "stress/StressFixture.h"
#include "support/Deadline.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

// Host calls that once made the library reach past the model's storage.
class HostInputRegressionTest : public StressFixture {};

// The generic setter records whatever datatype and dimensions fit the
// variable's storage: eight bools fit a double. States recorded that way
// must still count as one element each of the state block when an instance
// is made, or the solver works past the end of the model's variables.
TEST_F(HostInputRegressionTest, StatesRecordedWithMoreElementsKeepTheSolverInsideTheModel) {
    const uint32_t cint = Var("cint");
    const uint32_t t = Var("t");
    const uint32_t firstState = 2;
    const uint32_t lastState = 35;
    ASSERT_EQ(TarnGetSymbolType(lastState), 2u);
    ASSERT_EQ(TarnGetSymbolType(lastState + 1), 3u);
    const struct {
        uint32_t datatype;
        uint32_t elements;
    } cases[] = {{TarnDatatypeBool, 8}, {TarnDatatypeShort, 4}, {TarnDatatypeFloat, 2}};
    for (const auto& c : cases) {
        TarnFinalize();
        TarnInitialize();
        index = TarnCreate();
        uint8_t source[8] = {};
        TarnSymbolValue value{};
        value.address = source;
        const uint32_t dimensions[6] = {c.elements, 0, 0, 0, 0, 0};
        for (uint32_t state = firstState; state <= lastState; ++state)
            TarnSetSymbolValue(index, state, c.datatype, value, dimensions);
        ASSERT_EQ(TarnGetSymbolDatatype(lastState), c.datatype);

        const uint32_t instance = TarnCreate();
        TarnSetDouble(instance, cint, 0.1);
        TarnPreStep(instance);
        TarnStep(instance);
        EXPECT_NEAR(TarnGetDouble(instance, t), 0.1, 1e-12) << c.datatype;
    }
}

namespace {
// Starts a background run from inside the ExecStarted notification of a
// blocking start, once.
void StartOnStarted(uint32_t instance, uint32_t, TarnExecutionState, TarnExecutionState state) {
    static bool started = false;
    if (state == ExecStarted && !started) {
        started = true;
        TarnStart(instance);
    }
}
} // namespace

// The newer start replaces the blocking one, as a start inside the
// notification of a background start does: the model never runs twice at
// once on the same storage.
TEST_F(HostInputRegressionTest, AStartInsideTheNotificationOfABlockingStartReplacesIt) {
    TarnSetDouble(index, Var("tstop"), 0.5);
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &StartOnStarted);
    TarnStartBlocking(index);
    ASSERT_TRUE(WaitForFinished(1));
    TarnFinalize();
    EXPECT_EQ(Started(), 2);
    EXPECT_EQ(Finished(), 1);
}

namespace {
// Inside the ExecStarted notification of a blocking start, continues the
// run; inside that continuation's ExecContinued notification, continues it
// again, in the background. Each once.
void ContinueTwiceOnNotifications(uint32_t instance, uint32_t, TarnExecutionState,
                                  TarnExecutionState state) {
    static bool continuedOnStart = false;
    static bool continuedOnContinue = false;
    if (state == ExecStarted && !continuedOnStart) {
        continuedOnStart = true;
        TarnContinueBlocking(instance);
    } else if (state == ExecContinued && !continuedOnContinue) {
        continuedOnContinue = true;
        TarnContinue(instance);
    }
}
} // namespace

// The inner continuation starts a background run between the outer one's
// acceptance and its start; the outer one, still inside a notification,
// cannot wait for that run to end and is dropped instead of deadlocking.
TEST_F(HostInputRegressionTest, AContinuationStartedInsideAnotherOnesNotificationStands) {
    const testsupport::Deadline deadline(50s);
    TarnSetDouble(index, Var("tstop"), 1.0e6);
    TarnPreStep(index);
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &ContinueTwiceOnNotifications);
    TarnStartBlocking(index);
    ASSERT_TRUE(WaitForTicks(Ticks() + 1));
    TarnStop(index);
    ASSERT_TRUE(WaitForFinished(1));
}

namespace {
// Destroys instance 2 when instance 1 announces its continuation.
void DestroySecondOnContinued(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecContinued)
        TarnDestroy(2);
}
} // namespace

// Runs are made on the instance created last. A callback of the
// continuation's own notification destroys it after the continuation was
// accepted: the model is then not run, rather than looping for ever on an
// instance that is gone.
TEST_F(HostInputRegressionTest, AnInstanceDestroyedBetweenAcceptanceAndRunIsNotRun) {
    const testsupport::Deadline deadline(50s);
    TarnPreStep(index);
    ASSERT_EQ(TarnCreate(), 2u);
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &DestroySecondOnContinued);
    TarnContinueBlocking(index);
    uint32_t datatype = 0, dimensions[6] = {};
    TarnSymbolValue value{};
    EXPECT_FALSE(TarnGetSymbolValue(2, 1, &datatype, &value, dimensions));
    EXPECT_EQ(Started(), 1);
}

namespace {
// Puts a fresh instance in the place of instance 2 when instance 1
// announces its continuation.
void ReplaceSecondOnContinued(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecContinued) {
        TarnDestroy(2);
        TarnCreate();
    }
}
} // namespace

// The same with a new instance in its place: no run has initialised it, and
// the continuation would have the model skip its initial section and loop
// at its start time for ever. It is refused, as a continuation of it would
// have been.
TEST_F(HostInputRegressionTest, AnUninitialisedInstanceSwappedInBeforeAContinuationIsNotRun) {
    const testsupport::Deadline deadline(50s);
    TarnPreStep(index);
    ASSERT_EQ(TarnCreate(), 2u);
    TarnAddExecutionStateChangeCallbackFunction(index, 1, &ReplaceSecondOnContinued);
    TarnContinueBlocking(index);
    EXPECT_EQ(TarnGetDouble(2, Var("t")), 0.0);
}

// Runs go to the instance created last. When that one has never been run, a
// continuation (of an instance that has) would have the model skip its
// initial section on it and loop at the start time for ever; it is refused,
// but still ends for the host, and a run to a time, whose passes then leave
// the time where it was, ends.
TEST_F(HostInputRegressionTest, ContinuingWhileTheLastInstanceIsUninitialisedEnds) {
    const testsupport::Deadline deadline(50s);
    const uint32_t t = Var("t");
    const std::function<void()> calls[] = {
        [this] { TarnContinue(index); },      [this] { TarnContinueBlocking(index); },
        [this] { TarnStep(index); },          [this] { TarnRunToTime(index, 1.0); },
        [this] { TarnStepIncr(index, 0.5); },
    };
    for (const auto& call : calls) {
        TarnFinalize();
        TarnInitialize();
        index = TarnCreate();
        TarnPreStep(index);
        ASSERT_EQ(TarnCreate(), 2u);
        Watch(2);
        const int finished = Finished();
        call();
        ASSERT_TRUE(WaitForFinished(finished + 1));
        EXPECT_EQ(TarnGetDouble(index, t), 0.0);
    }
}

// A run to a time a hair ahead shortens its interval to that hair. AB2
// never proposes a step of its own, and the library method proposed the
// step it had just taken: both kept the hair as their step, and the next
// interval took some 1e14 steps.
TEST_F(HostInputRegressionTest, NoMethodKeepsAHairLongStepAfterARunToAHairAhead) {
    const testsupport::Deadline deadline(50s);
    const uint32_t t = Var("t");
    for (const int32_t algorithm : {13, 14}) {
        TarnFinalize();
        TarnInitialize();
        index = TarnCreate();
        TarnSetLong(index, Var("ialg"), algorithm);
        TarnSetDouble(index, Var("cint"), 0.1);
        TarnPreStep(index);
        TarnStepIncr(index, 1e-15);
        TarnStep(index);
        EXPECT_NEAR(TarnGetDouble(index, t), 0.1, 1e-12) << algorithm;
    }
}

namespace {
// A host that sets its communication interval whenever a run starts.
void SetIntervalOnStart(uint32_t instance, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecStarted)
        TarnSetDouble(instance, TarnGetSymbolIndex("cint"), 0.1);
}
} // namespace

// The same hair as the last piece of a run to a time, with a callback that
// sets the interval back as that piece starts: AB2 then crossed the whole
// interval in steps of the hair.
TEST_F(HostInputRegressionTest, AB2NeverStepsByAHairThroughAnIntervalACallbackRestored) {
    const testsupport::Deadline deadline(50s);
    TarnSetLong(index, Var("ialg"), 13);
    TarnSetDouble(index, Var("cint"), 0.1);
    TarnPreStep(index);
    TarnAddExecutionStateChangeCallbackFunction(index, 0, &SetIntervalOnStart);
    TarnRunToTime(index, 1e-15);
    EXPECT_LE(TarnGetDouble(index, Var("t")), 0.1 + 1e-12);
}

// A datatype the library does not know records any shape, since nothing is
// stored under it. An indexed write that then named a known datatype kept
// that shape: the variable was reported as fifty million doubles over its
// eight bytes, and a host reading it as reported read far past it. Extents
// whose product wraps past 64 bits to zero once slipped through the same way.
TEST_F(HostInputRegressionTest, AnIndexedWriteNeverMakesTheReportedShapeOutgrowTheStorage) {
    const uint32_t bw = Var("bw");
    const uint32_t shapes[][6] = {
        {2, 6316031, 4, 0, 0, 0},
        {0xffffffff, 0xffffffff, 0xffffffff, 0xfe000000, 0xffffff15, 0xffffffff},
    };
    for (const auto& shape : shapes) {
        TarnSymbolValue value{};
        TarnSetSymbolValue(index, bw, TarnDatatypeInvalid, value, shape);
        value.doubleValue = 1.0;
        const uint32_t subscripts[6] = {1, 1, 1, 0, 0, 0};
        TarnSetSymbolValueIndexed(index, bw, TarnDatatypeDouble, &value, subscripts);

        uint32_t datatype = 0;
        uint32_t dimensions[6] = {};
        ASSERT_TRUE(TarnGetSymbolValue(index, bw, &datatype, &value, dimensions));
        EXPECT_EQ(datatype, static_cast<uint32_t>(TarnDatatypeInvalid)) << shape[0];
    }
}

namespace {
void DestroyFirstOnInitialized(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecInitialized)
        TarnDestroy(1);
}
} // namespace

// Ending a background run that has not yet recorded its instance found the
// instance of the run before it, and used it after joining the worker, whose
// callback had destroyed it meanwhile.
TEST_F(HostInputRegressionTest, EndingARunTouchesNoInstanceItsCallbacksDestroyed) {
    const testsupport::Deadline deadline(50s);
    for (int k = 0; k < 20; ++k) {
        TarnFinalize();
        TarnInitialize();
        index = TarnCreate();
        TarnSetDouble(index, Var("cint"), 0.1);
        TarnPreStep(index);
        const uint32_t second = TarnCreate();
        TarnAddExecutionStateChangeCallbackFunction(second, 0, &DestroyFirstOnInitialized);
        TarnStart(second);
        TarnStart(second);
    }
    TarnFinalize();
    TarnInitialize();
    index = TarnCreate();
}

namespace {
std::atomic<bool> g_runInCallback{false};
std::atomic<bool> g_hostDestroysFirst{false};

// Destroys instance 1 from the worker once the host is about to do the same.
void DestroyFirstAlongWithTheHost(uint32_t, uint32_t, TarnTickType) {
    g_runInCallback = true;
    for (int wait = 0; wait < 1000 && !g_hostDestroysFirst; ++wait)
        std::this_thread::sleep_for(1ms);
    TarnDestroy(1);
}
} // namespace

// Destroying an instance that a background run does not run went ahead at
// once, while a callback of that run destroyed the same instance on the
// worker: the host read and freed it after the worker had freed it. Any
// background run is now ended first.
TEST_F(HostInputRegressionTest, DestroyingAnyInstanceEndsTheBackgroundRunFirst) {
    const testsupport::Deadline deadline(50s);
    for (int k = 0; k < 10; ++k) {
        TarnFinalize();
        TarnInitialize();
        const uint32_t first = TarnCreate();
        const uint32_t second = TarnCreate();
        ASSERT_EQ(first, 1u);
        TarnAddTickCallbackFunction(second, 0, &DestroyFirstAlongWithTheHost);
        g_runInCallback = false;
        g_hostDestroysFirst = false;
        TarnStart(second);
        while (!g_runInCallback)
            std::this_thread::sleep_for(1ms);
        g_hostDestroysFirst = true;
        TarnDestroy(first);
        uint32_t datatype = 0;
        uint32_t dimensions[6] = {};
        TarnSymbolValue value{};
        EXPECT_FALSE(TarnGetSymbolValue(first, Var("t"), &datatype, &value, dimensions));
    }
    TarnFinalize();
    TarnInitialize();
    index = TarnCreate();
}
