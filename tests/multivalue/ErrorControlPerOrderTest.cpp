// Pins the error control of each order: with the order limited to q the
// method spends nearly the whole run at q, so the error-test constant of that
// order sets how many steps it takes and how large the error grows. The
// accuracy tests elsewhere only check that the error falls with the tolerance,
// which a wrong constant at one order still passes.
#include "multivalue/MultiValueMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace multivalue {
namespace {

// y' = -(y - g) + g' with g = sin t + tanh((t - 5) / 0.25): y = g + (1 - g(0)) e^-t
// from y(0) = 1. The front at t = 5 makes the method reject steps at its top
// order, so the acceptance test itself is exercised, not only the step-size
// choice that usually keeps errors well inside it.
constexpr double kFrontWidth = 0.25;

double G(double t) {
    return std::sin(t) + std::tanh((t - 5.0) / kFrontWidth);
}

double GPrime(double t) {
    const double c = std::cosh((t - 5.0) / kFrontWidth);
    return std::cos(t) + 1.0 / (kFrontWidth * c * c);
}

double Solution(double t) {
    return G(t) + (1.0 - G(0.0)) * std::exp(-t);
}

struct OrderCase {
    Method method;
    int32_t maxOrder;
    double tolerance;
    // Recorded from the method as specified. The band is tight: a tenfold
    // change of one order's constant moves the count by 4 % or more.
    int32_t steps;
    // The control bounds the error of each step; the global error adds up
    // over the steps, so lower orders, taking more steps, end further off.
    double errorInTolerances;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << MethodName(c.method) << " up to order " << c.maxOrder << ", tolerance " << c.tolerance;
}

class ErrorControlPerOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ErrorControlPerOrder, StepsAndErrorMatchTheRecordedRun) {
    const OrderCase& c = GetParam();
    auto integrator = MakeIntegrator(c.method);
    ModelRig m(1, 0, [](ModelRig& s) { s.dy[0] = -(s.y[0] - G(s.t)) + GPrime(s.t); });
    m.y0 = {1.0};
    m.BindSettled(*integrator, c.tolerance, c.tolerance);
    integrator->m_maxOrder = c.maxOrder;

    int32_t steps = 0;
    double error = 0.0;
    for (int k = 1; k <= 20; ++k) {
        steps += m.SpreadTo(0.5 * k);
        error = std::max(error, std::fabs(m.y[0] - Solution(m.t)));
    }

    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(m.highestOrder, c.maxOrder);
    const int32_t band = std::max(3, c.steps / 50);
    EXPECT_NEAR(steps, c.steps, band);
    EXPECT_LE(error, c.errorInTolerances * c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    MultiValue, ErrorControlPerOrder,
    ::testing::Values(
        OrderCase{Method::Gear, 1, 1e-4, 842, 140}, OrderCase{Method::Gear, 2, 1e-6, 1602, 100},
        OrderCase{Method::Gear, 3, 1e-8, 1561, 80}, OrderCase{Method::Gear, 4, 1e-8, 1054, 85},
        OrderCase{Method::Gear, 5, 1e-10, 1229, 65}, OrderCase{Method::Adams, 1, 1e-4, 837, 140},
        OrderCase{Method::Adams, 2, 1e-8, 5926, 230}, OrderCase{Method::Adams, 3, 1e-8, 1919, 85},
        OrderCase{Method::Adams, 4, 1e-8, 935, 25}, OrderCase{Method::Adams, 5, 1e-10, 1110, 20},
        OrderCase{Method::Adams, 6, 1e-10, 728, 11}, OrderCase{Method::Adams, 7, 1e-10, 602, 6}),
    [](const auto& info) {
        return MethodName(info.param.method) + "Order" + std::to_string(info.param.maxOrder);
    });

} // namespace
} // namespace multivalue
