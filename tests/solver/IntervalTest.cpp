/*
 * Exercises the ODE driver's communication-interval logic through DriverFixture, which supplies
 * the states, the time t, a derivatives callback and Bind to set up a solver with an algorithm,
 * state count, interval and steps per interval. CalcIntervalEnd scales the interval by a power of
 * ten to a whole number so that repeated intervals land exactly on the grid. CalcStepSize splits
 * the remaining time into equal steps. Step runs one interval, ending early on sync points and
 * stop requests, and fails with a message on settings or states it cannot handle. Further tests
 * cover continued runs, CVODE's own stepping, algorithm codes, the debug dump and steps that
 * allocate nothing.
 */
#include "DriverFixture.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// Step ends are recorded from the evaluation the driver makes after each step, so stepEnds lists
// the time at which each integration step ended; recordSteps turns this off for long runs.
class IntervalTest : public DriverFixture {
protected:
    // y' = 1 and a recorder of where each integration step ended.
    void BindRamp(IntegrationAlgorithm algorithm, double cint, uint32_t nstp) {
        derivatives = [this] {
            dy[0] = 1.0;
            if (recordSteps && InPostStepEvaluation())
                stepEnds.push_back(t);
        };
        // One state, with the given algorithm, interval and fixed steps per interval.
        Bind(algorithm, 1, cint, nstp);
    }

    bool recordSteps = true;
    std::vector<double> stepEnds;
};

TEST_F(IntervalTest, ScaleMakesTheIntervalAnInteger) {
    // The scale is the power of ten that makes each interval whole: 0.1 times 10 is 1 and 0.25
    // times 100 is 25, while one third never becomes whole and stops at 1e16. With t at 0 the
    // interval end is the scaled interval divided back by the scale, and it is also the first step
    // target.
    const struct {
        double cint;
        double scale;
        double scaledInterval;
    } cases[] = {{0.1, 10.0, 1.0},
                 {0.25, 100.0, 25.0},
                 {1.0 / 3.0, 1e16, 3333333333333333.0},
                 {2.0, 1.0, 2.0}};
    BindRamp(AlgRungeKutta4, 0.1, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cint);
        solver.m_commInterval = c.cint;
        ASSERT_TRUE(solver.CalcIntervalEnd());
        EXPECT_EQ(solver.m_timeScale, c.scale);
        EXPECT_EQ(solver.m_scaledCommInterval, c.scaledInterval);
        EXPECT_EQ(solver.m_intervalEnd, c.scaledInterval / c.scale);
        EXPECT_EQ(solver.m_stepTarget, solver.m_intervalEnd);
    }
}

TEST_F(IntervalTest, CommunicationPointsDoNotDrift) {
    recordSteps = false;
    BindRamp(AlgRungeKutta4, 0.1, 1);
    // Ten thousand intervals of 0.1 must each end exactly on k / 10, where adding 0.1 to t over
    // and over would drift off those values.
    for (int k = 1; k <= 10000; ++k) {
        ASSERT_TRUE(solver.Step());
        ASSERT_EQ(t, k / 10.0) << "interval " << k;
        ASSERT_TRUE(solver.m_settings.m_commPointReached);
    }
    // y' = 1 from y = 0, so y equals the final t of 1000.
    EXPECT_DOUBLE_EQ(y[0], 1000.0);
    EXPECT_FALSE(solver.m_firstInterval);
}

TEST_F(IntervalTest, FixedStepsFitTheIntervalAndTheMaximumStep) {
    BindRamp(AlgEuler, 0.1, 10);
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(stepEnds.size(), 10u);
    EXPECT_EQ(stepEnds.back(), 0.1);
    // Ten equal Euler steps of 0.01, with the last one ending exactly on 0.1.
    EXPECT_NEAR(stepEnds[0], 0.01, 1e-17);

    stepEnds.clear();
    solver.m_maxStepSize = 0.003;
    ASSERT_TRUE(solver.Step());
    // The largest step 0.003 is below 0.01, so the interval 0.1 to 0.2 takes 33 steps of 0.003
    // (0.099) and a last step of the remaining 0.001, 34 in all.
    ASSERT_EQ(stepEnds.size(), 34u);
    EXPECT_NEAR(stepEnds[0] - 0.1, 0.003, 1e-15);
    EXPECT_NEAR(stepEnds[33] - stepEnds[32], 0.001, 1e-15);
    EXPECT_EQ(stepEnds.back(), 0.2);
}

TEST_F(IntervalTest, VariableStepSpreadsTheRemainderEvenly) {
    // The remainder is divided into the fewest equal steps no longer than the proposal, capped at
    // the largest step. 0.25 with proposal 0.1 needs 3 steps of 0.0833, and 0.3 with 0.1000001
    // still needs 3, giving 0.1. Proposal 5 is capped to 0.05, which also becomes the nominal
    // step. A proposal of 1 over 0.25 gives one step of 0.25 and keeps the nominal step at 1, and
    // a 1e-300 proposal is kept as it is.
    const struct {
        double proposal;
        double maxStep;
        double remaining;
        double expectedStep;
        double expectedNominal;
    } cases[] = {{0.1, 1e9, 0.25, 0.25 / 3.0, 0.1},     {0.125, 1e9, 0.25, 0.125, 0.125},
                 {0.1000001, 1e9, 0.3, 0.1, 0.1000001}, {5.0, 0.05, 0.25, 0.05, 0.05},
                 {1.0, 1e9, 0.25, 0.25, 1.0},           {1e-300, 1e9, 1.0, 1e-300, 1e-300}};
    BindRamp(AlgRungeKuttaFehlberg5, 0.1, 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposal);
        solver.m_stepSize = c.proposal;
        solver.m_maxStepSize = c.maxStep;
        solver.m_stepTarget = t + c.remaining;
        ASSERT_TRUE(solver.CalcStepSize());
        EXPECT_DOUBLE_EQ(solver.m_stepSize, c.expectedStep);
        EXPECT_EQ(solver.m_nominalStepSize, c.expectedNominal);
    }
    solver.m_stepSize = 0.0;
    // A zero step size is refused.
    EXPECT_FALSE(solver.CalcStepSize());
}

// CVODE is handed the whole way to the next target, in steps of at most the
// largest step, and takes its own steps there; state events are bracketed
// between driver steps, so with them it keeps to its own step size.
TEST_F(IntervalTest, CvodeStepsOnItsOwnTowardsTheTarget) {
    // Without state events the driver steps once across the whole interval or, with a largest step
    // of 0.03, in ceil(0.1 / 0.03) = 4 equal steps of 0.025. With a state event the steps are
    // CVODE's own, so only that there is more than one is checked.
    const struct {
        const char* name;
        double maxStep;
        bool stateEvents;
        size_t stepsInFirstInterval;
    } cases[] = {{"whole interval", 1e9, false, 1},
                 {"largest step", 0.03, false, 4},
                 {"state events", 1e9, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        derivatives = [this, &c] {
            dy[0] = -y[0];
            if (c.stateEvents)
                solver.AddEvent(1, EvtStateAny, y[0] + 1.0, kInstance, 1000, nullptr);
            if (InPostStepEvaluation())
                stepEnds.push_back(t);
        };
        t = 0.0;
        y0 = {1.0, 0.0, 0.0, 0.0};
        stepEnds.clear();
        Bind(AlgCvode, 1, 0.1, 10);
        solver.m_integrator->SetMaxRelativeError(0, 1e-8);
        solver.m_integrator->SetMaxAbsoluteError(0, 1e-10);
        solver.m_maxStepSize = c.maxStep;
        if (c.stateEvents)
            RegisterStateEvents();
        ASSERT_TRUE(solver.Step());

        ASSERT_FALSE(stepEnds.empty());
        EXPECT_NEAR(stepEnds.back(), 0.1, 1e-15);
        if (c.stepsInFirstInterval != 0) {
            ASSERT_EQ(stepEnds.size(), c.stepsInFirstInterval);
            EXPECT_NEAR(stepEnds[0], 0.1 / static_cast<double>(c.stepsInFirstInterval), 1e-15);
        } else {
            EXPECT_GT(stepEnds.size(), 1u);
        }
        // y' = -y from 1 must track exp(-t) within the tight tolerances set above.
        EXPECT_NEAR(y[0], std::exp(-t), 1e-7);
    }
}

// After each step the driver evaluates the model at its end. CVODE does not
// use an evaluation there, and does not make one again at the start of the
// next step; only where it starts is the point evaluated more than once: by
// the driver, asking the model's switching operators for their next switch,
// for the step, and by the solver itself.
TEST_F(IntervalTest, CvodeDoesNotRepeatTheDriversEvaluation) {
    std::vector<std::array<double, 2>> points;
    derivatives = [this, &points] {
        dy[0] = -y[0];
        points.push_back({t, y[0]});
    };
    y0 = {1.0, 0.0, 0.0, 0.0};
    Bind(AlgCvode, 1, 0.1, 10);
    solver.m_integrator->SetMaxRelativeError(0, 1e-8);
    solver.m_integrator->SetMaxAbsoluteError(0, 1e-10);
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(solver.Step());

    // Counts neighbouring evaluations with the same time and state.
    int repeated = 0;
    for (size_t i = 1; i < points.size(); ++i)
        repeated += points[i] == points[i - 1] ? 1 : 0;
    EXPECT_EQ(repeated, 2);
    EXPECT_NEAR(y[0], std::exp(-1.0), 1e-7);
}

// A time so large that the interval does not change it: the run would end
// each call where it began and never reach its end.
TEST_F(IntervalTest, AnIntervalThatCannotAdvanceTheTimeFailsTheRun) {
    recordSteps = false;
    BindRamp(AlgRungeKutta4, 0.1, 10);
    // At 1e16 the spacing of doubles is 2, so t + 0.1 rounds back to t.
    t = 1e16;
    EXPECT_FALSE(solver.Step());
    EXPECT_TRUE(solver.m_settings.GetStopFlag());
    EXPECT_EQ(t, 1e16);
    EXPECT_NE(solver.m_messages.find("the communication interval 0.1 cannot advance the time"),
              std::string::npos)
        << solver.m_messages;
}

// States beyond any plausible range at a communication point end the run as
// failed, naming the time, the method and the way out.
TEST_F(IntervalTest, ADivergedRunFailsAtTheCommunicationPoint) {
    recordSteps = false;
    // Euler with one step of 0.1 multiplies y by 1 + 2000 * 0.1 = 201 each interval, so well
    // within the 100-step bound y passes the divergence limit and the run fails.
    derivatives = [this] { dy[0] = 2000.0 * y[0]; };
    y0[0] = 1.0;
    Bind(AlgEuler, 1, 0.1, 1);
    bool stepped = true;
    for (int k = 0; k < 100 && stepped; ++k)
        stepped = solver.Step();
    EXPECT_FALSE(stepped);
    EXPECT_TRUE(solver.m_settings.GetStopFlag());
    EXPECT_GT(std::fabs(y[0]), OdeSolver::kDivergenceLimit);
    EXPECT_NE(solver.m_messages.find("Error: the run diverged at t = "), std::string::npos);
    EXPECT_NE(solver.m_messages.find("with method euler"), std::string::npos) << solver.m_messages;
}

TEST_F(IntervalTest, SyncPointsMergeOnceAndInOrder) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    // Adding the same unsorted points twice stores each point once, in sorted order.
    const double first[] = {0.3, 0.05, 0.15};
    solver.AddSyncPoints(3, first);
    solver.AddSyncPoints(3, first);
    EXPECT_EQ(solver.m_syncPoints, (std::vector<double>{0.05, 0.15, 0.3}));

    // The NaN is dropped, the repeated 0.15 is stored once, and a zero count or a null array adds
    // nothing.
    const double more[] = {0.2, NAN, 0.15};
    solver.AddSyncPoints(3, more);
    solver.AddSyncPoints(0, more);
    solver.AddSyncPoints(2, nullptr);
    EXPECT_EQ(solver.m_syncPoints, (std::vector<double>{0.05, 0.15, 0.2, 0.3}));

    solver.ClearSyncPoints();
    EXPECT_TRUE(solver.m_syncPoints.empty());
}

TEST_F(IntervalTest, AStepEndsOnEachSyncPoint) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    // The second point coincides with the communication point within the tolerance.
    const double points[] = {0.05, std::nextafter(0.1, 1.0)};
    solver.AddSyncPoints(2, points);

    ASSERT_TRUE(solver.Step());
    // The first Step call ends its interval at the sync point 0.05 and reports a communication
    // point there.
    EXPECT_EQ(t, 0.05);
    EXPECT_TRUE(solver.m_settings.m_commPointReached);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.1);
    // Ten step ends in all up to 0.1, across both parts of the first interval.
    EXPECT_EQ(stepEnds.size(), 10u);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.2);
    EXPECT_EQ(stepEnds.size(), 20u);

    // Without ending the interval on events, the sync point is only a step end.
    solver.m_settings.SetCommIntOnEvent(false);
    const double inside[] = {0.225};
    solver.AddSyncPoints(1, inside);
    stepEnds.clear();
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.3);
    // With SetCommIntOnEvent(false) the Step call runs on to 0.3, and 0.225 appears only among the
    // step ends.
    EXPECT_NE(std::find(stepEnds.begin(), stepEnds.end(), 0.225), stepEnds.end());
}

TEST_F(IntervalTest, AContinuedRunEndsOnTheSameGrid) {
    recordSteps = false;
    for (const double direction : {-1.0, 1.0}) {
        SCOPED_TRACE(direction);
        t = 0.0;
        BindRamp(AlgRungeKutta4, 0.1, 10);
        for (int k = 1; k <= 3; ++k)
            ASSERT_TRUE(solver.Step());
        // The run stopped an ulp away from the grid point and is continued.
        t = std::nextafter(t, direction * INFINITY);
        ASSERT_NE(t, 0.3);
        solver.m_rescaleRequested = true;
        for (int k = 4; k <= 10; ++k) {
            ASSERT_TRUE(solver.Step());
            EXPECT_EQ(t, k / 10.0);
        }
    }
}

// The host's stop is read before every step, so it lands inside an interval;
// the continued run finishes that interval on the grid it had.
TEST_F(IntervalTest, AContinuedRunFinishesTheInterruptedIntervalOnItsGrid) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    derivatives = [this] {
        dy[0] = 1.0;
        // The stop is set after the step ending near 0.34, the fourth step of the fourth interval,
        // so that Step call returns with t at 0.34.
        if (InPostStepEvaluation() && t > 0.335 && t < 0.345)
            solver.m_settings.SetStopFlag(true);
    };
    for (int k = 1; k <= 4; ++k)
        ASSERT_TRUE(solver.Step());
    ASSERT_NEAR(t, 0.34, 1e-12);

    solver.m_settings.SetStopFlag(false);
    // After the stop is cleared and a rescale requested, the first pass of the loop completes the
    // fourth interval at 0.4 instead of starting a fresh one of 0.1.
    solver.m_rescaleRequested = true;
    for (int k = 4; k <= 10; ++k) {
        ASSERT_TRUE(solver.Step());
        EXPECT_EQ(t, k / 10.0);
    }
}

TEST_F(IntervalTest, AChangedIntervalRestartsTheGridAtTheCurrentTime) {
    recordSteps = false;
    BindRamp(AlgRungeKutta4, 0.1, 10);
    ASSERT_TRUE(solver.Step());
    solver.m_commInterval = 0.25;
    ASSERT_TRUE(solver.Step());
    // The new interval 0.25 starts from t = 0.1 with scale 100, so the next ends are 0.35 and 0.6.
    EXPECT_DOUBLE_EQ(t, 0.35);
    EXPECT_EQ(solver.m_timeScale, 100.0);
    ASSERT_TRUE(solver.Step());
    EXPECT_DOUBLE_EQ(t, 0.6);
}

TEST_F(IntervalTest, StopFlagAlreadySetTakesNoStep) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    solver.m_settings.SetStopFlag(true);
    // A stop already set returns success without stepping, though the interval end 0.1 is still
    // computed.
    EXPECT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.0);
    EXPECT_TRUE(stepEnds.empty());
    EXPECT_EQ(solver.m_intervalEnd, 0.1);
}

TEST_F(IntervalTest, SettingsThatCannotStepStopTheRunWithAMessage) {
    const struct {
        const char* name;
        double cint;
        uint32_t nstp;
        IntegrationAlgorithm algorithm;
        const char* message;
    } cases[] = {
        {"zero interval", 0.0, 10, AlgRungeKutta4, "Communication interval negative or zero.\n"},
        {"negative interval", -0.1, 10, AlgEuler, "Communication interval negative or zero.\n"},
        {"interval not a number", NAN, 10, AlgEuler, "Communication interval negative or zero.\n"},
        {"no steps per interval", 0.1, 0, AlgRungeKutta4,
         "Number of steps per communication interval is zero.\n"},
        {"no integrator", 0.1, 10, AlgNone,
         "Integration algorithm 6 cannot take integration steps.\n"},
    };
    // Each case must fail, raise the stop flag, write exactly its message and leave t at 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        solver.m_messages.clear();
        BindRamp(c.algorithm, c.cint, c.nstp);
        EXPECT_FALSE(solver.Step());
        EXPECT_TRUE(solver.m_settings.GetStopFlag());
        EXPECT_EQ(solver.m_messages, c.message);
        EXPECT_EQ(t, 0.0);
    }
    // Variable-step methods do not divide by the steps per interval.
    solver.m_messages.clear();
    BindRamp(AlgRungeKuttaFehlberg5, 0.1, 0);
    // The Fehlberg method runs with zero steps per interval and writes no message.
    EXPECT_TRUE(solver.Step());
    EXPECT_EQ(solver.m_messages, "");
}

TEST_F(IntervalTest, StepPublishesOrderAndStepSize) {
    BindRamp(AlgRungeKutta4, 0.1, 4);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(solver.m_settings.GetCurrIntegrationOrder(), 4);
    // Four RK4 steps per 0.1 publish order 4 and step size 0.025.
    EXPECT_DOUBLE_EQ(solver.m_settings.GetCurrActualStepSize(), 0.025);
}

TEST_F(IntervalTest, RestartSetsTheStepAndAsksTheMethodToRestart) {
    BindRamp(AlgRungeKuttaFehlberg5, 0.1, 10);
    solver.Restart(0.004);
    EXPECT_EQ(solver.m_stepSize, 0.004);
    EXPECT_TRUE(solver.m_integrator->m_restartRequested);
}

struct AllocationCase {
    IntegrationAlgorithm algorithm;
    double accuracy;
};

// Names each parameter in test output by its algorithm only.
void PrintTo(const AllocationCase& c, std::ostream* os) {
    *os << "algorithm " << c.algorithm;
}

class StepAllocationTest : public IntervalTest,
                           public ::testing::WithParamInterface<AllocationCase> {};

// Methods with history restart after every discrete section, here at every
// communication point.
TEST_P(StepAllocationTest, StepAllocatesNothingOnceRunning) {
    recordSteps = false;
    // A harmonic oscillator with a state event that never fires and an
    // interval event that fires every interval.
    derivatives = [this] {
        // The oscillator stays within 1, so the state event at y[0] = 5 never fires, while the
        // interval event with period 0.1 fires every interval and starts a discrete section each
        // time.
        dy[0] = y[1];
        dy[1] = -y[0];
        solver.AddEvent(1, EvtStateAny, y[0] - 5.0, kInstance, 1000, nullptr);
    };
    double period = 0.1;
    int fired = 0;
    section = [&fired](uint32_t) { ++fired; };
    y0 = {1.0, 0.0, 0.0, 0.0};
    Bind(GetParam().algorithm, 2, 0.1, 10);
    solver.m_settings.SetWriteEventDescription(false);
    RegisterStateEvents();
    solver.AddIntervalEvent(1, kInstance, 1001, &period);
    solver.HandleIndependentVarEvents();
    // The first Step call runs before the counter exists, so each method's setup stays out of the
    // count; the counter then sees only the 20 later Step calls.
    ASSERT_TRUE(solver.Step());

    testsupport::AllocationCounter counter;
    for (int k = 0; k < 20; ++k)
        ASSERT_TRUE(solver.Step());
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(fired, 22);
    // From (1, 0) this oscillator gives y[0] = cos t, within each method's accuracy.
    EXPECT_NEAR(y[0], std::cos(t), GetParam().accuracy);
}

INSTANTIATE_TEST_SUITE_P(Methods, StepAllocationTest,
                         ::testing::Values(AllocationCase{AlgRungeKutta4, 1e-6},
                                           AllocationCase{AlgGearStiff, 1e-3},
                                           AllocationCase{AlgOdepack, 5e-3},
                                           AllocationCase{AlgCvode, 5e-3}));

TEST_F(IntervalTest, DebugDumpPrintsTheParameters) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    t = 0.5;
    const std::string rule(62, '=');
    testing::internal::CaptureStdout();
    solver.DebugDump("after init");
    const std::string dump = testing::internal::GetCapturedStdout();
    // The dump shows algorithm code 5 for RK4, the step size 0.1 / 10 and the default smallest and
    // largest steps.
    EXPECT_EQ(dump, rule +
                        "\n"
                        "Beginning of debug dump: [after init]\n"
                        "\tIntegration Alg: 5\n"
                        "\tIndependent Var: 5.000000e-01\n"
                        "\tNum Integration States: 1\n"
                        "\tNum Algebraic States: 0\n"
                        "\tNum Delay States: 0\n"
                        "\tCommunication Interval: 1.000000e-01\n"
                        "\tNum Steps per Communication Interval: 10\n"
                        "\tStep Size: 1.000000e-02\n"
                        "\tMin Step Size: 1.000000e-09\n"
                        "\tMax Step Size: 1.000000e+09\n"
                        "End of debug dump...\n" +
                        rule + "\n");
}

TEST_F(IntervalTest, EachAlgorithmCodeCreatesItsMethod) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    // Every code from 1 to 15 except 6 creates a method that keeps the code, the state count and a
    // pointer to t.
    const int32_t withMethod[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (const int32_t code : withMethod) {
        solver.SetIntegrationAlgorithm(static_cast<IntegrationAlgorithm>(code));
        EXPECT_EQ(solver.GetIntegrationAlgorithm(), code);
        ASSERT_TRUE(solver.InitializeIntegrator()) << code;
        ASSERT_NE(solver.m_integrator, nullptr) << code;
        EXPECT_EQ(solver.m_integrator->m_algorithm, code);
        EXPECT_EQ(solver.m_integrator->m_numOdeStates, 1u);
        EXPECT_EQ(solver.m_integrator->m_indVar, &t);
    }
    // Codes 0, 6 and 16 leave no method, yet InitializeIntegrator still succeeds.
    for (const int32_t code : {0, 6, 16}) {
        solver.SetIntegrationAlgorithm(static_cast<IntegrationAlgorithm>(code));
        EXPECT_TRUE(solver.InitializeIntegrator());
        EXPECT_EQ(solver.m_integrator, nullptr) << code;
    }
}

TEST(OdeSolver, SupportedAlgorithmsAreExactlyTheElevenMethods) {
    for (int32_t code = 0; code <= 16; ++code) {
        // Codes 7, 10 and 11 create methods above but are not among the supported algorithms.
        const bool expected = code == 1 || code == 2 || code == 3 || code == 4 || code == 5 ||
                              code == 8 || code == 9 || code == 12 || code == 13 || code == 14 ||
                              code == 15;
        EXPECT_EQ(OdeSolver::IsSupportedAlgorithm(static_cast<IntegrationAlgorithm>(code)),
                  expected)
            << code;
    }
}

// A Jacobian evaluation puts back the stop flag it found, so the host's
// request is read on its own before every step.
TEST_F(IntervalTest, AHostStopRequestEndsTheIntervalBeforeTheNextStep) {
    BindRamp(AlgRungeKutta4, 0.1, 10);
    std::atomic<bool> hostStop{false};
    solver.SetHostStop(&hostStop);
    // The old callback is copied into the new lambda, since calling derivatives from inside it
    // would call the new lambda itself.
    const auto ramp = derivatives;
    derivatives = [&, ramp] {
        ramp();
        // The host asks to stop after the third step end; the Step call returns success with the
        // stop flag set and no fourth step taken.
        if (InPostStepEvaluation() && stepEnds.size() == 3)
            hostStop = true;
    };
    EXPECT_TRUE(solver.Step());
    EXPECT_TRUE(solver.m_settings.GetStopFlag());
    EXPECT_EQ(stepEnds.size(), 3u);
}

} // namespace
} // namespace drivertest
