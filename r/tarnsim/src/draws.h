/* draws.h - the subjects of a virtual population, drawn from (seed, subject)
   alone.

   One C source serves both hosts: the R package compiles it from here, and
   the Python package's native helper is built from this same file, so that a
   seed gives the same subjects in both.

   Subject k's draw j is the uniform double
       u = ((mix(mix(seed + G) + (k + 1) * G1 + (j + 1) * G2) >> 11) + 0.5) / 2^53
   in (0, 1), where mix is SplitMix64's finaliser and G, G1, G2 odd 64-bit
   constants; its standard normal is z = Phi^-1(u) by Wichura's algorithm
   AS 241 (about 16 digits). The subject's normals are correlated as
   y = L z with L the Cholesky factor of the correlation matrix: the
   correlation is that of the normal scale, before each marginal transform. */
#ifndef TARNSIM_DRAWS_H
#define TARNSIM_DRAWS_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TARN_DRAWS_API __attribute__((visibility("default")))
#else
#define TARN_DRAWS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Marginals, each with two numbers (a, b):
   fixed (a), normal (mean a, sd b), log-normal (median a, sigma b of the log),
   log-normal (median a, coefficient of variation b), uniform on [a, b). */
enum {
    TarnDrawFixed = 0,
    TarnDrawNormal = 1,
    TarnDrawLognormal = 2,
    TarnDrawLognormalCv = 3,
    TarnDrawUniform = 4
};

/* The uniform double of subject k's draw j, in (0, 1). */
TARN_DRAWS_API double tarn_draws_uniform(uint64_t seed, uint64_t k, uint64_t j);

/* The standard normal quantile of p in (0, 1); -/+infinity at 0 and 1, NaN outside. */
TARN_DRAWS_API double tarn_draws_normal_quantile(double p);

/* The lower Cholesky factor (n x n, row-major) of a correlation matrix;
   returns 0 when the matrix is not symmetric positive definite. */
TARN_DRAWS_API int tarn_draws_cholesky(size_t n, const double* correlation, double* factor);

/* The most parameters a subject has. */
#define TARN_DRAWS_MAX_PARAMETERS 64

/* Subjects first .. first + count - 1, numParams values each (row-major in
   out). Parameter j has marginal kinds[j] with numbers shape[4j], shape[4j+1],
   truncated to [shape[4j+2], shape[4j+3]] (infinite bounds: none) by drawing
   its quantile within the bounds' probabilities. factor is that of
   tarn_draws_cholesky. */
TARN_DRAWS_API void tarn_draws_subjects(uint64_t seed, uint64_t first, size_t count,
                                        size_t numParams, const int32_t* kinds, const double* shape,
                                        const double* factor, double* out);

#ifdef __cplusplus
}
#endif

#endif
