// Doses given through the host interface to a linear two-state model, checked
// against its closed form at every output point.
#include "dosing/DosingModel.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimDosing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using dosingmodel::storage;

// One output row: the time and both states, copied from storage when the tick arrives.
struct Output {
    double t, a, c;
};

// The model's response to doses: each administration on its own, summed,
// the model being linear. An output at a dose's time shows the dose given.
class ClosedForm {
public:
    ClosedForm(double ka, double ke) : m_ka(ka), m_ke(ke) {}

    // Expands repeats into addl + 1 administrations at time + k·ii. RepeatedBolus (time 0, ii 6.2,
    // addl 3) becomes starts at 0, 6.2, 12.4 and 18.6. Only cmt A counts as the depot; any other
    // cmt is treated as central.
    void Add(const TarnDose& dose) {
        for (uint32_t k = 0; k <= dose.addl; ++k)
            m_doses.push_back(
                {dose.cmt == dosingmodel::A, dose.time + k * dose.ii, dose.amt, dose.rate});
    }

    // The returned t is the requested time. The per-dose t from Response is ignored.
    Output At(double t) const {
        Output sum{t, 0.0, 0.0};
        for (const Administration& d : m_doses) {
            const Output one = Response(d, t - d.start);
            sum.a += one.a;
            sum.c += one.c;
        }
        return sum;
    }

private:
    struct Administration {
        bool intoDepot;
        double start, amount, rate;
    };

    // exp(-k (s - m)) - exp(-k s): what an input over [0, m] leaves at s, per rate, times k.
    static double Window(double k, double s, double m) {
        return std::exp(-k * (s - m)) - std::exp(-k * s);
    }

    // s is the time since the administration's start. s < 0 contributes nothing, while s = 0
    // already shows the full bolus. The depot forms divide by ka - ke, which is nonzero for 0.9
    // and 0.3. For an infusion, m caps the elapsed input at the duration amount / rate. For
    // InfusionCentral (5 at rate 2, lasting 2.5), at s = 1 m is 1 and c = 2(1 - e^-0.3)/0.3.
    Output Response(const Administration& d, double s) const {
        if (s < 0.0)
            return {0.0, 0.0, 0.0};
        const double ka = m_ka, ke = m_ke;
        if (d.rate == 0.0) {
            if (!d.intoDepot)
                return {0.0, 0.0, d.amount * std::exp(-ke * s)};
            return {0.0, d.amount * std::exp(-ka * s),
                    d.amount * ka / (ka - ke) * (std::exp(-ke * s) - std::exp(-ka * s))};
        }
        const double m = std::min(s, d.amount / d.rate);
        if (!d.intoDepot)
            return {0.0, 0.0, d.rate * Window(ke, s, m) / ke};
        return {0.0, d.rate * Window(ka, s, m) / ka,
                d.rate * ka / (ka - ke) * (Window(ke, s, m) / ke - Window(ka, s, m) / ka)};
    }

    double m_ka, m_ke;
    std::vector<Administration> m_doses;
};

// The fixture selects the dosing model, creates instance 1, and routes the output ticks and status
// messages into its own vectors. Callbacks are plain functions, so they reach the vectors through
// static pointers set in SetUp.
class DosingRun : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(dosingmodel::Register);
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
        s_outputs = &outputs;
        s_messages = &messages;
        TarnAddTickCallbackFunction(index, 0, &OnTick);
        TarnAddStatusCallback(index, 0, &OnStatus);
    }

    // Finalize runs before the pointers are cleared, so a callback it triggers still has somewhere
    // to write.
    void TearDown() override {
        TarnFinalize();
        s_outputs = nullptr;
        s_messages = nullptr;
    }

    // The method number goes into the control block read by the run. Both states get the relative
    // tolerance, with an absolute tolerance one hundredth of it.
    void UseMethod(int32_t ialg, double tolerance = 1e-10) {
        storage.control.ialg = ialg;
        for (uint32_t var : {dosingmodel::A, dosingmodel::C}) {
            TarnSetRelativeError(index, var, tolerance);
            TarnSetAbsoluteError(index, var, tolerance * 1e-2);
        }
    }

    // The dose enters the closed form even when TarnDoseAdd refuses it. Every caller asserts
    // success, so the two never disagree.
    bool Add(const TarnDose& dose) {
        closedForm.Add(dose);
        return TarnDoseAdd(index, &dose);
    }

    // Outputs are cleared per run. ContinuedRunGoesOnWithTheSchedule puts the first part back in
    // front by hand.
    void Run() {
        outputs.clear();
        TarnStartBlocking(index);
    }

    // Every output against the closed form.
    void ExpectClosedForm(double within = 1e-8) const {
        ASSERT_FALSE(outputs.empty());
        EXPECT_DOUBLE_EQ(outputs.back().t, storage.tstop);
        for (const Output& out : outputs) {
            const Output expected = closedForm.At(out.t);
            EXPECT_NEAR(out.a, expected.a, within) << "a at t = " << out.t;
            EXPECT_NEAR(out.c, expected.c, within) << "c at t = " << out.t;
        }
    }

    bool AnyMessageContains(const std::string& text) const {
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }

    static void OnTick(uint32_t, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_outputs->push_back({storage.t, storage.a, storage.c});
    }
    static void OnStatus(uint32_t, uint32_t, const char* text) { s_messages->push_back(text); }

    static inline std::vector<Output>* s_outputs = nullptr;
    static inline std::vector<std::string>* s_messages = nullptr;

    uint32_t index = 0;
    // Must match the ka and ke that dosingmodel::Register stores, 0.9 and 0.3.
    ClosedForm closedForm{0.9, 0.3};
    std::vector<Output> outputs;
    std::vector<std::string> messages;
};

// ---- Closed forms, every variable-step method ----

struct Regimen {
    const char* name;
    std::vector<TarnDose> doses;
};

struct Method {
    const char* name;
    int32_t ialg;
};

void PrintTo(const Regimen& regimen, std::ostream* os) {
    *os << regimen.name;
}

void PrintTo(const Method& method, std::ostream* os) {
    *os << method.name;
}

// Fields are cmt, element, time, amt, rate, ii, addl. RepeatedInfusion gives 3 at rate 1.5, so
// each lasts 2, starting at 0.7, 5.7 and 10.7. LoadingAndMaintenance pairs a bolus of 6 with 36 at
// rate 1.8, an infusion that lasts exactly to tstop = 20.
const Regimen kRegimens[] = {
    {"BolusCentral", {{dosingmodel::C, 0, 1.0, 5.0, 0.0, 0.0, 0}}},
    {"BolusDepot", {{dosingmodel::A, 0, 0.25, 4.0, 0.0, 0.0, 0}}},
    {"InfusionCentral", {{dosingmodel::C, 0, 0.3, 5.0, 2.0, 0.0, 0}}},
    {"InfusionDepot", {{dosingmodel::A, 0, 1.1, 3.0, 0.7, 0.0, 0}}},
    {"RepeatedBolus", {{dosingmodel::A, 0, 0.0, 4.0, 0.0, 6.2, 3}}},
    {"RepeatedInfusion", {{dosingmodel::C, 0, 0.7, 3.0, 1.5, 5.0, 2}}},
    {"LoadingAndMaintenance",
     {{dosingmodel::C, 0, 0.0, 6.0, 0.0, 0.0, 0}, {dosingmodel::C, 0, 0.0, 36.0, 1.8, 0.0, 0}}},
};

const Method kVariableStep[] = {
    {"AdamsMoulton", 1},
    {"Gear", 2},
    {"RungeKuttaFehlberg2", 8},
    {"RungeKuttaFehlberg5", 9},
    {"Rosenbrock", 12},
    {"Odepack", 14},
    {"Cvode", 15},
};

class ClosedFormRun : public DosingRun,
                      public ::testing::WithParamInterface<std::tuple<Regimen, Method>> {};

// Every regimen runs under every method. The given count must be each dose plus its repeats: addl
// + 1 per record.
TEST_P(ClosedFormRun, EveryOutputMatches) {
    const auto& [regimen, method] = GetParam();
    UseMethod(method.ialg);
    for (const TarnDose& dose : regimen.doses)
        ASSERT_TRUE(Add(dose));
    Run();
    ExpectClosedForm();
    uint32_t expected = 0;
    for (const TarnDose& dose : regimen.doses)
        expected += dose.addl + 1;
    EXPECT_EQ(TarnDoseGetNumberGiven(index), expected);
}

INSTANTIATE_TEST_SUITE_P(Dosing, ClosedFormRun,
                         ::testing::Combine(::testing::ValuesIn(kRegimens),
                                            ::testing::ValuesIn(kVariableStep)),
                         [](const ::testing::TestParamInfo<std::tuple<Regimen, Method>>& info) {
                             // The test name joins regimen and method, such as BolusCentralCvode.
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

// ---- Where a dose falls: the start, an output point, between, the end ----

class DoseTime : public DosingRun, public ::testing::WithParamInterface<double> {};

// The parameter places one bolus of 2 into c at the run's start (0), on an output point (1.0, with
// cint 0.5), between points (1.3), and at tstop (20). The run must produce a row at that exact
// time. Since c starts at 0, that row shows exactly 2.
TEST_P(DoseTime, GivenExactlyThereAndShownInItsOutput) {
    const double time = GetParam();
    UseMethod(9);
    ASSERT_TRUE(Add({dosingmodel::C, 0, time, 2.0, 0.0, 0.0, 0}));
    Run();
    ExpectClosedForm();
    const auto at = std::find_if(outputs.begin(), outputs.end(),
                                 [&](const Output& out) { return out.t == time; });
    ASSERT_NE(at, outputs.end());
    EXPECT_NEAR(at->c, 2.0, 1e-12);
    TarnDose given{};
    ASSERT_TRUE(TarnDoseGetGiven(index, 0, &given));
    EXPECT_EQ(given.time, time);
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 1u);
}

INSTANTIATE_TEST_SUITE_P(Dosing, DoseTime, ::testing::Values(0.0, 1.0, 1.3, 20.0));

// ---- A row is one instant: what the model computes from the states agrees ----

// Every output row as recorded, the derivative of c included: computed by the
// model from a and c, it must describe the states the row shows.
struct Row {
    double t, a, c, dc;
};

// Adds a second tick callback, at slot 1, that records the derivative dc alongside each output
// row.
class ConsistentRows : public DosingRun, public ::testing::WithParamInterface<Method> {
protected:
    void SetUp() override {
        DosingRun::SetUp();
        s_rows = &rows;
        TarnAddTickCallbackFunction(index, 1, &OnRow);
    }

    void TearDown() override {
        DosingRun::TearDown();
        s_rows = nullptr;
    }

    // Every listed time needs a row whose dc equals ka·a - ke·c for that row's own a and c. A dc
    // computed before a dose or event was applied would fail here.
    void ExpectRowsConsistentAt(std::initializer_list<double> times) const {
        for (double time : times) {
            const auto at = std::find_if(rows.begin(), rows.end(),
                                         [&](const Row& row) { return row.t == time; });
            ASSERT_NE(at, rows.end()) << "no row at t = " << time;
            EXPECT_DOUBLE_EQ(at->dc, storage.ka * at->a - storage.ke * at->c)
                << "dc at t = " << time;
        }
    }

    static void OnRow(uint32_t, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            s_rows->push_back({storage.t, storage.a, storage.c, storage.dc});
    }

    static inline std::vector<Row>* s_rows = nullptr;
    std::vector<Row> rows;
};

const Method kRowMethods[] = {
    {"Gear", 2},        {"RungeKutta4", 5}, {"RungeKuttaFehlberg5", 9},
    {"Rosenbrock", 12}, {"Odepack", 14},    {"Cvode", 15},
};

// The doses at 0 and 1 fall on output points. Time 1.5 checks the first row after the second dose.
TEST_P(ConsistentRows, AtDosesOnOutputPoints) {
    UseMethod(GetParam().ialg);
    ASSERT_TRUE(Add({dosingmodel::C, 0, 0.0, 2.0, 0.0, 0.0, 0}));
    ASSERT_TRUE(Add({dosingmodel::A, 0, 1.0, 3.0, 0.0, 0.0, 0}));
    Run();
    ExpectRowsConsistentAt({0.0, 1.0, 1.5});
}

// With eventAt 2 and scale 3, the model triples c at an output point. The row at 2 must show dc
// for the tripled c.
TEST_P(ConsistentRows, AtTheModelsEventOnAnOutputPoint) {
    dosingmodel::initialC = 1.0;
    storage.eventAt = 2.0;
    storage.scale = 3.0;
    UseMethod(GetParam().ialg);
    Run();
    ExpectRowsConsistentAt({2.0, 2.5});
}

INSTANTIATE_TEST_SUITE_P(Dosing, ConsistentRows, ::testing::ValuesIn(kRowMethods),
                         [](const ::testing::TestParamInfo<Method>& info) {
                             return info.param.name;
                         });

// ---- Order at one time: the model's own event first, then the dose ----

TEST_F(DosingRun, DoseAddsToWhatTheModelsEventLeft) {
    dosingmodel::initialC = 1.0;
    storage.eventAt = 2.0;
    storage.scale = 2.0;
    UseMethod(9);
    const TarnDose dose{dosingmodel::C, 0, 2.0, 1.0, 0.0, 0.0, 0};
    ASSERT_TRUE(TarnDoseAdd(index, &dose));
    Run();
    const auto at = std::find_if(outputs.begin(), outputs.end(),
                                 [](const Output& out) { return out.t == 2.0; });
    ASSERT_NE(at, outputs.end());
    EXPECT_NEAR(at->c, 2.0 * std::exp(-0.3 * 2.0) + 1.0, 1e-8);
}

// ---- Checkpoints and continued runs ----

// A state event makes the driver checkpoint before every step and wind back
// to locate crossings; the doses are given once each all the same.
TEST_F(DosingRun, StateEventLocationKeepsTheDosesGiven) {
    // A positive threshold makes the model schedule its falling-crossing event at every derivative
    // evaluation.
    storage.threshold = 2.0;
    UseMethod(9);
    ASSERT_TRUE(Add({dosingmodel::C, 0, 0.0, 5.0, 0.0, 4.0, 3}));
    Run();
    ExpectClosedForm();
    // Four gives, for the dose and its three repeats at 0, 4, 8 and 12, despite the driver winding
    // back.
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 4u);
    // 5 exp(-0.3 t) = 2 before the second dose.
    EXPECT_NEAR(storage.tbelow, std::log(2.5) / 0.3, 1e-6);
}

// By tstop 6 three doses are given: the infusions at 0.7 and 5.7 and the bolus at 3. The infusion
// started at 5.7 runs until 7.7. Continuing to 20 adds the boluses at 7, 11 and 15 and the
// infusion at 10.7, for 7 in all.
TEST_F(DosingRun, ContinuedRunGoesOnWithTheSchedule) {
    UseMethod(9);
    ASSERT_TRUE(Add({dosingmodel::C, 0, 0.7, 3.0, 1.5, 5.0, 2}));
    ASSERT_TRUE(Add({dosingmodel::A, 0, 3.0, 2.0, 0.0, 4.0, 3}));
    storage.tstop = 6.0; // in the middle of the second infusion
    Run();
    ASSERT_EQ(TarnDoseGetNumberGiven(index), 3u);
    const std::vector<Output> first = outputs;
    storage.tstop = 20.0;
    TarnContinueBlocking(index);
    // The continued run's outputs come after the first run's, so together they cover 0 to 20 for
    // ExpectClosedForm.
    outputs.insert(outputs.begin(), first.begin(), first.end());
    ExpectClosedForm();
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 7u);
}

// After two runs the count is 4, not 8: each fresh start gives the schedule again from its
// beginning.
TEST_F(DosingRun, EveryFreshRunGivesTheScheduleFromTheStart) {
    UseMethod(9);
    ASSERT_TRUE(Add({dosingmodel::A, 0, 0.0, 4.0, 0.0, 6.2, 3}));
    Run();
    Run();
    ExpectClosedForm();
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 4u);
}

// With nothing scheduled, c is pure decay of its initial 1: e^-0.3·20.
TEST_F(DosingRun, ClearedScheduleGivesNothing) {
    dosingmodel::initialC = 1.0;
    UseMethod(9);
    const TarnDose dose{dosingmodel::C, 0, 1.0, 4.0, 2.0, 0.0, 0};
    ASSERT_TRUE(TarnDoseAdd(index, &dose));
    TarnDoseClear(index);
    EXPECT_EQ(TarnDoseGetNumberScheduled(index), 0u);
    Run();
    EXPECT_NEAR(storage.c, std::exp(-0.3 * 20.0), 1e-8);
    EXPECT_EQ(TarnDoseGetNumberGiven(index), 0u);
}

TEST_F(DosingRun, GivenDosesReadBack) {
    UseMethod(9);
    ASSERT_TRUE(Add({dosingmodel::C, 0, 0.7, 3.0, 1.5, 5.0, 2}));
    Run();
    ASSERT_EQ(TarnDoseGetNumberGiven(index), 3u);
    // Each repeat reads back as its own record at 0.7 + 5k with addl 0, in the order given.
    for (uint32_t k = 0; k < 3; ++k) {
        TarnDose given{};
        ASSERT_TRUE(TarnDoseGetGiven(index, k, &given));
        EXPECT_EQ(given.cmt, dosingmodel::C);
        EXPECT_EQ(given.element, 0u);
        EXPECT_DOUBLE_EQ(given.time, 0.7 + 5.0 * k);
        EXPECT_EQ(given.amt, 3.0);
        EXPECT_EQ(given.rate, 1.5);
        EXPECT_EQ(given.addl, 0u);
    }
    TarnDose given{};
    // An index past the last given dose and a null destination both return false.
    EXPECT_FALSE(TarnDoseGetGiven(index, 3, &given));
    EXPECT_FALSE(TarnDoseGetGiven(index, 0, nullptr));
}

// ---- Refusals ----

struct Refused {
    const char* name;
    TarnDose dose;
    const char* message;
};

void PrintTo(const Refused& refused, std::ostream* os) {
    *os << refused.name;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Only the states a and c accept doses. A parameter, a derivative, an initial value and an unknown
// index are all refused. Element 1 lies outside the scalar c.
const Refused kRefused[] = {
    {"Parameter", {dosingmodel::Ka, 0, 0.0, 1.0, 0.0, 0.0, 0}, "is not an ODE state"},
    {"Derivative", {dosingmodel::DC, 0, 0.0, 1.0, 0.0, 0.0, 0}, "is not an ODE state"},
    {"InitialValue", {dosingmodel::C0, 0, 0.0, 1.0, 0.0, 0.0, 0}, "is not an ODE state"},
    {"NoSuchVariable", {9999, 0, 0.0, 1.0, 0.0, 0.0, 0}, "is not an ODE state"},
    {"ElementOutside", {dosingmodel::C, 1, 0.0, 1.0, 0.0, 0.0, 0}, "lies outside c"},
    {"NegativeAmount", {dosingmodel::C, 0, 0.0, -1.0, 0.0, 0.0, 0}, "amount is negative"},
    {"NegativeRate", {dosingmodel::C, 0, 0.0, 1.0, -2.0, 0.0, 0}, "rate is negative"},
    {"RepeatsWithoutInterval", {dosingmodel::C, 0, 0.0, 1.0, 0.0, 0.0, 2}, "interval"},
    {"NaNTime", {dosingmodel::C, 0, kNaN, 1.0, 0.0, 0.0, 0}, "not a finite number"},
    {"InfiniteAmount", {dosingmodel::C, 0, 0.0, kInf, 0.0, 0.0, 0}, "not a finite number"},
};

class RefusedDose : public DosingRun, public ::testing::WithParamInterface<Refused> {};

// The message carries both the general refusal and the specific reason, and the schedule stays
// empty.
TEST_P(RefusedDose, IsReportedAndNotScheduled) {
    EXPECT_FALSE(TarnDoseAdd(index, &GetParam().dose));
    EXPECT_TRUE(AnyMessageContains("dose refused")) << GetParam().name;
    EXPECT_TRUE(AnyMessageContains(GetParam().message)) << GetParam().name;
    EXPECT_EQ(TarnDoseGetNumberScheduled(index), 0u);
}

INSTANTIATE_TEST_SUITE_P(Dosing, RefusedDose, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Refused>& info) {
                             return info.param.name;
                         });

// A background run held in its first output, or in its final notification,
// until the test lets it go.
class HeldBackgroundRun : public DosingRun {
protected:
    void TearDown() override {
        Release();
        DosingRun::TearDown();
    }

    // Registers a callback that blocks the worker, either inside its first output tick or inside
    // the ExecFinished notification. It then starts a background run and waits until the worker is
    // blocked there.
    void HoldAt(bool finalState) {
        s_held = this;
        if (finalState)
            TarnAddExecutionStateChangeCallbackFunction(index, 0, &OnState);
        else
            TarnAddTickCallbackFunction(index, 1, &OnFirstTick);
        TarnStart(index);
        reached.get_future().wait();
    }

    // Resolves the release promise once at most. TearDown calls this so the worker is not left
    // blocked when DosingRun::TearDown finalizes.
    void Release() {
        if (s_held == this) {
            s_held = nullptr;
            release.set_value();
        }
    }

    // holding makes the callback block only on its first call. Once Release clears s_held, later
    // calls return at once.
    static void Hold() {
        HeldBackgroundRun* held = s_held;
        if (held == nullptr || held->holding)
            return;
        held->holding = true;
        held->reached.set_value();
        held->release.get_future().wait();
    }
    static void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
        if (state == ExecFinished)
            Hold();
    }
    static void OnFirstTick(uint32_t, uint32_t, TarnTickType type) {
        if (type == TickOutput)
            Hold();
    }

    static inline HeldBackgroundRun* s_held = nullptr;
    std::promise<void> reached, release;
    bool holding = false;
};

// Held in its first output tick, the run is still going, so the schedule cannot change.
TEST_F(HeldBackgroundRun, ScheduleIsRefusedWhileTheRunGoes) {
    HoldAt(false);
    const TarnDose dose{dosingmodel::C, 0, 0.0, 1.0, 0.0, 0.0, 0};
    EXPECT_FALSE(TarnDoseAdd(index, &dose));
    EXPECT_TRUE(AnyMessageContains("while the model runs on another thread"));
}

// Held inside the ExecFinished notification, the run already counts as ended, although the worker
// is still in its callback.
TEST_F(HeldBackgroundRun, ScheduleIsFreeOnceTheRunHasEnded) {
    HoldAt(true);
    const TarnDose dose{dosingmodel::C, 0, 0.0, 1.0, 0.0, 0.0, 0};
    EXPECT_TRUE(TarnDoseAdd(index, &dose));
    EXPECT_EQ(TarnDoseGetNumberScheduled(index), 1u);
}

TEST_F(DosingRun, NullRecordIsRefused) {
    EXPECT_FALSE(TarnDoseAdd(index, nullptr));
    EXPECT_TRUE(AnyMessageContains("no dose record"));
}

// Instance 2 was never created, since SetUp made only 1. None of the bad indices reports a status
// message.
TEST_F(DosingRun, InvalidInstanceGivesNeutralResults) {
    const TarnDose dose{dosingmodel::C, 0, 0.0, 1.0, 0.0, 0.0, 0};
    for (uint32_t bad : {0u, 2u, 0xffffffffu}) {
        EXPECT_FALSE(TarnDoseAdd(bad, &dose));
        TarnDoseClear(bad);
        EXPECT_EQ(TarnDoseGetNumberScheduled(bad), 0u);
        EXPECT_EQ(TarnDoseGetNumberGiven(bad), 0u);
        TarnDose given{};
        EXPECT_FALSE(TarnDoseGetGiven(bad, 0, &given));
    }
    EXPECT_TRUE(messages.empty());
}

} // namespace
