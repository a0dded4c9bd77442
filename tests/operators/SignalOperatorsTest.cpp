/*
 * Table-driven checks of the real-valued signal operators (sources such as step, ramp, harm and
 * pulse, switches and limiters, sign, rounding and modulus, roots and precision conversions), plus
 * direct checks of the integer conversions and three DiscreteFunctions helpers. Each RealCase
 * pairs the call's source text with a lambda that evaluates it and the exact expected value. The
 * parameterised test compares bit patterns, so -0.0, 0.0 and NaN are told apart.
 */
#include "tarnsim/TarnSimRuntimeAPI.h"

#include "operators/DiscreteFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Compares object representations: 0.0 and -0.0 differ, and a NaN matches a NaN with the same
// bits, which == would reject.
bool SameBits(double a, double b) {
    return __builtin_memcmp(&a, &b, sizeof a) == 0;
}

// One call of a real-valued operator and the exact result it must give;
// signed zeros and NaN count as distinct values.
struct RealCase {
    std::string call;
    std::function<double()> evaluate;
    double expected;
};

// gtest prints parameters through this overload, so a failing case is labelled with its call text
// rather than raw bytes.
void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.call;
}

class RealOperatorTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealOperatorTest, GivesTheExactResult) {
    const RealCase& c = GetParam();
    double result = c.evaluate();
    EXPECT_TRUE(SameBits(result, c.expected))
        << c.call << " gave " << result << ", expected " << c.expected;
}

// Stringises the call for the label and wraps it in a lambda cast to double, so integer-valued
// operators are compared as doubles too.
#define CASE(call, expected)                                                                       \
    RealCase {                                                                                     \
#call, [] { return static_cast<double>(call); }, expected                                  \
    }

// ramp gives t - tz after its start, and step is 0 for NaN. harm starts at tz: at t = 1.25 with tz
// 1, frequency 2 and phase 0.5 it gives sin(2 * 0.25 + 0.5) = sin(1.0). A pulse of period 24 and
// width 12 from 0 is on in [0, 12), off in [12, 24), then repeats; a negative period acts like its
// magnitude.
INSTANTIATE_TEST_SUITE_P(
    Sources, RealOperatorTest,
    ::testing::Values(CASE(step(1, 1), 1.0), CASE(step(0.999, 1), 0.0), CASE(step(NaN, 1), 0.0),
                      CASE(ramp(1, 1), 0.0), CASE(ramp(3, 1), 2.0), CASE(ramp(0, 1), 0.0),
                      CASE(harm(0.99, 1, 2, 0.5), 0.0),
                      CASE(harm(1, 1, 2, 0.5), __builtin_sin(0.5)),
                      CASE(harm(1.25, 1, 2, 0.5), __builtin_sin(1.0)),
                      // period 24, width 12, from 0
                      CASE(pulse(0, 0, 24, 12), 1.0), CASE(pulse(11.999, 0, 24, 12), 1.0),
                      CASE(pulse(12, 0, 24, 12), 0.0), CASE(pulse(23.9, 0, 24, 12), 0.0),
                      CASE(pulse(24, 0, 24, 12), 1.0), CASE(pulse(35.9, 0, 24, 12), 1.0),
                      CASE(pulse(36, 0, 24, 12), 0.0), CASE(pulse(-0.1, 0, 24, 12), 0.0),
                      // period 3, width 0.5, from 1
                      CASE(pulse(7.0, 1, 3, 0.5), 1.0), CASE(pulse(7.49, 1, 3, 0.5), 1.0),
                      CASE(pulse(7.5, 1, 3, 0.5), 0.0), CASE(pulse(7.49, 1, -3, 0.5), 1.0),
                      // zero period: one pulse
                      CASE(pulse(0.99, 1, 0, 0.5), 0.0), CASE(pulse(1, 1, 0, 0.5), 1.0),
                      CASE(pulse(1.49, 1, 0, 0.5), 1.0), CASE(pulse(1.5, 1, 0, 0.5), 0.0),
                      CASE(pulse(100, 1, 0, 0.5), 0.0),
                      // zero width never on, width of a period always on
                      CASE(pulse(3, 0, 2, 0), 0.0), CASE(pulse(3.5, 0, 2, 2), 1.0)));

// bound clamps x, and when the lower limit exceeds the upper it returns the lower for every x.
// dead is zero inside [lo, hi] and x minus the nearer edge outside: dead(1, 3, 5) = 2, dead(1, 3,
// -5) = -6. rsw and lsw return their first value when the switch holds; 0x100 and 0x200 count as
// false and 0x201 as true. fcnsw treats -0 and NaN as zero. qntzr passes x through for step 0.
INSTANTIATE_TEST_SUITE_P(
    SwitchesAndLimiters, RealOperatorTest,
    ::testing::Values(
        CASE(bound(1, 3, 0), 1.0), CASE(bound(1, 3, 2), 2.0), CASE(bound(1, 3, 5), 3.0),
        CASE(bound(3, 1, 0), 3.0), CASE(bound(3, 1, 2), 3.0), CASE(bound(3, 1, 5), 3.0),
        CASE(dead(1, 3, -5), -6.0), CASE(dead(1, 3, 1), 0.0), CASE(dead(1, 3, 2), 0.0),
        CASE(dead(1, 3, 3), 0.0), CASE(dead(1, 3, 5), 2.0), CASE(dead(3, 1, 2), -1.0),
        CASE(dead(3, 1, 5), 2.0), CASE(fcnsw(-1, 10, 20, 30), 10.0),
        CASE(fcnsw(0, 10, 20, 30), 20.0), CASE(fcnsw(1, 10, 20, 30), 30.0),
        CASE(fcnsw(-0.0, 10, 20, 30), 20.0), CASE(fcnsw(NaN, 10, 20, 30), 20.0),
        CASE(rsw(1, 1.5, 2.5), 1.5), CASE(rsw(0, 1.5, 2.5), 2.5), CASE(rsw(0x100, 1.5, 2.5), 2.5),
        CASE(rsw(-1, 1.5, 2.5), 1.5), CASE(lsw(0x201, 4, 5), 4.0), CASE(lsw(0x200, 4, 5), 5.0),
        CASE(qntzr(0.5, 1.2), 1.0), CASE(qntzr(0.5, 1.25), 1.5), CASE(qntzr(0.5, -1.25), -1.5),
        CASE(qntzr(0, 3.7), 3.7), CASE(qntzr(2, 0.9), 0.0), CASE(qntzr(-0.5, 1.2), -1.0)));

// sign gives |a| with the sign of b, and 0 when b is 0 or NaN; sgn maps -0 and NaN to 0. zzmax and
// zzmin return the other operand when the first is NaN. aint truncates and keeps -0.0, and nint
// rounds halves away from zero. mod keeps the dividend's sign.
INSTANTIATE_TEST_SUITE_P(
    SignsAndRounding, RealOperatorTest,
    ::testing::Values(CASE(sign(2, 0), 0.0), CASE(sign(-2, 5), 2.0), CASE(sign(2, -1), -2.0),
                      CASE(sign(2, NaN), 0.0), CASE(sgn(-3), -1.0), CASE(sgn(0.1), 1.0),
                      CASE(sgn(-0.0), 0.0), CASE(sgn(NaN), 0.0), CASE(dim(5, 3), 2.0),
                      CASE(dim(3, 5), 0.0), CASE(zzmax(1, 2), 2.0), CASE(zzmax(2, 1), 2.0),
                      CASE(zzmax(NaN, 1), 1.0), CASE(zzmin(1, 2), 1.0), CASE(zzmin(2, 1), 1.0),
                      CASE(zzmin(NaN, 1), 1.0), CASE(zzmax(-0.0, 0.0), 0.0), CASE(aint(-2.7), -2.0),
                      CASE(aint(2.7), 2.0), CASE(aint(-0.3), -0.0), CASE(anint(2.5), 3.0),
                      CASE(anint(-1.6), -1.0), CASE(anint(-1.2), -0.0), CASE(anint(-2.5), -2.0),
                      CASE(nint(2.5), 3.0), CASE(nint(-2.5), -3.0), CASE(nint(0.4), 0.0),
                      CASE(nint(-0.4), 0.0), CASE(zzint(-2.7), -2.0), CASE(zzint(2.7), 2.0),
                      CASE(mod(-7, 3), -1.0), CASE(mod(7, -3), 1.0), CASE(mod(30.5, 24), 6.5),
                      CASE(mod(-6, 3), 0.0)));

// ssqrt keeps the sign of its argument: ssqrt(-9) = -3. real rounds to float precision, so
// real(0.1) is the float nearest 0.1 widened back, written out exactly.
INSTANTIATE_TEST_SUITE_P(
    RootsAndPrecision, RealOperatorTest,
    ::testing::Values(CASE(ssqrt(0), 0.0), CASE(ssqrt(4), 2.0), CASE(ssqrt(-9), -3.0),
                      CASE(TarnFsqrt(0.5, 1), 0.5), CASE(TarnFsqrt(-0.5, 4), -0.25),
                      CASE(TarnFsqrt(-4, 1), -2.0), CASE(TarnFsqrt(9, 1), 3.0),
                      CASE(TarnFsqrt(1, 1), 1.0), CASE(TarnFsqrt(0, 0), 0.0),
                      CASE(dble(0.1f), static_cast<double>(0.1f)), CASE(dble(-1.5f), -1.5),
                      CASE(real(0.1), 0.100000001490116119384765625), CASE(real(0.5), 0.5)));

#undef CASE

TEST(SignalOperatorTest, ModByZeroIsNaN) {
    // NaN is the only value unequal to itself, so these assert that mod by zero is NaN for both a
    // nonzero and a zero dividend.
    EXPECT_NE(mod(5, 0), mod(5, 0));
    EXPECT_NE(mod(0, 0), mod(0, 0));
}

// Values the 32-bit conversion cannot hold give the most negative integer.
TEST(SignalOperatorTest, OutOfRangeConversionsGiveTheMostNegativeInteger) {
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    // Each value lies outside int32 or is not a number; both conversions must give INT32_MIN.
    for (double x : {3e9, -3e9, Inf, -Inf, NaN}) {
        EXPECT_EQ(zzint(x), Min) << x;
        EXPECT_EQ(nint(x), Min) << x;
    }
    // zzint truncates, so 2147483647.9 still fits; nint takes 2147483646.6 up to the largest
    // int32, but 2147483647.6 rounds past it.
    EXPECT_EQ(zzint(2147483647.9), 2147483647);
    EXPECT_EQ(zzint(-2147483648.9), Min);
    EXPECT_EQ(nint(2147483646.6), 2147483647);
    EXPECT_EQ(nint(2147483647.6), Min);
}

TEST(DiscreteFunctionsTest, SoftLimiterLeaksAHundredthOfTheExcursion) {
    // With the soft flag the output is the limit plus 1% of the overshoot: 3 + 0.01 * (5 - 3) =
    // 3.02 and 1 + 0.01 * (-9 - 1) = 0.9; inside the limits x passes unchanged.
    EXPECT_DOUBLE_EQ(DiscreteFunctions::Limiter(1, 3, 5, true), 3.02);
    EXPECT_DOUBLE_EQ(DiscreteFunctions::Limiter(1, 3, -9, true), 0.9);
    EXPECT_EQ(DiscreteFunctions::Limiter(1, 3, 2, true), 2.0);
}

TEST(DiscreteFunctionsTest, SgnIsAnInteger) {
    EXPECT_EQ(DiscreteFunctions::Sgn(-0.5), -1);
    EXPECT_EQ(DiscreteFunctions::Sgn(0.0), 0);
    EXPECT_EQ(DiscreteFunctions::Sgn(7.0), 1);
}

// The integer remainder keeps the sign of the dividend; the divisors the
// processor traps on (0, and -1 under the most negative dividend) give 0.
TEST(DiscreteFunctionsTest, ModulusTakesTheSignOfTheDividendAndNeverTraps) {
    constexpr int32_t Min = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(DiscreteFunctions::Modulus(-7, 3), -1);
    EXPECT_EQ(DiscreteFunctions::Modulus(7, -3), 1);
    EXPECT_EQ(DiscreteFunctions::Modulus(7, 0), 0);
    EXPECT_EQ(DiscreteFunctions::Modulus(Min, -1), 0);
    // Other divisors follow C++ %, which truncates toward zero.
    EXPECT_EQ(DiscreteFunctions::Modulus(Min, 7), Min % 7);
}

} // namespace
