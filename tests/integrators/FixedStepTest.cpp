/*
 * Parameterised googletest suites run one body over each row of kMethods for the Euler,
 * second-order Runge–Kutta, fourth-order Runge–Kutta and second-order Adams–Bashforth integrators.
 * Each row gives the method's factories, expected algorithm code and order, evaluations per step,
 * and trace captions. ModelRig supplies the model and binds an integrator to it. CountingSolves
 * replaces a method's algebraic solve so that a test can count solves through a shared SolveLog
 * and choose their outcome. Value tests outside the parameterised suite check single steps against
 * the series of y' = y, and how Adams–Bashforth builds and rebuilds its history.
 */
#include "support/ModelRig.h"

#include "integrators/AdamsBashforth2Integrator.h"
#include "integrators/EulerIntegrator.h"
#include "integrators/RungeKutta2Integrator.h"
#include "integrators/RungeKutta4Integrator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::Growth;
using testsupport::ModelRig;

// Shared by a test and its CountingSolves. Every solve returns verdict, so setting it false fails
// all later solves until it is reset.
struct SolveLog {
    int solves = 0;
    bool verdict = true;
};

// Counts the algebraic solves a method asks for and reports the configured verdict.
template <typename Method> class CountingSolves : public Method {
public:
    // The log is not owned. Tests declare it before the integrator, so it outlives the integrator.
    explicit CountingSolves(SolveLog* log) : m_log(log) {}
    // Counts the call and returns the verdict without touching any state.
    bool CalculateAlgebraicStates() override {
        ++m_log->solves;
        return m_log->verdict;
    }

private:
    SolveLog* m_log;
};

// evaluationsPerStep is used both as model evaluations per step and as algebraic solves per step.
// captions has one entry per evaluation, in order.
struct MethodCase {
    const char* name;
    std::unique_ptr<Integrator> (*make)();
    std::unique_ptr<Integrator> (*makeCounting)(SolveLog*);
    IntegrationAlgorithm algorithm;
    int32_t order;
    int evaluationsPerStep;
    std::vector<const char*> captions;
};

// Instantiations of these two templates fill the function-pointer fields of the table rows.
template <typename Method> std::unique_ptr<Integrator> Make() {
    return std::make_unique<Method>();
}
template <typename Method> std::unique_ptr<Integrator> MakeCounting(SolveLog* log) {
    return std::make_unique<CountingSolves<Method>>(log);
}

// In every row the caption count equals evaluationsPerStep: 2, 2, 4 and 1.
const MethodCase kMethods[] = {
    {"Euler",
     Make<EulerIntegrator>,
     MakeCounting<EulerIntegrator>,
     AlgEuler,
     1,
     2,
     {"Start of step.", "Start of step."}},
    {"RungeKutta2",
     Make<RungeKutta2Integrator>,
     MakeCounting<RungeKutta2Integrator>,
     AlgRungeKutta2,
     2,
     2,
     {"Start of step.", "Second derivative evaluation."}},
    {"RungeKutta4",
     Make<RungeKutta4Integrator>,
     MakeCounting<RungeKutta4Integrator>,
     AlgRungeKutta4,
     4,
     4,
     {"Start of step.", "Second derivative evaluation.", "Third derivative evaluation.",
      "Fourth derivative evaluation."}},
    {"AdamsBashforth2",
     Make<AdamsBashforth2Integrator>,
     MakeCounting<AdamsBashforth2Integrator>,
     AlgAdamsBashforth2,
     2,
     1,
     {"Start of step."}},
};

class FixedStep : public ::testing::TestWithParam<MethodCase> {};

// Each instance is named after its row, e.g. Methods/FixedStep.CodeAndOrder/Euler.
INSTANTIATE_TEST_SUITE_P(Methods, FixedStep, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// Steps as the driver does: set the step, Step, evaluate at the new point.
void Advance(ModelRig& model, double h, int steps) {
    for (int i = 0; i < steps; ++i)
        model.Step(h);
}

// Fixed-step methods never set m_stepSizeChosen.
TEST_P(FixedStep, CodeAndOrder) {
    const auto integrator = GetParam().make();
    EXPECT_EQ(integrator->m_algorithm, GetParam().algorithm);
    EXPECT_EQ(integrator->m_order, GetParam().order);
    EXPECT_FALSE(integrator->m_stepSizeChosen);
}

// With no states at all, Step still moves time by m_stepSize: 1.0 + 0.25 gives exactly 1.25. Only
// one of the evaluations counts as first in the step, and the flag is cleared afterwards.
TEST_P(FixedStep, WithoutOdeStatesTimeAdvancesAndEvaluationsAreMade) {
    ModelRig model(0, 0, Growth);
    model.t = 1.0;
    const auto integrator = GetParam().make();
    model.Bind(*integrator);
    integrator->m_stepSize = 0.25;
    integrator->Step();
    EXPECT_EQ(model.t, 1.25);
    EXPECT_EQ(model.evaluations, GetParam().evaluationsPerStep);
    EXPECT_EQ(model.firstEvaluations, 1);
    EXPECT_FALSE(integrator->m_firstEvalInStep);
}

TEST_P(FixedStep, TraceCaptionsFollowEachEvaluation) {
    ModelRig model(1, 0, Growth);
    model.y0 = {1.0};
    const auto integrator = GetParam().make();
    model.Bind(*integrator);
    integrator->m_writeNormalData = true;
    integrator->m_stepSize = 0.1;
    integrator->Step();

    // Each caption is followed by the Ind Var line and the three ODE lines.
    std::string expected;
    for (const char* caption : GetParam().captions)
        expected += std::string(caption) + "\nInd Var:";
    std::string seen;
    const std::string& text = integrator->m_messages;
    // An "Ind Var:" line is reduced to its marker, a line with no colon is kept as a caption, and
    // the other lines, which contain a colon, are dropped.
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        if (line.rfind("Ind Var:", 0) == 0)
            seen += "Ind Var:";
        else if (line.find(':') == std::string::npos)
            seen += line + "\n";
        pos = end + 1;
    }
    EXPECT_EQ(seen, expected);

    // With tracing off, a step writes nothing.
    integrator->m_messages.clear();
    integrator->m_writeNormalData = false;
    integrator->Step();
    EXPECT_EQ(integrator->m_messages, "");
}

TEST_P(FixedStep, AlgebraicSolvesPerStepAndFailureRaisesStopFlag) {
    ModelRig model(1, 1, Growth);
    SolveLog counting;
    const auto integrator = GetParam().makeCounting(&counting);
    model.Bind(*integrator);
    integrator->m_stepSize = 0.1;
    integrator->Step();
    const int solvesPerStep = GetParam().evaluationsPerStep;
    EXPECT_EQ(counting.solves, solvesPerStep);
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());

    // A failed solve raises the stop flag but does not cut the step short: all of its solves still
    // happen, and time reaches 0.2 after two steps of 0.1.
    counting.verdict = false;
    integrator->Step();
    EXPECT_TRUE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(counting.solves, 2 * solvesPerStep);
    EXPECT_NEAR(model.t, 0.2, 1e-15) << "the step is completed despite the failed solve";

    // A later good solve does not lower the flag.
    counting.verdict = true;
    integrator->Step();
    EXPECT_TRUE(integrator->m_settings.GetStopFlag());
}

// No step size is set here, so the default is used.
TEST_P(FixedStep, NoAlgebraicSolveWithoutAlgebraicStates) {
    ModelRig model(1, 0, Growth);
    SolveLog counting;
    const auto integrator = GetParam().makeCounting(&counting);
    model.Bind(*integrator);
    integrator->Step();
    EXPECT_EQ(counting.solves, 0);
}

TEST_P(FixedStep, StepsAllocateNothing) {
    ModelRig model(3, 0, Growth);
    model.y0 = {1.0, 2.0, 3.0};
    const auto integrator = GetParam().make();
    model.Bind(*integrator);
    // The counter starts after Bind, so only the five steps' allocations are counted, not those of
    // Initialize.
    testsupport::AllocationCounter counter;
    Advance(model, 0.01, 5);
    EXPECT_EQ(counter.Count(), 0u);
}

struct OneStepCase {
    const char* name;
    std::unique_ptr<Integrator> (*make)();
    double expected;
};

// From y = 1 with h = 0.1 for y' = y: Euler gives 1.1 and RK2 1 + 0.1 + 0.005. RK4 adds 0.1³/6 +
// 0.1⁴/24 to give 1.10517083. The first Adams–Bashforth step has no history, so it matches Euler.
TEST(FixedStepValues, OneStepOfGrowth) {
    const OneStepCase cases[] = {
        {"Euler", Make<EulerIntegrator>, 1.1},
        {"RungeKutta2", Make<RungeKutta2Integrator>, 1.105},
        {"RungeKutta4", Make<RungeKutta4Integrator>, 1.1051708333333333},
        {"AdamsBashforth2", Make<AdamsBashforth2Integrator>, 1.1},
    };
    for (const auto& c : cases) {
        ModelRig model(1, 0, Growth);
        model.y0 = {1.0};
        const auto integrator = c.make();
        model.Bind(*integrator);
        Advance(model, 0.1, 1);
        EXPECT_NEAR(model.y[0], c.expected, 1e-15) << c.name;
        EXPECT_NEAR(model.t, 0.1, 1e-16) << c.name;
    }
}

TEST(FixedStepValues, RungeKutta4LeavesFourthStageDerivatives) {
    ModelRig model(1, 0, Growth);
    model.y0 = {1.0};
    RungeKutta4Integrator integrator;
    model.Bind(integrator);
    integrator.m_stepSize = 0.1;
    integrator.Step();
    // k4 = f(y0 + h k3), k3 = 1 + 0.05 (1 + 0.05)
    EXPECT_NEAR(model.dy[0], 1.0 + 0.1 * (1.0 + 0.05 * 1.05), 1e-15);
}

class AdamsBashforth2Restart : public ::testing::Test {
protected:
    // After one step the history holds y = 1 and y' = 1, and the state is 1.1.
    void SetUp() override {
        model.y0 = {1.0};
        model.Bind(integrator);
        Advance(model, 0.1, 1);
    }
    ModelRig model{1, 0, Growth};
    AdamsBashforth2Integrator integrator;
};

TEST_F(AdamsBashforth2Restart, SecondStepUsesTheHistory) {
    Advance(model, 0.1, 1);
    // 1.1 + 0.05·(3·1.1 − 1.0) = 1.1 + 0.115 = 1.215.
    EXPECT_NEAR(model.y[0], 1.1 + 0.05 * (3 * 1.1 - 1.0), 1e-15);
}

TEST_F(AdamsBashforth2Restart, StatesChangedBetweenStepsForceAnEulerStep) {
    model.y[0] = 2.0;
    Advance(model, 0.1, 1);
    // After the state is changed to 2.0, an Euler step gives 2.0 + 0.1·2.0 = 2.2. The next step
    // then uses the two-step formula: 2.2 + 0.05·(6.6 − 2.0) = 2.43.
    EXPECT_NEAR(model.y[0], 2.2, 1e-15);
    // The history is rebuilt: the next step is a two-step one again.
    Advance(model, 0.1, 1);
    EXPECT_NEAR(model.y[0], 2.2 + 0.05 * (3 * 2.2 - 2.0), 1e-15);
}

TEST_F(AdamsBashforth2Restart, RequestedRestartForcesAnEulerStepOnce) {
    integrator.m_restartRequested = true;
    Advance(model, 0.1, 1);
    EXPECT_FALSE(integrator.m_restartRequested);
    // An Euler step from 1.1 gives 1.1·1.1 = 1.21, and the request flag is consumed.
    EXPECT_NEAR(model.y[0], 1.21, 1e-15);
}

TEST(AdamsBashforth2, InitializeSizesHistoryAndFinalizeReleasesIt) {
    ModelRig model(2, 0, Growth);
    AdamsBashforth2Integrator integrator;
    // Bind runs Initialize, which sizes the history to the two states.
    model.Bind(integrator);
    EXPECT_EQ(integrator.m_lastStates, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(integrator.m_lastDerivatives, (std::vector<double>{0.0, 0.0}));
    EXPECT_TRUE(integrator.m_firstStep);
    integrator.Finalize();
    EXPECT_TRUE(integrator.m_lastStates.empty());
    EXPECT_TRUE(integrator.m_maxAbsErrors.empty());
}

} // namespace
