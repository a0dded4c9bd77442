// The schedule on its own: what falls due when, what a bolus and an infusion
// do to the states and derivatives, and a run given again from the start.
#include "solver/DoseSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace {

// Fills the Dose aggregate in declaration order. The second field is the index into the states
// vector that Give adds to: RepeatsFallDueOneAfterAnother puts 3 × 5 into states[1]. The first
// field is that index plus 2, and the fifth field stays 0.0 for a bolus.
DoseSchedule::Dose Bolus(uint32_t element, double time, double amount, double interval = 0.0,
                         uint32_t additional = 0) {
    return {element + 2, element, time, amount, 0.0, interval, additional};
}

// The fifth field carries the rate. The interval and the repeat count are zero, so it is given
// once.
DoseSchedule::Dose Infusion(uint32_t element, double time, double amount, double rate) {
    return {element + 2, element, time, amount, rate, 0.0, 0};
}

TEST(DoseSchedule, EmptyHasNothingDue) {
    const DoseSchedule schedule;
    EXPECT_TRUE(std::isinf(schedule.NextTime()));
    EXPECT_FALSE(schedule.HasInfusions());
}

// A first time of 2 with interval 3 and 2 additional repeats falls due at 2, 5 and 8. The loop
// stops once NextTime reports infinity. The three gives of 5 sum to 15 in states[1], and states[0]
// is never touched.
TEST(DoseSchedule, RepeatsFallDueOneAfterAnother) {
    DoseSchedule schedule;
    schedule.Add(Bolus(1, 2.0, 5.0, 3.0, 2));
    std::vector<double> states{0.0, 0.0};
    std::vector<double> times;
    while (std::isfinite(schedule.NextTime())) {
        const double t = schedule.NextTime();
        times.push_back(t);
        EXPECT_TRUE(schedule.Give(t, t, states));
    }
    EXPECT_EQ(times, (std::vector<double>{2.0, 5.0, 8.0}));
    EXPECT_EQ(states, (std::vector<double>{0.0, 15.0}));
    ASSERT_EQ(schedule.Given().size(), 3u);
    EXPECT_EQ(schedule.Given()[2].time, 8.0);
}

// 6 at rate 2 from t = 1 lasts 6 / 2 = 3, so it ends at 4. While it runs, AddRates adds 2 to the
// derivative (-1 + 2 = 1) and leaves the state alone. After the end it adds nothing.
TEST(DoseSchedule, InfusionRunsUntilItsAmountIsGiven) {
    DoseSchedule schedule;
    schedule.Add(Infusion(0, 1.0, 6.0, 2.0));
    std::vector<double> states{0.0};
    std::vector<double> derivatives{-1.0};
    EXPECT_TRUE(schedule.HasInfusions());
    EXPECT_TRUE(schedule.Give(1.0, 1.0, states));
    schedule.AddRates(derivatives);
    EXPECT_EQ(derivatives[0], 1.0);
    EXPECT_EQ(states[0], 0.0);
    EXPECT_EQ(schedule.NextTime(), 4.0);
    EXPECT_TRUE(schedule.Give(4.0, 4.0, states));
    derivatives[0] = -1.0;
    schedule.AddRates(derivatives);
    EXPECT_EQ(derivatives[0], -1.0);
    EXPECT_TRUE(std::isinf(schedule.NextTime()));
}

// Scheduled at 1 but given at 2.5, it still lasts the full 3 and ends at 5.5. Given records the
// time it was actually given, not the scheduled one.
TEST(DoseSchedule, LateDoseIsGivenNowAndRunsItsWholeDuration) {
    DoseSchedule schedule;
    schedule.Add(Infusion(0, 1.0, 6.0, 2.0));
    std::vector<double> states{0.0};
    EXPECT_TRUE(schedule.Give(2.5, 2.5, states));
    EXPECT_EQ(schedule.NextTime(), 5.5);
    EXPECT_EQ(schedule.Given()[0].time, 2.5);
}

TEST(DoseSchedule, NothingIsGivenBeforeItsTime) {
    DoseSchedule schedule;
    schedule.Add(Bolus(0, 1.0, 6.0));
    std::vector<double> states{0.0};
    // A call before the dose's time returns false and changes neither the states nor Given.
    EXPECT_FALSE(schedule.Give(0.5, 0.5, states));
    EXPECT_EQ(states[0], 0.0);
    EXPECT_TRUE(schedule.Given().empty());
}

// By t = 1 three entries are given: the bolus at 0, its repeat at 1, and the infusion start at 0,
// which would run until 2. Rewind empties Given and drops the running infusion, so AddRates adds
// nothing.
TEST(DoseSchedule, RewindGivesEverythingAgain) {
    DoseSchedule schedule;
    schedule.Add(Bolus(0, 0.0, 1.0, 1.0, 1));
    schedule.Add(Infusion(0, 0.0, 1.0, 0.5));
    std::vector<double> states{0.0};
    schedule.Give(1.0, 1.0, states);
    ASSERT_EQ(schedule.Given().size(), 3u);
    schedule.Rewind();
    EXPECT_TRUE(schedule.Given().empty());
    EXPECT_EQ(schedule.NextTime(), 0.0);
    std::vector<double> derivatives{0.0};
    schedule.AddRates(derivatives);
    EXPECT_EQ(derivatives[0], 0.0);
}

TEST(DoseSchedule, ClearStopsRunningInfusions) {
    DoseSchedule schedule;
    schedule.Add(Infusion(0, 0.0, 10.0, 1.0));
    std::vector<double> states{0.0};
    schedule.Give(0.0, 0.0, states);
    schedule.Clear();
    std::vector<double> derivatives{0.0};
    schedule.AddRates(derivatives);
    EXPECT_EQ(derivatives[0], 0.0);
    EXPECT_FALSE(schedule.HasInfusions());
    EXPECT_EQ(schedule.ScheduledCount(), 0u);
}

// refused states whether DoseSchedule::Refusal is expected to return a non-null pointer for the
// dose.
struct RefusalCase {
    const char* name;
    DoseSchedule::Dose dose;
    bool refused;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* os) {
    *os << refusal.name;
}

class DoseRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DoseRefusal, Refusal) {
    EXPECT_EQ(DoseSchedule::Refusal(GetParam().dose) != nullptr, GetParam().refused);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Zero amount and negative time are accepted. Repeats need a positive, finite interval. Any
// non-finite field is refused. The repeat count is accepted up to 100000 and refused at 100001.
INSTANTIATE_TEST_SUITE_P(
    DoseSchedule, DoseRefusal,
    ::testing::Values(RefusalCase{"Bolus", {2, 0, 0.0, 1.0, 0.0, 0.0, 0}, false},
                      RefusalCase{"ZeroAmount", {2, 0, 0.0, 0.0, 0.0, 0.0, 0}, false},
                      RefusalCase{"NegativeTime", {2, 0, -1.0, 1.0, 0.0, 0.0, 0}, false},
                      RefusalCase{"NoRepeatsNoInterval", {2, 0, 0.0, 1.0, 0.0, 0.0, 0}, false},
                      RefusalCase{"NegativeAmount", {2, 0, 0.0, -1.0, 0.0, 0.0, 0}, true},
                      RefusalCase{"NegativeRate", {2, 0, 0.0, 1.0, -1.0, 0.0, 0}, true},
                      RefusalCase{"RepeatsZeroInterval", {2, 0, 0.0, 1.0, 0.0, 0.0, 1}, true},
                      RefusalCase{"RepeatsNegativeInterval", {2, 0, 0.0, 1.0, 0.0, -2.0, 3}, true},
                      RefusalCase{"NaNTime", {2, 0, kNaN, 1.0, 0.0, 0.0, 0}, true},
                      RefusalCase{"InfiniteAmount", {2, 0, 0.0, kInf, 0.0, 0.0, 0}, true},
                      RefusalCase{"NaNRate", {2, 0, 0.0, 1.0, kNaN, 0.0, 0}, true},
                      RefusalCase{"InfiniteInterval", {2, 0, 0.0, 1.0, 0.0, kInf, 1}, true},
                      RefusalCase{"MostRepeats", {2, 0, 0.0, 1.0, 0.0, 1.0, 100000}, false},
                      RefusalCase{"TooManyRepeats", {2, 0, 0.0, 1.0, 0.0, 1.0, 100001}, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

} // namespace
