/*
 * Checks the runtime's value accessors against TinyModel's shared storage: subscript arithmetic,
 * typed accessors that act only on a matching datatype, generic symbol-value access, string
 * truncation, and refusal of writes past a variable's registered storage. The fixture writes known
 * values into storage before each test; the tests read them back through the runtime by instance
 * index and variable id, or check storage directly after a write.
 */
#include "runtime/RuntimeFixture.h"
#include "runtime/SymbolAccess.h"

#include <cstring>

using namespace tinymodel;

class ValueAccessTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // Each element of m holds its own flat offset, so a read through subscripts shows which
        // offset they mapped to.
        for (int k = 0; k < 20; ++k)
            storage.m[k] = k;
        storage.f = 1.5f;
        storage.s = -3;
        storage.l = 42;
        storage.b = true;
        std::strcpy(storage.str, "abc");
        storage.r = 9.25;
    }

    // Counts the invalid-index errors reported so far, so a test can compare the count before and
    // after a group of bad calls.
    int invalidIndexMessages() const {
        int n = 0;
        for (const std::string& m : messages())
            n += m == "Error: Invalid array index." ? 1 : 0;
        return n;
    }
};

TEST(SubscriptRules, FlatOffsetsAndValidity) {
    const uint32_t dims[6] = {4, 5, 0, 0, 0, 0};
    const uint32_t at23[6] = {2, 3, 0, 0, 0, 0};
    // Subscripts are 1-based in column order: (2, 3) in a 4 x 5 array gives (2 - 1) + (3 - 1) * 4
    // = 9.
    EXPECT_EQ(SymbolAccess::GetFlatArrayOffset(at23, dims), 9u);
    EXPECT_EQ(SymbolAccess::GetNumberDimensions(dims), 2u);
    EXPECT_EQ(SymbolAccess::ElementCount(dims), 20u);

    const struct {
        uint32_t subscripts[6];
        bool valid;
    } cases[] = {
        {{1, 1, 0, 0, 0, 0}, true},  {{4, 5, 0, 0, 0, 0}, true},  {{5, 1, 0, 0, 0, 0}, false},
        {{0, 1, 0, 0, 0, 0}, false}, {{1, 1, 1, 0, 0, 0}, false}, {{1, 6, 0, 0, 0, 0}, false},
    };
    // Each subscript must lie between 1 and its dimension, and a nonzero subscript past the rank,
    // as in {1, 1, 1}, is invalid.
    for (const auto& c : cases)
        EXPECT_EQ(SymbolAccess::IsValidIndexSet(c.subscripts, dims), c.valid);

    const uint32_t scalar[6] = {};
    const uint32_t zeros[6] = {};
    const uint32_t one[6] = {1, 0, 0, 0, 0, 0};
    // A scalar has all dimensions zero and accepts only all-zero subscripts.
    EXPECT_TRUE(SymbolAccess::IsValidIndexSet(zeros, scalar));
    EXPECT_FALSE(SymbolAccess::IsValidIndexSet(one, scalar));
}

TEST_F(ValueAccessTest, TypedFamiliesActOnlyOnTheirDatatype) {
    EXPECT_EQ(TarnGetShort(index, S), -3);
    EXPECT_EQ(TarnGetLong(index, L), 42);
    EXPECT_EQ(TarnGetFloat(index, F), 1.5f);
    EXPECT_EQ(TarnGetDouble(index, R), 0.0); // datatype 2 has no typed family
    EXPECT_TRUE(TarnGetBool(index, B));
    EXPECT_STREQ(TarnGetString(index, STR), "abc");
    EXPECT_EQ(TarnGetDouble(index, L), 0.0);
    EXPECT_EQ(TarnGetLong(index, F), 0);
    EXPECT_EQ(TarnGetString(index, L), nullptr);
    EXPECT_EQ(TarnGetDouble(index, M), 0.0); // first element of the array

    // Only the low 16 bits of 0x12345 are kept; for the bool, 0x100 is expected to store false and
    // 2 to store true.
    TarnSetShort(index, S, 0x12345);
    EXPECT_EQ(storage.s, 0x2345);
    TarnSetBool(index, B, 0x100);
    EXPECT_FALSE(storage.b);
    TarnSetBool(index, B, 2);
    EXPECT_TRUE(storage.b);
    // A typed setter on a variable of another datatype leaves the storage untouched.
    TarnSetDouble(index, L, 7.0);
    EXPECT_EQ(storage.l, 42);
}

TEST_F(ValueAccessTest, IndexedAccessUsesColumnOrderAndReportsBadSubscripts) {
    // (4, 5) maps to 3 + 4 * 4 = 19, the last element of m.
    EXPECT_EQ(TarnGetDouble2(index, M, 2, 3), 9.0);
    TarnSetDouble2(index, M, -1.0, 4, 5);
    EXPECT_EQ(storage.m[19], -1.0);
    EXPECT_EQ(TarnGetDouble1(index, V, 2), storage.v[1]);

    EXPECT_EQ(invalidIndexMessages(), 0);
    // Three bad calls follow: row 5 of a 4-row array, a subscript on the scalar X, and element 3
    // of the 2-element V; each adds one message and each read returns 0.
    EXPECT_EQ(TarnGetDouble2(index, M, 5, 1), 0.0);
    EXPECT_EQ(TarnGetDouble1(index, X, 1), 0.0);
    TarnSetDouble1(index, V, 3.0, 3);
    EXPECT_EQ(invalidIndexMessages(), 3);

    const uint32_t zeros[6] = {};
    storage.x = 2.5;
    EXPECT_EQ(TarnGetDoubleIndexed(index, X, zeros), 2.5);
}

TEST_F(ValueAccessTest, GenericAccessReportsDatatypeDimensionsAndValue) {
    // The out-values start at 99 and 9 so the checks show the call overwrote them; dimensions past
    // the rank come back as 0, and an array comes back as its address.
    uint32_t datatype = 99;
    uint32_t dims[6] = {9, 9, 9, 9, 9, 9};
    TarnSymbolValue value{};
    ASSERT_TRUE(TarnGetSymbolValue(index, M, &datatype, &value, dims));
    EXPECT_EQ(datatype, 4u);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 5u);
    EXPECT_EQ(dims[2], 0u);
    EXPECT_EQ(value.address, storage.m);

    // All bytes are set first, so bytes[2] shows that a short value writes only its own two bytes.
    value.raw = 0xffffffffffffffffull;
    ASSERT_TRUE(TarnGetSymbolValue(index, S, &datatype, &value, dims));
    EXPECT_EQ(value.shortValue, -3);
    EXPECT_EQ(value.bytes[2], 0xff); // bytes beyond the width are not written

    ASSERT_TRUE(TarnGetSymbolValue(index, R, &datatype, &value, dims));
    EXPECT_EQ(value.doubleValue, 9.25);
    EXPECT_FALSE(TarnGetSymbolValue(index, 0, &datatype, &value, dims));
    EXPECT_FALSE(TarnGetSymbolValue(index, M, nullptr, &value, dims));
    EXPECT_FALSE(TarnGetSymbolValue(index, M, &datatype, nullptr, dims));
    EXPECT_FALSE(TarnGetSymbolValue(index, M, &datatype, &value, nullptr));

    TarnSymbolValue in{};
    in.floatValue = 2.25f;
    const uint32_t scalar[6] = {};
    TarnSetSymbolValue(index, F, 3, in, scalar);
    EXPECT_EQ(storage.f, 2.25f);

    double source[2] = {7.0, 8.0};
    in.address = source;
    const uint32_t two[6] = {2, 0, 0, 0, 0, 0};
    // With an address and dimensions {2}, the values are copied from source into V.
    TarnSetSymbolValue(index, V, 4, in, two);
    EXPECT_EQ(storage.v[0], 7.0);
    EXPECT_EQ(storage.v[1], 8.0);
}

TEST_F(ValueAccessTest, StringsAreCutToTheirStorage) {
    // r follows str in Storage, so an unchanged r shows that no write ran past str's 8 bytes.
    const double neighbour = storage.r;
    // Eight bytes hold seven characters and the terminator, giving "a strin".
    TarnSetString(index, STR, "a string far longer than eight bytes");
    EXPECT_STREQ(storage.str, "a strin");
    EXPECT_EQ(storage.r, neighbour);

    TarnSymbolValue in{};
    in.stringValue = "0123456789";
    const uint32_t scalar[6] = {};
    TarnSetSymbolValue(index, STR, 6, in, scalar);
    EXPECT_STREQ(storage.str, "0123456");
    TarnSetStringIndexed(index, STR, "xy", scalar);
    EXPECT_STREQ(TarnGetStringIndexed(index, STR, scalar), "xy");
    EXPECT_EQ(storage.r, neighbour);

    TarnSetString(index, STR, nullptr);
    EXPECT_STREQ(storage.str, "xy");
}

// Writes whose recorded datatype or dimensions exceed the storage the model
// registered are refused, and nothing next to the variable changes.
TEST_F(ValueAccessTest, WritesBeyondTheRegisteredStorageAreRefused) {
    // The final memcmp covers every field before the control block.
    const Storage before = storage;
    double big[40] = {};
    TarnSymbolValue in{};
    in.address = big;
    // 8 x 5 elements exceed the registered 4 x 5, so the write is refused and the recorded first
    // dimension stays 4.
    const uint32_t tooMany[6] = {8, 5, 0, 0, 0, 0};
    TarnSetSymbolValue(index, M, 4, in, tooMany);
    uint32_t dims[6];
    TarnGetSymbolDimensions(M, 0, dims);
    EXPECT_EQ(dims[0], 4u);

    const uint32_t scalar[6] = {};
    in.doubleValue = 1e300;
    // A datatype wider than the variable's storage is refused, and its recorded datatype stays 3.
    TarnSetSymbolValue(index, F, 4, in, scalar); // a double into a float
    EXPECT_EQ(TarnGetSymbolDatatype(F), 3u);
    TarnSetDoubleIndexed(index, B, 1e300, scalar); // a double into a bool
    EXPECT_EQ(TarnGetSymbolDatatype(B), 5u);
    TarnSetDouble1(index, V, 1.0, 3);

    // A null address, null dimensions or a null value each make the call write nothing.
    in.address = nullptr;
    TarnSetSymbolValue(index, M, 4, in, dims);
    TarnSetSymbolValue(index, M, 4, in, nullptr);
    TarnSetSymbolValueIndexed(index, M, 4, nullptr, scalar);
    TarnGetSymbolValueIndexed(index, M, nullptr, nullptr, nullptr);

    EXPECT_EQ(std::memcmp(&before, &storage, offsetof(Storage, control)), 0);
}

TEST_F(ValueAccessTest, AWiderFamilyStaysInsideTheStorage) {
    // The indexed families record their own datatype and address elements
    // by its width, so a short lands inside the double array's storage.
    storage.z = 4.0;
    // Short1 records datatype 0 for V and places element 2 at byte offset 2 of v[0], so z after v
    // stays unchanged.
    TarnSetShort1(index, V, 5, 2);
    EXPECT_EQ(TarnGetSymbolDatatype(V), 0u);
    EXPECT_EQ(TarnGetShort1(index, V, 2), 5);
    EXPECT_EQ(storage.z, 4.0);
}

TEST_F(ValueAccessTest, InvalidIndicesGiveNeutralResults) {
    EXPECT_EQ(TarnGetSymbolName(0), nullptr);
    EXPECT_EQ(TarnGetSymbolName(kNumVariables + 1), nullptr);
    EXPECT_EQ(TarnGetSymbolDatatype(0), 7u);
    EXPECT_EQ(TarnGetSymbolType(kNumVariables + 1), 14u);
    EXPECT_EQ(TarnGetRelativeError(0, 0), -1.0);
    TarnSymbolInfo info;
    EXPECT_FALSE(TarnGetSymbolInfo(0, &info));
    EXPECT_FALSE(TarnGetSymbolInfo(X, nullptr));
    // Instance 7 was never created, so reads give 0 or null and the write is dropped.
    EXPECT_EQ(TarnGetDouble(7, X), 0.0);
    EXPECT_EQ(TarnGetString(7, STR), nullptr);
    TarnSetDouble(7, X, 3.0);
    EXPECT_NE(storage.x, 3.0);
    EXPECT_EQ(TarnGetSymbolIndex(nullptr), 0u);
    // Name lookup also finds the control variables, so "CINT" resolves to the first control id.
    EXPECT_EQ(TarnGetSymbolIndex("CINT"), static_cast<uint32_t>(Control));
    EXPECT_EQ(TarnGetSymbolIndex("nosuch"), 0u);
}
