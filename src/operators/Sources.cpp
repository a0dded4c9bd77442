#include "operators/Sources.h"

#include "operators/DiscreteFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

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

double Sources::NextSwitch(double t, double tz) {
    return t < tz ? tz : std::numeric_limits<double>::max();
}

// The edges round the pulse that t lies in. Each is moved to the first
// double at which the pulse itself has switched, so that a driver stopped
// there evaluates the new side and the edge after it comes next.
double Sources::NextPulseEdge(double t, double tz, double p, double w) {
    constexpr double kNever = std::numeric_limits<double>::max();
    if (t < tz)
        return tz;
    if (!(w > 0.0))
        return kNever;
    if (!(p > 0.0))
        return t < tz + w ? tz + w : kNever;
    // A pulse as long as its period never ends.
    if (w >= p)
        return kNever;
    const double k = std::floor((t - tz) / p);
    const struct {
        double time;
        double after;
    } edges[] = {{tz + k * p + w, 0.0}, {tz + (k + 1.0) * p, 1.0}, {tz + (k + 1.0) * p + w, 0.0}};
    double next = kNever;
    for (const auto& edge : edges) {
        double time = edge.time;
        for (int ulp = 0; ulp < 16 && Pulse(time, tz, p, w) != edge.after; ++ulp)
            time = std::nextafter(time, kNever);
        if (time > t)
            next = std::min(next, time);
    }
    return next;
}
