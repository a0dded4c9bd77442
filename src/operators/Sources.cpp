#include "operators/Sources.h"

#include "operators/DiscreteFunctions.h"

#include <cmath>
#include <cstdint>

double Sources::Harmonic(double t, double tz, double w, double phase) {
    return t >= tz ? std::sin(w * (t - tz) + phase) : 0.0;
}

// On for [tz + k·p, tz + k·p + w). A zero period makes the pulse index the
// most negative integer, and k·0 = 0 leaves a single pulse at tz.
double Sources::Pulse(double t, double tz, double p, double w) {
    if (t < tz)
        return 0.0;
    double d = t - tz;
    int32_t k = DiscreteFunctions::ToInt32(d / p);
    // Extended precision keeps the remainder exact for pulse indices far from 0.
    long double r = static_cast<long double>(d) - static_cast<long double>(k) * p;
    return w > r ? 1.0 : 0.0;
}

double Sources::Ramp(double t, double tz) {
    return t >= tz ? t - tz : 0.0;
}

double Sources::Step(double t, double tz) {
    return t >= tz ? 1.0 : 0.0;
}
