// The language's stateless built-in functions as compiled models call them.
// <cmath> stays out of this unit: its fsqrt would meet the operator's link name.
#include "tarnsim/TarnSimRuntimeAPI.h"

#include "operators/DiscreteFunctions.h"
#include "operators/Sources.h"
#include "solver/SwitchTimes.h"

namespace {

// Only the low byte of a logical argument carries the model's value.
bool LowByte(int32_t logical) {
    return (logical & 0xFF) != 0;
}

double WholePart(double x) {
    double whole;
    __builtin_modf(x, &whole);
    return whole;
}

} // namespace

extern "C" {

// The time sources tell the driver what they are, so that it can find
// their edges and no method steps across one it should have stopped at.
double step(double t, double tz) {
    if (SwitchTimes::Wanted(t))
        SwitchTimes::Announce({tz, 0.0, 0.0, false});
    return Sources::Step(t, tz);
}

double ramp(double t, double tz) {
    if (SwitchTimes::Wanted(t))
        SwitchTimes::Announce({tz, 0.0, 0.0, false});
    return Sources::Ramp(t, tz);
}

double pulse(double t, double tz, double p, double w) {
    if (SwitchTimes::Wanted(t))
        SwitchTimes::Announce({tz, p, w, true});
    return Sources::Pulse(t, tz, p, w);
}

double harm(double t, double tz, double w, double phase) {
    if (SwitchTimes::Wanted(t))
        SwitchTimes::Announce({tz, 0.0, 0.0, false});
    return Sources::Harmonic(t, tz, w, phase);
}

double bound(double lo, double hi, double x) {
    return DiscreteFunctions::Limiter(lo, hi, x, false);
}

double dead(double lo, double hi, double x) {
    return DiscreteFunctions::DeadSpace(lo, hi, x);
}

double fcnsw(double p, double a, double b, double c) {
    return DiscreteFunctions::FunctionSwitch(p, a, b, c);
}

int32_t lsw(int32_t p, int32_t a, int32_t b) {
    return DiscreteFunctions::LogicalSwitch(LowByte(p), a, b);
}

double rsw(int32_t p, double a, double b) {
    return DiscreteFunctions::RealSwitch(LowByte(p), a, b);
}

double qntzr(double p, double x) {
    return DiscreteFunctions::Quantizer(p, x);
}

double sign(double a, double b) {
    return DiscreteFunctions::Sign(a, b);
}

double sgn(double x) {
    return DiscreteFunctions::Sgn(x);
}

double dim(double a, double b) {
    return a > b ? a - b : 0.0;
}

double zzmax(double a, double b) {
    return a > b ? a : b;
}

double zzmin(double a, double b) {
    return b > a ? a : b;
}

double aint(double x) {
    return WholePart(x);
}

double anint(double x) {
    return WholePart(x + 0.5);
}

int32_t nint(double x) {
    return DiscreteFunctions::ToInt32(x > 0 ? x + 0.5 : x - 0.5);
}

int32_t zzint(double x) {
    return DiscreteFunctions::ToInt32(x);
}

double mod(double a, double b) {
    return a - b * WholePart(a / b);
}

// The builtin square root falls back to the C library's for a NaN result,
// so the library's domain-error handling still applies.
double ssqrt(double x) {
    if (x > 0)
        return __builtin_sqrt(x);
    if (x < 0)
        return -__builtin_sqrt(-x);
    return 0.0;
}

// Linked as fsqrt.
double TarnFsqrt(double x, double e) {
    double magnitude = __builtin_fabs(x);
    if (e > magnitude)
        return x / __builtin_sqrt(e);
    return DiscreteFunctions::Sign(__builtin_sqrt(magnitude), x);
}

double dble(float x) {
    return x;
}

double real(double x) {
    return static_cast<float>(x);
}

} // extern "C"
