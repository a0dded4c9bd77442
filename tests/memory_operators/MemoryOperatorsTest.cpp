// The operators with memory called directly, with the fixture playing the
// integrator: it sets the time and says whether the evaluation initialises
// the run, is the first of a step (which may commit memory) or is a trial
// evaluation inside a step (which must not).
#include "integrators/Integrator.h"
#include "memory_operators/OperatorTestModel.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "support/Deadline.h"
#include "support/RunRecorder.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace operatormodel {
namespace {

enum class Eval { Initial, First, Trial };

class MemoryOperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(Register);
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u); // the backlash reads instance 1 whoever calls it
        TarnPreStep(index);
        integrator =
            TarnSimRuntime::GetInstance()->GetSystemInstance(index)->solver->m_integrator.get();
        ASSERT_NE(integrator, nullptr);
        recorder = std::make_unique<RunRecorder>(index);
    }
    void TearDown() override {
        recorder.reset();
        TarnFinalize();
    }

    void At(double t, Eval eval) {
        storage.t = t;
        integrator->m_initializationInProgress = eval == Eval::Initial;
        integrator->m_firstEvalInStep = eval != Eval::Trial;
    }

    // A ring index that runs astray can keep the delay's search from ending.
    testsupport::Deadline deadline;
    uint32_t index = 0;
    Integrator* integrator = nullptr;
    std::unique_ptr<RunRecorder> recorder;
};

// ---- Limited integrator ----

struct LimitCase {
    const char* what;
    double state, rate, lo, hi;
    double returned, stateAfter;
};

TEST(LimitedIntegratorTest, PassesTheRateUnlessTheStatePushesPastABound) {
    const LimitCase cases[] = {
        {"inside", 1, 2, 0, 3, 2, 1},
        {"resting on hi, pushing out", 3, 2, 0, 3, 0, 3},
        {"beyond hi, pushing out", 5, 2, 0, 3, 0, 3},
        {"beyond hi, rate back in", 5, -2, 0, 3, -2, 5},
        {"beyond lo, pushing out", -1, -1, 0, 3, 0, 0},
        {"beyond lo, rate back in", -1, 2, 0, 3, 2, -1},
        {"crossed bounds: the lower wins", 5, 1, 3, 1, 0, 3},
    };
    for (const LimitCase& c : cases) {
        double state = c.state;
        EXPECT_EQ(zzlimf(&state, c.rate, c.lo, c.hi), c.returned) << c.what;
        EXPECT_EQ(state, c.stateAfter) << c.what;
    }
}

// ---- Position-limited rate ----

TEST_F(MemoryOperatorTest, PositionLimitCapturesTheRateAtABoundOnlyAtFirstEvaluations) {
    double out = -1, offset = 99, offsetInit = 0.5;
    // Inside the band the initial offset applies.
    At(0.0, Eval::Initial);
    zzdlim(index, &out, &offset, &offsetInit, 2.0, 3.0, 0.0, 5.0);
    EXPECT_EQ(out, 2.5);
    // At the upper bound, pushing outward: the position stops.
    At(0.1, Eval::First);
    zzdlim(index, &out, &offset, &offsetInit, 5.0, 3.0, 0.0, 5.0);
    EXPECT_EQ(out, 0.0);
    // A trial evaluation uses the captured offset and captures nothing.
    At(0.15, Eval::Trial);
    zzdlim(index, &out, &offset, &offsetInit, 5.0, 4.0, 0.0, 5.0);
    EXPECT_EQ(out, 1.0);
    At(0.2, Eval::First);
    zzdlim(index, &out, &offset, &offsetInit, 5.0, 4.0, 0.0, 5.0);
    EXPECT_EQ(out, 0.0);
    // Below the lower bound with rate - offset pointing further down.
    At(0.3, Eval::First);
    zzdlim(index, &out, &offset, &offsetInit, -0.01, 1.0, 0.0, 5.0);
    EXPECT_EQ(out, 0.0);
}

// ---- Backlash ----

TEST_F(MemoryOperatorTest, BacklashMovesOnlyWhenTheInputLeavesTheDeadBand) {
    double out = 99, held = 99;
    struct Point {
        Eval eval;
        double input, expected;
    };
    const Point points[] = {
        {Eval::Initial, 0.5, 0.0}, // from ic 0: within the band
        {Eval::First, 2.0, 1.0},   // dragged up
        {Eval::Trial, 10.0, 1.0},  // trial evaluations see the held output
        {Eval::First, 1.5, 1.0},   // back inside the band
        {Eval::First, -3.0, -2.0}, // dragged down
        {Eval::Trial, -9.0, -2.0},
    };
    double t = 0.0;
    for (const Point& p : points) {
        At(t, p.eval);
        zzbkls(&out, &held, 0.0, 1.0, p.input);
        EXPECT_EQ(out, p.expected) << "input " << p.input;
        t += 0.1;
    }
}

// ---- Numerical derivative ----

TEST_F(MemoryOperatorTest, NumericalDerivativeDifferencesAcceptedPointsOnly) {
    double out = 99, prevInput = 99, prevTime = 99, value = 99;
    At(0.0, Eval::Initial);
    zzxdot(index, 1.0, 3.0, &out, &prevInput, &prevTime, &value);
    EXPECT_EQ(out, 3.0);
    At(0.1, Eval::First);
    zzxdot(index, 1.5, 3.0, &out, &prevInput, &prevTime, &value);
    EXPECT_DOUBLE_EQ(out, 5.0);
    // A second first evaluation at the same time keeps the value.
    zzxdot(index, 1.5, 3.0, &out, &prevInput, &prevTime, &value);
    EXPECT_DOUBLE_EQ(out, 5.0);
    At(0.15, Eval::Trial);
    zzxdot(index, 40.0, 3.0, &out, &prevInput, &prevTime, &value);
    EXPECT_DOUBLE_EQ(out, 5.0);
    // The trial input was not remembered: the difference is to t = 0.1.
    At(0.2, Eval::First);
    zzxdot(index, 2.5, 3.0, &out, &prevInput, &prevTime, &value);
    EXPECT_DOUBLE_EQ(out, 10.0);
}

// ---- Exponential switching ----

// The clamp keeps the logarithm finite where the first call takes it: of ic
// when off, of 1 - ic when on. (Switched on from ic 0, the output is
// 1 - (1 - 1e-30), which is 0 in doubles.)
TEST_F(MemoryOperatorTest, ExponentialStartsAtItsClampedInitialValue) {
    struct Case {
        double ic;
        bool on;
        double expected;
    };
    const Case cases[] = {{0.3, true, 0.3},       {0.3, false, 0.3},     {0.0, false, 1e-30},
                          {-2.0, false, 1e-30},   {1.0, true, 0.999999}, {2.0, true, 0.999999},
                          {1.0, false, 0.999999}, {0.0, true, 0.0}};
    for (const Case& c : cases) {
        char prevOn = 7;
        double out = 99, origin = 99, last = 99;
        At(1.0, Eval::Initial);
        zzexp(index, 2.0, c.ic, c.on, &prevOn, &out, &origin, &last);
        EXPECT_NEAR(out, c.expected, 1e-13 * c.expected) << "ic " << c.ic << " on " << c.on;
    }
}

// Rising toward 1 while on, decaying toward 0 while off, continuous at each
// switching, and evaluated on every call, trial evaluations included.
TEST_F(MemoryOperatorTest, ExponentialRisesAndDecaysContinuouslyAcrossSwitchings) {
    const double tau = 2.0;
    char prevOn = 0;
    double out = 99, origin = 99, last = 99;
    auto call = [&](double t, Eval eval, bool on) {
        At(t, eval);
        zzexp(index, tau, 0.3, on, &prevOn, &out, &origin, &last);
        return out;
    };
    EXPECT_NEAR(call(0.0, Eval::Initial, true), 0.3, 1e-15);
    const double atOne = 1.0 - 0.7 * std::exp(-0.5);
    EXPECT_NEAR(call(0.5, Eval::Trial, true), 1.0 - 0.7 * std::exp(-0.25), 1e-14);
    EXPECT_NEAR(call(1.0, Eval::First, true), atOne, 1e-14);
    EXPECT_NEAR(call(1.0, Eval::Trial, false), atOne, 1e-14);
    const double atThree = atOne * std::exp(-1.0);
    EXPECT_NEAR(call(3.0, Eval::Trial, false), atThree, 1e-14);
    EXPECT_NEAR(call(3.0, Eval::First, true), atThree, 1e-14);
    EXPECT_NEAR(call(5.0, Eval::First, true), 1.0 - (1.0 - atThree) * std::exp(-1.0), 1e-14);
}

// ---- Transport delay ----

// A ring of exactly n samples on the heap, so that AddressSanitizer sees any
// index that leaves it, read or write. (The model run keeps guard slots
// instead, for the release build.)
struct Ring {
    explicit Ring(int32_t n) : n(n), times(n), values(n) {}

    void Call(uint32_t index, double input, double ic, double delay, double minSpacing = 0.0) {
        zzdlym(index, input, ic, delay, n, minSpacing, &out, times.data(), values.data(), &head,
               &cursor, &pending);
    }

    int32_t n;
    std::vector<double> times, values;
    int32_t head = -1, cursor = -1;
    char pending = 0;
    double out = 99;
};

double Line(double t) {
    return 2.0 * t + 1.0;
}

struct WrapCase {
    int32_t n;
    double delay, minSpacing;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "ring " << c.n << ", delay " << c.delay << ", minimum spacing " << c.minSpacing;
}

class DelayWrapTest : public MemoryOperatorTest, public ::testing::WithParamInterface<WrapCase> {};

// Sixty steps of 0.1 with a trial evaluation halfway through each: the ring
// wraps many times. Samples
// taken closer than the minimum spacing are not recorded, so a ring of five
// spaced at 0.2 reaches back further than one spaced at 0.1 would.
TEST_P(DelayWrapTest, DelayOfALinearInputIsExact) {
    const WrapCase c = GetParam();
    Ring ring(c.n);
    At(0.0, Eval::Initial);
    ring.Call(index, Line(0.0), Line(0.0), c.delay, c.minSpacing);
    EXPECT_EQ(ring.out, Line(0.0));
    for (int k = 1; k <= 60; ++k) {
        for (const auto& [t, eval] :
             {std::pair{0.1 * k, Eval::First}, std::pair{0.1 * k + 0.05, Eval::Trial}}) {
            At(t, eval);
            ring.Call(index, Line(t), Line(0.0), c.delay, c.minSpacing);
            EXPECT_NEAR(ring.out, Line(std::max(t - c.delay, 0.0)), 1e-12) << "t " << t;
        }
    }
    EXPECT_TRUE(recorder->Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(MemoryOperators, DelayWrapTest,
                         ::testing::Values(WrapCase{5, 0.25, 0.0}, WrapCase{2, 0.05, 0.0},
                                           WrapCase{5, 0.45, 0.15}, WrapCase{5, 0.0, 0.0}),
                         [](const auto& info) {
                             const WrapCase& c = info.param;
                             return "Ring" + std::to_string(c.n) + "Delay" +
                                    std::to_string(std::lround(c.delay * 100)) + "Spacing" +
                                    std::to_string(std::lround(c.minSpacing * 100));
                         });

TEST_F(MemoryOperatorTest, DelayBeforeTheStartGivesTheInitialValue) {
    Ring ring(4);
    At(2.0, Eval::Initial);
    ring.Call(index, 9.0, -4.0, 0.5);
    EXPECT_EQ(ring.out, -4.0);
    At(2.1, Eval::First);
    ring.Call(index, 9.0, -4.0, 0.5);
    EXPECT_EQ(ring.out, -4.0);
    // Past the start the output ramps from the initial value at 2 to the
    // first sample, 9 at 2.1.
    At(2.55, Eval::First);
    ring.Call(index, 9.0, -4.0, 0.5);
    EXPECT_NEAR(ring.out, 2.5, 1e-12);
}

// After the start a zero delay gives the input of this very evaluation, also
// in a trial evaluation after the newest sample.
TEST_F(MemoryOperatorTest, ZeroDelayGivesTheCurrentInput) {
    Ring ring(4);
    At(0.0, Eval::Initial);
    ring.Call(index, 1.0, 1.0, 0.0);
    At(0.1, Eval::First);
    ring.Call(index, 3.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(ring.out, 3.0);
    At(0.15, Eval::Trial);
    ring.Call(index, -8.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(ring.out, -8.0);
    At(0.2, Eval::First);
    ring.Call(index, 6.0, 1.0, 0.0);
    EXPECT_DOUBLE_EQ(ring.out, 6.0);
}

TEST_F(MemoryOperatorTest, NegativeDelayIsReportedAndLeavesTheOutput) {
    Ring ring(4);
    At(0.0, Eval::Initial);
    ring.Call(index, 1.0, 1.0, 0.0);
    At(0.1, Eval::First);
    ring.Call(index, 3.0, 1.0, 0.0);
    ring.cursor = 0;
    ring.out = 42.0;

    ring.Call(index, 3.0, 1.0, -0.5);

    EXPECT_EQ(ring.out, 42.0);
    EXPECT_EQ(ring.cursor, ring.head);
    EXPECT_EQ(recorder->Messages(),
              std::vector<std::string>{"Negative delay value of -0.500000.\n"});
}

TEST_F(MemoryOperatorTest, RingOfOneSampleIsReportedAtInitialisation) {
    Ring ring(1);
    At(0.0, Eval::Initial);
    ring.Call(index, 1.0, 1.0, 0.0);
    EXPECT_EQ(ring.out, 99.0);
    EXPECT_EQ(recorder->Messages(),
              std::vector<std::string>{"Insufficient area for delay function.\n"});
}

// Four samples 0.1 apart reach back 0.3: a delay of 0.5 is served only while
// the initial samples last. The memory is intact afterwards, so a shorter
// delay is served again.
TEST_F(MemoryOperatorTest, RingTooShortForTheDelayIsReportedAndLeavesTheOutput) {
    Ring ring(4);
    At(0.0, Eval::Initial);
    ring.Call(index, Line(0.0), Line(0.0), 0.5);
    int reported = 0;
    for (int k = 1; k <= 10; ++k) {
        const double t = 0.1 * k;
        const double before = ring.out;
        At(t, Eval::First);
        ring.Call(index, Line(t), Line(0.0), 0.5);
        const size_t messages = recorder->Messages().size();
        if (k < 3) {
            EXPECT_EQ(ring.out, Line(0.0)) << "t " << t;
        } else {
            EXPECT_EQ(ring.out, before) << "t " << t;
            EXPECT_EQ(messages, static_cast<size_t>(++reported)) << "t " << t;
        }
    }
    for (const std::string& m : recorder->Messages())
        EXPECT_EQ(m, "Insufficient area for delay function.\n");
    At(1.05, Eval::Trial);
    ring.Call(index, Line(1.05), Line(0.0), 0.2);
    EXPECT_NEAR(ring.out, Line(0.85), 1e-12);
}

} // namespace
} // namespace operatormodel
