#pragma once

#include <cstdint>

// The Lehmer minimal-standard generator shared by every random operator of
// every instance: one process-wide seed, no locking.
class RandomNumber {
public:
    static void Seed(int32_t seed);
    static int32_t GetSeed() { return m_seed; }

    // Unit deviate in [0, 1).
    static double MinStd();
    // Deviate strictly between lo and hi (except on the first call, below).
    static double Uniform(double lo, double hi);
    // Sum of twelve unit deviates, centred: approximately normal.
    static double Gaussian(double mean, double sd);
    // Deviate with mean 1.
    static double Exponential();
    // Has no effect; returns 0.
    static double OrnsteinUhlenbeck(double, double&, double, double, double);

private:
    static int32_t NextState(int32_t seed);
    static int32_t NextMinStdState();

    static int32_t m_seed;
    static double m_uniformDivisor;
};
