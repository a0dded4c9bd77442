/*
 * Exercises the methanol model's sections directly. A single derivative evaluation on filled-in
 * values checks that each state's derivative and initial condition take the expected expression.
 * The drinking logic is checked both in single evaluations and over short runs to t = 3.5. The
 * fixture reads and writes doubles by name through Var, which relies on the local name list
 * matching the library's order.
 */
#include "tarnsim/TarnSimAPI.h"

#include "MethanolNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using methanol::Var;

namespace {

class MethanolSections : public ::testing::Test {
protected:
    void SetUp() override {
        TarnInitialize();
        index = TarnCreate();
        // Only a nonzero handle is required here, not a particular number.
        ASSERT_NE(index, 0u);
    }
    void TearDown() override { TarnFinalize(); }

    double Get(const char* name) { return TarnGetDouble(index, Var(name)); }
    void Set(const char* name, double value) { TarnSetDouble(index, Var(name), value); }

    // Gives every scalar double of the model a different finite value, so that one evaluation of
    // the derivative section yields distinct, finite rates without a run.
    void FillWithDistinctValues() {
        // Indices 1–325 are the model variables before the control block. Each scalar double gets
        // 1 + var/1000, so index 2 gets 1.002 and 325 gets 1.325, all distinct and finite. t and
        // the constants are overwritten as well.
        for (uint32_t var = 1; var <= 325; ++var) {
            uint32_t dimensions[6] = {};
            TarnGetSymbolDimensions(var, 0, dimensions);
            if (TarnGetSymbolDatatype(var) == TarnDatatypeDouble && dimensions[0] == 0) {
                TarnSetDouble(index, var, 1.0 + var / 1000.0);
            }
        }
    }

    uint32_t index = 0;
};

TEST_F(MethanolSections, DerivativeSectionFeedsEveryStateItsRate) {
    FillWithDistinctValues();
    // One evaluation of the derivative section, called with 500; no integration step is taken.
    TarnCalcDeriv(index, 500);

    const std::pair<const char*, const char*> rates[] = {
        {"z99978", "rstom"}, {"z99976", "rint"},   {"z99980", "rfec"},   {"z99974", "rao"},
        {"z99972", "raab"},  {"z99970", "cab"},    {"z99968", "draab"},  {"z99966", "rf"},
        {"z99964", "drf"},   {"z99962", "ral"},    {"z99960", "cl"},     {"z99958", "dral"},
        {"z99956", "rmetl"}, {"z99954", "rmetl2"}, {"z99952", "rmetl3"}, {"z99948", "rach"},
        {"z99944", "ralu"},  {"z99942", "dralu"},  {"z99940", "rinh"},   {"z99938", "raex"},
        {"z99934", "rar"},   {"z99932", "cr"},     {"z99930", "drar"},   {"z99928", "ravb"},
        {"z99926", "dravb"}, {"z99924", "cvb"},    {"z99918", "rbl"}};
    for (const auto& [derivative, rate] : rates) {
        // Exact equality: each derivative must hold its rate's value unchanged.
        EXPECT_EQ(Get(derivative), Get(rate)) << derivative << " = " << rate;
    }
    // Some derivatives combine several values; z99950 is the sum of the three rmetl rates times
    // z99991. Both sides use the same operands in the same order, so exact comparison holds.
    EXPECT_EQ(Get("z99950"), (Get("rmetl") + Get("rmetl2") + Get("rmetl3")) * Get("z99991"));
    EXPECT_EQ(Get("z99946"), Get("kloss") * Get("ach"));
    EXPECT_EQ(Get("z99936"), Get("raex") * Get("z99987"));
    EXPECT_EQ(Get("z99922"), Get("cvb") * Get("z99985"));
    EXPECT_EQ(Get("z99920"), Get("rurb") - Get("rbl"));
    EXPECT_EQ(Get("z99916"), Get("rurb") * Get("z99982"));
    EXPECT_EQ(Get("z99913"), Get("ivr") + Get("dwing") + Get("raoz") + Get("rlz"));
}

TEST_F(MethanolSections, DerivativeSectionSetsTheInitialConditions) {
    FillWithDistinctValues();
    TarnCalcDeriv(index, 500);

    const std::pair<const char*, const char*> sources[] = {
        {"z99977", "todose"}, {"z99971", "aab0"},  {"z99967", "daab0"}, {"z99965", "af0"},
        {"z99963", "daf0"},   {"z99961", "al0"},   {"z99957", "dal0"},  {"z99947", "acho"},
        {"z99943", "alu0"},   {"z99941", "dalu0"}, {"z99933", "ar0"},   {"z99929", "dar0"},
        {"z99927", "avb0"},   {"z99925", "davb0"}, {"z99919", "abl0"}};
    for (const auto& [initialCondition, source] : sources) {
        EXPECT_EQ(Get(initialCondition), Get(source)) << initialCondition << " = " << source;
    }
    const char* const zeros[] = {"z99975", "z99979", "z99973", "z99969", "z99959",
                                 "z99955", "z99953", "z99951", "z99949", "z99945",
                                 "z99939", "z99937", "z99935", "z99931", "z99923",
                                 "z99921", "z99917", "z99915", "z99912"};
    // The remaining initial conditions must be zero whatever the filled-in values were.
    for (const char* initialCondition : zeros) {
        EXPECT_EQ(Get(initialCondition), 0.0) << initialCondition;
    }
}

TEST_F(MethanolSections, DrinkingFollowsTheDailyTableWhenRdrinkIsZero) {
    struct Case {
        double t;
        double dayon;
        double tableValue;
        double dwing; // with dwdose = 1, bw = 0.03
    };
    const Case cases[] = {
        {3.25, 168, 4.25, 4.25 * 0.02 * 0.03},      // between 4.0 at 3.0 and 4.5 at 3.5
        {24 + 3.25, 168, 4.25, 4.25 * 0.02 * 0.03}, // the table repeats every day
        {130, 120, 2.7, 0.0}};                      // past the drinking days of the week
    // Filling first keeps every other input finite; the drinking inputs are then set on top.
    FillWithDistinctValues();
    Set("rdrink", 0);
    Set("dwdose", 1);
    Set("bw", 0.03);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Set("t", c.t);
        Set("dayon", c.dayon);
        TarnCalcDeriv(index, 500);
        // z99996 is the table value. At t = 3.25 it lies between 4.0 at breakpoint 3.0 and 4.5 at
        // 3.5, giving 4.25, and 27.25 wraps to the same point of the day. At 130, 130 − 5·24 = 10
        // lands on the breakpoint whose value is 2.7.
        EXPECT_NEAR(Get("z99996"), c.tableValue, 1e-12);
        EXPECT_NEAR(Get("dwing"), c.dwing, 1e-15);
    }
}

// ids is a variable the host can write; a value outside the six drinking times of a day must
// neither read outside drt and drp nor stall the daily sequence.
TEST_F(MethanolSections, DrinkingCounterOutsideTheDayGivesNoBolusAndStartsTheNextDay) {
    Set("drdose", 1);
    TarnSetLong(index, Var("multe"), 1);
    // Fourth-order Runge-Kutta with steps small enough for the stiff blood compartments.
    TarnSetLong(index, Var("ialg"), 5);
    TarnSetLong(index, Var("nstp"), 500);
    // 7 is one past the last of the six drinking times; INT_MAX and INT_MIN probe both ends of the
    // range.
    const int32_t counters[] = {0, 7, INT_MAX, INT_MIN};
    for (int32_t counter : counters) {
        SCOPED_TRACE(counter);
        TarnPreStep(index);
        const double todose = Get("todose");
        TarnSetLong(index, Var("ids"), counter);
        TarnRunToTime(index, 3.5); // past the event at drt(2) = 3
        EXPECT_DOUBLE_EQ(Get("t"), 3.5);
        EXPECT_EQ(Get("idose"), 0.0);
        EXPECT_EQ(Get("todose"), todose);
        // The counter is expected back at 1 and newday at 24, so an out-of-range counter ends the
        // day's sequence instead of sticking.
        EXPECT_EQ(TarnGetLong(index, Var("ids")), 1);
        EXPECT_EQ(Get("newday"), 24.0);
    }
}

} // namespace
