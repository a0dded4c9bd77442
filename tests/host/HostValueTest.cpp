/*
 * Tests value access through the host interface: case-insensitive lookup, typed access that must
 * match a variable's datatype, numbered and indexed array access with its error message, generic
 * reads of array storage, tolerances, and writes that must not spill past their variable. Snapshot
 * records every variable's bytes before and after a write, so a test can name exactly which
 * variables changed.
 */
#include "host/HostFixture.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <string>
#include <strings.h>

namespace {

// Every variable's bytes, read through the interface, so that a test can
// show that a refused or bounded write changed nothing else.
struct Snapshot {
    std::vector<std::vector<uint8_t>> values;

    // A scalar is recorded as its 8-byte value room. An array is recorded as its first dimension's
    // elements, 4 bytes each for datatype 3 (float) and 8 otherwise, so mdrinkp's 98 doubles give
    // 784 bytes.
    static Snapshot Take(uint32_t index) {
        Snapshot s;
        for (uint32_t var = 1; var <= TarnGetNumberSymbols(); ++var) {
            uint32_t datatype = 0;
            uint32_t dims[6] = {};
            TarnSymbolValue value{};
            TarnGetSymbolValue(index, var, &datatype, &value, dims);
            std::vector<uint8_t> bytes(value.bytes, value.bytes + 8);
            if (dims[0] != 0) {
                size_t size = dims[0] * (datatype == 3 ? 4 : 8);
                auto* data = static_cast<const uint8_t*>(value.address);
                bytes.assign(data, data + size);
            }
            s.values.push_back(bytes);
        }
        return s;
    }

    // Gives the 1-based numbers of the variables whose bytes differ; other must hold at least as
    // many entries as this snapshot.
    std::vector<uint32_t> DifferencesFrom(const Snapshot& other) const {
        std::vector<uint32_t> vars;
        for (size_t k = 0; k < values.size(); ++k) {
            if (values[k] != other.values[k])
                vars.push_back(static_cast<uint32_t>(k + 1));
        }
        return vars;
    }
};

} // namespace

class HostValueTest : public HostFixture {
protected:
    // Counts the status messages for a refused array index, so a test can see how many accesses
    // were refused.
    int invalidIndexMessages() const {
        int n = 0;
        for (const std::string& m : messages())
            n += m == "Error: Invalid array index." ? 1 : 0;
        return n;
    }
};

TEST_F(HostValueTest, LookupIgnoresLetterCase) {
    // The expected numbers are these variables' indices in this model; an unknown name gives 0.
    EXPECT_EQ(TarnGetSymbolIndex("CINT"), 326u);
    EXPECT_EQ(TarnGetSymbolIndex("Zzticg"), 372u);
    EXPECT_EQ(TarnGetSymbolIndex("no such variable"), 0u);
}

// Whatever the letter case and the thread's locale, a lookup gives what
// comparing with every name in turn gives.
TEST_F(HostValueTest, LookupAgreesWithComparingEveryName) {
    const uint32_t n = TarnGetNumberSymbols();
    // The reference answer: the first variable whose name matches without regard to case, or 0.
    auto scan = [n](const std::string& query) {
        for (uint32_t var = 1; var <= n; ++var)
            if (strcasecmp(TarnGetSymbolName(var), query.c_str()) == 0)
                return var;
        return 0u;
    };
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    ASSERT_NE(utf8, static_cast<locale_t>(0));
    // Runs the whole comparison once under the global locale and once under a UTF-8 character
    // locale for this thread, since toupper, tolower and strcasecmp depend on the locale.
    for (locale_t locale : {LC_GLOBAL_LOCALE, utf8}) {
        uselocale(locale);
        for (uint32_t var = 1; var <= n; ++var) {
            std::string upper = TarnGetSymbolName(var);
            std::string lower = upper;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Besides both letter cases, a name with a trailing underscore and a name missing its
            // first letter check that lookup agrees on near misses too.
            for (const std::string& query : {upper, lower, upper + "_", lower.substr(1)})
                EXPECT_EQ(TarnGetSymbolIndex(query.c_str()), scan(query)) << query;
        }
    }
    // Puts the global locale back before the UTF-8 locale object is freed, since this thread is
    // still using it.
    uselocale(LC_GLOBAL_LOCALE);
    freelocale(utf8);
}

TEST_F(HostValueTest, PlainTypedAccessRequiresTheVariablesDatatype) {
    const uint32_t ialg = Var("ialg");
    // ialg is a long: reads through any other datatype give 0 or null, and a double write leaves
    // its 2 in place, while a long write takes effect.
    EXPECT_EQ(TarnGetDouble(index, ialg), 0.0);
    EXPECT_EQ(TarnGetLong(index, ialg), 2);
    EXPECT_EQ(TarnGetDouble(index, Var("cint")), 0.1);
    EXPECT_TRUE(TarnGetBool(index, Var("cieitg")));
    EXPECT_EQ(TarnGetFloat(index, Var("drp")), 0.25f);
    EXPECT_EQ(TarnGetShort(index, ialg), 0);
    EXPECT_EQ(TarnGetString(index, ialg), nullptr);

    TarnSetDouble(index, ialg, 9.0);
    EXPECT_EQ(TarnGetLong(index, ialg), 2);
    TarnSetLong(index, ialg, 9);
    EXPECT_EQ(TarnGetLong(index, ialg), 9);
}

TEST_F(HostValueTest, NumberedAccessReachesArrayElements) {
    const uint32_t drp = Var("drp");
    const uint32_t mdrinkp = Var("mdrinkp");
    EXPECT_EQ(TarnGetFloat1(index, drp, 2), 0.1f);
    // 0.1f widened to double is exactly 0.100000001490116119384765625, so this comparison is exact
    // rather than approximate.
    EXPECT_EQ(static_cast<double>(TarnGetFloat1(index, drp, 2)), 0.100000001490116119384765625);
    // Subscripts start at 1: element 49 holds 0.12, and element 98, the last of mdrinkp's 98,
    // holds 24.0.
    EXPECT_EQ(TarnGetDouble1(index, mdrinkp, 49), 0.12);
    EXPECT_EQ(TarnGetDouble1(index, mdrinkp, 50), 0.0);
    EXPECT_EQ(TarnGetDouble1(index, mdrinkp, 98), 24.0);
    const uint32_t at[6] = {3, 0, 0, 0, 0, 0};
    EXPECT_EQ(TarnGetFloatIndexed(index, Var("drt"), at), 5.0f);

    // Setting element 1 changes what a plain get returns, so the plain form reads the first
    // element.
    TarnSetDouble1(index, mdrinkp, 0.5, 1);
    EXPECT_EQ(TarnGetDouble(index, mdrinkp), 0.5);

    EXPECT_EQ(invalidIndexMessages(), 0);
    // Each of these four is refused: element 7 of six, element 0, two subscripts on a
    // one-dimensional array, and a subscript on scalar bw. Each gives 0 and adds one message.
    EXPECT_EQ(TarnGetFloat1(index, drp, 7), 0.0f);
    EXPECT_EQ(TarnGetFloat1(index, drp, 0), 0.0f);
    EXPECT_EQ(TarnGetFloat2(index, drp, 1, 1), 0.0f);
    EXPECT_EQ(TarnGetDouble1(index, Var("bw"), 1), 0.0);
    EXPECT_EQ(invalidIndexMessages(), 4);

    const uint32_t zeros[6] = {};
    // An all-zero subscript list reads a scalar as a plain get would.
    EXPECT_EQ(TarnGetDoubleIndexed(index, Var("bw"), zeros), 0.03);
}

TEST_F(HostValueTest, GenericGetOfAnArrayGivesItsStorage) {
    uint32_t datatype = 0;
    uint32_t dims[6] = {};
    TarnSymbolValue value{};
    ASSERT_TRUE(TarnGetSymbolValue(index, Var("mdrinkp"), &datatype, &value, dims));
    EXPECT_EQ(datatype, 4u);
    EXPECT_EQ(dims[0], 98u);
    EXPECT_EQ(static_cast<const double*>(value.address)[1], 0.9);

    ASSERT_TRUE(TarnGetSymbolValue(index, Var("nstp"), &datatype, &value, dims));
    EXPECT_EQ(datatype, 1u);
    EXPECT_EQ(dims[0], 0u);
    EXPECT_EQ(value.longValue, 10);
    EXPECT_FALSE(TarnGetSymbolValue(index, 373, &datatype, &value, dims));
    EXPECT_FALSE(TarnGetSymbolValue(7, 1, &datatype, &value, dims));
}

TEST_F(HostValueTest, TolerancesFollowTheirRules) {
    const uint32_t stom = Var("stom");
    // Reads through instance 0 or an unknown instance such as 12345 give the same 1e-4, and
    // variable 0 gives -1. A write through instance 5, which does not exist, changes nothing,
    // while a write through the live instance changes what instance 0 reads.
    EXPECT_EQ(TarnGetRelativeError(0, stom), 1e-4);
    EXPECT_EQ(TarnGetAbsoluteError(12345, stom), 1e-4);
    EXPECT_EQ(TarnGetAbsoluteError(0, 0), -1.0);
    TarnSetAbsoluteError(5, stom, 1e-8);
    EXPECT_EQ(TarnGetAbsoluteError(0, stom), 1e-4);
    TarnSetAbsoluteError(index, stom, 1e-8);
    TarnSetRelativeError(index, stom, 1e-6);
    EXPECT_EQ(TarnGetAbsoluteError(0, stom), 1e-8);
    EXPECT_EQ(TarnGetRelativeError(0, stom), 1e-6);
}

// No host write lands outside the variable's own storage: what would not fit
// is refused (or, for text, cut), and every other variable keeps its bytes.
TEST_F(HostValueTest, WritesStayInsideTheVariablesStorage) {
    const uint32_t drt = Var("drt"), drp = Var("drp"), bw = Var("bw"), ids = Var("ids");
    struct Attempt {
        const char* what;
        uint32_t changed; // the one variable allowed to change, or 0
        void (*write)(uint32_t index, uint32_t var);
        uint32_t var;
    };
    // Every attempt except the last must leave every variable's bytes as they were; the last
    // writes element 6 of drp, which must change drp alone.
    const Attempt attempts[] = {
        {"doubles into a float array", 0,
         [](uint32_t i, uint32_t v) {
             double six[6] = {1, 2, 3, 4, 5, 6};
             TarnSymbolValue value{};
             value.address = six;
             const uint32_t dims[6] = {6, 0, 0, 0, 0, 0};
             TarnSetSymbolValue(i, v, 4, value, dims);
         },
         drt},
        {"more elements than registered", 0,
         [](uint32_t i, uint32_t v) {
             float many[12] = {};
             TarnSymbolValue value{};
             value.address = many;
             const uint32_t dims[6] = {12, 0, 0, 0, 0, 0};
             TarnSetSymbolValue(i, v, 3, value, dims);
         },
         drp},
        {"a double element beyond a float array", 0,
         [](uint32_t i, uint32_t v) { TarnSetDouble1(i, v, 1e300, 6); }, drp},
        {"a double into a long", 0,
         [](uint32_t i, uint32_t v) {
             const uint32_t scalar[6] = {};
             TarnSetDoubleIndexed(i, v, 1.0, scalar);
         },
         ids},
        {"an array over a scalar", 0,
         [](uint32_t i, uint32_t v) {
             double two[2] = {1, 2};
             TarnSymbolValue value{};
             value.address = two;
             const uint32_t dims[6] = {2, 0, 0, 0, 0, 0};
             TarnSetSymbolValue(i, v, 4, value, dims);
         },
         bw},
        {"a null array source", 0,
         [](uint32_t i, uint32_t v) {
             TarnSymbolValue value{};
             const uint32_t dims[6] = {6, 0, 0, 0, 0, 0};
             TarnSetSymbolValue(i, v, 3, value, dims);
         },
         drt},
        {"null pointers", 0,
         [](uint32_t i, uint32_t v) {
             TarnSetSymbolValue(i, v, 4, TarnSymbolValue{}, nullptr);
             TarnSetSymbolValueIndexed(i, v, 4, nullptr, nullptr);
             TarnGetSymbolValueIndexed(i, v, nullptr, nullptr, nullptr);
             TarnGetSymbolDimensions(v, 0, nullptr);
             TarnSetDataBlock(i, 1, 0, 0, 3, nullptr);
         },
         bw},
        {"a float element inside its array", drp,
         [](uint32_t i, uint32_t v) { TarnSetFloat1(i, v, 0.5f, 6); }, drp},
    };
    for (const Attempt& a : attempts) {
        // Each attempt is bracketed by its own pair of snapshots, so each result names only what
        // that attempt changed.
        const Snapshot before = Snapshot::Take(index);
        a.write(index, a.var);
        const std::vector<uint32_t> changed = Snapshot::Take(index).DifferencesFrom(before);
        if (a.changed == 0)
            EXPECT_TRUE(changed.empty()) << a.what;
        else
            EXPECT_EQ(changed, std::vector<uint32_t>{a.changed}) << a.what;
    }
    uint32_t dims[6];
    // Afterwards drp still has six elements and drt is still float, so no refused write changed a
    // variable's shape or datatype.
    TarnGetSymbolDimensions(drp, 0, dims);
    EXPECT_EQ(dims[0], 6u);
    EXPECT_EQ(TarnGetSymbolDatatype(drt), 3u);
}
