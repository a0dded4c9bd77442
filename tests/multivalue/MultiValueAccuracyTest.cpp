#include "integrators/AdamsMoultonIntegrator.h"
#include "integrators/GearStiffIntegrator.h"
#include "multivalue/MultiValueMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace multivalue {
namespace {

constexpr double kPi = std::numbers::pi;

// Largest distance from (sin t, cos t) over `intervals` communication
// intervals of length `interval`.
double OscillatorError(ModelRig& m, int intervals, double interval) {
    double error = 0.0;
    for (int k = 1; k <= intervals; ++k) {
        m.SpreadTo(k * interval);
        error = std::max(error, std::hypot(m.y[0] - std::sin(m.t), m.y[1] - std::cos(m.t)));
    }
    return error;
}

class MultiValueAccuracy : public ::testing::TestWithParam<Method> {};

std::string ParamName(const ::testing::TestParamInfo<Method>& info) {
    return MethodName(info.param);
}

// From a restart the method is at order 1 with the unscaled derivatives as
// its history, so its first step is backward Euler whatever the corrector.
TEST_P(MultiValueAccuracy, FirstStepIsBackwardEuler) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(1, 0, Decay);
    m.y0 = {1.0};
    m.BindSettled(*integrator, 1e-4, 1e-4);

    m.Step(0.01);

    EXPECT_DOUBLE_EQ(m.t, 0.01);
    EXPECT_NEAR(m.y[0], 1.0 / 1.01, 1e-7);
    EXPECT_EQ(integrator->m_order, 1);
    EXPECT_EQ(integrator->m_lastStepSize, 0.01);
    EXPECT_NEAR(integrator->m_nordsieck[1][0], -0.01 * m.y[0], 1e-7);
    EXPECT_EQ(integrator->m_jacobianEvalCount, 1);
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
}

// y' = y cos t, y = exp(sin t): smooth, with a known solution. Each
// hundredfold tighter tolerance must buy at least a fivefold smaller error,
// and the whole range at least a thousandfold.
TEST_P(MultiValueAccuracy, ErrorFallsWithTheTolerance) {
    std::vector<double> errors;
    for (double tolerance : {1e-3, 1e-5, 1e-7, 1e-9}) {
        auto integrator = MakeIntegrator(GetParam());
        ModelRig m(1, 0, [](ModelRig& s) { s.dy[0] = s.y[0] * std::cos(s.t); });
        m.y0 = {1.0};
        m.BindSettled(*integrator, tolerance, tolerance);
        double error = 0.0;
        for (int k = 1; k <= 20; ++k) {
            m.SpreadTo(0.5 * k);
            error = std::max(error, std::fabs(m.y[0] - std::exp(std::sin(m.t))));
        }
        EXPECT_FALSE(integrator->m_settings.GetStopFlag());
        errors.push_back(error);
    }
    for (size_t k = 1; k < errors.size(); ++k) {
        EXPECT_LT(errors[k], errors[k - 1] / 5) << "tolerance step " << k;
    }
    EXPECT_LT(errors.back(), errors.front() / 1000);
}

// x' = -2x + 3z with the algebraic state z fixed by 4z - x = 0, so that
// x' = -1.25x once z is eliminated.
TEST_P(MultiValueAccuracy, AlgebraicStatesAreEliminatedFromTheJacobian) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(1, 1, [](ModelRig& s) {
        s.dy[0] = -2 * s.y[0] + 3 * s.z[0];
        s.r[0] = 4 * s.z[0] - s.y[0];
    });
    m.y0 = {1.0};
    m.BindSettled(*integrator, 1e-7, 1e-5);

    m.Step(0.01);
    EXPECT_NEAR(integrator->m_jacobian[0][0], -1.25, 1e-6);
    EXPECT_NEAR(integrator->m_jacobian[1][0], 0.75, 1e-6);

    m.SpreadTo(1.0);
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    EXPECT_NEAR(m.y[0], std::exp(-1.25), 1e-4);
    EXPECT_NEAR(m.z[0], m.y[0] / 4, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(MultiValue, MultiValueAccuracy,
                         ::testing::Values(Method::Adams, Method::Gear), ParamName);

// A decaying mode of rate lambda next to a mode that follows cos t as fast:
// the stiffer the model, the larger the gap an explicit method could not
// bridge, but the backward differentiation steps stay few.
TEST(GearStiffTest, MeetsToleranceWithStepsGrowingMildlyWithStiffness) {
    std::map<double, int32_t> steps;
    for (double lambda : {1.0, 1e2, 1e4, 1e6}) {
        GearStiffIntegrator integrator;
        ModelRig m(2, 0, [lambda](ModelRig& s) {
            s.dy[0] = -lambda * s.y[0];
            s.dy[1] = -lambda * (s.y[1] - std::cos(s.t)) - std::sin(s.t);
        });
        m.y0 = {1.0, 1.0};
        m.BindSettled(integrator, 1e-6, 1e-4);
        double error = 0.0;
        for (int k = 1; k <= 20; ++k) {
            steps[lambda] += m.SpreadTo(0.5 * k);
            error = std::max(error, std::fabs(m.y[0] - std::exp(-lambda * m.t)));
            error = std::max(error, std::fabs(m.y[1] - std::cos(m.t)));
        }
        EXPECT_FALSE(integrator.m_settings.GetStopFlag());
        EXPECT_LT(error, 1e-4) << "lambda " << lambda;
        EXPECT_LE(steps[lambda], 4 * steps[1.0]) << "lambda " << lambda;
    }
}

TEST(GearStiffTest, SolvesRobertsonKinetics) {
    GearStiffIntegrator integrator;
    ModelRig m(3, 0, [](ModelRig& s) {
        const double* y = s.y.data();
        s.dy[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
        s.dy[1] = 0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] * y[1];
        s.dy[2] = 3e7 * y[1] * y[1];
    });
    m.y0 = {1.0, 0.0, 0.0};
    m.BindSettled(integrator, 1e-10, 1e-6);

    int32_t steps = 0;
    for (int k = 1; k <= 10; ++k)
        steps += m.SpreadTo(4.0 * k);

    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_NEAR(m.y[0], 0.7158270687193941, 1e-6);
    EXPECT_NEAR(m.y[1], 9.185534764557338e-06, 1e-9);
    EXPECT_NEAR(m.y[2], 0.2841637457458413, 1e-6);
    EXPECT_NEAR(m.y[0] + m.y[1] + m.y[2], 1.0, 1e-12);
    EXPECT_LT(steps, 2000);
}

// The variant that keeps the iteration matrix's factors while l0 * h changes
// little: as accurate on a stiff model, with far fewer factorisations.
TEST(GearStiffTest, KeptFactorsMeetTheToleranceWithFewerFactorisations) {
    std::map<bool, int32_t> factorisations;
    for (bool keep : {false, true}) {
        GearStiffIntegrator integrator;
        integrator.m_settings.SetReuseIterationMatrix(keep);
        ModelRig m(2, 0, [](ModelRig& s) {
            s.dy[0] = -1e4 * s.y[0];
            s.dy[1] = -1e4 * (s.y[1] - std::cos(s.t)) - std::sin(s.t);
        });
        m.y0 = {1.0, 1.0};
        m.BindSettled(integrator, 1e-6, 1e-4);
        double error = 0.0;
        for (int k = 1; k <= 30; ++k) {
            m.SpreadTo(0.3 * k);
            error = std::max(error, std::fabs(m.y[0] - std::exp(-1e4 * m.t)));
            error = std::max(error, std::fabs(m.y[1] - std::cos(m.t)));
        }
        EXPECT_FALSE(integrator.m_settings.GetStopFlag());
        EXPECT_LT(error, 1e-4) << "keep " << keep;
        factorisations[keep] = integrator.m_luCount;
    }
    EXPECT_LT(2 * factorisations[true], factorisations[false]);
}

// A rate that jumps from 1 to 10000: the iteration matrix formed for the old
// rate cannot converge, so the method must refresh its Jacobian and go on.
TEST(GearStiffTest, CorrectorFailureRefreshesTheJacobian) {
    GearStiffIntegrator integrator;
    ModelRig m(1, 0, [](ModelRig& s) { s.dy[0] = -(s.t <= 0.5 ? 1.0 : 1e4) * s.y[0]; });
    m.y0 = {1.0};
    m.BindSettled(integrator, 1e-6, 1e-4);
    m.SpreadTo(0.5);
    EXPECT_NEAR(m.y[0], std::exp(-0.5), 1e-4);
    EXPECT_EQ(integrator.m_jacobianEvalCount, 1);
    integrator.m_writeExtraData = true;

    m.SpreadTo(1.0);

    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_NEAR(m.y[0], 0.0, 1e-6);
    EXPECT_EQ(integrator.m_jacobianEvalCount, 2);
    EXPECT_EQ(integrator.m_correctorResets[0], 1);
    EXPECT_NE(integrator.m_messages.find("New Jacobian evaluated - Jacobian matrix:\n"
                                         "-10000.000000 \n"),
              std::string::npos)
        << integrator.m_messages;
}

TEST(AdamsMoultonTest, SolvesHarmonicOscillatorOverTenPeriods) {
    AdamsMoultonIntegrator integrator;
    ModelRig m(2, 0, Oscillator);
    m.y0 = {0.0, 1.0};
    m.BindSettled(integrator, 1e-6, 1e-6);

    const double error = OscillatorError(m, 100, 0.2 * kPi);

    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_LT(error, 2e-6);
    EXPECT_GE(m.highestOrder, 4);
}

} // namespace
} // namespace multivalue
