#include "operators/RandomNumber.h"

#include <cmath>
#include <limits>

namespace {
constexpr int32_t a = 16807;
constexpr int32_t m = 2147483647;
// Schrage's decomposition of m keeps every product within 32 bits.
constexpr int32_t q = m / a;
constexpr int32_t r = m - q * a;
// m in single precision: 2^31.
constexpr double floatm = static_cast<float>(m);
} // namespace

int32_t RandomNumber::m_seed = 123456;

// The first uniform deviate of a program run is divided by m itself, every
// later one by floatm; sequences recorded from earlier runs depend on it.
double RandomNumber::m_uniformDivisor = m;

void RandomNumber::Seed(int32_t seed) {
    m_seed = seed;
}

int32_t RandomNumber::NextState(int32_t seed) {
    int32_t k = seed / q;
    return a * (seed - k * q) - r * k;
}

int32_t RandomNumber::NextMinStdState() {
    int32_t s = NextState(m_seed);
    if (s < 0)
        s += m;
    m_seed = s;
    return s;
}

double RandomNumber::MinStd() {
    return static_cast<double>(NextMinStdState()) / m;
}

double RandomNumber::Uniform(double lo, double hi) {
    int32_t s = NextState(m_seed);
    if (s <= 0)
        s += m;
    m_seed = s;
    double divisor = m_uniformDivisor;
    m_uniformDivisor = floatm;
    return lo + (hi - lo) * s / divisor;
}

double RandomNumber::Gaussian(double mean, double sd) {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum += Uniform(0.0, 1.0);
    return mean + sd * (sum - 6.0);
}

// Zero is the recurrence's fixed point: a draw of zero would be retried
// forever, so the limit of -ln(u) stands for it.
double RandomNumber::Exponential() {
    int32_t s = NextMinStdState();
    if (s == 0)
        return std::numeric_limits<double>::infinity();
    return -std::log(static_cast<double>(s) / m);
}

double RandomNumber::OrnsteinUhlenbeck(double, double&, double, double, double) {
    return 0.0;
}
