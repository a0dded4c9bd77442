/*
 * Tests the step control of the Adams and Gear multi-value integrators through ModelRig: restarts,
 * order limits, per-state statistics, trace text, failure paths, models with no ODE states or only
 * algebraic states, and allocation during stepping. Each test binds a model with BindSettled and
 * sets integrator fields such as m_maxOrder, m_restartRequested or m_minStepSize directly. It then
 * drives the integrator with Step or SpreadTo and checks fields like m_order, m_jacobianEvalCount
 * and m_messages. The parameterized suites run each case for both methods.
 */
#include "integrators/AdamsMoultonIntegrator.h"
#include "integrators/GearStiffIntegrator.h"
#include "multivalue/MultiValueMethods.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <tuple>

namespace multivalue {
namespace {

// ---- Restarts ----

enum class Trigger { StateChange, Request };

// Runs every combination of method and trigger: a direct change to a state, or setting
// m_restartRequested.
class RestartTest : public ::testing::TestWithParam<std::tuple<Method, Trigger>> {};

// A discrete section that adds a bolus to a state, or the driver after a
// state event, invalidates the history: the next step starts again at order
// 1 from the states as they now are.
TEST_P(RestartTest, RestartsAtOrderOneFromTheCurrentStates) {
    const auto [method, trigger] = GetParam();
    auto integrator = MakeIntegrator(method);
    ModelRig m(2, 0, Oscillator);
    m.y0 = {0.0, 1.0};
    m.BindSettled(*integrator, 1e-6, 1e-6);
    // Integrates long enough for the order to climb above 1, so the drop back to order 1 after the
    // restart is observable.
    m.SpreadTo(2.0);
    ASSERT_GT(integrator->m_order, 1);
    // A restart must evaluate exactly one new Jacobian, so the count before it is kept.
    const int32_t jacobians = integrator->m_jacobianEvalCount;

    if (trigger == Trigger::StateChange)
        m.y[0] += 0.5;
    else
        integrator->m_restartRequested = true;
    // Time and states just after the change are the starting point of the exact solution checked
    // below.
    const double tb = m.t;
    const double a = m.y[0];
    const double b = m.y[1];
    m.Step(m.nominalStep);

    EXPECT_EQ(integrator->m_order, 1);
    EXPECT_EQ(integrator->m_jacobianEvalCount, jacobians + 1);
    // The request flag is consumed by the restarting step.
    EXPECT_FALSE(integrator->m_restartRequested);
    m.SpreadTo(4.0);
    const double dt = m.t - tb;
    // Exact oscillator solution started from (a, b) at tb, rotated by the elapsed time dt.
    EXPECT_NEAR(m.y[0], a * std::cos(dt) + b * std::sin(dt), 1e-5);
    EXPECT_NEAR(m.y[1], -a * std::sin(dt) + b * std::cos(dt), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(MultiValue, RestartTest,
                         ::testing::Combine(::testing::Values(Method::Adams, Method::Gear),
                                            ::testing::Values(Trigger::StateChange,
                                                              Trigger::Request)),
                         [](const auto& info) {
                             // Gives names such as AdamsStateChange or GearRequest.
                             return MethodName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == Trigger::StateChange ? "StateChange"
                                                                                     : "Request");
                         });

// ---- Order limit ----

struct OrderLimitCase {
    Method method;
    int32_t maxOrder;
    // Highest order the run should reach once the requested limit is clamped to the table range.
    int32_t expectedLimit;
    // Tight enough that the method climbs to the limit.
    double tolerance;
};

class OrderLimitTest : public ::testing::TestWithParam<OrderLimitCase> {};

// Limits outside the tables are brought within them: below 1 means 1, above
// the tables their highest order.
TEST_P(OrderLimitTest, OrderRisesToTheLimitAndNoFurther) {
    const OrderLimitCase c = GetParam();
    auto integrator = MakeIntegrator(c.method);
    ModelRig m(2, 0, Oscillator);
    m.y0 = {0.0, 1.0};
    m.BindSettled(*integrator, c.tolerance, c.tolerance);
    integrator->m_maxOrder = c.maxOrder;

    // One full period, so y[1] returns to cos 2π = 1.
    m.SpreadTo(2 * 3.141592653589793);

    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(m.highestOrder, c.expectedLimit);
    EXPECT_NEAR(m.y[1], 1.0, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(MultiValue, OrderLimitTest,
                         ::testing::Values(OrderLimitCase{Method::Adams, 0, 1, 1e-7},
                                           OrderLimitCase{Method::Adams, 1, 1, 1e-7},
                                           OrderLimitCase{Method::Adams, 2, 2, 1e-7},
                                           OrderLimitCase{Method::Adams, 3, 3, 1e-7},
                                           OrderLimitCase{Method::Adams, 6, 6, 1e-10},
                                           OrderLimitCase{Method::Adams, 12, 7, 1e-10},
                                           OrderLimitCase{Method::Gear, -3, 1, 1e-7},
                                           OrderLimitCase{Method::Gear, 2, 2, 1e-7},
                                           OrderLimitCase{Method::Gear, 3, 3, 1e-7},
                                           OrderLimitCase{Method::Gear, 6, 6, 1e-10},
                                           OrderLimitCase{Method::Gear, 12, 6, 1e-10}),
                         [](const auto& info) {
                             const int32_t limit = info.param.maxOrder;
                             // A negative limit is named with "Minus", since a '-' is not allowed
                             // in a test name.
                             return MethodName(info.param.method) + (limit < 0 ? "Minus" : "") +
                                    std::to_string(std::abs(limit));
                         });

class MultiValueControl : public ::testing::TestWithParam<Method> {};

// The host may lower mxoitg while the model runs.
TEST_P(MultiValueControl, LoweredOrderLimitHoldsFromTheNextStep) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(2, 0, Oscillator);
    m.y0 = {0.0, 1.0};
    m.BindSettled(*integrator, 1e-7, 1e-7);
    m.SpreadTo(2.0);
    // The order must already exceed 2 for the lowered limit to have anything to cut.
    ASSERT_GT(integrator->m_order, 2);

    integrator->m_maxOrder = 2;
    // Resets the rig's record so highestOrder reflects only the steps after the limit is lowered.
    m.highestOrder = 0;
    m.Step(m.nominalStep);
    EXPECT_LE(integrator->m_order, 2);
    m.SpreadTo(4.0);

    EXPECT_LE(m.highestOrder, 2);
    EXPECT_NEAR(m.y[0], std::sin(4.0), 1e-5);
}

// ---- Statistics and traces ----

TEST_P(MultiValueControl, StatisticsCountWhereEveryStateLimitedTheStep) {
    auto integrator = MakeIntegrator(GetParam());
    // Thirty-four decaying states with rates 0.1 to 3.4; the last, fastest state must limit at
    // least one step.
    ModelRig m(34, 0, [](ModelRig& s) {
        for (size_t i = 0; i < s.y.size(); ++i)
            s.dy[i] = -0.1 * static_cast<double>(i + 1) * s.y[i];
    });
    std::fill(m.y0.begin(), m.y0.end(), 1.0);
    m.BindSettled(*integrator, 1e-6, 1e-4);
    m.SpreadTo(1.0);

    // The reported per-state counts must equal the integrator's own m_errorControlCount entry by
    // entry.
    const std::vector<int64_t> counts = integrator->Statistics().limitingCounts;
    ASSERT_EQ(counts.size(), 34u);
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], integrator->m_errorControlCount[i]) << i;
    EXPECT_GT(counts[33], 0);
}

// y' = -y from 1 with h = 0.01 and an admissible error of 1e-4: the first
// corrector iteration corrects by -1e-4 (one admissible error), the second by
// 1e-6, which converges; the accumulated correction is -0.99e-4.
TEST(MultiValueTraceTest, FirstAdamsStepTracesTheCorrectorAndTheErrorTest) {
    AdamsMoultonIntegrator integrator;
    ModelRig m(1, 0, Decay);
    m.y0 = {1.0};
    m.BindSettled(integrator, 1e-4, 1e-4);
    integrator.m_writeNormalData = true;

    m.Step(0.01);

    // The whole trace is compared verbatim, so any change to wording, number format or line order
    // fails here.
    EXPECT_EQ(integrator.m_messages, "Start of step.\n"
                                     "Ind Var:     0.000000\n"
                                     "ODE States: \n"
                                     "  States:     1.000000\n"
                                     "  Derivs:    -1.000000\n"
                                     "Corrector iteration: fail flag 0, count 0.\n"
                                     "Current error relative to maximum:\n"
                                     "   -1.000000 \n"
                                     "State number 0 has largest error.\n"
                                     "Corrector iteration: fail flag 0, count 1.\n"
                                     "Current error relative to maximum:\n"
                                     "    0.010000 \n"
                                     "Corrector converged.\n"
                                     "Sum of all derivative differences:\n"
                                     "   -0.000099 \n"
                                     "State 0 has largest relative error of 0.990000\n"
                                     "Scaled error that must be less than unity is 0.495000\n");
}

// The step after a restart checks the order: at order 1 there is no lower one.
TEST(MultiValueTraceTest, OrderCheckTracesTheThreeFactors) {
    GearStiffIntegrator integrator;
    ModelRig m(1, 0, Decay);
    m.y0 = {1.0};
    m.BindSettled(integrator, 1e-4, 1e-4);
    // The first step after binding is the restart at order 1; the order check is traced only on
    // the second step.
    m.Step(0.01);
    integrator.m_writeNormalData = true;
    // Clears the first step's output so only the second step's trace is examined.
    integrator.m_messages.clear();

    m.Step(0.01);

    const std::vector<std::string> lines = Lines(integrator.m_messages);
    const auto caption =
        std::find(lines.begin(), lines.end(), "Step change factors at different orders");
    ASSERT_NE(caption, lines.end()) << integrator.m_messages;
    // The caption and its two lines must be the last three lines of the trace.
    ASSERT_EQ(lines.end() - caption, 3);
    EXPECT_TRUE(std::regex_match(caption[1],
                                 std::regex("Best factor [0-9.]+: factor current order [0-9.]+")))
        << caption[1];
    // At order 1 the factor for one order lower is printed as zero.
    EXPECT_TRUE(std::regex_match(
        caption[2], std::regex("Factor one lower 0.000000, factor one higher [0-9.]+")))
        << caption[2];
}

TEST_P(MultiValueControl, TracesNothingWhenTracingIsOff) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(2, 0, Oscillator);
    m.y0 = {0.0, 1.0};
    m.BindSettled(*integrator, 1e-6, 1e-6);
    m.SpreadTo(1.0);
    // With the trace flags left off, m_messages stays empty over a whole run.
    EXPECT_EQ(integrator->m_messages, "");
}

// ---- Failures ----

// y' = 4y with h = 0.25 makes I - h J exactly zero at order 1.
TEST(GearStiffTest, SingularIterationMatrixStopsTheRun) {
    GearStiffIntegrator integrator;
    ModelRig m(1, 0, [](ModelRig& s) { s.dy[0] = 4 * s.y[0]; });
    m.y0 = {1.0};
    m.BindSettled(integrator, 1e-4, 1e-4);

    // With h = 0.25 and J = 4, h J = 1, so the step is refused. Time stays at 0, after a single
    // factorisation.
    m.Step(0.25);

    EXPECT_EQ(integrator.m_messages, "Zero determinant for stiff algorithm.\n");
    EXPECT_TRUE(integrator.m_settings.GetStopFlag());
    EXPECT_EQ(m.t, 0.0);
    EXPECT_EQ(integrator.m_luCount, 1);
}

// A minimum step of 0.5 on a mode of rate 10 with a tight tolerance: neither
// the fixed-point corrector converges nor does the error test pass at order 1.
TEST_P(MultiValueControl, GivesUpAtTheMinimumStepWithoutStoppingAndRestartsNext) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(2, 0, [](ModelRig& s) {
        s.dy[0] = -0.001 * s.y[0];
        s.dy[1] = -10 * s.y[1];
    });
    m.y0 = {1.0, 1.0};
    m.BindSettled(*integrator, 1e-8, 1e-8);
    // The minimum step equals the requested step, so the integrator cannot shrink h to rescue the
    // step.
    integrator->m_minStepSize = 0.5;

    m.Step(0.5);

    // State number 1 is the fast mode of rate 10.
    EXPECT_NE(integrator->m_messages.find("Can't satisfy error criterion for state number 1\n"),
              std::string::npos)
        << integrator->m_messages;
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    // The integrator gives up on the error test but still advances to 0.5 and leaves the stop flag
    // clear.
    EXPECT_DOUBLE_EQ(m.t, 0.5);
    // Pins the counter value left after giving up; the next step then restarts with a new Jacobian
    // at order 1.
    EXPECT_EQ(integrator->m_stepsToOrderCheck, -2);

    const int32_t jacobians = integrator->m_jacobianEvalCount;
    m.Step(0.5);
    EXPECT_EQ(integrator->m_jacobianEvalCount, jacobians + 1);
    EXPECT_EQ(integrator->m_order, 1);
}

// The residual x - 1 does not depend on the algebraic state.
TEST_P(MultiValueControl, SingularAlgebraicBlockStopsTheRun) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(1, 1, [](ModelRig& s) {
        s.dy[0] = -s.y[0] + s.z[0];
        s.r[0] = s.y[0] - 1;
    });
    m.y0 = {1.0};
    m.BindSettled(*integrator, 1e-4, 1e-4);
    // Clears messages and the stop flag so only the step's own outcome is checked.
    integrator->m_messages.clear();
    integrator->m_settings.SetStopFlag(false);

    m.Step(0.01);

    // Both messages must appear consecutively, the singular block first.
    EXPECT_NE(integrator->m_messages.find("Singular matrix for algebraic states.\n"
                                          "Error calculating Jacobian: stop flag set.\n"),
              std::string::npos)
        << integrator->m_messages;
    EXPECT_TRUE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(m.t, 0.0);
}

// ---- Models without ODE states ----

TEST_P(MultiValueControl, ModelWithoutStatesOnlyAdvancesTime) {
    auto integrator = MakeIntegrator(GetParam());
    // A model with neither ODE nor algebraic states: steps only move time, 5 × 0.1 = 0.5, and
    // print nothing.
    ModelRig m(0, 0, [](ModelRig&) {});
    m.BindSettled(*integrator, 1e-4, 1e-4);

    for (int k = 0; k < 5; ++k)
        m.Step(0.1);

    EXPECT_NEAR(m.t, 0.5, 1e-12);
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    EXPECT_EQ(integrator->m_messages, "");
}

// With only an algebraic state the error test always passes and the order
// never rises.
TEST_P(MultiValueControl, ModelWithOnlyAlgebraicStatesFollowsTheirSolution) {
    auto integrator = MakeIntegrator(GetParam());
    // The residual z - t holds z at t, so z must reach 1 at t = 1.
    ModelRig m(0, 1, [](ModelRig& s) { s.r[0] = s.z[0] - s.t; });
    m.BindSettled(*integrator, 1e-8, 1e-6);

    for (int k = 0; k < 10; ++k)
        m.Step(0.1);

    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
    EXPECT_NEAR(m.t, 1.0, 1e-12);
    EXPECT_NEAR(m.z[0], 1.0, 1e-6);
    EXPECT_EQ(m.highestOrder, 1);
}

// ---- Allocation ----

// Restarts, state changes, step-size and order changes and, with Gear, a
// corrector failure at the rate jump all happen inside the counted run.
TEST_P(MultiValueControl, StepsAllocateNothingAfterInitialize) {
    auto integrator = MakeIntegrator(GetParam());
    ModelRig m(3, 0, [](ModelRig& s) {
        s.dy[0] = s.y[1];
        s.dy[1] = -s.y[0];
        // The third state's decay rate jumps from 1 to 50 at t = 0.5, inside the counted run.
        s.dy[2] = -(s.t < 0.5 ? 1.0 : 50.0) * s.y[2];
    });
    m.y0 = {0.0, 1.0, 1.0};
    m.BindSettled(*integrator, 1e-8, 1e-6);
    // Takes one step before counting starts, so the first step's work is left out of the count.
    m.Step(0.01);

    int32_t steps = 0;
    {
        // Allocations are counted only while the counter is alive, so Count is read inside this
        // scope.
        testsupport::AllocationCounter counter;
        for (int k = 1; k <= 10; ++k) {
            steps += m.SpreadTo(0.1 * k);
            // Intervals 3, 6 and 9 change a state directly; intervals 4 and 8 request a restart.
            if (k % 3 == 0)
                m.y[0] += 0.01;
            if (k % 4 == 0)
                integrator->m_restartRequested = true;
        }
        EXPECT_EQ(counter.Count(), 0u);
    }
    // More than ten steps shows the counted run did real stepping rather than one step per
    // interval.
    EXPECT_GT(steps, 10);
    EXPECT_FALSE(integrator->m_settings.GetStopFlag());
}

INSTANTIATE_TEST_SUITE_P(MultiValue, MultiValueControl,
                         ::testing::Values(Method::Adams, Method::Gear),
                         [](const auto& info) { return MethodName(info.param); });

} // namespace
} // namespace multivalue
