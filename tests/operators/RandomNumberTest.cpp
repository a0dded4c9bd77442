/*
 * Checks the shared generator behind the random operators: exact draws from known seeds, reseeding
 * through zzunifi and zzgausi, how zzurv and zzgrv scale deviates, the zero-seed fixed point,
 * negative seeds, the exponential and Ornstein-Uhlenbeck entry points, and the sample moments of
 * long uniform and Gaussian runs. All tests share one generator state, so each reseeds before it
 * draws.
 */
#include "tarnsim/TarnSimRuntimeAPI.h"

#include "operators/RandomNumber.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The generator's modulus 2^31 - 1; MinStd divides its state by it, while Uniform after its first
// call of a run divides by TwoTo31.
constexpr double M = 2147483647.0;
constexpr double TwoTo31 = 2147483648.0;

// Uniform divides its very first deviate of a run by M; the fixture spends
// that call so that every test sees the steady behaviour.
class RandomNumberTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the draw also moves the state.
    static void SetUpTestSuite() { RandomNumber::Uniform(0.0, 1.0); }
};

TEST_F(RandomNumberTest, StartsFromTheDocumentedSeedSequence) {
    RandomNumber::Seed(1);
    // Each state is the previous one times 16807 modulo M: 16807, then 282475249, which is 16807
    // squared.
    EXPECT_EQ(RandomNumber::MinStd(), 16807 / M);
    EXPECT_EQ(RandomNumber::GetSeed(), 16807);
    EXPECT_EQ(RandomNumber::MinStd(), 282475249 / M);
    EXPECT_EQ(RandomNumber::MinStd(), 1622650073 / M);
}

// The 10000th state from seed 1 is the classic check value of this generator.
TEST_F(RandomNumberTest, ReachesTheKnownTenThousandthState) {
    RandomNumber::Seed(1);
    for (int i = 0; i < 10000; ++i)
        RandomNumber::MinStd();
    EXPECT_EQ(RandomNumber::GetSeed(), 1043618065);
}

TEST_F(RandomNumberTest, SeedOperatorsReseedTheSharedGenerator) {
    // Either seed operator acts on the one generator, so both must reproduce the sequence of
    // Seed(1).
    for (void (*seed)(int32_t) : {zzunifi, zzgausi}) {
        seed(1);
        EXPECT_EQ(zzurv(0, 1), 16807 / TwoTo31);
        EXPECT_EQ(RandomNumber::GetSeed(), 16807);
    }
}

TEST_F(RandomNumberTest, UniformScalesTheDeviateIntoTheInterval) {
    RandomNumber::Seed(1);
    // The deviate u is scaled as lo + (hi - lo) * u; reversed bounds give a negative width, so the
    // second draw is 4 + (2 - 4) * u.
    EXPECT_EQ(zzurv(2, 4), 2 + 2 * 16807 / TwoTo31);
    EXPECT_EQ(zzurv(4, 2), 4 - 2 * 282475249 / TwoTo31);
}

TEST_F(RandomNumberTest, GaussianSumsTwelveUniformDeviates) {
    RandomNumber::Seed(42);
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum += RandomNumber::Uniform(0, 1);
    const int32_t seedAfterTwelve = RandomNumber::GetSeed();
    RandomNumber::Seed(42);
    // zzgrv draws exactly twelve deviates, leaving the state where twelve Uniform calls leave it,
    // and returns mean + spread * (sum - 6).
    EXPECT_EQ(zzgrv(1.5, 2.0), 1.5 + 2.0 * (sum - 6.0));
    EXPECT_EQ(RandomNumber::GetSeed(), seedAfterTwelve);
}

TEST_F(RandomNumberTest, GaussianWithZeroSpreadIsTheMeanAndStillAdvances) {
    RandomNumber::Seed(7);
    for (int i = 0; i < 12; ++i)
        RandomNumber::MinStd();
    const int32_t seedAfterTwelve = RandomNumber::GetSeed();
    RandomNumber::Seed(7);
    // Zero spread returns the mean exactly, yet the twelve draws still move the state.
    EXPECT_EQ(zzgrv(5, 0), 5.0);
    EXPECT_EQ(RandomNumber::GetSeed(), seedAfterTwelve);
}

TEST_F(RandomNumberTest, SeedZeroIsAFixedPoint) {
    // Zero times 16807 stays zero, so MinStd yields 0 without end; Uniform from this state reports
    // state 2147483647 and the deviate M / 2^31, just below 1.
    RandomNumber::Seed(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RandomNumber::MinStd(), 0.0);
        EXPECT_EQ(RandomNumber::GetSeed(), 0);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(RandomNumber::Uniform(0, 1), M / TwoTo31);
        EXPECT_EQ(RandomNumber::GetSeed(), 2147483647);
    }
}

TEST_F(RandomNumberTest, NegativeSeedsStayWithinTheGeneratorsRange) {
    // INT32_MIN is included; every draw must stay in [0, 1).
    for (int32_t seed : {-1, -123456, INT32_MIN}) {
        RandomNumber::Seed(seed);
        for (int i = 0; i < 100; ++i) {
            double u = RandomNumber::MinStd();
            EXPECT_GE(u, 0.0);
            EXPECT_LT(u, 1.0);
        }
    }
}

TEST_F(RandomNumberTest, ExponentialIsMinusTheLogOfAUnitDeviate) {
    RandomNumber::Seed(1);
    // One draw from seed 1 gives -log(16807 / M) and advances the state once.
    EXPECT_DOUBLE_EQ(RandomNumber::Exponential(), -__builtin_log(16807 / M));
    EXPECT_EQ(RandomNumber::GetSeed(), 16807);
}

// From the fixed point no draw can leave zero: the call must end regardless.
TEST_F(RandomNumberTest, ExponentialAtTheFixedPointEnds) {
    // Seed 2147483647 equals M and, as the GetSeed check shows, ends at state 0 like seed 0; the
    // call must return +inf rather than keep drawing.
    for (int32_t seed : {0, 2147483647}) {
        RandomNumber::Seed(seed);
        EXPECT_EQ(RandomNumber::Exponential(), __builtin_inf()) << "seed " << seed;
        EXPECT_EQ(RandomNumber::GetSeed(), 0);
    }
}

TEST_F(RandomNumberTest, OrnsteinUhlenbeckHasNoEffect) {
    RandomNumber::Seed(3);
    double x = 1.25;
    // Returns 0 and leaves both x and the generator state untouched.
    EXPECT_EQ(RandomNumber::OrnsteinUhlenbeck(1, x, 2, 3, 4), 0.0);
    EXPECT_EQ(x, 1.25);
    EXPECT_EQ(RandomNumber::GetSeed(), 3);
}

struct Moments {
    double mean;
    double variance;
    double min;
    double max;
};

// Single pass: sums and sums of squares give the unbiased variance (sum of squares - n * mean^2) /
// (n - 1), and the extremes are tracked alongside.
template <typename Draw> Moments Sample(int n, Draw draw) {
    double sum = 0.0;
    double sumSquares = 0.0;
    Moments m{0, 0, __builtin_inf(), -__builtin_inf()};
    for (int i = 0; i < n; ++i) {
        double x = draw();
        sum += x;
        sumSquares += x * x;
        m.min = x < m.min ? x : m.min;
        m.max = x > m.max ? x : m.max;
    }
    m.mean = sum / n;
    m.variance = (sumSquares - n * m.mean * m.mean) / (n - 1);
    return m;
}

// Mean and variance within four standard errors for a fixed seed; the
// fourth central moments give the variance's standard error.
TEST_F(RandomNumberTest, UniformSampleHasTheMomentsOfTheInterval) {
    constexpr int N = 1000000;
    constexpr double Lo = 2.0;
    constexpr double Hi = 5.0;
    const double variance = (Hi - Lo) * (Hi - Lo) / 12.0;
    // The fourth central moment of a uniform of width w is w^4 / 80; here w = 3 gives variance
    // 0.75 and (1.0125 - 0.5625) / N = 4.5e-7, so the variance bound is 4 * 0.00067, about 0.0027.
    const double fourthMoment = (Hi - Lo) * (Hi - Lo) * (Hi - Lo) * (Hi - Lo) / 80.0;
    RandomNumber::Seed(20240611);
    Moments m = Sample(N, [] { return RandomNumber::Uniform(Lo, Hi); });
    EXPECT_NEAR(m.mean, (Lo + Hi) / 2, 4 * __builtin_sqrt(variance / N));
    EXPECT_NEAR(m.variance, variance, 4 * __builtin_sqrt((fourthMoment - variance * variance) / N));
    EXPECT_GT(m.min, Lo);
    EXPECT_LT(m.max, Hi);
}

TEST_F(RandomNumberTest, GaussianSampleHasTheRequestedMeanAndSpread) {
    constexpr int N = 1000000;
    constexpr double Mean = 1.0;
    constexpr double Sd = 2.0;
    const double variance = Sd * Sd;
    // A sum of twelve uniforms has excess kurtosis -0.1.
    const double fourthMoment = 2.9 * variance * variance;
    RandomNumber::Seed(987654321);
    Moments m = Sample(N, [] { return RandomNumber::Gaussian(Mean, Sd); });
    EXPECT_NEAR(m.mean, Mean, 4 * __builtin_sqrt(variance / N));
    EXPECT_NEAR(m.variance, variance, 4 * __builtin_sqrt((fourthMoment - variance * variance) / N));
    // Twelve deviates in [0, 1) keep the sum within 6 of 6, so no draw can lie more than 6 * Sd
    // from the mean.
    EXPECT_GE(m.min, Mean - 6 * Sd);
    EXPECT_LE(m.max, Mean + 6 * Sd);
}

} // namespace
