#include "operators/DiscreteFunctions.h"

#include <cmath>

int32_t DiscreteFunctions::LogicalSwitch(bool p, int32_t a, int32_t b) {
    return p ? a : b;
}

double DiscreteFunctions::RealSwitch(bool p, double a, double b) {
    return p ? a : b;
}

double DiscreteFunctions::FunctionSwitch(double p, double a, double b, double c) {
    if (p < 0)
        return a;
    if (p > 0)
        return c;
    return b;
}

double DiscreteFunctions::DeadSpace(double lo, double hi, double x) {
    if (x > hi)
        return hi > lo ? x - hi : x - lo;
    if (x > lo)
        return 0.0;
    return x - lo;
}

// Crossed bounds resolve to the lower one.
double DiscreteFunctions::Limiter(double lo, double hi, double x, bool soft) {
    double bound;
    if (x <= hi) {
        if (x > lo)
            return x;
        bound = lo;
    } else {
        bound = hi > lo ? hi : lo;
    }
    return soft ? bound + 0.01 * (x - bound) : bound;
}

// A zero divisor leaves no remainder to speak of; -1 is singled out because
// the processor traps on the most negative integer divided by it.
int32_t DiscreteFunctions::Modulus(int32_t a, int32_t b) {
    if (b == 0 || b == -1)
        return 0;
    return a % b;
}

int32_t DiscreteFunctions::Sgn(double x) {
    if (x > 0)
        return 1;
    if (x < 0)
        return -1;
    return 0;
}

double DiscreteFunctions::Quantizer(double p, double x) {
    if (p == 0)
        return x;
    int32_t n = ToInt32(std::fabs(x / p) + 0.5);
    return p * n * Sgn(x);
}

double DiscreteFunctions::Sign(double a, double b) {
    return std::fabs(a) * Sgn(b);
}
