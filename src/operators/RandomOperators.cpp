// Random-number operators of compiled models; all share one generator.
#include "tarnsim/TarnSimRuntimeAPI.h"

#include "operators/RandomNumber.h"

extern "C" {

void zzunifi(int32_t seed) {
    RandomNumber::Seed(seed);
}

void zzgausi(int32_t seed) {
    RandomNumber::Seed(seed);
}

double zzurv(double lo, double hi) {
    return RandomNumber::Uniform(lo, hi);
}

double zzgrv(double mean, double sd) {
    return RandomNumber::Gaussian(mean, sd);
}

} // extern "C"
