/*
 * Tests the solution of the algebraic states: a Newton iteration on the residuals, its Jacobian,
 * its scaling, its failure messages and the trace it writes. Small residual functions on a
 * ModelRig set the problem, and a BareIntegrator with an empty Step gives access to the solver
 * alone. The linear cases use an exact perturbation so that counts and traced numbers are exact.
 * Last, each explicit integrator steps a semi-explicit DAE with a solve after every step and must
 * meet the known solution without allocating.
 */
#include "support/ModelRig.h"

#include "integrators/AdamsBashforth2Integrator.h"
#include "integrators/EulerIntegrator.h"
#include "integrators/RungeKutta2Integrator.h"
#include "integrators/RungeKutta4Integrator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using testsupport::Growth;
using testsupport::ModelRig;

// Step does nothing, so only the shared solving code of Integrator runs.
class BareIntegrator : public Integrator {
public:
    void Step() override {}
};

// Global so that the plain function Shifted can read it; each test sets it before use.
double g_target = 2.0;

// r = z - target
void Shifted(ModelRig& m) {
    m.r[0] = m.z[0] - g_target;
}

// Matches whole lines only, as every message ends in a newline.
bool Contains(const std::string& text, const std::string& line) {
    return text.find(line + "\n") != std::string::npos;
}

TEST(AlgebraicStates, NothingToSolveWithoutAlgebraicStates) {
    ModelRig model(1, 0, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    EXPECT_TRUE(integrator.CalculateAlgebraicStates());
    EXPECT_EQ(model.evaluations, 0);
}

// A perturbation that is a power of two makes the difference quotient of a
// linear residual exact, so the Jacobian is exactly 1.
constexpr double kExactPerturbation = 1.0 / 8192;

// One evaluation at the start and one at the root: with the exact Jacobian 1, one Newton step of 2
// lands on z = 2 exactly, so the residual there is already 0.
TEST(AlgebraicStates, LinearResidualConvergesInTwoEvaluations) {
    g_target = 2.0;
    ModelRig model(0, 1, Shifted);
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    integrator.SetMaxAbsoluteError(0, kExactPerturbation);
    integrator.m_writeExtraData = true;

    EXPECT_TRUE(integrator.CalculateAlgebraicStates());

    EXPECT_EQ(model.z[0], 2.0);
    EXPECT_EQ(model.evaluations - model.jacobianEvaluations, 2)
        << "evaluations of the iteration itself";
    // The iteration's evaluations are not reported as the model's first evaluation at a new point.
    EXPECT_EQ(model.firstEvaluations, 0) << "trial points are no accepted point";
    EXPECT_EQ(integrator.m_algVarScale[0], 1.0);
    EXPECT_EQ(integrator.m_algResScale[0], 1.0);
    EXPECT_TRUE(Contains(integrator.m_messages, "New Jacobian evaluated - Jacobian matrix:"));
    EXPECT_TRUE(
        Contains(integrator.m_messages, "Jacobian evaluated. Condition number is 1.000000."));
}

TEST(AlgebraicStates, IterationTrace) {
    g_target = 2.0;
    ModelRig model(0, 1, Shifted);
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    integrator.SetMaxAbsoluteError(0, kExactPerturbation);
    integrator.m_writeNormalData = true;
    integrator.CalculateAlgebraicStates();

    const std::string& text = integrator.m_messages;
    EXPECT_TRUE(Contains(text, "State vector - iteration number 1:"));
    EXPECT_TRUE(Contains(text, "Newton step 2.000000, steepest descent step 2.000000."));
    // 16384 matches the step of 2 over the absolute error 1/8192.
    EXPECT_TRUE(Contains(text, "Relative step 16384.000000, mu 0"));
    EXPECT_TRUE(Contains(text, "State vector - iteration number 2:"));
    EXPECT_TRUE(Contains(text, "           Scaled residual is 0.000000 previous 2.000000."));
    EXPECT_TRUE(Contains(text, "Residual vector - current rms 0.000000 previous 2.000000."));
}

TEST(AlgebraicStates, LaterCallsReuseTheJacobian) {
    g_target = 2.0;
    ModelRig model(0, 1, Shifted);
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    ASSERT_TRUE(integrator.CalculateAlgebraicStates());
    // Cleared so that the next call behaves as a solve after initialisation.
    integrator.m_initializationInProgress = false;

    g_target = 2.5;
    // Counters restart so that only the second call is counted.
    model.evaluations = model.jacobianEvaluations = 0;
    EXPECT_TRUE(integrator.CalculateAlgebraicStates());
    EXPECT_NEAR(model.z[0], 2.5, 1e-12);
    EXPECT_GT(model.evaluations, 0);
    // No Jacobian is formed: the one from the first call is reused for the shifted target.
    EXPECT_EQ(model.jacobianEvaluations, 0);
}

TEST(AlgebraicStates, FirstCallOutsideInitialisationFormsAJacobian) {
    g_target = 2.0;
    ModelRig model(0, 1, Shifted);
    BareIntegrator integrator;
    model.Bind(integrator);
    EXPECT_TRUE(integrator.CalculateAlgebraicStates());
    EXPECT_NEAR(model.z[0], 2.0, 1e-12);
    // No message flag is set, so nothing is written.
    EXPECT_EQ(integrator.m_messages, "");
}

double g_radius = 2.0;

// A circle of radius g_radius cut by the diagonal.
void Circle(ModelRig& m) {
    m.r[0] = m.z[0] * m.z[0] + m.z[1] * m.z[1] - g_radius * g_radius;
    m.r[1] = m.z[0] - m.z[1];
}

// From (1, 0.5) the iteration must reach the point of the diagonal on the circle, z0 = z1 = 2 /
// sqrt 2 = sqrt 2.
TEST(AlgebraicStates, NonlinearSystemDuringAndAfterInitialisation) {
    g_radius = 2.0;
    ModelRig model(0, 2, Circle);
    model.z0 = {1.0, 0.5};
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    for (uint32_t k = 0; k < 2; ++k) {
        integrator.SetMaxAbsoluteError(k, 1e-12);
        integrator.SetMaxRelativeError(k, 1e-12);
    }
    ASSERT_TRUE(integrator.CalculateAlgebraicStates());
    EXPECT_NEAR(model.z[0], std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(model.z[1], std::sqrt(2.0), 1e-9);

    // Outside initialisation the kept Jacobian is refined by Broyden updates.
    integrator.m_initializationInProgress = false;
    // A larger radius moves the root to 2.2 / sqrt 2 on the diagonal; the kept Jacobian is refined
    // by updates instead of being formed again.
    g_radius = 2.2;
    ASSERT_TRUE(integrator.CalculateAlgebraicStates());
    EXPECT_NEAR(model.z[0], 2.2 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(model.z[1], 2.2 / std::sqrt(2.0), 1e-9);
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
}

// r1 is a constant, so its row of the Jacobian is zero.
void ConstantSecondResidual(ModelRig& m) {
    m.r[0] = m.z[0] + m.z[1] - 3;
    m.r[1] = 7;
}
// z1 appears in neither residual, so its column is zero.
void UnusedSecondVariable(ModelRig& m) {
    m.r[0] = m.z[0] - 1;
    m.r[1] = m.z[0] + 2;
}
// r1 is twice r0, so the Jacobian has rank 1 and its condition number is 0.
void DependentResiduals(ModelRig& m) {
    m.r[0] = m.z[0] + m.z[1] - 1;
    m.r[1] = 2 * m.z[0] + 2 * m.z[1] - 2;
}
// No root, but every Newton step improves it: the iteration never settles.
void NoRoot(ModelRig& m) {
    m.r[0] = std::exp(m.z[0]);
}

TEST(AlgebraicStates, FailuresReturnFalseWithTheirMessage) {
    struct Case {
        const char* name;
        void (*rhs)(ModelRig&);
        const char* message;
    };
    const Case cases[] = {
        {"residual without variable", ConstantSecondResidual, "No variable affects residual 1."},
        {"variable without residual", UnusedSecondVariable, "No residual depends on variable 1."},
        {"singular", DependentResiduals,
         "Condition of algebraic state jacobian 0.000000 too low to proceed"},
    };
    for (const auto& c : cases) {
        ModelRig model(0, 2, c.rhs);
        BareIntegrator integrator;
        model.BindInitialising(integrator);
        EXPECT_FALSE(integrator.CalculateAlgebraicStates()) << c.name;
        EXPECT_TRUE(Contains(integrator.m_messages, c.message)) << c.name << ":\n"
                                                                << integrator.m_messages;
    }
}

// Fifty is the cap on the iteration's own evaluations, Jacobian evaluations aside.
TEST(AlgebraicStates, UnsolvableResidualStopsAfterFiftyEvaluations) {
    ModelRig model(0, 1, NoRoot);
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    EXPECT_FALSE(integrator.CalculateAlgebraicStates());
    EXPECT_EQ(model.evaluations - model.jacobianEvaluations, 50);
    EXPECT_TRUE(Contains(integrator.m_messages,
                         "Too many iterations - algebraic state calculation did not converge."))
        << integrator.m_messages;
}

TEST(AlgebraicStates, LowConditionIsAnnouncedBeforeTheFailure) {
    ModelRig model(0, 2, DependentResiduals);
    BareIntegrator integrator;
    model.BindInitialising(integrator);
    integrator.CalculateAlgebraicStates();
    // rfind from position 0 returns 0 only when the messages begin with this line, so the
    // condition is reported before any failure message.
    EXPECT_EQ(integrator.m_messages.rfind("Jacobian evaluated. Condition number is 0.000000.\n", 0),
              0u);
}

// y' = -z with 0 = z^3 + z - (y^3 + y), so z = y and y = exp(-t).
void CoupledDae(ModelRig& m) {
    const double y = m.y[0];
    const double z = m.z[0];
    m.dy[0] = -z;
    m.r[0] = z * z * z + z - (y * y * y + y);
}

struct DaeCase {
    const char* name;
    std::unique_ptr<Integrator> (*make)();
    // Allowed error in y at t = 1; it follows each method's order, largest for Euler.
    double tolerance;
};

template <typename Method> std::unique_ptr<Integrator> Make() {
    return std::make_unique<Method>();
}

class SemiExplicitDae : public ::testing::TestWithParam<DaeCase> {};

INSTANTIATE_TEST_SUITE_P(
    Methods, SemiExplicitDae,
    ::testing::Values(DaeCase{"Euler", Make<EulerIntegrator>, 3e-3},
                      DaeCase{"RungeKutta2", Make<RungeKutta2Integrator>, 1e-4},
                      DaeCase{"RungeKutta4", Make<RungeKutta4Integrator>, 1e-9},
                      DaeCase{"AdamsBashforth2", Make<AdamsBashforth2Integrator>, 1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

// Initialises as the driver does (solve while initialising), then steps with
// a solve after every step.
TEST_P(SemiExplicitDae, IntegratesToTheKnownSolution) {
    ModelRig model(1, 1, CoupledDae);
    model.y0 = {1.0};
    model.z0 = {0.5};
    const auto integrator = GetParam().make();
    model.BindInitialising(*integrator);
    // Error settings index all states, ODE states first, so 1 is the algebraic state z.
    integrator->SetMaxAbsoluteError(1, 1e-12);
    integrator->SetMaxRelativeError(1, 1e-12);
    ASSERT_TRUE(integrator->CalculateAlgebraicStates());
    integrator->CalculateDerivatives();
    integrator->m_initializationInProgress = false;

    const int steps = 100;
    // Counts allocations during the loop: stepping and solving must allocate nothing once set up.
    testsupport::AllocationCounter counter;
    for (int i = 0; i < steps; ++i) {
        integrator->m_stepSize = 0.01;
        integrator->Step();
        integrator->SolveAlgebraicStates();
        integrator->CalculateDerivatives();
    }
    EXPECT_EQ(counter.Count(), 0u);

    EXPECT_FALSE(integrator->m_settings.GetStopFlag()) << integrator->m_messages;
    // One hundred steps of 0.01 reach t = 1.
    EXPECT_NEAR(model.t, 1.0, 1e-12);
    EXPECT_NEAR(model.y[0], std::exp(-1.0), GetParam().tolerance);
    EXPECT_NEAR(model.z[0], model.y[0], 1e-9);
}

} // namespace
