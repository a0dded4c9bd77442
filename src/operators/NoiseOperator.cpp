// The Ornstein-Uhlenbeck noise process of compiled models.
#include "operators/OperatorContext.h"
#include "operators/RandomNumber.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <cmath>

extern "C" {

// The process advances only at first-of-step evaluations after time has
// moved, so trial evaluations and repeated evaluations at one time see the
// value of the last accepted point.
void zzou(uint32_t instance, double tau, double mean, double sigma, double* x, double* out,
          double* tLast) {
    OperatorContext c;
    if (!OperatorContext::Find(instance, &c))
        return;
    const double t = c.Time();
    if (!c.FirstEvalInStep()) {
        *out = mean + *x;
        return;
    }
    if (c.solver->GetInitializationInProgress())
        *tLast = t;
    if (t > *tLast) {
        const double g = RandomNumber::Gaussian(0.0, sigma);
        const double d = (*tLast - t) / tau;
        *x = std::exp(d) * *x + std::sqrt(1.0 - std::exp(2.0 * d)) * g;
        *tLast = t;
    }
    *out = mean + *x;
}

} // extern "C"
