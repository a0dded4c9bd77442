#include "MethanolRunFixture.h"

namespace {

// The compartments that background production fills; the second set (names
// with a leading d) is fed only by the second background level.
const char* const kBackgroundAmounts[] = {"aab", "af", "al", "alu", "ar", "avb", "z99983"};
const char* const kSecondSetAmounts[] = {"daab", "daf", "dal", "dalu", "dar", "davb"};

} // namespace

TEST_F(MethanolRun, WithoutDosesTheBackgroundSteadyStateHolds) {
    TarnPreStep(index);
    std::vector<double> initial;
    for (const char* name : kBackgroundAmounts)
        initial.push_back(Get(name));

    TarnContinueBlocking(index);
    ASSERT_DOUBLE_EQ(Get("t"), 24.0);

    for (size_t k = 0; k < initial.size(); ++k) {
        EXPECT_GT(initial[k], 0.0) << kBackgroundAmounts[k];
        EXPECT_TRUE(RelativelyNear(Get(kBackgroundAmounts[k]), initial[k], 1e-8))
            << kBackgroundAmounts[k] << " went from " << initial[k] << " to "
            << Get(kBackgroundAmounts[k]);
    }
    for (const char* name : kSecondSetAmounts)
        EXPECT_EQ(Get(name), 0.0) << name;
    EXPECT_EQ(Get("stom"), 0.0);
    EXPECT_EQ(Get("aintest"), 0.0);
    EXPECT_NEAR(Get("cvb"), Get("cvbg"), 1e-8 * Get("cvbg"));
}

TEST_F(MethanolRun, InitialSectionDerivesFlowsAndVolumesFromTheDefaults) {
    TarnPreStep(index);
    EXPECT_NEAR(Get("qrc"), 0.7, 1e-15);
    EXPECT_NEAR(Get("vrc"), 0.7286, 1e-15);
    EXPECT_DOUBLE_EQ(Get("qc"), 15.0 * std::pow(0.03, 0.75));
    EXPECT_DOUBLE_EQ(Get("qr"), Get("qrc") * Get("qc"));
    EXPECT_DOUBLE_EQ(Get("vbl"), Get("vab") + Get("vvb"));
    EXPECT_EQ(Get("maxt"), 1.0);
}

TEST_F(MethanolRun, TableDrivenDrinkingFollowsTheHourlyPattern) {
    Set("rdrink", 0.0);
    Set("dwdose", 10.0);
    Set("cvbbg", 0.0);
    SetStateTolerances(1e-10, 1e-14);
    TarnPreStep(index);
    TarnRunToTime(index, 3.25);
    ASSERT_NEAR(Get("t"), 3.25, 1e-12);

    // At 3.25 h the table lies halfway between 4.0 (3.0 h) and 4.5 (3.5 h).
    TarnCalcDeriv(index, 500);
    EXPECT_EQ(Get("z99998"), 1.0);
    EXPECT_DOUBLE_EQ(Get("z99996"), 4.25);
    EXPECT_DOUBLE_EQ(Get("dwing"), 4.25 * 0.02 * 10.0 * Get("bw"));

    // The table's integral over a day is 50: the day's intake is the daily dose.
    TarnRunToTime(index, 24.0);
    EXPECT_TRUE(RelativelyNear(Get("z99914"), 10.0 * Get("bw"), 1e-6)) << Get("z99914");
}

TEST_F(MethanolRun, AnOralDoseIsAbsorbedMetabolisedAndConserved) {
    Set("cvbbg", 0.0);
    GiveOralDose(100.0);
    SetStateTolerances(1e-10, 1e-14);
    TarnStartBlocking(index);
    ASSERT_DOUBLE_EQ(Get("t"), 24.0);

    const double given = 100.0 * Get("bw");
    EXPECT_DOUBLE_EQ(Get("tdose"), given);
    // Absorbed from the gut, carried by the blood, eliminated three ways.
    EXPECT_LT(Get("stom"), 1e-9 * given);
    EXPECT_GT(Get("amet"), 0.9 * given);
    EXPECT_GT(Get("urb"), 0.0);
    EXPECT_GT(Get("aex"), 0.0);
    EXPECT_GT(Get("aucb"), 0.0);

    const double inBody = Get("aab") + Get("af") + Get("al") + Get("alu") + Get("ar") + Get("avb") +
                          Get("z99983") + Get("stom") + Get("aintest");
    const double eliminated =
        Get("urb") + Get("metl") + Get("metl2") + Get("metl3") + Get("aex") + Get("fec");
    EXPECT_NEAR(inBody + eliminated, given, 1e-8 * given);
    EXPECT_DOUBLE_EQ(Get("tmass"), inBody + eliminated);
    // massbal is the imbalance in percent of what is accounted for.
    EXPECT_DOUBLE_EQ(Get("massbal"),
                     (Get("tdose") - Get("tmass")) * 100.0 / (Get("tmass") + 1e-12));
    EXPECT_LT(std::fabs(Get("massbal")), 1e-6);
}

TEST_F(MethanolRun, MassBalanceStaysFiniteWithNothingInTheBody) {
    Set("cvbbg", 0.0);
    TarnStartBlocking(index);
    ASSERT_EQ(Count(ExecError), 0);
    EXPECT_EQ(Get("tmass"), 0.0);
    EXPECT_EQ(Get("massbal"), 0.0);
}
