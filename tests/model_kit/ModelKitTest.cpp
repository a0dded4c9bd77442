/*
 * Tests the model kit on a model described by a table of entries pointing into one global storage
 * struct. Load resets that storage, installs a table and registers the model. Bind, Simulate and
 * Register rebuild the TarnModel from the current table on every call, so the kit always sees the
 * table the test loaded. The tests check how symbols are numbered once the kit's 48 standard
 * variables follow the model's own. They also check the units and groups of those variables, and
 * that a table out of order is refused with one error message before anything runs.
 */
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimMetadata.h"
#include "tarnsim/TarnSimModelKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Defined in a C file because the TARN_STANDARD_VARIABLES initialiser is C only.
extern "C" TarnStandardVariables StandardDefaults(double end, double interval, int32_t algorithm);

namespace {

// Two decays, y1' = -k y1 and y2' = -2 k y2, in one storage.
struct Decays {
    double t;
    double y1, y2;
    double dy1, dy2;
    double y10, y20;
    double k;
    // The model hands this address to the kit, and Load fills it through StandardDefaults.
    TarnStandardVariables standard;
};

Decays storage;
// Replaced by each Load and read by Described whenever the kit binds, runs or registers the model.
std::vector<TarnModelVariable> table;

uint32_t Bind(uint32_t instance);
void Simulate(uint32_t instance);

// Only the derivative section does work. The exact solutions are y1 = e^(-k t) and y2 = e^(-2 k
// t).
void Section(uint32_t, uint32_t code) {
    if (code == TarnSectionDerivative) {
        storage.dy1 = -storage.k * storage.y1;
        storage.dy2 = -2.0 * storage.k * storage.y2;
    }
}

// With both initial values 1 and k = 0.5, the expected values at t = 3 are e^(-1.5) and e^(-3).
void Initial(uint32_t) {
    storage.y10 = storage.y20 = 1.0;
}

// The variable pointer and count are left empty here; Described fills them from the current table.
const TarnModel model = {nullptr, 0, 0, &storage.standard, Bind, Simulate, Section, Initial};

TarnModel Described() {
    TarnModel described = model;
    described.variables = table.data();
    described.numVariables = static_cast<uint32_t>(table.size());
    return described;
}

uint32_t Bind(uint32_t instance) {
    const TarnModel described = Described();
    return TarnSimBindModel(instance, &described);
}

void Simulate(uint32_t instance) {
    const TarnModel described = Described();
    TarnSimRunModel(instance, &described);
}

void Register() {
    const TarnModel described = Described();
    TarnSimRegisterModel(&described);
}

// A double entry in no particular group, with an optional unit.
TarnModelVariable Entry(const char* name, uint32_t symbolType, double* address,
                        const char* unit = nullptr) {
    return {name, TarnDatatypeDouble,   symbolType, address, -1.0,
            -1.0, TarnGroupUnspecified, unit,       nullptr};
}

// The order the kit expects: the independent variable, then the states, their derivatives in the
// same order, the initial conditions, and then other variables.
// ATableOutOfOrderIsRefusedBeforeItRuns breaks each of these rules.
std::vector<TarnModelVariable> InOrder() {
    return {Entry("t", TarnSymbolIndependent, &storage.t, "s"),
            Entry("y1", TarnSymbolState, &storage.y1),
            Entry("y2", TarnSymbolState, &storage.y2),
            Entry("dy1", TarnSymbolDerivative, &storage.dy1),
            Entry("dy2", TarnSymbolDerivative, &storage.dy2),
            Entry("y10", TarnSymbolInitialCondition, &storage.y10),
            Entry("y20", TarnSymbolInitialCondition, &storage.y20),
            Entry("k", TarnSymbolVariable, &storage.k)};
}

class ModelKitTest : public ::testing::Test {
protected:
    // Storage is reset before the table is installed, so every Load starts from t = 0, k = 0.5, an
    // end of 2, an interval of 0.5 and algorithm 9. Messages are cleared after the callback is
    // added, so only messages from the test itself remain.
    void Load(std::vector<TarnModelVariable> variables) {
        storage = Decays{};
        storage.k = 0.5;
        storage.standard = StandardDefaults(2.0, 0.5, 9);
        table = std::move(variables);
        testsupport::SelectModel(Register);
        TarnInitialize();
        index = TarnCreate();
        TarnAddStatusCallback(index, 0, &Record);
        messages().clear();
    }

    void TearDown() override { TarnFinalize(); }

    // A function-local static lets the plain-function callback Record reach the list without an
    // object.
    static std::vector<std::string>& messages() {
        static std::vector<std::string> texts;
        return texts;
    }

    static void Record(uint32_t, uint32_t, const char* text) { messages().push_back(text); }

    uint32_t index = 0;
};

// The 8 model entries come first and the standard variables follow from 9, with tstop at 9, cint
// at 10 and zzticg last at 56. Writing tstop in storage overrides the loaded end of 2, so the run
// stops at t = 3.
TEST_F(ModelKitTest, AModelInOrderRunsToTstopWithTheStandardVariables) {
    Load(InOrder());
    ASSERT_EQ(TarnGetNumberSymbols(), 8u + 48u);
    EXPECT_EQ(TarnGetSymbolIndex("tstop"), 9u);
    EXPECT_EQ(TarnGetSymbolIndex("cint"), 10u);
    EXPECT_EQ(TarnGetSymbolIndex("zzticg"), 56u);
    storage.standard.tstop = 3.0;
    TarnStartBlocking(index);
    EXPECT_TRUE(messages().empty()) << messages().front();
    EXPECT_EQ(storage.t, 3.0);
    EXPECT_NEAR(storage.y1, std::exp(-1.5), 1e-4);
    EXPECT_NEAR(storage.y2, std::exp(-3.0), 1e-4);
}

// Time-valued standard variables take t's unit "s", counts take "1", and zzstopflag has no unit.
TEST_F(ModelKitTest, TheStandardVariablesTakeTheTimeUnitAndTheirMeaning) {
    Load(InOrder());
    const struct {
        const char* name;
        const char* unit;
        uint32_t group;
    } kCases[] = {{"tstop", "s", TarnGroupParameter}, {"cint", "s", TarnGroupParameter},
                  {"ialg", "1", TarnGroupParameter},  {"mint", "s", TarnGroupParameter},
                  {"cssitg", "s", TarnGroupOutput},   {"zzstopflag", "", TarnGroupInternal},
                  {"dpsitg", "1", TarnGroupInternal}};
    for (const auto& c : kCases) {
        const uint32_t var = TarnGetSymbolIndex(c.name);
        EXPECT_STREQ(TarnGetSymbolUnit(var), c.unit) << c.name;
        EXPECT_EQ(TarnGetSymbolGroup(var), c.group) << c.name;
    }
    // Values the runtime writes during a run read as not computed before it.
    EXPECT_EQ(TarnGetDouble(index, TarnGetSymbolIndex("cssitg")), TARN_NOT_COMPUTED);
    EXPECT_EQ(TarnGetLong(index, TarnGetSymbolIndex("cioitg")), TARN_NOT_COMPUTED_LONG);
}

// A table out of order would have the integrator work on the wrong variables.
TEST_F(ModelKitTest, ATableOutOfOrderIsRefusedBeforeItRuns) {
    // Each case breaks one ordering rule. For example, swapping entries 1 and 2 puts y2 before y1
    // while dy1 still comes before dy2.
    const std::vector<std::pair<const char*, void (*)(std::vector<TarnModelVariable>&)>> kCases = {
        {"a derivative among the states", [](auto& v) { std::swap(v[2], v[3]); }},
        {"the states in reverse", [](auto& v) { std::swap(v[1], v[2]); }},
        {"a state that is not a double", [](auto& v) { v[1].datatype = TarnDatatypeLong; }},
        {"another variable among the initial conditions", [](auto& v) { std::swap(v[6], v[7]); }},
        {"no independent variable first", [](auto& v) { v[0].symbolType = TarnSymbolVariable; }},
    };
    // Each case loads afresh, expects the single refusal message and expects t still at 0. The
    // library is then finalised, because the next Load initialises it again.
    for (const auto& [what, disorder] : kCases) {
        std::vector<TarnModelVariable> variables = InOrder();
        disorder(variables);
        Load(variables);
        TarnStartBlocking(index);
        EXPECT_EQ(messages(), (std::vector<std::string>{"Error: the model's variable counts do "
                                                        "not fit its variable table; it cannot "
                                                        "be run."}))
            << what;
        EXPECT_EQ(storage.t, 0.0) << what;
        TarnFinalize();
    }
    // Leaves the library initialised for the TarnFinalize in TearDown.
    Load(InOrder());
}

} // namespace
