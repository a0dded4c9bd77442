// Doses that the model switches on and off in its discrete sections: the
// library-backed methods must follow them as closely as the Gear method, at
// every output point, not only at the end of the run.
#include "MethanolRunFixture.h"

#include <array>
#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const char* const kOutputs[] = {"cvb", "cl", "amet", "aab", "af", "al", "alu", "ar", "avb", "urb"};
constexpr size_t kNumOutputs = std::size(kOutputs);

struct Scenario {
    const char* name;
    std::vector<std::pair<const char*, double>> settings;
    double end;
    // Whether the drinking boluses are given (multe).
    bool drinking = false;
};

// An infusion of 10 mg/kg over the first two hours, ended by the model's own
// event at tchng; inhalation from the chamber in the windows that the model's
// events close at tchng and open again at 24 hours; six drinking boluses a
// day, each a time event of the model's; drinking water in pulse trains,
// which the model's pulse operators switch on and off inside the intervals.
const Scenario kScenarios[] = {
    {"Infusion", {{"ivdose", 10.0}, {"tinf", 2.0}, {"tchng", 2.0}}, 6.0},
    {"ExposureWindows", {{"concppm", 1000.0}}, 30.0},
    {"DrinkingSchedule", {{"drdose", 100.0}, {"cvbbg", 0.0}}, 30.0, true},
    {"DrinkingWaterPulses", {{"dwdose", 500.0}, {"rdrink", 1.0}}, 24.0},
};

struct Method {
    const char* name;
    int32_t ialg;
};

const Method kLibraryMethods[] = {{"Odepack", 14}, {"Cvode", 15}};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}
void PrintTo(const Method& m, std::ostream* os) {
    *os << m.name;
}

// The outputs at every output point of a run: filled by the tick callback.
struct Trace {
    std::vector<double> times;
    std::vector<std::array<double, kNumOutputs>> values;
};

class LibraryMethodsAcrossEvents
    : public MethanolRun,
      public ::testing::WithParamInterface<std::tuple<Scenario, Method>> {
protected:
    void SetUp() override {
        MethanolRun::SetUp();
        for (size_t i = 0; i < kNumOutputs; ++i)
            m_vars[i] = Var(kOutputs[i]);
        s_current = this;
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }

    void TearDown() override {
        TarnRemoveTickCallbackFunction(index, kUserData, &OnTick);
        s_current = nullptr;
        MethanolRun::TearDown();
    }

    Trace RunWith(int32_t ialg) {
        UseAlgorithm(ialg);
        SetStateTolerances(1e-8, 1e-12);
        m_trace = Trace{};
        TarnStartBlocking(index);
        EXPECT_EQ(Count(ExecError), 0);
        EXPECT_FALSE(AnyMessageContains("ERROR")) << ialg;
        return m_trace;
    }

    static void OnTick(uint32_t index, uint32_t, TarnTickType type) {
        if (type != TickOutput || s_current == nullptr)
            return;
        Trace& trace = s_current->m_trace;
        trace.times.push_back(TarnGetDouble(index, TarnGetSymbolIndex("t")));
        trace.values.emplace_back();
        for (size_t i = 0; i < kNumOutputs; ++i)
            trace.values.back()[i] = TarnGetDouble(index, s_current->m_vars[i]);
    }

private:
    static constexpr uint32_t kUserData = 0x7200;
    static inline LibraryMethodsAcrossEvents* s_current = nullptr;
    std::array<uint32_t, kNumOutputs> m_vars{};
    Trace m_trace;
};

TEST_P(LibraryMethodsAcrossEvents, AgreeWithGearAtEveryOutputPoint) {
    const auto& [scenario, method] = GetParam();
    for (const auto& [name, value] : scenario.settings)
        Set(name, value);
    Set("tstop", scenario.end);
    if (scenario.drinking)
        SetLong("multe", 1);

    const Trace gear = RunWith(2);
    const Trace library = RunWith(method.ialg);
    ASSERT_EQ(library.times.size(), gear.times.size());
    ASSERT_NEAR(gear.times.back(), scenario.end, 1e-9);
    int reported = 0;
    for (size_t p = 0; p < gear.times.size(); ++p) {
        ASSERT_NEAR(library.times[p], gear.times[p], 1e-9);
        for (size_t i = 0; i < kNumOutputs; ++i) {
            const double expected = gear.values[p][i];
            const double actual = library.values[p][i];
            // A tiny floor for the outputs that are still zero at the start;
            // ten reports say enough, more would only bury them.
            const bool near = std::fabs(actual - expected) <= 1e-6 * std::fabs(expected) + 1e-15;
            EXPECT_TRUE(near || ++reported > 10) << kOutputs[i] << " at t = " << gear.times[p]
                                                 << ": " << actual << ", Gear gives " << expected;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, LibraryMethodsAcrossEvents,
                         ::testing::Combine(::testing::ValuesIn(kScenarios),
                                            ::testing::ValuesIn(kLibraryMethods)),
                         [](const ::testing::TestParamInfo<std::tuple<Scenario, Method>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

} // namespace
