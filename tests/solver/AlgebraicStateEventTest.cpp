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
    // How far the firing may lie from the exact crossing: the location
    // tolerance plus the global error of each method at kTolerance or at its
    // fixed step.
    double allowedError;
};

void PrintTo(const AlgebraicEventCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kCrossing = 0.37;
// At tolerances this tight, events that compared the algebraic state of a
// method's last internal evaluation with a solved one fired again and again
// just short of the crossing (CVODE, DLSODES), twice (RK4) or never (RKF5,
// Rosenbrock, AB2); looser tolerances hid the fault.
constexpr double kTolerance = 1e-8;
constexpr double kAdaptiveError = 100 * kTolerance;

const AlgebraicEventCase kCases[] = {
    {"AdamsMoulton", AlgAdamsMoulton, 10, kAdaptiveError},
    {"GearStiff", AlgGearStiff, 10, kAdaptiveError},
    {"Euler", AlgEuler, 1000, 1e-4},
    {"RungeKutta2", AlgRungeKutta2, 100, 1e-6},
    {"RungeKutta4", AlgRungeKutta4, 10, 1e-6},
    {"RungeKuttaFehlberg2", AlgRungeKuttaFehlberg2, 10, kAdaptiveError},
    {"RungeKuttaFehlberg5", AlgRungeKuttaFehlberg5, 10, kAdaptiveError},
    {"Rosenbrock", AlgRosenbrock, 10, kAdaptiveError},
    {"AdamsBashforth2", AlgAdamsBashforth2, 100, 1e-4},
    {"Odepack", AlgOdepack, 10, kAdaptiveError},
    {"Cvode", AlgCvode, 10, kAdaptiveError},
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
        solver.m_integrator->SetMaxAbsoluteError(i, kTolerance);
        solver.m_integrator->SetMaxRelativeError(i, kTolerance);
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
