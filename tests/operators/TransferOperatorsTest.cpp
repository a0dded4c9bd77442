/*
 * Checks the fill and block-transfer operators (seti, setr, xferbi, xferbr), the string copy
 * zzstrcpy, and entry points that must leave their arguments untouched. Each parameterised case
 * runs all four fill and transfer operators with one count on zeroed five-element arrays and
 * checks that only the first count elements change, so zero and negative counts must change
 * nothing.
 */
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

struct CountCase {
    int32_t count;
    int changed; // leading elements that take the new value
};

class FillAndTransferTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(FillAndTransferTest, TouchesExactlyCountElements) {
    const CountCase& c = GetParam();
    std::array<int32_t, 5> ints{};
    std::array<double, 5> reals{};
    const std::array<int32_t, 5> intSource{11, 12, 13, 14, 15};
    const std::array<double, 5> realSource{1.5, 2.5, 3.5, 4.5, 5.5};
    // Compares every element with the new value or zero, then rezeroes the array so the next
    // operator starts clean.
    auto check = [&](const char* op, auto& array, auto changedValue) {
        for (int i = 0; i < 5; ++i) {
            auto expected = i < c.changed ? changedValue(i) : 0;
            EXPECT_EQ(array[i], expected) << op << " count " << c.count << " element " << i;
        }
        array.fill(0);
    };
    seti(7, ints.data(), c.count);
    check("seti", ints, [](int) { return 7; });
    setr(1.5, reals.data(), c.count);
    check("setr", reals, [](int) { return 1.5; });
    xferbi(ints.data(), intSource.data(), c.count);
    check("xferbi", ints, [&](int i) { return intSource[i]; });
    xferbr(reals.data(), realSource.data(), c.count);
    check("xferbr", reals, [&](int i) { return realSource[i]; });
}

INSTANTIATE_TEST_SUITE_P(Counts, FillAndTransferTest,
                         ::testing::Values(CountCase{3, 3}, CountCase{1, 1}, CountCase{0, 0},
                                           CountCase{-1, 0}, CountCase{-100000, 0}));

TEST(TransferOperatorsTest, XferbrCopiesExactlySixteenBytesForTwoElements) {
    unsigned char destination[32];
    // 0xCD sentinels on both sides of the target window show a copy that starts early or writes
    // more or fewer than two elements.
    std::memset(destination, 0xCD, sizeof destination);
    const double source[3] = {1.25, -2.5, 9.0};
    // The destination starts 8 bytes in, so two doubles must fill bytes 8 to 23 and nothing else.
    xferbr(reinterpret_cast<double*>(destination + 8), source, 2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(destination[i], 0xCD) << "byte " << i;
    EXPECT_EQ(std::memcmp(destination + 8, source, 16), 0);
    for (int i = 24; i < 32; ++i)
        EXPECT_EQ(destination[i], 0xCD) << "byte " << i;
}

TEST(TransferOperatorsTest, ZzstrcpyCopiesTheTerminatedStringAndReturnsTheDestination) {
    char destination[8];
    std::memset(destination, 'x', sizeof destination);
    EXPECT_EQ(zzstrcpy(destination, "abc"), destination);
    EXPECT_STREQ(destination, "abc");
    // The terminator lands at index 3; index 4 must keep its sentinel.
    EXPECT_EQ(destination[4], 'x');
}

TEST(TransferOperatorsTest, DoNothingEntryPointsLeaveTheirArgumentsAlone) {
    double reals[2] = {1.0, 2.0};
    int32_t ints[2] = {3, 4};
    char text[4] = "abc";
    // Each is called with live arguments, and none may write through them.
    agetr(reals, ints, 2);
    aputd(reals, 2, text);
    ageti(ints);
    aputc(text, 3);
    debug();
    zzhold(reals, ints, text, 1.5);
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(reals[1], 2.0);
    EXPECT_EQ(ints[0], 3);
    EXPECT_EQ(ints[1], 4);
    EXPECT_STREQ(text, "abc");
}

} // namespace
