// A state event on an algebraic state: the values after a step must use the
// algebraic states solved at the step's end, as the values before the next
// step do, or the event sees a sign change that is not there (or misses one
// that is).
#include "DriverFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace drivertest {
namespace {

struct AlgebraicEventCase {
    const char* name;
    IntegrationAlgorithm algorithm;
    uint32_t nstp;
    // Relative and absolute tolerance of both states. Loose tolerances keep
    // the method's evaluations inside a step far from its solved end point,
    // which is what an event on the algebraic state must not see; CVODE's
    // algebraic solves at them are too coarse to place a crossing.
    double tolerance;
    // How far the firing may lie from the exact crossing: the global error
    // of each method at its tolerance or its step.
    double allowedError;
};

void PrintTo(const AlgebraicEventCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kCrossing = 0.37;

const AlgebraicEventCase kCases[] = {
    {"AdamsMoulton", AlgAdamsMoulton, 10, 1e-4, 1e-3},
    {"GearStiff", AlgGearStiff, 10, 1e-4, 1e-3},
    {"Euler", AlgEuler, 1000, 1e-4, 1e-4},
    {"RungeKutta2", AlgRungeKutta2, 100, 1e-4, 1e-5},
    {"RungeKutta4", AlgRungeKutta4, 10, 1e-4, 1e-4},
    {"RungeKuttaFehlberg2", AlgRungeKuttaFehlberg2, 10, 1e-4, 1e-3},
    {"RungeKuttaFehlberg5", AlgRungeKuttaFehlberg5, 10, 1e-4, 1e-3},
    {"Rosenbrock", AlgRosenbrock, 10, 1e-4, 1e-3},
    {"AdamsBashforth2", AlgAdamsBashforth2, 100, 1e-4, 1e-4},
    {"Odepack", AlgOdepack, 10, 1e-4, 1e-3},
    {"Cvode", AlgCvode, 10, 1e-6, 1e-4},
};

// y' = y from 1, the algebraic z solving z - y = 0, and a rising event on
// z - e^0.37, which crosses once, at t = 0.37.
class AlgebraicCrossingTest : public DriverFixture,
                              public ::testing::WithParamInterface<AlgebraicEventCase> {
protected:
    void SetUp() override {
        derivatives = [this] {
            dy[0] = y[0];
            r[0] = z[0] - y[0];
            solver.AddEvent(1, EvtStateRising, z[0] - std::exp(kCrossing), kInstance, 1000,
                            nullptr);
        };
        section = [this](uint32_t) { firings.push_back(t); };
    }

    std::vector<double> firings;
};

TEST_P(AlgebraicCrossingTest, FiresOnceAtTheCrossing) {
    const AlgebraicEventCase& c = GetParam();
    y0[0] = 1.0;
    z0[0] = 1.0;
    Bind(c.algorithm, 1, 0.1, c.nstp, 1);
    for (uint32_t i = 0; i < 2; ++i) {
        solver.m_integrator->SetMaxAbsoluteError(i, c.tolerance);
        solver.m_integrator->SetMaxRelativeError(i, c.tolerance);
    }
    RegisterStateEvents();
    for (int interval = 0; interval < 200 && t < 1.0 - 1e-12; ++interval)
        ASSERT_TRUE(solver.Step()) << solver.m_messages;
    EXPECT_NEAR(t, 1.0, 1e-12);
    ASSERT_EQ(firings.size(), 1u) << "first at " << (firings.empty() ? 0.0 : firings[0]);
    EXPECT_NEAR(firings[0], kCrossing, c.allowedError);
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, AlgebraicCrossingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace drivertest
