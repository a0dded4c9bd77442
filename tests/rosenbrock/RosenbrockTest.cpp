#include "integrators/RosenbrockIntegrator.h"
#include "integrators/RungeKuttaFehlberg5Integrator.h"
#include "support/AllocationCounter.h"
#include "support/ModelRig.h"
#include "support/TraceText.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::CountLines;
using testsupport::ModelRig;

const char* const kIterationsExceeded =
    "Error: exceeded maximum number of iterations in Rosenbrock integrator.";

// y' = e^t: the derivatives ignore the states, so the Jacobian is zero
// whatever the tolerances, and a step's error estimate depends on h alone.
void TimeOnly(double t, const double*, double* dy) {
    dy[0] = std::exp(t);
}

void Decay(double, const double* y, double* dy) {
    dy[0] = -y[0];
    dy[1] = 0.0;
}

// A quiet NaN raises no floating-point flag, so only the error test can see it.
void NanDerivative(double, const double*, double* dy) {
    dy[0] = std::numeric_limits<double>::quiet_NaN();
}

// y0 = 1 / (1 + t), y1 = log(1 + t).
void Reciprocal(double, const double* y, double* dy) {
    dy[0] = -y[0] * y[0];
    dy[1] = y[0];
}

// Chemical kinetics of three species with rate constants 0.04, 1e4 and 3e7.
void Robertson(double, const double* y, double* dy) {
    dy[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
    dy[2] = 3.0e7 * y[1] * y[1];
    dy[1] = -dy[0] - dy[2];
}

constexpr double kStart = 1.0;
constexpr double kStep = 0.2;

// Magnitude of the error estimate of one attempt of size h from kStart on the
// time-only model.
double ProbeError(double h) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, TimeOnly, {std::exp(kStart)});
    model.SetTime(kStart);
    model.SetTolerances(1.0e30, 0.0);
    model.Step(h);
    return std::fabs(integrator.m_stepError[0]);
}

TEST(Rosenbrock, RecordsCodeAndOrder) {
    RosenbrockIntegrator integrator;
    EXPECT_EQ(integrator.m_algorithm, AlgRosenbrock);
    EXPECT_EQ(integrator.m_order, 0);
}

struct StepRule {
    const char* name;
    // Ratio of the first attempt's error to the admissible error.
    double ratio;
    int32_t attempts;
    // Accepted step and proposal, as fractions of the step given.
    double acceptedFraction;
    double proposalFraction; // NaN: not checked
};

const StepRule kRules[] = {
    {"SmallErrorGrowsByHalf", 0.1, 1, 1.0, 1.5},
    {"JustAboveThreshold", 0.13, 1, 1.0, 0.9 * std::pow(0.13, -0.25)},
    {"ErrorEqualToTolerance", 1.0, 1, 1.0, 0.9},
    {"LargeErrorRetriesAtHalf", 8.0, 2, 0.5, std::numeric_limits<double>::quiet_NaN()},
};

class RosenbrockStepRule : public ::testing::TestWithParam<StepRule> {};

void PrintTo(const StepRule& rule, std::ostream* os) {
    *os << rule.name;
}

INSTANTIATE_TEST_SUITE_P(Rules, RosenbrockStepRule, ::testing::ValuesIn(kRules),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RosenbrockStepRule, SetsAcceptedStepAndProposal) {
    const StepRule& rule = GetParam();
    const double tolerance = ProbeError(kStep) / rule.ratio;
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, TimeOnly, {std::exp(kStart)});
    model.SetTime(kStart);
    model.SetTolerances(tolerance, 0.0);
    model.Step(kStep);

    const double accepted = rule.acceptedFraction * kStep;
    EXPECT_DOUBLE_EQ(model.t, kStart + accepted);
    // The first evaluation of the step is made once, at its start.
    EXPECT_EQ(model.firstEvaluations, 1);
    EXPECT_DOUBLE_EQ(model.firstEvaluationTime, kStart);
    EXPECT_LE(integrator.m_stepSize, 1.5 * accepted);
    if (!std::isnan(rule.proposalFraction)) {
        EXPECT_DOUBLE_EQ(integrator.m_stepSize, rule.proposalFraction * kStep);
    }
    EXPECT_TRUE(integrator.m_stepSizeChosen);
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_NEAR(model.y[0], std::exp(model.t), 1e-3);
}

// The proposal 0.9 h r^(-1/4) equals h for an error ratio r near 0.9^4, but
// rounding hits h exactly only for some pairs of h and tolerance: search for
// one with the integrator's arithmetic.
bool FindStepKeptByProposal(double& step, double& tolerance) {
    step = kStep;
    for (int i = 0; i < 64; ++i, step = std::nextafter(step, 1.0)) {
        const double error = ProbeError(step);
        tolerance = error / 0.6561;
        for (int j = 0; j < 8; ++j) {
            const double proposal = 0.9 * step * std::pow(std::fabs(error / tolerance), -0.25);
            if (proposal == step)
                return true;
            tolerance = std::nextafter(tolerance, proposal > step ? 0.0 : 1.0);
        }
    }
    return false;
}

TEST(Rosenbrock, ProposalEqualToGivenStepIsNotChosen) {
    double step = 0.0;
    double tolerance = 0.0;
    ASSERT_TRUE(FindStepKeptByProposal(step, tolerance));
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, TimeOnly, {std::exp(kStart)});
    model.SetTime(kStart);
    model.SetTolerances(tolerance, 0.0);
    model.Step(step);

    EXPECT_EQ(model.t, kStart + step);
    EXPECT_EQ(integrator.m_stepSize, step);
    EXPECT_FALSE(integrator.m_stepSizeChosen);
}

TEST(Rosenbrock, ExactStateMeetsZeroTolerance) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, Decay, {1.0, 0.0});
    integrator.SetMaxAbsoluteError(0, 1e-6);
    integrator.SetMaxAbsoluteError(1, 0.0);
    model.Step(0.01);

    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_DOUBLE_EQ(model.t, 0.01);
    EXPECT_EQ(model.y[1], 0.0);
    EXPECT_EQ(model.firstEvaluations, 1);
}

class FailingAlgebra : public RosenbrockIntegrator {
public:
    bool CalculateAlgebraicStates() override {
        ++calls;
        return false;
    }
    int32_t calls = 0;
};

TEST(Rosenbrock, FailedAlgebraicSolveStopsRunButCompletesStep) {
    FailingAlgebra integrator;
    ModelRig model(integrator, Decay, {1.0, 0.0}, 1);
    model.SetTolerances(1.0, 0.0);
    model.Step(0.01);

    // Before each of the two evaluations of the one attempt.
    EXPECT_EQ(integrator.calls, 2);
    EXPECT_TRUE(integrator.m_settings.GetStopFlag());
    EXPECT_DOUBLE_EQ(model.t, 0.01);
    EXPECT_NEAR(model.y[0], std::exp(-0.01), 1e-8);
    EXPECT_EQ(CountLines(integrator.m_messages, kIterationsExceeded), 0);
}

TEST(Rosenbrock, GivesUpAfterFortyRejectedAttempts) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, NanDerivative, {1.0});
    model.Step(1.0);

    EXPECT_TRUE(integrator.m_settings.GetStopFlag());
    EXPECT_EQ(CountLines(integrator.m_messages, kIterationsExceeded), 1);
    EXPECT_EQ(model.firstEvaluations, 1);
    // Each rejection of a NaN estimate halves the step.
    EXPECT_EQ(integrator.m_stepSize, std::ldexp(1.0, -40));
}

TEST(Rosenbrock, RaisedStopFlagEndsStepBeforeAnyAttempt) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, Decay, {1.0, 0.0});
    integrator.m_settings.SetStopFlag(true);
    model.Step(0.1);

    EXPECT_EQ(CountLines(integrator.m_messages, kIterationsExceeded), 1);
    EXPECT_EQ(model.firstEvaluations, 1);
    EXPECT_EQ(model.t, 0.0);
    EXPECT_EQ(model.y[0], 1.0);
}

TEST(Rosenbrock, InsignificantStepWarnsAndGoesOn) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, Decay, {1.0, 0.0});
    model.SetTime(1.0e20);
    model.SetTolerances(1.0, 0.0);
    model.Step(1.0);

    EXPECT_EQ(CountLines(integrator.m_messages,
                         "Warning: step size not significant in Rosenbrock integrator."),
              1);
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_EQ(model.t, 1.0e20);
    EXPECT_LT(model.y[0], 1.0);
}

TEST(Rosenbrock, StepsAllocateNothing) {
    RosenbrockIntegrator integrator;
    ModelRig model(integrator, Reciprocal, {1.0, 0.0});
    testsupport::AllocationCounter counter;
    model.Step(1.0); // includes rejected attempts
    model.StepTo(2.0);
    EXPECT_EQ(counter.Count(), 0u);
}

// Each hundredfold tightening of the tolerance must buy the accuracy a
// fourth-order method promises for the extra steps it takes.
TEST(Rosenbrock, ErrorFallsWithFourthOrder) {
    struct Run {
        int32_t steps;
        double error;
    };
    std::vector<Run> runs;
    for (double tolerance : {1e-6, 1e-8, 1e-10}) {
        RosenbrockIntegrator integrator;
        ModelRig model(integrator, Reciprocal, {1.0, 0.0});
        model.SetTolerances(tolerance, tolerance);
        integrator.m_stepSize = 0.01;
        const int32_t steps = model.StepTo(4.0);
        ASSERT_FALSE(integrator.m_settings.GetStopFlag());
        const double error =
            std::max(std::fabs(model.y[0] - 0.2), std::fabs(model.y[1] - std::log(5.0)));
        runs.push_back({steps, error});
    }
    for (size_t i = 1; i < runs.size(); ++i) {
        const double observedOrder = std::log(runs[i - 1].error / runs[i].error) /
                                     std::log(double(runs[i].steps) / runs[i - 1].steps);
        EXPECT_LT(runs[i].error, runs[i - 1].error);
        EXPECT_NEAR(observedOrder, 4.0, 0.5);
    }
}

struct Solution {
    std::array<double, 3> y;
    int32_t steps;
    bool stopped;
};

Solution SolveRobertson(Integrator& integrator, double relative, std::array<double, 3> absolute,
                        double firstStep) {
    ModelRig model(integrator, Robertson, {1.0, 0.0, 0.0});
    for (uint32_t i = 0; i < 3; ++i) {
        integrator.SetMaxAbsoluteError(i, absolute[i]);
        integrator.SetMaxRelativeError(i, relative);
    }
    integrator.m_stepSize = firstStep;
    const int32_t steps = model.StepTo(40.0);
    return {{model.y[0], model.y[1], model.y[2]}, steps, integrator.m_settings.GetStopFlag()};
}

TEST(Rosenbrock, SolvesRobertsonKineticsToItsTolerance) {
    constexpr double kRelative = 1e-4;
    constexpr std::array<double, 3> kAbsolute = {1e-8, 1e-12, 1e-6};
    RosenbrockIntegrator stiff;
    const Solution solution = SolveRobertson(stiff, kRelative, kAbsolute, 1e-6);
    ASSERT_FALSE(solution.stopped);
    // The Jacobian carries it across the stiff transient in a few hundred
    // steps; an explicit method needs tens of thousands.
    EXPECT_LT(solution.steps, 500);

    RungeKuttaFehlberg5Integrator explicitMethod;
    const Solution reference = SolveRobertson(explicitMethod, 1e-10, {1e-14, 1e-18, 1e-12}, 1e-8);
    ASSERT_FALSE(reference.stopped);

    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(solution.y[i], reference.y[i],
                    10.0 * (kAbsolute[i] + kRelative * std::fabs(reference.y[i])))
            << "species " << i;
    }
    EXPECT_NEAR(solution.y[0] + solution.y[1] + solution.y[2], 1.0, 1e-12);
}

} // namespace
