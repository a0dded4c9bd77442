// A discrete change of the right-hand side (a section switching a parameter,
// or the host writing one between steps) leaves the states continuous, so
// only a method's own history can carry the old right-hand side across it.
// Every method with history must give the closed-form solution across such
// switches, to its tolerance, at every output point; and no method may
// evaluate the model past a switch the driver knew of in advance.
#include "solver/SwitchModel.h"
#include "support/Deadline.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using switchmodel::setup;
using switchmodel::storage;
using switchmodel::Switch;

struct Method {
    const char* name;
    int32_t ialg;
    // What the method may be off the closed form by at an output point: a
    // hundred times the tolerance of the variable-step methods, a little
    // more than the global error of AB2's fixed step of 0.01 (its restarts
    // take a first-order step).
    double allowedError;
};

constexpr double kTolerance = 1e-9;

const Method kMethods[] = {
    {"AdamsMoulton", 1, 100 * kTolerance},
    {"GearStiff", 2, 100 * kTolerance},
    {"RungeKuttaFehlberg5", 9, 100 * kTolerance},
    {"Rosenbrock", 12, 100 * kTolerance},
    {"AdamsBashforth2", 13, 2e-4},
    {"Odepack", 14, 100 * kTolerance},
    {"Cvode", 15, 100 * kTolerance},
};

struct SwitchCase {
    const char* name;
    Switch how;
    // Whether the driver knows the switch times before it reaches them.
    bool scheduled;
};

const SwitchCase kSwitches[] = {
    {"TimeEvent", Switch::TimeEvent, true},    {"IntervalEvent", Switch::IntervalEvent, true},
    {"StateEvent", Switch::StateEvent, false}, {"HostWriteBetweenSteps", Switch::None, false},
    {"PulseTrain", Switch::PulseTrain, false}, {"SilentPulseTrain", Switch::SilentPulseTrain, true},
};

void PrintTo(const Method& m, std::ostream* os) {
    *os << m.name;
}
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr double kTimeEventAt = 1.05;
constexpr double kIntervalPeriod = 1.05;
constexpr double kCrossingLevel = 1.5;
constexpr double kHostWriteAt = 1.0;
constexpr double kEnd = 3.0;
constexpr double kTimeTolerance = 1e-12;

// y' = k - 0.2 y with y(0) = 0, k starting at `k`.
double ClosedForm(double t, double k, const std::vector<double>& switches) {
    const double rate = switchmodel::kDecay;
    double y = 0.0;
    double from = 0.0;
    for (double s : switches) {
        if (s >= t)
            break;
        y = k / rate + (y - k / rate) * std::exp(-rate * (s - from));
        from = s;
        k = 1.0 - k;
    }
    return k / rate + (y - k / rate) * std::exp(-rate * (t - from));
}

struct Output {
    double t;
    double y;
};

class DiscontinuityTest : public ::testing::TestWithParam<std::tuple<Method, SwitchCase>> {
protected:
    void SetUp() override {
        testsupport::SelectModel(switchmodel::Register);
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        storage.control.ialg = std::get<0>(GetParam()).ialg;
        storage.control.cint = 0.1;
        storage.control.nstp = 10;
        storage.tstop = kEnd;
        storage.period = kIntervalPeriod;
        TarnSetRelativeError(index, switchmodel::Y, kTolerance);
        TarnSetAbsoluteError(index, switchmodel::Y, kTolerance);
        s_outputs = &outputs;
        TarnAddTickCallbackFunction(index, 0, &OnTick);
    }

    void TearDown() override {
        s_outputs = nullptr;
        TarnFinalize();
        setup = switchmodel::Setup{};
    }

    static void OnTick(uint32_t, uint32_t, TarnTickType type) {
        if (type == TickOutput && s_outputs != nullptr)
            s_outputs->push_back({storage.t, storage.y});
    }

    // Sets up the model's switch; returns the switch times and sets the
    // value k starts from.
    std::vector<double> Arrange(const SwitchCase& c, double& k) {
        setup.how = c.how;
        k = 1.0;
        switch (c.how) {
        case Switch::TimeEvent:
            setup.switchAt = kTimeEventAt;
            return {kTimeEventAt};
        case Switch::IntervalEvent:
            // The interval event fires at once, turning k on, then every period.
            setup.initialK = k = 0.0;
            return {0.0, kIntervalPeriod, 2 * kIntervalPeriod};
        case Switch::StateEvent:
            setup.switchAt = kCrossingLevel;
            return {-std::log(1.0 - kCrossingLevel * switchmodel::kDecay) / switchmodel::kDecay};
        case Switch::None:
            return {kHostWriteAt};
        case Switch::PulseTrain: {
            // Off until the first edge; the edges lie between output points.
            k = 0.0;
            std::vector<double> edges;
            for (double start = switchmodel::kPulseStart; start < kEnd;
                 start += switchmodel::kPulsePeriod)
                edges.insert(edges.end(), {start, start + switchmodel::kPulseWidth});
            return edges;
        }
        case Switch::SilentPulseTrain:
        case Switch::ClearingPulseTrain:
            return {};
        }
        return {};
    }

    // k from 1 to 0 by the host at kHostWriteAt, one TarnStep at a time.
    void RunWithHostWrite() {
        TarnPreStep(index);
        while (storage.t < kEnd - kTimeTolerance) {
            TarnStep(index);
            if (std::fabs(storage.t - kHostWriteAt) < kTimeTolerance)
                TarnSetDouble(index, switchmodel::K, 0.0);
            outputs.push_back({storage.t, storage.y});
        }
    }

    // A run that stops moving time would otherwise keep the stepping loop going.
    testsupport::Deadline deadline;
    uint32_t index = 0;
    std::vector<Output> outputs;
    static inline std::vector<Output>* s_outputs = nullptr;
};

TEST_P(DiscontinuityTest, FollowsTheClosedFormAcrossTheSwitch) {
    const auto& [method, switchCase] = GetParam();
    double k = 0.0;
    const std::vector<double> switches = Arrange(switchCase, k);
    if (switchCase.how == Switch::None)
        RunWithHostWrite();
    else
        TarnStartBlocking(index);

    ASSERT_GT(outputs.size(), 30u);
    EXPECT_NEAR(outputs.back().t, kEnd, kTimeTolerance);
    for (const Output& o : outputs)
        EXPECT_NEAR(o.y, ClosedForm(o.t, k, switches), method.allowedError) << "t = " << o.t;

    if (!switchCase.scheduled)
        return;
    for (const switchmodel::Evaluation& e : switchmodel::evaluations) {
        if (static_cast<size_t>(e.switches) >= switches.size())
            continue;
        EXPECT_LE(e.t, switches[e.switches] + kTimeTolerance)
            << "evaluated past the switch at " << switches[e.switches] << " before it";
    }
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Method, SwitchCase>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(MethodsWithHistory, DiscontinuityTest,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::ValuesIn(kSwitches)),
                         Name);

// Pulse trains whose edges the model multiplies by a value that is zero:
// by a gain of nothing, for ever, or by a state that is still zero when the
// driver first looks at the edges.
class SwitchProductTest : public ::testing::TestWithParam<Method> {
protected:
    void SetUp() override {
        testsupport::SelectModel(switchmodel::Register);
        TarnInitialize();
        index = TarnCreate();
        storage.control.ialg = GetParam().ialg;
        storage.control.cint = 0.1;
        storage.control.nstp = 10;
        storage.tstop = kEnd;
        TarnSetRelativeError(index, switchmodel::Y, kTolerance);
        TarnSetAbsoluteError(index, switchmodel::Y, kTolerance);
    }

    void TearDown() override {
        TarnFinalize();
        setup = switchmodel::Setup{};
    }

    std::vector<Output> Run(Switch how) {
        setup.how = how;
        std::vector<Output> run;
        TarnPreStep(index);
        while (storage.t < kEnd - kTimeTolerance) {
            TarnStep(index);
            run.push_back({storage.t, storage.y});
        }
        return run;
    }

    testsupport::Deadline deadline;
    uint32_t index = 0;
};

// An edge multiplied by nothing changes no derivative: every method steps
// as if the pulse were not there.
TEST_P(SwitchProductTest, SilentPulseLeavesTheRunAsWithout) {
    const std::vector<Output> without = Run(Switch::None);
    const std::vector<Output> silent = Run(Switch::SilentPulseTrain);
    ASSERT_EQ(silent.size(), without.size());
    for (size_t i = 0; i < silent.size(); ++i)
        ASSERT_EQ(silent[i].y, without[i].y) << "t = " << silent[i].t;
}

// y' = 1 + c y on each stretch, c = -0.2 - kClearance during a pulse.
double ClearedClosedForm(double t) {
    const double off = -switchmodel::kDecay;
    const double on = off - switchmodel::kClearance;
    double y = 0.0;
    double from = 0.0;
    for (double start = switchmodel::kPulseStart; from < t; start += switchmodel::kPulsePeriod) {
        for (const auto& [to, c] :
             {std::pair{start, off}, std::pair{start + switchmodel::kPulseWidth, on}}) {
            const double end = std::min(to, t);
            if (end > from)
                y = (y + 1.0 / c) * std::exp(c * (end - from)) - 1.0 / c;
            from = std::max(from, end);
        }
    }
    return y;
}

TEST_P(SwitchProductTest, ClearingPulseOnAStateStillZeroFollowsTheClosedForm) {
    const std::vector<Output> run = Run(Switch::ClearingPulseTrain);
    ASSERT_EQ(run.size(), 30u);
    for (const Output& o : run)
        EXPECT_NEAR(o.y, ClearedClosedForm(o.t), GetParam().allowedError) << "t = " << o.t;
}

INSTANTIATE_TEST_SUITE_P(MethodsWithHistory, SwitchProductTest, ::testing::ValuesIn(kMethods),
                         [](const ::testing::TestParamInfo<Method>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
