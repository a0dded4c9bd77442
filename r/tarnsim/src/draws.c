/* The subjects of a virtual population, drawn from (seed, subject) alone:
   a counter-based generator, so that any worker draws any subject without
   the ones before it. */
#include "draws.h"

#include <math.h>
#include <string.h>

/* These constants fix every subject drawn for every seed; draws.h states that the R and Python
   builds share this file, so a change alters both hosts' populations alike. */
static const uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
static const uint64_t kSubjectStep = 0xD1B54A32D192ED03ULL;
static const uint64_t kDrawStep = 0x8CB92BA72F3D8DD7ULL;

/* SplitMix64's finaliser: every input bit reaches every output bit. */
static uint64_t mix(uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

double tarn_draws_uniform(uint64_t seed, uint64_t k, uint64_t j) {
    /* The seed is mixed alone, then the subject and draw indices are added at different odd
       multipliers and mixed again; the +1 keeps index 0 from dropping its term. No state is kept,
       so any (seed, k, j) is computed directly. */
    const uint64_t bits = mix(mix(seed + kGolden) + (k + 1) * kSubjectStep + (j + 1) * kDrawStep);
    /* The top 53 bits plus a half, scaled by 2^-53, put the value at the middle of its cell; an
       all-zero draw gives 2^-54 rather than 0. */
    return ((double)(bits >> 11) + 0.5) * 0x1.0p-53;
}

/* Horner's rule with c[0] as the constant term, so degree 7 reads eight coefficients, the length
   of every table below. */
static double polynomial(const double* c, int degree, double x) {
    double sum = c[degree];
    for (int k = degree - 1; k >= 0; --k)
        sum = sum * x + c[k];
    return sum;
}

/* Wichura's AS 241 (PPND16). */
double tarn_draws_normal_quantile(double p) {
    static const double a[] = {3.3871328727963666080e0,  1.3314166789178437745e+2,
                               1.9715909503065514427e+3, 1.3731693765509461125e+4,
                               4.5921953931549871457e+4, 6.7265770927008700853e+4,
                               3.3430575583588128105e+4, 2.5090809287301226727e+3};
    static const double b[] = {1.0,
                               4.2313330701600911252e+1,
                               6.8718700749205790830e+2,
                               5.3941960214247511077e+3,
                               2.1213794301586595867e+4,
                               3.9307895800092710610e+4,
                               2.8729085735721942674e+4,
                               5.2264952788528545610e+3};
    static const double c[] = {1.42343711074968357734e0,  4.63033784615654529590e0,
                               5.76949722146069140550e0,  3.64784832476320460504e0,
                               1.27045825245236838258e0,  2.41780725177450611770e-1,
                               2.27238449892691845833e-2, 7.74545014278341407640e-4};
    static const double d[] = {1.0,
                               2.05319162663775882187e0,
                               1.67638483018380384940e0,
                               6.89767334985100004550e-1,
                               1.48103976427480074590e-1,
                               1.51986665636164571966e-2,
                               5.47593808499534494600e-4,
                               1.05075007164441684324e-9};
    static const double e[] = {6.65790464350110377720e0,  5.46378491116411436990e0,
                               1.78482653991729133580e0,  2.96560571828504891230e-1,
                               2.65321895265761230930e-2, 1.24266094738807843860e-3,
                               2.71155556874348757815e-5, 2.01033439929228813265e-7};
    static const double f[] = {1.0,
                               5.99832206555887937690e-1,
                               1.36929880922735805310e-1,
                               1.48753612908506148525e-2,
                               7.86869131145613259100e-4,
                               1.84631831751005468180e-5,
                               1.42151175831644588870e-7,
                               2.04426310338993978564e-15};
    /* Written as a negated range test so that NaN, for which both comparisons are false, also
       returns NaN. */
    if (!(p >= 0.0 && p <= 1.0))
        return NAN;
    if (p == 0.0)
        return -INFINITY;
    if (p == 1.0)
        return INFINITY;
    const double q = p - 0.5;
    /* The central region is p in [0.075, 0.925]; r is 0.425 squared minus q squared. For p = 0.5,
       q = 0 and the result is exactly 0. */
    if (fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return q * polynomial(a, 7, r) / polynomial(b, 7, r);
    }
    /* In the tails r = sqrt(-log(smaller tail probability)); r <= 5 uses the c/d tables shifted by
       1.6, and farther tails use e/f shifted by 5. The sign comes back from q. */
    double r = sqrt(-log(q < 0.0 ? p : 1.0 - p));
    double value;
    if (r <= 5.0) {
        r -= 1.6;
        value = polynomial(c, 7, r) / polynomial(d, 7, r);
    } else {
        r -= 5.0;
        value = polynomial(e, 7, r) / polynomial(f, 7, r);
    }
    return q < 0.0 ? -value : value;
}

int tarn_draws_cholesky(size_t n, const double* correlation, double* factor) {
    /* The upper triangle stays zero; tarn_draws_subjects reads only columns j <= i. */
    memset(factor, 0, n * n * sizeof *factor);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j <= i; ++j) {
            /* Symmetry is tested with exact equality as each pair is reached, so 0.3 against
               0.30000000000000004 is rejected. */
            if (correlation[i * n + j] != correlation[j * n + i])
                return 0;
            /* Row by row, L[i][j] = (A[i][j] - sum over k < j of L[i][k]L[j][k]) / L[j][j], and
               the diagonal takes the square root. For n = 2 and correlation 0.5: L00 = 1, L10 =
               0.5, L11 = sqrt(0.75), about 0.866. */
            double sum = correlation[i * n + j];
            for (size_t k = 0; k < j; ++k)
                sum -= factor[i * n + k] * factor[j * n + k];
            if (i == j) {
                /* Zero, negative and NaN pivots all fail; correlation 1 gives a pivot of 0 for
                   L11. A failure leaves factor partly filled. */
                if (!(sum > 0.0))
                    return 0;
                factor[i * n + i] = sqrt(sum);
            } else {
                factor[i * n + j] = sum / factor[j * n + j];
            }
        }
    }
    return 1;
}

static double normal_cdf(double z) {
    /* Phi(z) = erfc(-z / sqrt 2) / 2. */
    return 0.5 * erfc(-z * 0.70710678118654752440);
}

/* The marginal's cumulative probability of x. */
static double marginal_cdf(int32_t kind, double a, double b, double x) {
    switch (kind) {
    case TarnDrawNormal:
        return normal_cdf((x - a) / b);
    case TarnDrawLognormal:
        /* The median a makes log(a) the mean of the log; zero and negative x have probability 0. */
        return x <= 0.0 ? 0.0 : normal_cdf((log(x) - log(a)) / b);
    case TarnDrawUniform:
        return x <= a ? 0.0 : x >= b ? 1.0 : (x - a) / (b - a);
    default:
        /* The fixed marginal is a step at a. */
        return x < a ? 0.0 : 1.0;
    }
}

/* The marginal's value at the standard normal z, whose probability is p. */
static double marginal_value(int32_t kind, double a, double b, double z, double p) {
    switch (kind) {
    case TarnDrawNormal:
        return a + b * z;
    case TarnDrawLognormal:
        return a * exp(b * z);
    case TarnDrawUniform:
        /* The uniform marginal uses p directly, with no round trip through the normal quantile. */
        return a + (b - a) * p;
    default:
        return a;
    }
}

static double draw_one(int32_t kind, const double* shape, double y) {
    double a = shape[0], b = shape[1];
    /* A coefficient of variation becomes the log's sigma as sqrt(ln(1 + cv^2)); cv 0.3 gives
       sqrt(ln 1.09), about 0.294. */
    if (kind == TarnDrawLognormalCv) {
        kind = TarnDrawLognormal;
        b = sqrt(log1p(b * b));
    }
    const double lower = shape[2], upper = shape[3];
    /* Without bounds, y itself serves as the standard normal. Fixed marginals are never truncated,
       and a single infinite bound still takes the truncated path. */
    if (kind == TarnDrawFixed || (isinf(lower) && isinf(upper)))
        return marginal_value(kind, a, b, y, normal_cdf(y));
    /* Within the bounds: the bounds' probabilities, and the quantile between. */
    const double low = marginal_cdf(kind, a, b, lower);
    const double high = marginal_cdf(kind, a, b, upper);
    /* Phi(y) is mapped linearly into the bounds' probabilities. For a standard normal on [0, inf),
       low = 0.5 and high = 1, so y = 0 gives p = 0.75 and z of about 0.674. */
    const double p = low + (high - low) * normal_cdf(y);
    const double value = marginal_value(kind, a, b, tarn_draws_normal_quantile(p), p);
    /* Clamping keeps the result inside [lower, upper] whatever value the quantile returns. */
    return fmin(fmax(value, lower), upper);
}

void tarn_draws_subjects(uint64_t seed, uint64_t first, size_t count, size_t numParams,
                         const int32_t* kinds, const double* shape, const double* factor,
                         double* out) {
    /* The stack buffer holds TARN_DRAWS_MAX_PARAMETERS normals; parameters past that are neither
       drawn nor written. */
    double z[TARN_DRAWS_MAX_PARAMETERS];
    for (size_t s = 0; s < count; ++s) {
        /* The subject number is absolute, so a batch starting at 100 draws subject 100 just as one
           starting at 0 does. */
        const uint64_t k = first + s;
        double* row = out + s * numParams;
        for (size_t j = 0; j < numParams && j < TARN_DRAWS_MAX_PARAMETERS; ++j)
            z[j] = tarn_draws_normal_quantile(tarn_draws_uniform(seed, k, j));
        for (size_t i = 0; i < numParams && i < TARN_DRAWS_MAX_PARAMETERS; ++i) {
            double y = 0.0;
            /* Row i of L times z, using the lower triangle only; factor must be numParams x
               numParams, and an identity factor gives y = z. */
            for (size_t j = 0; j <= i; ++j)
                y += factor[i * numParams + j] * z[j];
            /* Each parameter's four shape numbers are a, b, lower and upper. */
            row[i] = draw_one(kinds[i], shape + 4 * i, y);
        }
    }
}
