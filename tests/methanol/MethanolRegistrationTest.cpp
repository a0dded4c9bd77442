/*
 * Checks how the methanol model registers with the library: names and their order, datatypes,
 * symbol types, array extents, attribute flags, state pairing, default values, pre-run markers and
 * shared storage. Most expectations rest on one index layout. Index 1 is t, the 34 states sit at
 * 2–35, their derivatives at 36–69 and their initial conditions at 70–103. Other model variables
 * fill 104–325 and the 47-entry control block fills 326–372. Each test starts from a fresh
 * TarnInitialize with one created instance and ends with TarnFinalize.
 */
#include "tarnsim/TarnSimAPI.h"

#include "MethanolNames.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using methanol::Names;
using methanol::Var;

namespace {

// The value expected in computed doubles, and in cssitg, before the first run; kMarkerLong plays
// the same part for ids and cioitg.
constexpr double kMarkerDouble = 5.5555e33;
constexpr int32_t kMarkerLong = 55555555;

// Pairs a constant's name with the default that ConstantsHoldTheirDefaults compares exactly.
struct NamedValue {
    const char* name;
    double value;
};

// The model's scalar constants with their defaults.
const std::vector<NamedValue> kConstants = {
    {"bw", 0.03},      {"qpc", 15},      {"qcc", 15},      {"qfc", 0.05},    {"qlc", 0.25},
    {"vac", 0.0123},   {"vfc", 0.07},    {"vlc", 0.055},   {"vluc", 0.0073}, {"vvbc", 0.0368},
    {"pb", 1350},      {"pf", 0.08},     {"pl", 1.1},      {"plu", 1.0},     {"pr", 0.8},
    {"km", 45},        {"vmaxc", 15},    {"vmax2c", 15},   {"km2", 45},      {"kllc", 0},
    {"k1c", 0.01},     {"kbl", 0.612},   {"fracin", 0.85}, {"fracinw", 1.0}, {"kfec", 0},
    {"mwme", 32},      {"vchc", 100},    {"rats", 0},      {"kloss", 0},     {"tchng", 6},
    {"tstop", 24},     {"points", 1000}, {"rest", 100000}, {"work", 100000}, {"qpchr", 15},
    {"qcchr", 15},     {"qlchr", 0.25},  {"qfchr", 0.05},  {"qpchw", 52},    {"qcchw", 26},
    {"qlchw", 0.16},   {"qfchw", 0.06},  {"concppm", 0},   {"cvbbg", 1.6},   {"vcvbbg", 0},
    {"rincbg", 0.113}, {"incbg", 0},     {"dcvbbg", 0},    {"rur0", 0},      {"kas", 0.1},
    {"kmasc", 550},    {"vasc", 1740},   {"kai", 0.1},     {"ksi", 0.5},     {"dose", 0},
    {"ods", 0},        {"dwdose", 0},    {"per1", 1.5},    {"dur1", 0.75},   {"per2", 3.0},
    {"dur2", 0.5},     {"fnight", 0.8},  {"days", 7},      {"metd", 7},      {"rdrink", 1.0},
    {"drdose", 0},     {"ivdose", 0},    {"tinf", 0.025},  {"livr0", 0}};

// Model variables assigned outside the derivative section and read by other equations.
const std::set<std::string> kComputedBeforehand = {
    "qrc",   "qc",     "qp",       "vrc",    "vmax",  "vmax2",  "kll",    "k1",    "fracinh",
    "qf",    "ql",     "qr",       "vab",    "vf",    "vl",     "vlu",    "vr",    "vvb",
    "vch",   "concmg", "acho",     "cvbg",   "cvlbg", "raobg",  "cab0",   "aab0",  "af0",
    "al0",   "alu0",   "ar0",      "avb0",   "abl0",  "dcvlbg", "draobg", "dcab0", "daab0",
    "daf0",  "dal0",   "dalu0",    "dar0",   "davb0", "kmas",   "vas",    "odose", "raoz",
    "tmetf", "dayon",  "dwrnight", "dwrday", "idose", "z99999", "todose", "tiv",   "iv1",
    "rliv0", "cizone", "ivzone",   "day",    "newday"};

// Values nothing else reads.
const std::set<std::string> kUnreadStates = {"oraldosecheck", "aaucb", "aucl", "closs", "aucr"};
// Computed variables that ExpectedFlags gives 00001000000 rather than 00011000000; these twelve
// are the 12 in expectedCounts.
const std::set<std::string> kUnreadResults = {"amet24", "ametf", "ccppm",   "ainhc",
                                              "aexc",   "axf",   "aucbb",   "aucbf",
                                              "rur",    "urbf",  "massbal", "qrecov"};

// Names stored as longs. A name in none of the four sets is expected to be a double, and since
// kLongs is checked first a name in two sets would take the earlier type.
const std::set<std::string> kLongs = {"ids",    "multe",  "ialg",   "nstp",      "zznist", "zznblk",
                                      "zzndst", "zzicon", "zznavr", "zzinstidx", "nciout", "cioitg",
                                      "mxoitg", "ubwitg", "lbwitg", "omfitg",    "cmd",    "dis",
                                      "ndbug",  "plt",    "prn",    "malprn",    "rrr",    "save"};
const std::set<std::string> kFloats = {"drt", "drp"};
const std::set<std::string> kBools = {"zzierr", "zzstopflag", "zzrnfl", "zzfrfl", "zzjefl",
                                      "zzicfl", "zzstepstop", "cjvitg", "dpsitg", "ecsitg",
                                      "fdeitg", "nrwitg",     "nxeitg", "tsmitg", "weditg",
                                      "wesitg", "wnditg",     "wxditg", "cieitg"};

// Linear scan over the 69 defaults; it separates constants from computed variables in the flag and
// marker checks.
bool IsConstant(const std::string& name) {
    for (const NamedValue& c : kConstants) {
        if (name == c.name) {
            return true;
        }
    }
    return false;
}

// Builds one character per attribute flag, so any nonzero byte reads as '1'; with eleven flags the
// result compares directly with ExpectedFlags.
std::string FlagText(const TarnSymbolInfo& info) {
    std::string text;
    for (uint8_t flag : info.attributeFlags) {
        text += flag == 0 ? '0' : '1';
    }
    return text;
}

// Picks the expected string by index range first and by name second, so the order of checks
// matters. ialg is tested before the ranges because it sits in the control block, whose other
// entries expect all zeros. t is handled before the state range. Example: aucr at index 26 falls
// in 2–35 and is in kUnreadStates, so it gets 00001000000.
std::string ExpectedFlags(uint32_t var, const std::string& name) {
    if (name == "ialg") {
        return "10000000000";
    }
    if (var == 1) {
        return "00010000000";
    }
    if (var <= 35) {
        return kUnreadStates.count(name) ? "00001000000" : "00011000000";
    }
    if (var <= 69) {
        return "00011000000";
    }
    // Indices 70–103 are the 34 initial conditions.
    if (var <= 103) {
        return "00001000000";
    }
    // vbl lies among the ordinary model variables but is expected with no flag set, like the
    // control block.
    if (var >= 326 || name == "vbl") {
        return "00000000000";
    }
    if (name == "ids") {
        return "00010000100";
    }
    if (name == "multe") {
        return "01000000100";
    }
    // The two float tables and the double table mdrinkp share one string; they are the only
    // arrays, as OnlyTheThreeTablesHaveADimension checks.
    if (kFloats.count(name) || name == "mdrinkp") {
        return "01000000001";
    }
    if (IsConstant(name)) {
        return "01000000000";
    }
    // Values assigned before the derivative section keep the fourth flag but lose the fifth.
    if (kComputedBeforehand.count(name)) {
        return "00010000000";
    }
    // Remaining variables in 104–325: those nothing reads keep only the fifth flag, and the rest
    // get both the fourth and fifth.
    return kUnreadResults.count(name) ? "00001000000" : "00011000000";
}

class MethanolRegistration : public ::testing::Test {
protected:
    // The first instance after initialisation is expected to get handle 1; index is the handle
    // every getter below uses.
    void SetUp() override {
        TarnInitialize();
        index = TarnCreate();
        ASSERT_EQ(index, 1u);
    }
    void TearDown() override { TarnFinalize(); }

    uint32_t index = 0;
};

TEST_F(MethanolRegistration, RegistersTheVariablesAndSectionsInIndexOrder) {
    // Both the local list and the library must hold 372 symbols before the name-by-name
    // comparison, so a count mismatch fails here instead of as a long vector diff.
    ASSERT_EQ(Names().size(), 372u);
    ASSERT_EQ(TarnGetNumberSymbols(), 372u);
    std::vector<std::string> registered;
    for (uint32_t var = 1; var <= 372; ++var) {
        const char* name = TarnGetSymbolName(var);
        // A null name is recorded as "<null>" so the comparison can report it rather than build a
        // string from a null pointer.
        registered.push_back(name ? name : "<null>");
    }
    EXPECT_EQ(registered, Names());
    EXPECT_EQ(TarnGetNumberDerivativeSections(), 1u);
    EXPECT_EQ(TarnGetNumberDiscreteSections(), 5u);
}

TEST_F(MethanolRegistration, DatatypesMatchTheStorage) {
    for (uint32_t var = 1; var <= 372; ++var) {
        const std::string& name = Names()[var - 1];
        // Double unless the name is in one of the three sets, checked as long, then float, then
        // bool.
        uint32_t expected = TarnDatatypeDouble;
        if (kLongs.count(name)) {
            expected = TarnDatatypeLong;
        } else if (kFloats.count(name)) {
            expected = TarnDatatypeFloat;
        } else if (kBools.count(name)) {
            expected = TarnDatatypeBool;
        }
        EXPECT_EQ(TarnGetSymbolDatatype(var), expected) << name;
    }
}

TEST_F(MethanolRegistration, SymbolTypesFollowTheIndexRanges) {
    struct Range {
        uint32_t first;
        uint32_t last;
        uint32_t symbolType;
    };
    // The ranges cover 1–372 without gaps. t has type 0, states 2, derivatives 3, initial
    // conditions 4 and other model variables 5. The six entries cint through zzierr each get their
    // own type, 6 to 11. zzstopflag through zzstepstop get 12 and nciout through save get 13. The
    // last entry, zzticg, gets 1.
    const Range ranges[] = {{1, 1, 0},      {2, 35, 2},     {36, 69, 3},    {70, 103, 4},
                            {104, 325, 5},  {326, 326, 6},  {327, 327, 7},  {328, 328, 8},
                            {329, 329, 9},  {330, 330, 10}, {331, 331, 11}, {332, 343, 12},
                            {344, 371, 13}, {372, 372, 1}};
    for (const Range& range : ranges) {
        for (uint32_t var = range.first; var <= range.last; ++var) {
            EXPECT_EQ(TarnGetSymbolType(var), range.symbolType) << Names()[var - 1];
        }
    }
}

TEST_F(MethanolRegistration, OnlyTheThreeTablesHaveADimension) {
    const std::map<std::string, uint32_t> extents = {{"drt", 6}, {"drp", 6}, {"mdrinkp", 98}};
    for (uint32_t var = 1; var <= 372; ++var) {
        const std::string& name = Names()[var - 1];
        // Prefilled with 9 so that an extent the call leaves unwritten shows as 9 instead of
        // passing as 0.
        uint32_t dimensions[6] = {9, 9, 9, 9, 9, 9};
        TarnGetSymbolDimensions(var, 0, dimensions);
        const auto extent = extents.find(name);
        // drt and drp have six entries each; mdrinkp has 98, its 49 values followed by 49
        // breakpoints, as TablesHoldTheirValues reads them.
        EXPECT_EQ(dimensions[0], extent == extents.end() ? 0u : extent->second) << name;
        for (int k = 1; k < 6; ++k) {
            EXPECT_EQ(dimensions[k], 0u) << name << " dimension " << k;
        }
    }
}

TEST_F(MethanolRegistration, AttributeFlagsFollowHowEachVariableIsUsed) {
    std::map<std::string, int> counts;
    for (uint32_t var = 1; var <= 372; ++var) {
        const std::string& name = Names()[var - 1];
        // Zero-initialised so that fields the call does not fill hold known values.
        TarnSymbolInfo info{};
        ASSERT_TRUE(TarnGetSymbolInfo(var, &info)) << name;
        EXPECT_EQ(FlagText(info), ExpectedFlags(var, name)) << name;
        ++counts[FlagText(info)];
    }
    // The tallies sum to 372: 1 + 60 + 139 + 51 + 69 + 3 + 1 + 1 + 47. For example, 29 + 34 + 76
    // counts the states that are read, the derivatives and 76 further computed variables. 5 + 34 +
    // 12 counts the unread states, the initial conditions and kUnreadResults.
    const std::map<std::string, int> expectedCounts = {
        {"10000000000", 1},      // ialg
        {"00010000000", 1 + 59}, // t and the values computed beforehand
        {"00011000000", 29 + 34 + 76},
        {"00001000000", 5 + 34 + 12},
        {"01000000000", 69},
        {"01000000001", 3},
        {"01000000100", 1},
        {"00010000100", 1},
        {"00000000000", 1 + 46}}; // vbl and the control block without ialg
    EXPECT_EQ(counts, expectedCounts);
}

TEST_F(MethanolRegistration, EveryStatePairsWithItsDerivativeAndInitialCondition) {
    struct StateTriple {
        const char* state;
        const char* derivative;
        const char* initialCondition;
    };
    const StateTriple states[] = {
        {"stom", "z99978", "z99977"},   {"aintest", "z99976", "z99975"},
        {"fec", "z99980", "z99979"},    {"oraldosecheck", "z99974", "z99973"},
        {"aab", "z99972", "z99971"},    {"aaucb", "z99970", "z99969"},
        {"daab", "z99968", "z99967"},   {"af", "z99966", "z99965"},
        {"daf", "z99964", "z99963"},    {"al", "z99962", "z99961"},
        {"aucl", "z99960", "z99959"},   {"dal", "z99958", "z99957"},
        {"metl", "z99956", "z99955"},   {"metl2", "z99954", "z99953"},
        {"metl3", "z99952", "z99951"},  {"z99990", "z99950", "z99949"},
        {"ach", "z99948", "z99947"},    {"closs", "z99946", "z99945"},
        {"alu", "z99944", "z99943"},    {"dalu", "z99942", "z99941"},
        {"ainh", "z99940", "z99939"},   {"z99988", "z99938", "z99937"},
        {"z99986", "z99936", "z99935"}, {"ar", "z99934", "z99933"},
        {"aucr", "z99932", "z99931"},   {"dar", "z99930", "z99929"},
        {"avb", "z99928", "z99927"},    {"davb", "z99926", "z99925"},
        {"aucb", "z99924", "z99923"},   {"z99984", "z99922", "z99921"},
        {"z99983", "z99920", "z99919"}, {"urb", "z99918", "z99917"},
        {"z99981", "z99916", "z99915"}, {"z99914", "z99913", "z99912"}};
    // States are listed in index order from 2, so var advances with the loop. Each derivative sits
    // 34 indices later and each initial condition 68 later: stom at 2 has z99978 at 36 and z99977
    // at 70.
    uint32_t var = 2;
    for (const StateTriple& s : states) {
        SCOPED_TRACE(s.state);
        TarnSymbolInfo info{};
        ASSERT_TRUE(TarnGetSymbolInfo(var, &info));
        EXPECT_STREQ(info.name, s.state);
        EXPECT_EQ(info.derivativeVar, var + 34);
        EXPECT_EQ(info.initialConditionVar, var + 68);
        EXPECT_STREQ(TarnGetSymbolName(info.derivativeVar), s.derivative);
        EXPECT_STREQ(TarnGetSymbolName(info.initialConditionVar), s.initialCondition);
        // Every state is expected to carry relative and absolute tolerances of 1e-4, read with 0
        // as the first argument.
        EXPECT_EQ(TarnGetRelativeError(0, var), 1e-4);
        EXPECT_EQ(TarnGetAbsoluteError(0, var), 1e-4);
        ++var;
    }
}

TEST_F(MethanolRegistration, ConstantsHoldTheirDefaults) {
    ASSERT_EQ(kConstants.size(), 69u);
    for (const NamedValue& c : kConstants) {
        // Exact comparison: each default must be stored as written, with Var supplying the index
        // from the local list.
        EXPECT_EQ(TarnGetDouble(index, Var(c.name)), c.value) << c.name;
    }
    EXPECT_EQ(TarnGetLong(index, Var("multe")), 0);
}

TEST_F(MethanolRegistration, TablesHoldTheirValues) {
    const float drt[] = {0, 3, 5, 8, 11, 15};
    const float drp[] = {0.25f, 0.1f, 0.25f, 0.1f, 0.25f, 0.05f};
    for (uint32_t k = 1; k <= 6; ++k) {
        // The tables are compared as float against float, so 0.1f matches 0.1f even though neither
        // equals the double 0.1.
        EXPECT_EQ(TarnGetFloat1(index, Var("drt"), k), drt[k - 1]) << "drt " << k;
        EXPECT_EQ(TarnGetFloat1(index, Var("drp"), k), drp[k - 1]) << "drp " << k;
    }
    // Single precision, widened: 0.1 is not stored exactly.
    EXPECT_NEAR(double(TarnGetFloat1(index, Var("drp"), 2)), 0.100000001490116, 1e-15);

    const double values[] = {0.12, 0.9, 1.6, 1.8,  1.9,  2.9,  4.0,  4.5,  4.9,  4.9, 4.8, 4.4, 4.0,
                             5.0,  5.9, 5.3, 4.5,  3.9,  3.2,  3.0,  2.7,  2.5,  2.3, 2.3, 2.3, 1.9,
                             1.4,  1.4, 1.3, 1.3,  1.3,  1.1,  0.8,  0.8,  0.8,  0.6, 0.5, 0.7, 0.8,
                             0.6,  0.4, 0.2, 0.05, 0.08, 0.14, 0.07, 0.06, 0.08, 0.12};
    for (uint32_t k = 1; k <= 49; ++k) {
        EXPECT_EQ(TarnGetDouble1(index, Var("mdrinkp"), k), values[k - 1]) << "value " << k;
        // mdrinkp keeps its values at 1–49 and its breakpoints at 50–98, running 0, 0.5, … 24 in
        // half steps; k = 7 gives value 4.0 at breakpoint 3.0.
        EXPECT_EQ(TarnGetDouble1(index, Var("mdrinkp"), 49 + k), 0.5 * (k - 1))
            << "breakpoint " << k;
    }
}

TEST_F(MethanolRegistration, ComputedVariablesHoldTheMarkerBeforeTheFirstRun) {
    for (uint32_t var = 2; var <= 325; ++var) {
        const std::string& name = Names()[var - 1];
        // Skips longs, floats, bools, the constants with defaults and the array mdrinkp; every
        // remaining double from 2 to 325 must hold the marker.
        if (TarnGetSymbolDatatype(var) != TarnDatatypeDouble || IsConstant(name) ||
            name == "mdrinkp") {
            continue;
        }
        EXPECT_EQ(TarnGetDouble(index, var), kMarkerDouble) << name;
    }
    EXPECT_EQ(TarnGetLong(index, Var("ids")), kMarkerLong);
}

TEST_F(MethanolRegistration, ControlBlockHoldsItsInitialValues) {
    struct ControlValue {
        const char* name;
        double value;
    };
    const ControlValue control[] = {{"cint", 0.1},     {"ialg", 2},
                                    {"nstp", 10},      {"maxt", 1e9},
                                    {"mint", 1e-9},    {"zzierr", 0},
                                    {"zzstopflag", 0}, {"zzrnfl", 0},
                                    {"zznist", 2},     {"zznblk", 1},
                                    {"zzfrfl", 0},     {"zzjefl", 0},
                                    {"zzndst", 0},     {"zzicon", 0},
                                    {"zzicfl", 0},     {"zznavr", 0},
                                    {"zzinstidx", 1},  {"zzstepstop", 0},
                                    {"nciout", 1},     {"cioitg", kMarkerLong},
                                    {"cjvitg", 1},     {"cssitg", kMarkerDouble},
                                    {"dpsitg", 1},     {"ecsitg", 0},
                                    {"fdeitg", 0},     {"mxoitg", 6},
                                    {"nrwitg", 0},     {"nxeitg", 0},
                                    {"tjnitg", 0.2},   {"tsmitg", 0},
                                    {"weditg", 1},     {"wesitg", 1},
                                    {"wnditg", 0},     {"wxditg", 0},
                                    {"cieitg", 1},     {"ubwitg", -1},
                                    {"lbwitg", -1},    {"omfitg", 222},
                                    {"cmd", 4},        {"dis", 6},
                                    {"ndbug", 0},      {"plt", 6},
                                    {"prn", 9},        {"malprn", 10},
                                    {"rrr", 8},        {"save", 3},
                                    {"zzticg", 0}};
    ASSERT_EQ(std::size(control), 47u);
    // Control entries run from 326 to 372 in this list's order; the name assertion stops the loop
    // as soon as the list and the library's layout disagree.
    uint32_t var = 326;
    for (const ControlValue& c : control) {
        ASSERT_EQ(Names()[var - 1], c.name);
        double value = 0;
        // Each value is read through the getter for its datatype and widened to double, so one
        // table can hold longs, bools and doubles alike.
        switch (TarnGetSymbolDatatype(var)) {
        case TarnDatatypeLong:
            value = TarnGetLong(index, var);
            break;
        case TarnDatatypeBool:
            value = TarnGetBool(index, var) ? 1 : 0;
            break;
        default:
            value = TarnGetDouble(index, var);
        }
        EXPECT_EQ(value, c.value) << c.name;
        ++var;
    }
    // Time starts where zzticg says once a run begins; before that it reads 0.
    EXPECT_EQ(TarnGetDouble(index, Var("t")), 0.0);
}

TEST_F(MethanolRegistration, EveryInstanceIsBoundToTheSameStorage) {
    // A second create right after the first is expected to return handle 2.
    const uint32_t second = TarnCreate();
    ASSERT_EQ(second, 2u);
    // After the second create, zzinstidx read through the first handle already shows 2, and a
    // write through the second handle is visible through the first; both handles reach one
    // storage.
    EXPECT_EQ(TarnGetLong(index, Var("zzinstidx")), 2);
    TarnSetDouble(second, Var("bw"), 0.07);
    EXPECT_EQ(TarnGetDouble(index, Var("bw")), 0.07);
    // Restores the bw default listed in kConstants.
    TarnSetDouble(second, Var("bw"), 0.03);
}

} // namespace
