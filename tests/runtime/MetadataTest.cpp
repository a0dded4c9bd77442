/*
 * Tests per-variable metadata: units, descriptions and groups that the model declares, read back
 * by variable number. Variables with no declaration read back as empty texts, and their group
 * depends on whether the name looks generated by the model compiler. A declaration replaces
 * everything an earlier one set. Out-of-range variable numbers and group codes give fixed neutral
 * results. A new initialisation clears all declarations. Two tests call the name rule and the
 * group-name table directly.
 */
#include "runtime/RuntimeFixture.h"
#include "runtime/SymbolMetadata.h"
#include "tarnsim/TarnSimMetadata.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <string>

using namespace tinymodel;

class MetadataTest : public RuntimeFixture {};

// The tiny model declares nothing: every variable shows empty texts, and only
// the names the model compiler generates are internal.
TEST_F(MetadataTest, UndeclaredVariablesHaveEmptyTextsAndOnlyGeneratedNamesAreInternal) {
    for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
        const std::string name = TarnGetSymbolName(var);
        EXPECT_STREQ(TarnGetSymbolUnit(var), "") << name;
        EXPECT_STREQ(TarnGetSymbolDescription(var), "") << name;
        const uint32_t expected =
            name.rfind("zz", 0) == 0 ? TarnGroupInternal : TarnGroupUnspecified;
        EXPECT_EQ(TarnGetSymbolGroup(var), expected) << name;
    }
}

TEST_F(MetadataTest, DeclarationsReadBackAndTheLastOneCounts) {
    TarnSimSetVariableMetadata(X, TarnGroupState, "mg", "amount in the body");
    TarnSimSetVariableMetadata(M, TarnGroupParameter, TARN_UNIT_DIMENSIONLESS, "fractions");
    EXPECT_STREQ(TarnGetSymbolUnit(X), "mg");
    EXPECT_STREQ(TarnGetSymbolDescription(X), "amount in the body");
    EXPECT_EQ(TarnGetSymbolGroup(X), static_cast<uint32_t>(TarnGroupState));
    // The dimensionless unit constant reads back as the text "1".
    EXPECT_STREQ(TarnGetSymbolUnit(M), "1");

    // Null unit and description are stored as empty strings, so the texts of the earlier
    // declaration do not carry over, and the group is replaced.
    TarnSimSetVariableMetadata(X, TarnGroupOutput, nullptr, nullptr);
    EXPECT_STREQ(TarnGetSymbolUnit(X), "");
    EXPECT_STREQ(TarnGetSymbolDescription(X), "");
    EXPECT_EQ(TarnGetSymbolGroup(X), static_cast<uint32_t>(TarnGroupOutput));
}

// A model may say what a generated name is, and may hide one of its own.
TEST_F(MetadataTest, ADeclaredGroupReplacesTheOneTheNameSuggests) {
    const uint32_t stopFlag = TarnGetSymbolIndex("zzstopflag");
    ASSERT_NE(stopFlag, 0u);
    const struct {
        uint32_t var;
        uint32_t group;
    } cases[] = {{stopFlag, TarnGroupParameter}, {R, TarnGroupInternal}};
    for (const auto& c : cases) {
        TarnSimSetVariableMetadata(c.var, c.group, "", "");
        EXPECT_EQ(TarnGetSymbolGroup(c.var), c.group) << TarnGetSymbolName(c.var);
    }
}

TEST_F(MetadataTest, AGroupCodeHostsCannotNameIsStoredAsUnspecified) {
    // Every code from TarnGroupInvalid up to the largest 32-bit value is stored as unspecified,
    // not rejected.
    for (uint32_t code : {uint32_t{TarnGroupInvalid}, 99u, 0xffffffffu}) {
        TarnSimSetVariableMetadata(X, code, "mg", "x");
        EXPECT_EQ(TarnGetSymbolGroup(X), static_cast<uint32_t>(TarnGroupUnspecified)) << code;
    }
}

TEST_F(MetadataTest, InvalidVariableNumbersGiveNeutralResultsAndChangeNothing) {
    // Covers 0, one past the last variable and the largest number: variable numbers run from 1 to
    // kNumVariables.
    for (uint32_t var : {0u, kNumVariables + 1, 0xffffffffu}) {
        TarnSimSetVariableMetadata(var, TarnGroupDose, "mg", "intruder");
        EXPECT_EQ(TarnGetSymbolUnit(var), nullptr) << var;
        EXPECT_EQ(TarnGetSymbolDescription(var), nullptr) << var;
        EXPECT_EQ(TarnGetSymbolGroup(var), static_cast<uint32_t>(TarnGroupInvalid)) << var;
    }
    // The last valid variable keeps its empty description, so the write to the number just past it
    // did not land on it.
    EXPECT_STREQ(TarnGetSymbolDescription(kNumVariables), "");
}

// Registering the model again starts from its own declarations, not from
// what an earlier registration left behind.
TEST_F(MetadataTest, ANewRegistrationForgetsEarlierDeclarations) {
    TarnSimSetVariableMetadata(X, TarnGroupState, "mg", "amount");
    // TarnFinalize followed by TarnInitialize registers the model again from scratch.
    TarnFinalize();
    TarnInitialize();
    EXPECT_STREQ(TarnGetSymbolUnit(X), "");
    EXPECT_EQ(TarnGetSymbolGroup(X), static_cast<uint32_t>(TarnGroupUnspecified));
}

TEST(SymbolMetadataNames, GeneratedNamesAreZAndFiveDigitsOrBeginWithZz) {
    const struct {
        const char* name;
        bool generated;
    } cases[] = {{"z99978", true}, {"Z00012", true},  {"zzticg", true},   {"ZZ", true},
                 {"z", false},     {"z0", false},     {"z1234", false},   {"z123456", false},
                 {"zeta", false},  {"z9997a", false}, {"dz99999", false}, {"", false},
                 {"cvb", false}};
    for (const auto& c : cases)
        EXPECT_EQ(SymbolMetadata::IsCompilerGenerated(c.name), c.generated) << c.name;
}

TEST(SymbolMetadataNames, EveryGroupCodeHasItsNameAndNoOtherCodeHasOne) {
    const char* const expected[] = {"unspecified", "parameter", "input",   "dose",
                                    "state",       "output",    "internal"};
    // Codes below TarnGroupInvalid index the expected names in order. TarnGroupInvalid itself and
    // larger codes have no name.
    for (uint32_t code = 0; code < TarnGroupInvalid; ++code)
        EXPECT_STREQ(TarnGetGroupName(code), expected[code]) << code;
    EXPECT_EQ(TarnGetGroupName(TarnGroupInvalid), nullptr);
    EXPECT_EQ(TarnGetGroupName(0xffffffffu), nullptr);
}
