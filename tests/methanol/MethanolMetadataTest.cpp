/*
 * Checks the metadata the library reports for the methanol model's symbols. Every symbol outside
 * the internal group must carry a non-empty unit and description and a set group.
 * Compiler-generated names must fall in the internal group, and a sample of variables must have
 * exact units and groups. Each test runs between TarnInitialize and TarnFinalize.
 */
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimMetadata.h"

#include "MethanolNames.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

class MethanolMetadataTest : public ::testing::Test {
protected:
    void SetUp() override { TarnInitialize(); }
    void TearDown() override { TarnFinalize(); }
};

// Matches the whole string: "z" followed by exactly five digits, as in z99990, or anything that
// starts with "zz", as in zzierr; "z9999" and "cvb" do not match.
bool IsGeneratedName(const std::string& name) {
    return std::regex_match(name, std::regex("z[0-9]{5}|zz.*"));
}

} // namespace

// A user reads the meaning of every variable that is not the model's own
// bookkeeping; a unit is never left empty, a pure number says "1".
TEST_F(MethanolMetadataTest, EveryVariableAUserSeesHasAUnitAndADescription) {
    // Symbols are numbered from 1, so the loop runs from 1 through the count inclusive.
    for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
        if (TarnGetSymbolGroup(var) == TarnGroupInternal)
            continue;
        const std::string name = TarnGetSymbolName(var);
        EXPECT_STRNE(TarnGetSymbolUnit(var), "") << name;
        EXPECT_STRNE(TarnGetSymbolDescription(var), "") << name;
        EXPECT_NE(TarnGetSymbolGroup(var), static_cast<uint32_t>(TarnGroupUnspecified)) << name;
    }
}

TEST_F(MethanolMetadataTest, TheCompilersNamesAreInternalAndTheModelsOwnAreNot) {
    for (const std::string& name : methanol::Names()) {
        if (!IsGeneratedName(name))
            continue;
        EXPECT_EQ(TarnGetSymbolGroup(TarnGetSymbolIndex(name.c_str())),
                  static_cast<uint32_t>(TarnGroupInternal))
            << name;
    }
    // Only names that match the generated pattern are checked above; cvb checks the other
    // direction, so a library that marked everything internal would fail.
    EXPECT_NE(TarnGetSymbolGroup(TarnGetSymbolIndex("cvb")),
              static_cast<uint32_t>(TarnGroupInternal));
}

// One variable of each group and kind of unit, as the equations settle them.
TEST_F(MethanolMetadataTest, UnitsAndGroupsFollowTheEquations) {
    const struct {
        const char* name;
        uint32_t group;
        const char* unit;
    } cases[] = {
        {"cvb", TarnGroupOutput, "mg/L"},
        {"massbal", TarnGroupOutput, "%"},
        {"stom", TarnGroupState, "mg"},
        {"bw", TarnGroupParameter, "kg"},
        {"concppm", TarnGroupInput, "ppm"},
        {"ivdose", TarnGroupDose, "mg/kg"},
        {"qcc", TarnGroupParameter, "L/h/kg^0.75"},
        {"pb", TarnGroupParameter, "1"},
        {"tstop", TarnGroupParameter, "h"},
        {"rur0", TarnGroupParameter, "not stated"},
        {"aucb", TarnGroupState, "mg*h/L"},
        {"dwdose", TarnGroupDose, "mg/kg/d"},
    };
    for (const auto& c : cases) {
        const uint32_t var = TarnGetSymbolIndex(c.name);
        // A zero index means the name was not found; stopping here keeps the group and unit
        // lookups off index 0.
        ASSERT_NE(var, 0u) << c.name;
        EXPECT_EQ(TarnGetSymbolGroup(var), c.group) << c.name;
        EXPECT_STREQ(TarnGetSymbolUnit(var), c.unit) << c.name;
    }
}
