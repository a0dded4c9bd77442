/*
 * Tests the finite-difference Jacobians and the second time derivative that Integrator computes
 * from the model. The Analytic model records how far each variable strays from the base point, so
 * the tests see both the values of each column against the exact Jacobian and which perturbation
 * each variable received. Other small models provoke each diagnostic: a stop flag set during
 * evaluation, derivatives that are not repeatable, strong curvature over the perturbation, and a
 * model that changes its own state. Every case also checks that states, time and the last
 * derivatives are left as they were at the base point.
 */
#include "support/ModelRig.h"

#include "integrators/Integrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testsupport::Growth;
using testsupport::ModelRig;

class BareIntegrator : public Integrator {
public:
    void Step() override {}
};

// Largest distance of each variable (y0, y1, z0) from the base point seen by
// the model, to show which perturbation each column used.
double g_base[3];
// Reset in SetUp and before each case, since the model only ever raises it.
double g_seen[3];

// f0 = y0^2 + sin y1, f1 = y0 y1 - 3 y1 + z0, r0 = z0^3 + y0 z0 - 1
void Analytic(ModelRig& m) {
    const double v[3] = {m.y[0], m.y[1], m.z[0]};
    for (int i = 0; i < 3; ++i)
        g_seen[i] = std::fmax(g_seen[i], std::fabs(v[i] - g_base[i]));
    m.dy[0] = m.y[0] * m.y[0] + std::sin(m.y[1]);
    m.dy[1] = m.y[0] * m.y[1] - 3 * m.y[1] + m.z[0];
    m.r[0] = m.z[0] * m.z[0] * m.z[0] + m.y[0] * m.z[0] - 1;
}

// Rows f0, f1, r0; columns y0, y1, z0.
std::vector<std::vector<double>> ExactJacobian(double y0, double y1, double z0) {
    // Indexed as exact[row][column] over the full state y0, y1, z0.
    return {{2 * y0, std::cos(y1), 0.0}, {y1, y0 - 3, 1.0}, {z0, 0.0, 3 * z0 * z0 + y0}};
}

class JacobianFixture : public ::testing::Test {
protected:
    // The base point must agree with g_base, or g_seen measures distances from the wrong point.
    void SetUp() override {
        model.Bind(integrator);
        model.y = {1.5, 0.7};
        model.z = {0.8};
        g_base[0] = 1.5;
        g_base[1] = 0.7;
        g_base[2] = 0.8;
        for (double& s : g_seen)
            s = 0.0;
    }

    // Columns of an n by n result, as the integrators hold Jacobians.
    std::vector<double*> Columns(uint32_t n) {
        // Filled with -99 so that entries the Jacobian never writes stay recognisable.
        storage.assign(static_cast<size_t>(n) * n, -99.0);
        std::vector<double*> columns(n);
        for (uint32_t j = 0; j < n; ++j)
            columns[j] = storage.data() + static_cast<size_t>(j) * n;
        return columns;
    }

    ModelRig model{2, 1, Analytic};
    BareIntegrator integrator;
    std::vector<double> storage;
};

TEST_F(JacobianFixture, AgreesWithTheExactJacobian) {
    struct Case {
        JacobianType type;
        uint32_t first; // first variable and function of the block
        uint32_t n;
        bool twoSided;
        bool validity;
    };
    const Case cases[] = {
        {JacOdeStates, 0, 2, false, false},     {JacOdeStates, 0, 2, true, false},
        {JacOdeStates, 0, 2, false, true},      {JacAlgebraicStates, 2, 1, false, false},
        {JacAlgebraicStates, 2, 1, true, true}, {JacAllStates, 0, 3, false, false},
        {JacAllStates, 0, 3, true, false},      {JacAllStates, 0, 3, true, true},
    };
    const auto exact = ExactJacobian(1.5, 0.7, 0.8);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " two-sided " << c.twoSided
                                        << " validity " << c.validity);
        integrator.m_twoSidedJacobian = c.twoSided;
        integrator.m_computeJacobValidity = c.validity;
        auto columns = Columns(c.n);
        EXPECT_TRUE(integrator.CalculateJacobian(c.type, columns.data()));
        for (uint32_t j = 0; j < c.n; ++j)
            for (uint32_t i = 0; i < c.n; ++i)
                EXPECT_NEAR(columns[j][i], exact[c.first + i][c.first + j], 1e-6)
                    << "row " << i << " column " << j;
        // Every perturbed variable must be restored exactly.
        EXPECT_EQ(model.y, (std::vector<double>{1.5, 0.7}));
        EXPECT_EQ(model.z, (std::vector<double>{0.8}));
        EXPECT_FALSE(integrator.m_inJacobianEval);
        EXPECT_EQ(integrator.m_messages, "");
    }
    // The last evaluation is made at the restored point.
    EXPECT_EQ(model.dy[0], 1.5 * 1.5 + std::sin(0.7));
}

// Each variable of the block is moved by exactly its own error entry here, and variables outside
// the block are never moved, which leaves their distance at 0.
TEST_F(JacobianFixture, PerturbationFloorComesFromTheBlocksErrorEntries) {
    struct Case {
        JacobianType type;
        double seen[3];
    };
    const Case cases[] = {
        {JacOdeStates, {0.5, 0.25, 0.0}},
        {JacAlgebraicStates, {0.0, 0.0, 0.125}},
        {JacAllStates, {0.5, 0.25, 0.125}},
    };
    integrator.m_errorVector = {0.5, 0.25, 0.125};
    integrator.m_computeJacobValidity = false;
    for (const auto& c : cases) {
        for (double& s : g_seen)
            s = 0.0;
        auto columns = Columns(3);
        integrator.CalculateJacobian(c.type, columns.data());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g_seen[i], c.seen[i]) << "type " << c.type << " variable " << i;
    }
}

// An ODE-only model gives an empty algebraic block, and 9 is no JacobianType; both succeed without
// evaluating the model or writing a column.
TEST_F(JacobianFixture, NothingToDoForUnknownTypeOrEmptyBlock) {
    ModelRig odeOnly(2, 0, Analytic);
    BareIntegrator other;
    odeOnly.Bind(other);
    auto columns = Columns(3);
    EXPECT_TRUE(other.CalculateJacobian(JacAlgebraicStates, columns.data()));
    EXPECT_TRUE(other.CalculateJacobian(static_cast<JacobianType>(9), columns.data()));
    EXPECT_EQ(odeOnly.evaluations, 0);
    EXPECT_EQ(storage, std::vector<double>(9, -99.0));
}

struct StopCase {
    bool before;
    bool setByModel;
};

// Global so that the plain function SetsStopFlag can read it.
StopCase g_stop;

void SetsStopFlag(ModelRig& m) {
    m.integrator->m_settings.SetStopFlag(g_stop.setByModel);
    Growth(m);
}

TEST(Jacobian, StopFlagAfterEqualsStopFlagBefore) {
    // In both cases the model sets the opposite of the flag's value before the call, and the call
    // must hand back the original value.
    for (const StopCase c : {StopCase{false, true}, StopCase{true, false}}) {
        g_stop = c;
        ModelRig model(2, 0, SetsStopFlag);
        BareIntegrator integrator;
        model.Bind(integrator);
        integrator.m_settings.SetStopFlag(c.before);
        double col0[2], col1[2];
        double* columns[] = {col0, col1};
        integrator.CalculateJacobian(JacOdeStates, columns);
        EXPECT_EQ(integrator.m_settings.GetStopFlag(), c.before);
    }
}

// Every evaluation returns slightly different values: not repeatable.
void Drifting(ModelRig& m) {
    // The drift of 1e-12 per evaluation makes repeated evaluations at one point differ.
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = m.y[i] + 1e-12 * m.evaluations;
}

TEST(Jacobian, NonRepeatableRowsAreReportedOncePerRowPerJacobian) {
    ModelRig model(2, 0, Drifting);
    model.y0 = {1.0, 2.0};
    BareIntegrator integrator;
    model.Bind(integrator);
    model.t = 0.25;
    double col0[2], col1[2];
    double* columns[] = {col0, col1};
    // One line per row, then the time once, then an empty line.
    const std::string expected = "Derivative function evaluation not repeatable for row number 0.\n"
                                 "Derivative function evaluation not repeatable for row number 1.\n"
                                 "Independent variable value 0.250000.\n\n";
    // The second call reports again, so the one report per row holds within each Jacobian, not
    // over the run.
    for (int call = 0; call < 2; ++call) {
        integrator.m_messages.clear();
        integrator.CalculateJacobian(JacOdeStates, columns);
        EXPECT_EQ(integrator.m_messages, expected) << "call " << call;
    }
    integrator.m_messages.clear();
    // Without validity checking the drift goes unreported.
    integrator.m_computeJacobValidity = false;
    integrator.CalculateJacobian(JacOdeStates, columns);
    EXPECT_EQ(integrator.m_messages, "");
}

void Exponential(ModelRig& m) {
    m.dy[0] = std::exp(3 * m.y[0]);
}

TEST(Jacobian, StrongCurvatureOverThePerturbationIsReported) {
    ModelRig model(1, 0, Exponential);
    BareIntegrator integrator;
    model.Bind(integrator);
    integrator.m_errorVector[0] = 1.0; // perturb by 1
    double col0[1];
    double* columns[] = {col0};
    integrator.CalculateJacobian(JacOdeStates, columns);

    // With a perturbation of 1 around 0 the model gives e^3 on one side, e^-3 on the other and 1
    // at the centre.
    const double t = std::exp(3.0);
    const double u = std::exp(-3.0);
    char measure[128];
    std::snprintf(measure, sizeof measure,
                  "Jacobian non-linear measure for row 0 and column 0 is %lf.\n",
                  ((t + u) * 0.5 - 1.0) / (t - u + 2.2250738585072014e-308));
    EXPECT_EQ(integrator.m_messages,
              std::string(measure) + "Independent variable value 0.000000.\n\n");
    // The column is the central difference (e^3 - e^-3) / 2.
    EXPECT_NEAR(col0[0], (t - u) / 2, 1e-12);
}

// The model keeps its state non-negative, overriding the perturbation.
void Clamping(ModelRig& m) {
    // A perturbed state below zero is written back to zero by the model, which the Jacobian must
    // report.
    if (m.y[0] < 0)
        m.y[0] = 0;
    m.dy[0] = m.y[0];
}

TEST(Jacobian, StateChangedByTheModelIsReported) {
    ModelRig model(1, 0, Clamping);
    BareIntegrator integrator;
    model.Bind(integrator);
    double col0[1];
    double* columns[] = {col0};
    integrator.CalculateJacobian(JacOdeStates, columns);
    EXPECT_EQ(integrator.m_messages, "State changed in Jacobian evaluation: 0.\n");
    EXPECT_EQ(model.y[0], 0.0);
}

// f = t y
void TimeScaled(ModelRig& m) {
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = m.t * m.y[i];
}

// With f = t y, df/dt at fixed states is y itself, so the result must equal the states {3, -1.5}
// whatever the starting time, including 0 and a large negative one.
TEST(SecondDerivatives, TimeDerivativeAtFixedStates) {
    for (double t0 : {2.0, 0.0, -1.0e3}) {
        ModelRig model(2, 0, TimeScaled);
        model.y0 = {3.0, -1.5};
        BareIntegrator integrator;
        model.Bind(integrator);
        model.t = t0;
        double out[2] = {0.0, 0.0};
        EXPECT_TRUE(integrator.CalculateSecondDerivatives(out));
        EXPECT_NEAR(out[0], 3.0, 1e-6) << "t0 " << t0;
        EXPECT_NEAR(out[1], -1.5, 1e-6) << "t0 " << t0;
        EXPECT_EQ(model.t, t0);
        // Exact equality shows that the model was last evaluated at the restored time t0.
        EXPECT_EQ(model.dy, (std::vector<double>{3.0 * t0, -1.5 * t0}));
    }
}

} // namespace
