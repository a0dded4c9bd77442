/*
 * Tests the driver's handling of state events: the sign rule that decides whether a value pair is
 * a crossing, locating a crossing inside a step by re-integrating, servicing several crossings in
 * time order, the location tolerance, the event traces, and crossings under several integration
 * methods and beside an algebraic state. The StateEventTest fixture integrates a ramp y = t with
 * RK4 and, on every derivative evaluation, reports each expression's current value to AddEvent.
 * Post-step evaluations go into stepEnds, so their count minus one is the number of
 * re-integrations. Each section call goes into fired. RegisterStateEvents must run before Step;
 * the one test that skips it expects the step to fail.
 */
#include "DriverFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace drivertest {
namespace {

// Each row gives the values at the two ends of a step and whether CheckForZeroCrossing should
// report it. Leaving a nonzero value for exactly zero counts (Any 1→0, Rising -1→0), but leaving
// zero does not (Any 0→1). Same-signed ends never count, nor does a NaN at either end, nor the
// time and interval types.
TEST(StateEventCrossing, FollowsTheSignRuleOfEachType) {
    const struct {
        OdeEventType type;
        double start;
        double end;
        bool fires;
    } cases[] = {
        {EvtStateRising, -1.0, 1.0, true},     {EvtStateFalling, -1.0, 1.0, false},
        {EvtStateAny, -1.0, 1.0, true},        {EvtStateFalling, 1.0, -1.0, true},
        {EvtStateRising, 1.0, -1.0, false},    {EvtStateAny, 1.0, -1.0, true},
        {EvtStateAny, 0.0, 1.0, false},        {EvtStateAny, 0.0, -1.0, false},
        {EvtStateRising, 0.0, 0.0, false},     {EvtStateAny, 1.0, 0.0, true},
        {EvtStateRising, -1.0, 0.0, true},     {EvtStateFalling, 1.0, 0.0, true},
        {EvtStateRising, 1.0, 0.0, false},     {EvtStateAny, 1.0, 2.0, false},
        {EvtStateAny, NAN, 1.0, false},        {EvtStateAny, -1.0, NAN, false},
        {EvtIndependentVar, -1.0, 1.0, false}, {EvtInterval, -1.0, 1.0, false},
    };
    OdeSolver solver;
    for (const auto& c : cases) {
        // Both events share id, section and null flag and differ only in time (0.0, then 0.1) and
        // value, so the result depends on the type and the two values alone.
        const OdeEvent before(0.0, 1, c.type, c.start, 1, 1000, static_cast<bool*>(nullptr));
        const OdeEvent after(0.1, 1, c.type, c.end, 1, 1000, static_cast<bool*>(nullptr));
        EXPECT_EQ(solver.CheckForZeroCrossing(&before, &after), c.fires)
            << "type " << c.type << " from " << c.start << " to " << c.end;
    }
}

// A ramp y = t with zero-crossing expressions of y, each owning a section.
class StateEventTest : public DriverFixture {
protected:
    // One expression of the ramp, evaluated anew in every derivative call so that the solver
    // always sees its value at the current point; active is handed to AddEvent as given, null or
    // not.
    struct Expression {
        uint32_t id;
        OdeEventType type;
        std::function<double()> value;
        uint32_t section;
        bool* active;
    };
    // What a section call saw: its code, the time, and activeFlag at that moment, so a test can
    // check the flag is raised during the section and dropped after it.
    struct Firing {
        uint32_t code;
        double time;
        bool active;
    };

    void SetUp() override {
        // With dy = 1 and y0 = t at the start, y stays equal to t, so an expression y - level
        // crosses exactly at t = level.
        derivatives = [this] {
            dy[0] = 1.0;
            for (const Expression& e : expressions)
                solver.AddEvent(e.id, e.type, e.value(), kInstance, e.section, e.active);
            if (InPostStepEvaluation())
                stepEnds.push_back(t);
        };
        // The section only records; it changes no state, so the ramp goes on unchanged after an
        // event.
        section = [this](uint32_t code) { fired.push_back({code, t, activeFlag}); };
    }

    // Start time and initial value are set equal so y tracks t; with cint 0.1 and nstp 1,
    // StartRamp(0.3, 0.1, 1) makes one step from 0.3 to 0.4.
    void StartRamp(double start, double cint, uint32_t nstp) {
        t = start;
        y0[0] = start;
        Bind(AlgRungeKutta4, 1, cint, nstp);
    }

    // level is captured by value, so the returned expression stays valid after the call; the value
    // is zero at y = level.
    Expression Crossing(uint32_t id, OdeEventType type, double level, uint32_t code) {
        return {id, type, [this, level] { return y[0] - level; }, code, nullptr};
    }

    // The larger of the minimum step and the relative time tolerance scaled by max(|t|,
    // communication interval); tests use it as the upper slack above a root.
    double LocationTolerance() const {
        return std::max(solver.m_minStepSize,
                        solver.m_timeTolerance * std::max(std::fabs(t), solver.m_commInterval));
    }

    std::vector<Expression> expressions;
    std::vector<Firing> fired;
    std::vector<double> stepEnds;
    bool activeFlag = false;
};

// One crossing for the parameterised location test; f is applied to y, so on the ramp the root in
// t equals root.
struct CrossingCase {
    const char* name;
    OdeEventType type;
    double (*f)(double);
    double root;
    // Re-integrations after the step: location passes and the step to the
    // located time.
    size_t maxPasses;
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const CrossingCase& c, std::ostream* os) {
    *os << c.name;
}

// Bisection needed 24 to 28 passes for all but the sine; a crossing with an
// infinite slope defeats interpolation, and the method falls back to it.
const CrossingCase kCrossings[] = {
    {"Linear", EvtStateRising, [](double x) { return x - 0.37; }, 0.37, 2},
    {"Exponential", EvtStateRising, [](double x) { return std::exp(5.0 * (x - 0.3)) - 1.2; },
     0.3 + std::log(1.2) / 5.0, 7},
    {"Decay", EvtStateFalling, [](double x) { return std::exp(-20.0 * (x - 0.3)) - 0.5; },
     0.3 + std::log(2.0) / 20.0, 7},
    {"Sine", EvtStateRising, [](double x) { return std::sin(20.0 * x - 6.5); }, 0.325, 7},
    {"Steep", EvtStateRising, [](double x) { return 1e9 * std::pow(x - 0.3, 8) - 1.0; },
     0.3 + std::pow(10.0, -9.0 / 8.0), 7},
    {"InfiniteSlope", EvtStateRising, [](double x) { return std::cbrt(x - 0.3123); }, 0.3123, 27},
};

class CrossingLocationTest : public StateEventTest,
                             public ::testing::WithParamInterface<CrossingCase> {};

// A handful of re-integrations, and the crossing still reported at the later
// end of a final bracket narrower than the tolerance.
TEST_P(CrossingLocationTest, IsLocatedInAFewPasses) {
    const CrossingCase& c = GetParam();
    // One step from 0.3 to 0.4; every root in the table lies inside it, e.g. 0.3 + log(1.2)/5 ≈
    // 0.3365 and 0.3 + 10^-1.125 ≈ 0.375.
    StartRamp(0.3, 0.1, 1);
    // c is captured by reference; it refers to the parameter, which outlives the test body.
    expressions = {{1, c.type, [this, &c] { return c.f(y[0]); }, 1000, nullptr}};
    RegisterStateEvents();
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 1u);
    // The reported time may sit only rounding below the root, but up to a tolerance above it.
    EXPECT_GE(fired[0].time, c.root - 1e-15);
    EXPECT_LE(fired[0].time, c.root + LocationTolerance());
    // One entry is the step itself; the rest are re-integrations.
    EXPECT_LE(stepEnds.size() - 1, c.maxPasses);
}

// Instances are named after their case, e.g. StateEvents/CrossingLocationTest.Linear.
INSTANTIATE_TEST_SUITE_P(StateEvents, CrossingLocationTest, ::testing::ValuesIn(kCrossings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StateEventTest, LocatesALinearCrossingInsideAStep) {
    StartRamp(0.3, 0.1, 1);
    Expression e = Crossing(1, EvtStateRising, 0.37, 1000);
    // The flag lets the test see that it is raised only while the section runs.
    e.active = &activeFlag;
    expressions = {e};
    RegisterStateEvents();

    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].code, 1000u);
    EXPECT_TRUE(fired[0].active);
    EXPECT_FALSE(activeFlag);
    EXPECT_GE(fired[0].time, 0.37 - 1e-15);
    EXPECT_LE(fired[0].time, 0.37 + LocationTolerance());
    // The call ends at the serviced event, so t equals the time the section saw.
    EXPECT_EQ(t, fired[0].time);
    EXPECT_TRUE(solver.m_settings.m_commPointReached);
    // The step was wound back: the secant through the step's ends is exact
    // for a linear crossing, and a step ended there.
    EXPECT_EQ(*std::min_element(stepEnds.begin(), stepEnds.end()), 0.37);
    // What the location changed comes back.
    EXPECT_EQ(solver.m_stepSize, 0.4 - 0.3);
    // The step's target goes back to the communication point 0.4 after location.
    EXPECT_EQ(solver.m_stepTarget, 0.4);
    // The described window runs from the located time to the old step end; the value is y(0.4) -
    // 0.37 = 0.03.
    EXPECT_NE(
        solver.m_messages.find("State event number 1000\nWindow between 0.370000 and 0.400000, "
                               "current value = 3.000000e-02.\n"),
        std::string::npos);
    EXPECT_TRUE(solver.m_messages.ends_with("State event number 1000 serviced at 0.370000.\n"))
        << solver.m_messages;

    // The interval then ends on its own communication point in one step.
    stepEnds.clear();
    // The crossing already serviced is not reported again: both ends of the rest of the step are
    // positive.
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.4);
    EXPECT_EQ(stepEnds.size(), 1u);
    EXPECT_EQ(fired.size(), 1u);
}

// The first case has the minimum step dominate; in the second the minimum step is cut to 1e-14, so
// the relative term at t ≈ 100.037 dominates.
TEST_F(StateEventTest, LocationToleranceIsTheMinimumStepOrTheRelativeTimeTolerance) {
    const struct {
        double minStep;
        double tolerance;
    } cases[] = {{1e-9, 1e-9}, {1e-14, 1e-15 * 100.037}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minStep);
        fired.clear();
        // Starting at 100 makes the relative term large enough to matter.
        StartRamp(100.0, 0.1, 1);
        solver.m_minStepSize = c.minStep;
        expressions = {Crossing(1, EvtStateFalling, 100.037, 1000)};
        // The expression is replaced by 100.037 - y, positive before the root and negative after,
        // to suit the falling type.
        expressions[0].value = [this] { return 100.037 - y[0]; };
        RegisterStateEvents();
        ASSERT_TRUE(solver.Step());
        ASSERT_EQ(fired.size(), 1u);
        // The 3e-14 slack allows for rounding of times near 100.
        EXPECT_GE(fired[0].time, 100.037 - 3e-14);
        EXPECT_LE(fired[0].time, 100.037 + c.tolerance + 3e-14);
    }
}

// 0.4 - t is positive at 0.3 and exactly zero at 0.4, which the sign rule counts as a falling
// crossing at the step end itself.
TEST_F(StateEventTest, AnEndValueOfExactlyZeroIsLocatedWithoutReintegration) {
    StartRamp(0.3, 0.1, 1);
    expressions = {{2, EvtStateFalling, [this] { return 0.4 - t; }, 1001, nullptr}};
    RegisterStateEvents();
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].time, 0.4);
    // A single step end means no re-integration was needed.
    EXPECT_EQ(stepEnds.size(), 1u);
    // Without a window to narrow, only the service line is traced.
    EXPECT_EQ(solver.m_messages, "State event number 1001 serviced at 0.400000.\n");
}

// By default each call ends at a serviced event: the calls end at 0.33, 0.38, the point 0.4, then
// 0.5.
TEST_F(StateEventTest, TheEarlierOfTwoCrossingsIsServicedFirst) {
    StartRamp(0.3, 0.1, 1);
    expressions = {Crossing(1, EvtStateRising, 0.33, 1000),
                   Crossing(2, EvtStateRising, 0.38, 1001)};
    RegisterStateEvents();

    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0].time, 0.33, 2e-9);
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].code, 1001u);
    EXPECT_NEAR(fired[1].time, 0.38, 2e-9);
    ASSERT_TRUE(solver.Step());
    EXPECT_EQ(t, 0.4);
    ASSERT_TRUE(solver.Step());
    EXPECT_DOUBLE_EQ(t, 0.5);
}

// With ending on events off, both crossings are serviced inside one call, which still ends on the
// point 0.4.
TEST_F(StateEventTest, WithoutEndingOnEventsOneCallServicesBothAndEndsOnThePoint) {
    StartRamp(0.3, 0.1, 1);
    solver.m_settings.SetCommIntOnEvent(false);
    expressions = {Crossing(1, EvtStateRising, 0.33, 1000),
                   Crossing(2, EvtStateRising, 0.38, 1001)};
    RegisterStateEvents();
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_NEAR(fired[0].time, 0.33, 2e-9);
    EXPECT_NEAR(fired[1].time, 0.38, 2e-9);
    EXPECT_EQ(t, 0.4);
    EXPECT_TRUE(solver.m_settings.m_commPointReached);
}

TEST_F(StateEventTest, ALaterCrossingThatConvergesAtOnceDoesNotHideAnEarlierOne) {
    // The second expression is exactly zero at the step end, so it converges
    // in the first pass while the first one still needs locating.
    StartRamp(0.3, 0.1, 1);
    solver.m_settings.SetCommIntOnEvent(false);
    expressions = {Crossing(1, EvtStateRising, 0.33, 1000),
                   {2, EvtStateFalling, [this] { return 0.4 - t; }, 1001, nullptr}};
    RegisterStateEvents();
    ASSERT_TRUE(solver.Step());
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].code, 1000u);
    EXPECT_NEAR(fired[0].time, 0.33, 2e-9);
    EXPECT_EQ(fired[1].code, 1001u);
    // The zero-at-end crossing is serviced at exactly 0.4, after the earlier one.
    EXPECT_EQ(fired[1].time, 0.4);
}

// RegisterStateEvents is deliberately not called here.
TEST_F(StateEventTest, WithoutACheckpointACrossingBehindCannotBeRestored) {
    StartRamp(0.3, 0.1, 1);
    // Descriptions are off so the messages hold only the failure.
    solver.m_settings.SetWriteEventDescription(false);
    expressions = {Crossing(1, EvtStateRising, 0.37, 1000)};
    // No value was reported during initialisation, so no checkpoint is taken.
    ASSERT_FALSE(solver.m_stateEventsRegistered);
    // The step fails, sets the stop flag and calls no section.
    EXPECT_FALSE(solver.Step());
    EXPECT_TRUE(solver.m_settings.GetStopFlag());
    EXPECT_EQ(solver.m_messages, "Unable to restore state variables.\n");
    EXPECT_TRUE(fired.empty());
}

// A falling expression on a rising ramp never crosses, so there is one step end and no trace.
TEST_F(StateEventTest, NoCrossingCostsNoLocation) {
    StartRamp(0.3, 0.1, 1);
    expressions = {Crossing(1, EvtStateFalling, 0.37, 1000)};
    RegisterStateEvents();
    ASSERT_TRUE(solver.Step());
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(stepEnds, std::vector<double>{0.4});
    EXPECT_EQ(solver.m_messages, "");
}

// A ball dropped from 10 m whose height crosses zero falling; the section
// reverses and damps its velocity.
struct BallCase {
    const char* name;
    IntegrationAlgorithm algorithm;
    // Slack added to both bounds on each bounce time, sized to the method's integration error.
    double integrationError;
};

// State 0 is the height and state 1 the velocity, with cint 0.1 and nstp 10.
class BouncingBallTest : public DriverFixture, public ::testing::WithParamInterface<BallCase> {
protected:
    static constexpr double kGravity = 9.81;
    static constexpr double kRestitution = 0.8;
    static constexpr double kHeight = 10.0;

    struct Bounce {
        double time, height, velocity;
    };

    void SetUp() override {
        derivatives = [this] {
            dy[0] = y[1];
            dy[1] = -kGravity;
            // The height is reported as a falling state event on every evaluation, so each ground
            // contact from above is a crossing.
            solver.AddEvent(1, EvtStateFalling, y[0], kInstance, 1000, nullptr);
        };
        // The section reverses the velocity and scales it by the restitution, e.g. -14.0 becomes
        // 11.2, then records the bounce.
        section = [this](uint32_t) {
            y[1] = -kRestitution * y[1];
            bounces.push_back({t, y[0], y[1]});
        };
        y0 = {kHeight, 0.0, 0.0, 0.0};
        Bind(GetParam().algorithm, 2, 0.1, 10);
        for (uint32_t i = 0; i < 2; ++i) {
            // Both states get absolute and relative errors of 1e-10, so the integration error
            // stays well below the slack.
            solver.m_integrator->SetMaxAbsoluteError(i, 1e-10);
            solver.m_integrator->SetMaxRelativeError(i, 1e-10);
        }
        solver.m_settings.SetWriteEventDescription(false);
        RegisterStateEvents();
    }

    // When a ball leaving height h with velocity v next reaches the ground.
    static double FlightTime(double height, double velocity) {
        // Positive root of h + vτ - gτ²/2 = 0; for h = 10 and v = 0 it gives sqrt(20/9.81) ≈ 1.428
        // s.
        return (velocity + std::sqrt(velocity * velocity + 2.0 * kGravity * height)) / kGravity;
    }

    std::vector<Bounce> bounces;
};

TEST_P(BouncingBallTest, BouncesAtTheAnalyticTimes) {
    // The time limit stops the loop if bounces are missed.
    while (bounces.size() < 10 && t < 20.0)
        ASSERT_TRUE(solver.Step()) << solver.m_messages << solver.m_integrator->m_messages;
    ASSERT_EQ(bounces.size(), 10u);

    const double slack = GetParam().integrationError;
    const double firstImpact = std::sqrt(2.0 * kHeight / kGravity);
    double analytic = firstImpact;
    Bounce previous{0.0, kHeight, 0.0};
    for (size_t n = 0; n < bounces.size(); ++n) {
        SCOPED_TRACE(n);
        const Bounce& b = bounces[n];
        // The same form as the location tolerance, with 0.1 standing for the communication
        // interval.
        const double tolerance =
            std::max(solver.m_minStepSize, solver.m_timeTolerance * std::max(b.time, 0.1));
        // Predicted from the bounce actually recorded before it, so location errors do not pile up
        // across bounces.
        const double predicted = previous.time + FlightTime(previous.height, previous.velocity);
        EXPECT_GE(b.time, predicted - slack);
        EXPECT_LE(b.time, predicted + tolerance + slack);
        // Checked against the closed form too, with a looser bound since its error does
        // accumulate.
        EXPECT_NEAR(b.time, analytic, 1e-6 + 10.0 * slack);
        // Each rebound leaves at restitution^(n+1) times the first impact speed, and its flight is
        // symmetric, so it lasts 2·0.8^(n+1)·firstImpact.
        analytic += 2.0 * std::pow(kRestitution, n + 1) * firstImpact;
        previous = b;
    }
}

// A call that ends on a bounce shows the state the bounce left, and so must
// the derivatives computed from it.
TEST_P(BouncingBallTest, EndingOnABounceLeavesDerivativesOfTheNewVelocity) {
    solver.m_settings.SetCommIntOnEvent(true);
    while (bounces.size() < 3 && t < 20.0) {
        const size_t before = bounces.size();
        ASSERT_TRUE(solver.Step()) << solver.m_messages << solver.m_integrator->m_messages;
        if (bounces.size() > before) {
            // After a bounce the stored derivative of the height must be exactly the new, reversed
            // velocity.
            EXPECT_EQ(dy[0], y[1]) << "at t = " << t;
        }
    }
    EXPECT_EQ(bounces.size(), 3u);
}

// The implicit and multistep methods get the looser 1e-7 slack.
INSTANTIATE_TEST_SUITE_P(
    Methods, BouncingBallTest,
    ::testing::Values(BallCase{"RungeKutta4", AlgRungeKutta4, 1e-12},
                      BallCase{"RungeKuttaFehlberg5", AlgRungeKuttaFehlberg5, 1e-12},
                      BallCase{"GearStiff", AlgGearStiff, 1e-7},
                      BallCase{"Rosenbrock", AlgRosenbrock, 1e-7},
                      BallCase{"AdamsMoulton", AlgAdamsMoulton, 1e-7},
                      BallCase{"Odepack", AlgOdepack, 1e-7}, BallCase{"Cvode", AlgCvode, 1e-7}),
    [](const auto& info) { return std::string(info.param.name); });

// y' = z / 2 beside the trivial algebraic state z - 2 = 0, so y = t, and a
// state event where y rises through 0.37. The algebraic solve after every
// step evaluates the model at the step's end; were those evaluations taken
// for the first of a step, they would overwrite the step-start values of the
// state events (no crossing would ever show) and let operators with memory
// commit at points that are not accepted.
struct AlgebraicCase {
    const char* name;
    IntegrationAlgorithm algorithm;
};

class AlgebraicStateEventTest : public DriverFixture,
                                public ::testing::WithParamInterface<AlgebraicCase> {
protected:
    void SetUp() override {
        derivatives = [this] {
            // The residual vanishes at z = 2, which makes dy = 1 and y = t.
            dy[0] = z[0] / 2.0;
            r[0] = z[0] - 2.0;
            solver.AddEvent(1, EvtStateRising, y[0] - 0.37, kInstance, 1000, nullptr);
            // Evaluations flagged as first of a step must fall only on points that were accepted.
            if (solver.m_integrator->m_firstEvalInStep)
                firstEvaluations.push_back(t);
            if (InPostStepEvaluation())
                accepted.push_back(t);
        };
        section = [this](uint32_t) { fired.push_back(t); };
        Bind(GetParam().algorithm, 1, 0.1, 10, 1);
        solver.m_settings.SetWriteEventDescription(false);
        // As the runtime initialises: the events become known, z is solved.
        solver.SetInitializationInProgress(true);
        solver.m_integrator->CalculateDerivatives();
        ASSERT_TRUE(solver.m_integrator->CalculateAlgebraicStates());
        solver.SetInitializationInProgress(false);
    }

    std::vector<double> fired;
    std::vector<double> firstEvaluations;
    // The start point 0.0 counts as accepted before any step.
    std::vector<double> accepted{0.0};
};

TEST_P(AlgebraicStateEventTest, StateEventsFireAndFirstEvaluationsAreAtAcceptedPoints) {
    // At most 20 calls, so a run that stalls ends the loop instead of hanging.
    for (int calls = 0; calls < 20 && t < 0.5; ++calls)
        ASSERT_TRUE(solver.Step()) << solver.m_messages << solver.m_integrator->m_messages;
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_NEAR(z[0], 2.0, 1e-12);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0], 0.37, 1e-6);
    // Every first-of-step evaluation must be at a time in accepted.
    for (const double time : firstEvaluations)
        EXPECT_NE(std::find(accepted.begin(), accepted.end(), time), accepted.end())
            << "first evaluation at " << time;
}

// Eleven methods, fixed-step and adaptive, single- and multistep.
INSTANTIATE_TEST_SUITE_P(
    Methods, AlgebraicStateEventTest,
    ::testing::Values(AlgebraicCase{"AdamsMoulton", AlgAdamsMoulton},
                      AlgebraicCase{"GearStiff", AlgGearStiff}, AlgebraicCase{"Euler", AlgEuler},
                      AlgebraicCase{"RungeKutta2", AlgRungeKutta2},
                      AlgebraicCase{"RungeKutta4", AlgRungeKutta4},
                      AlgebraicCase{"RungeKuttaFehlberg2", AlgRungeKuttaFehlberg2},
                      AlgebraicCase{"RungeKuttaFehlberg5", AlgRungeKuttaFehlberg5},
                      AlgebraicCase{"Rosenbrock", AlgRosenbrock},
                      AlgebraicCase{"AdamsBashforth2", AlgAdamsBashforth2},
                      AlgebraicCase{"Odepack", AlgOdepack}, AlgebraicCase{"Cvode", AlgCvode}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace drivertest
