// Operators with memory: their memory lives in model variables passed by
// address. New memory is committed only in first-of-step evaluations, so
// trial evaluations inside a step see the last accepted point.
#include "operators/OperatorContext.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* kInsufficientArea = "Insufficient area for delay function.\n";

void WriteMessage(uint32_t instance, const char* text) {
    TarnSimRuntime::GetInstance()->TarnSimWriteMessage(instance, text);
}

} // namespace

extern "C" {

double zzlimf(double* state, double rate, double lo, double hi) {
    const double s = *state;
    if (lo < s && s < hi)
        return rate;
    if ((s - lo) * rate <= 0.0)
        return rate;
    if (s > hi)
        *state = hi;
    if (lo > *state)
        *state = lo;
    return 0.0;
}

void zzdlim(uint32_t instance, double* out, double* offset, double* offsetInit, double x,
            double rate, double lo, double hi) {
    OperatorContext c;
    if (!OperatorContext::Find(instance, &c))
        return;
    if (c.FirstEvalInStep()) {
        if (c.Initializing())
            *offset = *offsetInit;
        if ((x <= lo || x >= hi) && (x - lo) * (rate - *offset) > 0.0)
            *offset = rate;
    }
    *out = rate - *offset;
}

// Reads the evaluation flags of instance 1 whichever instance evaluates.
void zzbkls(double* out, double* held, double ic, double halfWidth, double input) {
    OperatorContext c;
    if (!OperatorContext::Find(1, &c))
        return;
    if (!c.FirstEvalInStep()) {
        *out = *held;
        return;
    }
    const double v = c.Initializing() ? ic : *held;
    const double m = v > input - halfWidth ? v : input - halfWidth;
    const double result = m < input + halfWidth ? m : input + halfWidth;
    *held = result;
    *out = result;
}

void zzxdot(uint32_t instance, double input, double ic, double* out, double* prevInput,
            double* prevTime, double* value) {
    OperatorContext c;
    if (!OperatorContext::Find(instance, &c))
        return;
    if (!c.FirstEvalInStep()) {
        *out = *value;
        return;
    }
    const double t = c.Time();
    if (c.Initializing()) {
        *prevInput = input;
        *prevTime = t;
        *value = ic;
        *out = ic;
        return;
    }
    if (t != *prevTime)
        *value = (input - *prevInput) / (t - *prevTime);
    *prevInput = input;
    *prevTime = t;
    *out = *value;
}

// The first call of a run looks like a switching, so the output starts at the
// clamped initial value; the clamp keeps the logarithms finite.
void zzexp(uint32_t instance, double tau, double ic, int32_t on, char* prevOn, double* out,
           double* origin, double* last) {
    OperatorContext c;
    if (!OperatorContext::Find(instance, &c))
        return;
    const bool isOn = (on & 0xff) != 0;
    if (c.Initializing()) {
        *prevOn = isOn ? 0 : 1;
        *last = ic <= 1e-30 ? 1e-30 : (ic >= 0.999999 ? 0.999999 : ic);
    }
    const double t = c.Time();
    const bool wasOn = *prevOn != 0;
    if (isOn && !wasOn)
        *origin = t + tau * std::log(1.0 - *last);
    else if (!isOn && wasOn)
        *origin = t + tau * std::log(*last);
    *prevOn = isOn ? 1 : 0;
    const double decay = std::exp((*origin - t) / tau);
    const double v = isOn ? 1.0 - decay : decay;
    *last = v;
    *out = v;
}

void zzdlym(uint32_t instance, double input, double ic, double delay, int32_t n, double minSpacing,
            double* out, double* times, double* values, int32_t* head, int32_t* cursor,
            char* pending) {
    OperatorContext c;
    if (!OperatorContext::Find(instance, &c))
        return;
    if (delay < 0.0) {
        char text[96];
        std::snprintf(text, sizeof text, "Negative delay value of %lf.\n", delay);
        WriteMessage(instance, text);
        *cursor = *head;
        return;
    }
    const double t = c.Time();
    if (c.Initializing()) {
        if (n <= 1) {
            WriteMessage(instance, kInsufficientArea);
            return;
        }
        times[0] = -DBL_MAX;
        values[0] = ic;
        times[1] = t;
        values[1] = ic;
        *head = 1;
        *cursor = 0;
    }
    // A ring too small, or indices the ring does not hold (the memory was
    // never initialised), cannot be searched.
    if (n <= 1 || *head < 0 || *head >= n || *cursor < 0 || *cursor >= n) {
        WriteMessage(instance, kInsufficientArea);
        return;
    }
    if (c.FirstEvalInStep()) {
        *pending = 0;
        if (t > times[*head] + minSpacing) {
            *head = (*head + 1) % n;
            times[*head] = t;
            values[*head] = input;
        }
    }
    if (*pending != 0) {
        times[*head] = t;
        values[*head] = input;
    }

    const double td = t - delay;
    int32_t k = *cursor;
    while (times[k] >= td) {
        k = (k + n - 1) % n;
        *cursor = k;
        if (k == *head) {
            WriteMessage(instance, kInsufficientArea);
            return;
        }
    }
    while (k != *head && times[(k + 1) % n] < td) {
        k = (k + 1) % n;
        *cursor = k;
    }
    const int32_t upper = (k + 1) % n;
    if (k == *head) {
        // td lies after the newest sample: the current input is the upper point.
        times[upper] = t;
        values[upper] = input;
    }
    *out = values[k] + (td - times[k]) * (values[upper] - values[k]) / (times[upper] - times[k]);
}

void zzicst(double* out, double value) {
    *out = value;
}

} // extern "C"
