// The operators with memory inside a model run by the driver: only the
// driver decides which evaluations are first of a step, which are trial
// stages and which follow a step.
#include "memory_operators/OperatorTestModel.h"
#include "support/Deadline.h"
#include "support/RunRecorder.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace operatormodel {
namespace {

constexpr double kPi = std::numbers::pi;
// The model's termination request.
const std::string kEndOfRun = " ";

struct Sample {
    double t, delayed, zint, lim, slope;
};

std::vector<Sample> samples;

void Record(uint32_t, uint32_t, TarnTickType type) {
    if (type == TickOutput)
        samples.push_back({storage.t, storage.delayed, storage.zint, storage.lim, storage.slope});
}

class OperatorModelRun : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(Register);
        TarnInitialize();
        index = TarnCreate();
        samples.clear();
        TarnAddTickCallbackFunction(index, 0, &Record);
    }
    void TearDown() override { TarnFinalize(); }

    // Runs the model to its end; true when it finished without an error.
    bool Run(RunRecorder& recorder) {
        TarnStartBlocking(index);
        const std::vector<std::string> states = recorder.States();
        return !states.empty() && states.back() == std::to_string(ExecFinished) &&
               std::find(states.begin(), states.end(), std::to_string(ExecError)) == states.end();
    }

    // A ring index that runs astray can keep the delay's search from ending.
    testsupport::Deadline deadline;
    uint32_t index = 0;
};

// The integral of u(s - d) = 2(s - d) + 1, which is u(0) = 1 before s = d.
double DelayedIntegral(double t, double d) {
    if (t <= d)
        return t;
    const double late = t - d;
    return d + late * late + late;
}

class DelayRun : public OperatorModelRun, public ::testing::WithParamInterface<double> {};

// A ring of 8 samples taken every 0.1 wraps a dozen times over the run. A
// linear input interpolates exactly, at every sample, every trial stage
// between samples and every evaluation after a step, so the delayed input and
// its integral are exact.
TEST_P(DelayRun, DelaysALinearInputExactlyOverManyWrapsOfASmallRing) {
    const double d = GetParam();
    TarnSetDouble(index, Delay, d);
    RunRecorder recorder(index);

    ASSERT_TRUE(Run(recorder));

    ASSERT_EQ(samples.back().t, 10.0);
    ASSERT_GE(samples.size(), 21u);
    for (const Sample& s : samples) {
        const double td = s.t - d;
        EXPECT_NEAR(s.delayed, td <= 0.0 ? kDelayIc : 2.0 * td + 1.0, 1e-12) << "t " << s.t;
        EXPECT_NEAR(s.zint, DelayedIntegral(s.t, d), 1e-11) << "t " << s.t;
    }
    EXPECT_EQ(recorder.Messages(), std::vector<std::string>{kEndOfRun});
    EXPECT_TRUE(RingGuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(MemoryOperators, DelayRun, ::testing::Values(0.0, 0.3, 0.5),
                         [](const auto& info) {
                             return "Delay" + std::to_string(static_cast<int>(info.param * 10));
                         });

// A delay longer than the ring reaches back cannot be served once the ring
// has wrapped: the message repeats, the output keeps its last value and the
// run goes on to its end.
TEST_F(OperatorModelRun, DelayLongerThanTheRingReportsAndHoldsTheOutput) {
    TarnSetDouble(index, Delay, 1.0);
    RunRecorder recorder(index);

    ASSERT_TRUE(Run(recorder));

    std::vector<std::string> messages = recorder.Messages();
    ASSERT_GT(messages.size(), 10u);
    EXPECT_EQ(messages.back(), kEndOfRun);
    messages.pop_back();
    for (const std::string& m : messages)
        EXPECT_EQ(m, "Insufficient area for delay function.\n");
    EXPECT_EQ(samples.back().t, 10.0);
    // Before the ring wrapped the query time lay before the start.
    for (const Sample& s : samples)
        EXPECT_EQ(s.delayed, kDelayIc) << "t " << s.t;
    EXPECT_TRUE(RingGuardsIntact());
}

// The state follows the integral of cos(pi t / 4) until it reaches a bound,
// rests there while the rate pushes outward, and leaves it as soon as the
// rate turns back: up to 0.55, down to -0.3, up to 0.55 again.
double LimitedReference(double t) {
    const double lo = kLimitLo, hi = kLimitHi, k = 4.0 / kPi;
    const double s = std::sin(kPi * t / 4.0);
    const double reachHi = k * std::asin(hi / k);
    const double reachLo = 4.0 - k * std::asin(1.0 - (hi - lo) / k);
    const double reachHiAgain = 8.0 + k * std::asin((hi - lo) / k - 1.0);
    if (t <= reachHi)
        return k * s;
    if (t <= 2.0)
        return hi;
    if (t <= reachLo)
        return hi + k * (s - 1.0);
    if (t <= 6.0)
        return lo;
    if (t <= reachHiAgain)
        return lo + k * (s + 1.0);
    return hi;
}

TEST_F(OperatorModelRun, LimitedIntegrationRestsOnEitherBoundAndLeavesIt) {
    RunRecorder recorder(index);

    ASSERT_TRUE(Run(recorder));

    int onHi = 0, onLo = 0;
    for (const Sample& s : samples) {
        const double expected = LimitedReference(s.t);
        if (expected == kLimitHi || expected == kLimitLo) {
            // Resting on a bound is exact, not approximately so.
            EXPECT_EQ(s.lim, expected) << "t " << s.t;
            (expected == kLimitHi ? onHi : onLo)++;
        } else {
            EXPECT_NEAR(s.lim, expected, 1e-7) << "t " << s.t;
        }
    }
    EXPECT_GE(onHi, 6);
    EXPECT_GE(onLo, 4);
}

// Each first evaluation of a step takes the difference to the one before;
// evaluations in between repeat it. The first step's evaluation is at the
// initial time again, so the initial value holds until the second.
TEST_F(OperatorModelRun, NumericalDerivativeOfALinearInputIsItsSlope) {
    RunRecorder recorder(index);

    ASSERT_TRUE(Run(recorder));

    ASSERT_EQ(samples.front().t, 0.0);
    EXPECT_EQ(samples.front().slope, kSlopeIc);
    for (size_t k = 1; k < samples.size(); ++k)
        EXPECT_NEAR(samples[k].slope, 2.0, 1e-12) << "t " << samples[k].t;
}

// CVODE is handed whole intervals and makes no first evaluation of a step
// where the driver has just evaluated the model, except for a model whose
// operators keep memory: the delay still samples its input, and the
// numerical derivative still differences it, at the start of every step.
TEST_F(OperatorModelRun, CvodeMakesTheFirstEvaluationsOperatorsWithMemoryNeed) {
    TarnSetLong(index, TarnGetSymbolIndex("ialg"), 15);
    RunRecorder recorder(index);

    ASSERT_TRUE(Run(recorder));

    ASSERT_EQ(samples.back().t, 10.0);
    ASSERT_GE(samples.size(), 21u);
    const double d = TarnGetDouble(index, Delay);
    for (const Sample& s : samples) {
        const double td = s.t - d;
        EXPECT_NEAR(s.delayed, td <= 0.0 ? kDelayIc : 2.0 * td + 1.0, 1e-12) << "t " << s.t;
    }
    // The first step, a whole interval, starts at the initial time again.
    for (size_t k = 2; k < samples.size(); ++k)
        EXPECT_NEAR(samples[k].slope, 2.0, 1e-12) << "t " << samples[k].t;
}

} // namespace
} // namespace operatormodel
