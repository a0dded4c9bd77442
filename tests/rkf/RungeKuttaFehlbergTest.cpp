/*
 * Checks the order-2 and order-5 Runge–Kutta–Fehlberg integrators against one table of
 * expectations per method, with each test instantiated once per method. Small derivative functions
 * act as models: exponential growth, constant rates, a reciprocal with a known solution, and two
 * that make the second state fail the error test. Each test steps an integrator through ModelRig
 * and checks the resulting time, states, proposed step, stop flag, evaluation counts and trace
 * lines in m_messages. The failure suite runs every method against every failing model.
 * FailingAlgebra counts algebraic solves in a global counter that its test resets.
 */
#include "integrators/RungeKuttaFehlberg2Integrator.h"
#include "integrators/RungeKuttaFehlberg5Integrator.h"
#include "support/AllocationCounter.h"
#include "support/ModelRig.h"
#include "support/TraceText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::CountLines;
using testsupport::ModelRig;

// y' = y from 1, so y(t) = e^t.
void Growth(double, const double* y, double* dy) {
    dy[0] = y[0];
}

// The rates do not depend on the state, so from zero y0 = t and y1 = 2t.
void Constant(double, const double*, double* dy) {
    dy[0] = 1.0;
    dy[1] = 2.0;
}

// State 0 is harmless; state 1 jumps as soon as time leaves zero, so no step
// from zero can meet its tolerance.
void JumpInSecondState(double t, const double* y, double* dy) {
    dy[0] = -y[0];
    // At t = 0 the rate is 0; at any later stage time it is 1e30.
    dy[1] = t > 0.0 ? 1.0e30 : 0.0;
}

// A quiet NaN raises no floating-point flag, so only the error test can see it.
void NanInSecondState(double, const double* y, double* dy) {
    dy[0] = -y[0];
    dy[1] = std::numeric_limits<double>::quiet_NaN();
}

// y0 = 1 / (1 + t), y1 = log(1 + t).
void Reciprocal(double, const double* y, double* dy) {
    // From y0 = 1 this gives 1 / (1 + t), so at t = 4, y0 = 0.2 and y1 = log 5, the values the
    // convergence test checks against.
    dy[0] = -y[0] * y[0];
    dy[1] = y[0];
}

int32_t g_algebraCalls = 0;

template <class Method> class FailingAlgebra : public Method {
public:
    // Every algebraic solve fails, and each call is counted in g_algebraCalls.
    bool CalculateAlgebraicStates() override {
        ++g_algebraCalls;
        return false;
    }
};

struct MethodCase {
    const char* name;
    std::unique_ptr<Integrator> (*make)();
    std::unique_ptr<Integrator> (*makeFailingAlgebra)();
    IntegrationAlgorithm algorithm;
    int32_t order;
    // Derivative evaluations per attempt; the algebra-call and evaluation counts below are built
    // from this.
    int32_t stagesPerAttempt;
    // Where the last stage of an attempt leaves time, as a fraction of h.
    double lastStageFraction;
    // First step of y' = y from 1 with h = 0.1 and the default tolerances.
    double firstStepValue;
    double firstStepProposal;
    const char* firstStepWorstLine;
    // Tolerances for the convergence run, loosest first.
    std::vector<double> tolerances;
};

template <class T> std::unique_ptr<Integrator> Make() {
    return std::make_unique<T>();
}

// First-step values must match within 1e-9 and the proposed step within 1e-15. For Rkf5, the first
// step of y' = y equals e^0.1 within that bound.
const MethodCase kMethods[] = {
    {.name = "Rkf2",
     .make = Make<RungeKuttaFehlberg2Integrator>,
     .makeFailingAlgebra = Make<FailingAlgebra<RungeKuttaFehlberg2Integrator>>,
     .algorithm = AlgRungeKuttaFehlberg2,
     .order = 2,
     .stagesPerAttempt = 2,
     .lastStageFraction = 1.0,
     .firstStepValue = 1.1050009727478027,
     .firstStepProposal = 0.17667321561651353,
     .firstStepWorstLine = "State number 0 has largest relative error of 0.205040",
     .tolerances = {1e-5, 1e-7, 1e-9}},
    {.name = "Rkf5",
     .make = Make<RungeKuttaFehlberg5Integrator>,
     .makeFailingAlgebra = Make<FailingAlgebra<RungeKuttaFehlberg5Integrator>>,
     .algorithm = AlgRungeKuttaFehlberg5,
     .order = 5,
     .stagesPerAttempt = 5,
     .lastStageFraction = 0.5,
     .firstStepValue = std::exp(0.1),
     .firstStepProposal = 0.5,
     .firstStepWorstLine = "State number 0 has largest relative error of 0.000123",
     .tolerances = {1e-8, 1e-10, 1e-12}},
};

class RungeKuttaFehlberg : public ::testing::TestWithParam<MethodCase> {
protected:
    // Each test gets a fresh integrator from its method's factory.
    std::unique_ptr<Integrator> m_integrator = GetParam().make();
};

// Makes gtest print a case by its name.
void PrintTo(const MethodCase& method, std::ostream* os) {
    *os << method.name;
}

std::string CaseName(const ::testing::TestParamInfo<MethodCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Methods, RungeKuttaFehlberg, ::testing::ValuesIn(kMethods), CaseName);

TEST_P(RungeKuttaFehlberg, RecordsCodeAndOrder) {
    EXPECT_EQ(m_integrator->m_algorithm, GetParam().algorithm);
    EXPECT_EQ(m_integrator->m_order, GetParam().order);
}

// One step of 0.1 from y = 1 with the trace on; the worst-state line must appear exactly once.
TEST_P(RungeKuttaFehlberg, FirstStepOfExponentialGrowth) {
    ModelRig model(*m_integrator, Growth, {1.0});
    m_integrator->m_writeNormalData = true;
    model.Step(0.1);

    EXPECT_NEAR(model.y[0], GetParam().firstStepValue, 1e-9);
    EXPECT_DOUBLE_EQ(model.t, 0.1);
    EXPECT_NEAR(m_integrator->m_stepSize, GetParam().firstStepProposal, 1e-15);
    EXPECT_TRUE(m_integrator->m_stepSizeChosen);
    EXPECT_EQ(CountLines(m_integrator->m_messages, GetParam().firstStepWorstLine), 1)
        << m_integrator->m_messages;
}

// Every step is accepted, and the next proposal is 5 × h. So h goes 0.1, 0.5, 2.5 and the run ends
// at t = 3.1, with y0 = t and y1 = 2t within 1e-12.
TEST_P(RungeKuttaFehlberg, StateFreeDerivativesGrowStepFiveFold) {
    ModelRig model(*m_integrator, Constant, {0.0, 0.0});
    double h = 0.1;
    for (int step = 0; step < 3; ++step) {
        const double t0 = model.t;
        model.Step(h);
        EXPECT_DOUBLE_EQ(model.t, t0 + h);
        EXPECT_DOUBLE_EQ(m_integrator->m_stepSize, 5.0 * h);
        EXPECT_TRUE(m_integrator->m_stepSizeChosen);
        h = m_integrator->m_stepSize;
    }
    EXPECT_NEAR(model.y[0], model.t, 1e-12);
    EXPECT_NEAR(model.y[1], 2.0 * model.t, 1e-12);

    // With every estimate zero the first state is charged with the step.
    EXPECT_EQ(m_integrator->Statistics().limitingCounts, (std::vector<int64_t>{3, 0}));
}

// A first attempt of h = 1 for y' = y is rejected once and then accepted at a smaller step. The
// trace shows one step start, two attempts in order, and no third attempt.
TEST_P(RungeKuttaFehlberg, RejectedAttemptRetriesWithoutGrowth) {
    ModelRig model(*m_integrator, Growth, {1.0});
    m_integrator->m_writeNormalData = true;
    model.Step(1.0);

    const std::string& trace = m_integrator->m_messages;
    EXPECT_EQ(CountLines(trace, "Start of step."), 1);
    EXPECT_EQ(CountLines(trace, "Second derivative evaluation."), 2);
    EXPECT_EQ(CountLines(trace, "Estimated error: numConvFails = 0"), 1);
    EXPECT_EQ(CountLines(trace, "Estimated error: numConvFails = 1"), 1);
    EXPECT_EQ(CountLines(trace, "Estimated error: numConvFails = 2"), 0);
    EXPECT_LT(trace.find("numConvFails = 0"), trace.find("numConvFails = 1"));

    // The accepted step is the reduced one, and it is proposed again.
    EXPECT_LT(model.t, 1.0);
    // The step starts at 0, so the accepted step equals the final time.
    EXPECT_EQ(m_integrator->m_stepSize, model.t);
    EXPECT_TRUE(m_integrator->m_stepSizeChosen);
    EXPECT_NEAR(model.y[0], std::exp(model.t), 1e-3);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
}

// The algebraic solve fails on every call. The stop flag is raised, but the 0.01 step still
// completes with y close to e^0.01. That gives 3 calls for Rkf2 and 6 for Rkf5.
TEST_P(RungeKuttaFehlberg, FailedAlgebraicSolveStopsRunButCompletesStep) {
    g_algebraCalls = 0;
    std::unique_ptr<Integrator> integrator = GetParam().makeFailingAlgebra();
    ModelRig model(*integrator, Growth, {1.0}, 1);
    model.Step(0.01);

    EXPECT_TRUE(integrator->m_settings.GetStopFlag());
    EXPECT_DOUBLE_EQ(model.t, 0.01);
    EXPECT_NEAR(model.y[0], std::exp(0.01), 1e-6);
    // Once before the first evaluation and once before every stage.
    EXPECT_EQ(g_algebraCalls, 1 + GetParam().stagesPerAttempt);
}

TEST_P(RungeKuttaFehlberg, StepsAllocateNothing) {
    ModelRig model(*m_integrator, Growth, {1.0});
    // The counter counts allocations made while it exists; none are allowed over a rejected step
    // and the run to t = 2.
    testsupport::AllocationCounter counter;
    model.Step(1.0); // includes a rejected attempt
    model.StepTo(2.0);
    EXPECT_EQ(counter.Count(), 0u);
}

// Each hundredfold tightening of the tolerance must buy the accuracy the
// method's order promises for the extra steps it takes.
TEST_P(RungeKuttaFehlberg, ErrorFallsWithTheMethodOrder) {
    // Steps taken and the worst error of the two states at t = 4.
    struct Run {
        int32_t steps;
        double error;
    };
    std::vector<Run> runs;
    for (double tolerance : GetParam().tolerances) {
        std::unique_ptr<Integrator> integrator = GetParam().make();
        ModelRig model(*integrator, Reciprocal, {1.0, 0.0});
        model.SetTolerances(tolerance, tolerance);
        // Each tolerance run starts from the same 0.01 step.
        integrator->m_stepSize = 0.01;
        const int32_t steps = model.StepTo(4.0);
        ASSERT_FALSE(integrator->m_settings.GetStopFlag());
        const double error =
            std::max(std::fabs(model.y[0] - 0.2), std::fabs(model.y[1] - std::log(5.0)));
        runs.push_back({steps, error});
    }
    for (size_t i = 1; i < runs.size(); ++i) {
        // Observed order = log(error ratio) / log(step ratio). For example, twice the steps at one
        // thirty-second of the error gives log 32 / log 2 = 5.
        const double observedOrder = std::log(runs[i - 1].error / runs[i].error) /
                                     std::log(double(runs[i].steps) / runs[i - 1].steps);
        EXPECT_LT(runs[i].error, runs[i - 1].error);
        EXPECT_NEAR(observedOrder, GetParam().order, 0.5);
    }
}

struct FailureCase {
    const char* name;
    ModelRig::Rhs rhs;
};

// Each method runs against both failing models.
const FailureCase kFailures[] = {{"Jump", JumpInSecondState}, {"Nan", NanInSecondState}};

class RungeKuttaFehlbergFailure
    : public ::testing::TestWithParam<std::tuple<MethodCase, FailureCase>> {};

std::string FailureName(const ::testing::TestParamInfo<std::tuple<MethodCase, FailureCase>>& info) {
    // For example, "Rkf2" plus "Jump" gives "Rkf2Jump".
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Methods, RungeKuttaFehlbergFailure,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::ValuesIn(kFailures)),
                         FailureName);

// With the trace on, a 0.1 step must end with the stop flag set, exactly one line naming state 1,
// and the step size at its minimum.
TEST_P(RungeKuttaFehlbergFailure, StopsAtMinimumStepNamingWorstState) {
    const auto& [method, failure] = GetParam();
    std::unique_ptr<Integrator> integrator = method.make();
    ModelRig model(*integrator, failure.rhs, {1.0, 0.0});
    integrator->m_writeNormalData = true;
    model.Step(0.1);

    const std::string& trace = integrator->m_messages;
    EXPECT_TRUE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(CountLines(trace, "Cannot satisfy error criterion for state number 1."), 1) << trace;
    EXPECT_EQ(integrator->m_stepSize, integrator->m_minStepSize);
    // States and time stay where the last stage of the last attempt left them.
    EXPECT_DOUBLE_EQ(model.t, method.lastStageFraction * integrator->m_minStepSize);

    // k1 once, the stages of every attempt, one more at the failure, and the
    // rig's evaluation after the step.
    int32_t attempts = 0;
    // Each attempt writes one "Estimated error:" line; searching again from at + 1 counts every
    // occurrence.
    for (size_t at = trace.find("Estimated error:"); at != std::string::npos;
         at = trace.find("Estimated error:", at + 1))
        ++attempts;
    EXPECT_GT(attempts, 1);
    // For example, Rkf2 with 4 attempts must make 1 + 2 × 4 + 1 + 1 = 11 evaluations.
    EXPECT_EQ(model.evaluations, 1 + method.stagesPerAttempt * attempts + 1 + 1);
}

} // namespace
