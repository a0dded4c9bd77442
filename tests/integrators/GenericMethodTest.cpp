// What every registered integration algorithm must do, whatever its family:
// carry its code, converge at its order (fixed-step methods) or meet its
// tolerance (the others), forget its history on a restart, and let the
// driver step it to a communication point. The tests run over the built-in
// registry and over one that adds a method of the tests' own.
#include "integrators/AlgorithmRegistry.h"
#include "solver/OdeSolver.h"
#include "support/ModelRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::Decay;
using testsupport::Growth;
using testsupport::ModelRig;

// Heun's method (the explicit trapezoidal rule), second order: a method that
// exists only here, added to a registry the way a new algorithm is.
class HeunIntegrator : public Integrator {
public:
    static constexpr int32_t kCode = 100;

    HeunIntegrator() {
        m_algorithm = static_cast<IntegrationAlgorithm>(kCode);
        m_order = 2;
    }

    bool Initialize(const OdeSystem& system) override {
        if (!Integrator::Initialize(system))
            return false;
        m_start.assign(m_numOdeStates, 0.0);
        m_slope.assign(m_numOdeStates, 0.0);
        return true;
    }

    void Step() override {
        const double h = m_stepSize;
        EvaluateFirstInStep();
        for (uint32_t i = 0; i < m_numOdeStates; ++i) {
            m_start[i] = m_states[i];
            m_slope[i] = m_derivatives[i];
            m_states[i] += h * m_derivatives[i];
        }
        *m_indVar += h;
        CalculateDerivatives();
        for (uint32_t i = 0; i < m_numOdeStates; ++i)
            m_states[i] = m_start[i] + 0.5 * h * (m_slope[i] + m_derivatives[i]);
    }

private:
    std::vector<double> m_start;
    std::vector<double> m_slope;
};

std::unique_ptr<Integrator> CreateHeun() {
    return std::make_unique<HeunIntegrator>();
}

const AlgorithmRegistry& WithHeun() {
    static const AlgorithmRegistry registry = [] {
        std::vector<AlgorithmEntry> entries(AlgorithmRegistry::BuiltIn().Entries().begin(),
                                            AlgorithmRegistry::BuiltIn().Entries().end());
        entries.push_back(
            {HeunIntegrator::kCode, "heun", StepKind::Fixed, StepRule::PerInterval, &CreateHeun});
        return AlgorithmRegistry(entries);
    }();
    return registry;
}

struct Method {
    const AlgorithmRegistry* registry;
    AlgorithmEntry entry;
};

// The registry's methods of the given kinds.
std::vector<Method> MethodsOf(const AlgorithmRegistry& registry,
                              std::initializer_list<StepKind> kinds) {
    std::vector<Method> methods;
    for (const AlgorithmEntry& entry : registry.Entries()) {
        if (std::find(kinds.begin(), kinds.end(), entry.kind) != kinds.end())
            methods.push_back({&registry, entry});
    }
    return methods;
}

constexpr std::initializer_list<StepKind> kAllKinds = {StepKind::Fixed, StepKind::Variable,
                                                       StepKind::Library, StepKind::Placeholder};
constexpr std::initializer_list<StepKind> kSteppingKinds = {StepKind::Fixed, StepKind::Variable,
                                                            StepKind::Library};
constexpr std::initializer_list<StepKind> kErrorControlledKinds = {StepKind::Variable,
                                                                   StepKind::Library};

void PrintTo(const Method& method, std::ostream* os) {
    *os << method.entry.name;
}

std::string MethodName(const ::testing::TestParamInfo<Method>& info) {
    std::string name;
    for (const char c : std::string(info.param.entry.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Every method; those that step; the fixed-step ones; those with error control.
class GenericMethod : public ::testing::TestWithParam<Method> {
protected:
    const AlgorithmEntry& Entry() const { return GetParam().entry; }
    bool IsPlaceholder() const { return Entry().kind == StepKind::Placeholder; }
    std::unique_ptr<Integrator> m_integrator = Entry().create();
};
class SteppingMethod : public GenericMethod {};
class FixedStepMethod : public GenericMethod {};
class ErrorControlledMethod : public GenericMethod {};
class VariableStepMethod : public GenericMethod {};

const auto kBuiltIn = &AlgorithmRegistry::BuiltIn;

INSTANTIATE_TEST_SUITE_P(BuiltIn, GenericMethod,
                         ::testing::ValuesIn(MethodsOf(kBuiltIn(), kAllKinds)), MethodName);
INSTANTIATE_TEST_SUITE_P(BuiltIn, SteppingMethod,
                         ::testing::ValuesIn(MethodsOf(kBuiltIn(), kSteppingKinds)), MethodName);
INSTANTIATE_TEST_SUITE_P(BuiltIn, FixedStepMethod,
                         ::testing::ValuesIn(MethodsOf(kBuiltIn(), {StepKind::Fixed})), MethodName);
INSTANTIATE_TEST_SUITE_P(BuiltIn, ErrorControlledMethod,
                         ::testing::ValuesIn(MethodsOf(kBuiltIn(), kErrorControlledKinds)),
                         MethodName);
INSTANTIATE_TEST_SUITE_P(BuiltIn, VariableStepMethod,
                         ::testing::ValuesIn(MethodsOf(kBuiltIn(), {StepKind::Variable})),
                         MethodName);

// The test-only method runs through every suite of its kind.
const Method kHeun{&WithHeun(), *WithHeun().Find(HeunIntegrator::kCode)};
INSTANTIATE_TEST_SUITE_P(TestOnly, GenericMethod, ::testing::Values(kHeun), MethodName);
INSTANTIATE_TEST_SUITE_P(TestOnly, SteppingMethod, ::testing::Values(kHeun), MethodName);
INSTANTIATE_TEST_SUITE_P(TestOnly, FixedStepMethod, ::testing::Values(kHeun), MethodName);

TEST_P(GenericMethod, CarriesItsCode) {
    EXPECT_EQ(m_integrator->m_algorithm, Entry().code);
}

// y' = y from y = 1 to t = 1: halving the step divides the error by 2^order.
TEST_P(FixedStepMethod, ErrorFallsWithTheMethodsOrder) {
    auto errorWith = [this](int steps) {
        const auto integrator = Entry().create();
        ModelRig model(1, 0, Growth);
        model.y0 = {1.0};
        model.Bind(*integrator);
        for (int i = 0; i < steps; ++i)
            model.Step(1.0 / steps);
        return std::fabs(model.y[0] - std::exp(1.0));
    };
    const double observedOrder = std::log2(errorWith(20) / errorWith(40));
    EXPECT_NEAR(observedOrder, m_integrator->m_order, 0.15);
}

// The driver's spread steps to t = 2 with tight tolerances: the error stays
// near them, and shrinks as they shrink.
TEST_P(ErrorControlledMethod, MeetsItsTolerance) {
    auto errorWith = [this](double tolerance) {
        const auto integrator = Entry().create();
        ModelRig model(2, 0, Decay);
        model.y0 = {1.0, 1.0};
        model.BindSettled(*integrator, tolerance, tolerance);
        model.SpreadTo(2.0);
        EXPECT_FALSE(integrator->m_settings.GetStopFlag()) << integrator->m_messages;
        return std::max(std::fabs(model.y[0] - std::exp(-2.0)),
                        std::fabs(model.y[1] - std::exp(-4.0)));
    };
    const double loose = errorWith(1e-5);
    const double tight = errorWith(1e-8);
    EXPECT_LT(loose, 1e-3);
    EXPECT_LT(tight, 1e-6);
    EXPECT_LT(tight, loose);
}

// y0 stays at 1 while y1 decays: every step the error control judges is
// limited by y1. The counts are the same for every method; the library that
// does not count rejections says so.
TEST_P(SteppingMethod, CountsItsWorkAndTheStateThatLimitedEachStep) {
    ModelRig model(2, 0, [](ModelRig& m) {
        m.dy[0] = 0.0;
        m.dy[1] = -m.y[1];
    });
    model.y0 = {1.0, 1.0};
    model.BindSettled(*m_integrator, 1e-8, 1e-8);
    model.SpreadTo(2.0);
    ASSERT_FALSE(m_integrator->m_settings.GetStopFlag()) << m_integrator->m_messages;

    const IntegratorStatistics s = m_integrator->Statistics();
    EXPECT_GT(s.steps, 0);
    EXPECT_GE(s.evaluations, model.evaluations);
    EXPECT_EQ(s.rejectedSteps == IntegratorStatistics::kNotCounted,
              std::string(Entry().name) == "odepack");
    const std::string implicit[] = {"gear", "rosenbrock", "odepack", "cvode"};
    if (std::find(std::begin(implicit), std::end(implicit), Entry().name) != std::end(implicit)) {
        EXPECT_GT(s.jacobians, 0);
        EXPECT_GT(s.factorisations, 0);
    }
    ASSERT_EQ(s.limitingCounts.size(), 2u);
    EXPECT_EQ(s.limitingCounts[0], 0);
    if (Entry().kind == StepKind::Fixed)
        EXPECT_EQ(s.limitingCounts[1], 0);
    else
        EXPECT_GT(s.limitingCounts[1], 0);
    EXPECT_LE(s.limitingCounts[1], s.steps);
}

// A first step far too long for the tolerance is tried again, and counted.
// (The libraries choose their own first step.)
TEST_P(VariableStepMethod, CountsTheStepsItRejects) {
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    model.BindSettled(*m_integrator, 1e-10, 1e-10);
    model.Step(1.0);
    EXPECT_GT(m_integrator->Statistics().rejectedSteps, 0);
}

// A section that doubles the states asks for a restart: the run then goes on
// as a fresh one from the new states would, with no trace of the old history.
TEST_P(SteppingMethod, RestartForgetsTheHistory) {
    const bool fixed = Entry().kind == StepKind::Fixed;
    auto runTo = [fixed](ModelRig& model, double end) {
        if (fixed) {
            while (end - model.t > 1e-12)
                model.Step(0.01);
        } else {
            model.SpreadTo(end);
        }
    };
    ModelRig restarted(2, 0, Decay);
    restarted.y0 = {1.0, 1.0};
    restarted.BindSettled(*m_integrator, 1e-9, 1e-9);
    runTo(restarted, 0.5);
    for (double& y : restarted.y)
        y *= 2.0;
    m_integrator->m_restartRequested = true;

    const auto integrator = Entry().create();
    ModelRig fresh(2, 0, Decay);
    fresh.y0 = restarted.y;
    fresh.t = restarted.t;
    fresh.BindSettled(*integrator, 1e-9, 1e-9);
    runTo(restarted, 1.0);
    runTo(fresh, 1.0);

    // The fixed-step runs take the very same steps; the others their own,
    // each within its tolerance.
    const double agreement = fixed ? 1e-15 : 1e-7;
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(restarted.y[i], fresh.y[i], agreement) << "state " << i;
}

// Through the driver and the registry: the method is created for its code,
// stepped by its step rule to the communication point, or refused if it is
// a placeholder.
TEST_P(GenericMethod, DriverStepsItToTheCommunicationPoint) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 1.0};
    OdeSolver solver(*GetParam().registry);
    ASSERT_TRUE(solver.Initialize(static_cast<IntegrationAlgorithm>(Entry().code), model.System()));
    solver.m_commInterval = 0.1;
    solver.m_stepsPerCommInterval = 10;
    solver.SetInitializationInProgress(false);
    solver.SetDerivFuncArg2(ModelRig::kDerivativeSection);
    ASSERT_NE(solver.m_integrator, nullptr);
    EXPECT_EQ(solver.m_integrator->m_algorithm, Entry().code);

    if (IsPlaceholder()) {
        EXPECT_FALSE(solver.Step());
        EXPECT_EQ(solver.m_messages, "Integration algorithm " + std::to_string(Entry().code) +
                                         " cannot take integration steps.\n");
        EXPECT_EQ(model.t, 0.0);
        return;
    }
    EXPECT_TRUE(solver.Step()) << solver.m_messages;
    EXPECT_NEAR(model.t, 0.1, 1e-15);
    EXPECT_NEAR(model.y[0], std::exp(-0.1), 5e-3);
    EXPECT_NEAR(model.y[1], std::exp(-0.2), 5e-3);
}

} // namespace
