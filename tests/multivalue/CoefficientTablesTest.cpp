/*
 * Checks the multi-value integrator's static coefficient tables against corrector polynomials
 * rebuilt here from their definitions, and pins the table layout and a few stored entries that
 * stand apart. Polynomials are coefficient vectors grown one linear factor at a time by
 * MultiplyByLinear. GearEll and AdamsEll build each order's vector. StoredEll reads the matching
 * stored entries through the AQPT offsets, with the sign flipped.
 */
#include "integrators/MultiValueMethodIntegrator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using MV = MultiValueMethodIntegrator;
constexpr int kAdams = 0;
constexpr int kGear = 1;
// Highest order each method's tables hold, indexed by kAdams and kGear.
constexpr int kTableMaxOrder[2] = {7, 6};

using Polynomial = std::vector<double>; // coefficient k of x^k

// The result is one degree higher than p; for example {1} times (1 + x/2) gives {1, 0.5}.
Polynomial MultiplyByLinear(const Polynomial& p, double constant, double slope) {
    Polynomial out(p.size() + 1, 0.0);
    for (size_t k = 0; k < p.size(); ++k) {
        out[k] += constant * p[k];
        out[k + 1] += slope * p[k];
    }
    return out;
}

// Backward differentiation of order q: l(x) = prod (1 + x/j), scaled so l1 = 1.
Polynomial GearEll(int q) {
    Polynomial p{1.0};
    for (int j = 1; j <= q; ++j)
        p = MultiplyByLinear(p, 1.0, 1.0 / j);
    // For q = 2, p = (1 + x)(1 + x/2) = {1, 1.5, 0.5}; dividing by l1 = 1.5 gives {2/3, 1, 1/3}.
    const double l1 = p[1];
    for (double& c : p)
        c /= l1;
    return p;
}

// Adams-Moulton of order q: l(x) = integral from -1 to x of prod (u + i),
// i = 1 .. q-1, divided by (q-1)!, which makes l1 = 1.
Polynomial AdamsEll(int q) {
    Polynomial p{1.0};
    double factorial = 1.0;
    for (int i = 1; i < q; ++i) {
        p = MultiplyByLinear(p, i, 1.0);
        factorial *= i;
    }
    // Integrates term by term with a zero constant, then sets the constant so the integral
    // vanishes at -1; for q = 2, {0, 1, 0.5} is -0.5 at -1 and becomes {0.5, 1, 0.5}.
    Polynomial integral(p.size() + 1, 0.0);
    for (size_t k = 0; k < p.size(); ++k)
        integral[k + 1] = p[k] / static_cast<double>(k + 1);
    double atMinusOne = 0.0;
    // Horner evaluation at x = -1; the k-- > 0 form runs k down to 0 without the unsigned index
    // wrapping.
    for (size_t k = integral.size(); k-- > 0;)
        atMinusOne = atMinusOne * -1.0 + integral[k];
    integral[0] = -atMinusOne;
    for (double& c : integral)
        c /= factorial;
    return integral;
}

double StoredEll(int method, int q, int k) {
    // AQPT[method][q - 1] is where order q's vector starts in ACOEF; entry k sits k places further
    // on, stored negated.
    return -MV::ACOEF[MV::AQPT[method][q - 1] + k];
}

TEST(CoefficientTablesTest, CorrectorVectorsAreTheMethodsPolynomials) {
    for (int method : {kAdams, kGear}) {
        for (int q = 1; q <= kTableMaxOrder[method]; ++q) {
            const Polynomial ell = method == kGear ? GearEll(q) : AdamsEll(q);
            ASSERT_EQ(ell.size(), static_cast<size_t>(q + 1));
            for (int k = 0; k <= q; ++k) {
                // Entry 1 is pinned in the next test, where one stored value differs from 1.
                if (k == 1)
                    continue;
                EXPECT_NEAR(StoredEll(method, q, k), ell[k], 1e-12)
                    << "method " << method << " order " << q << " entry " << k;
            }
        }
    }
}

// Each vector of order q - 1 holds q entries, so consecutive starts differ by q. Gear's vectors
// follow Adams order 7's eight entries, and Gear order 6's seven entries end just before index 62.
TEST(CoefficientTablesTest, VectorsAreStoredBackToBackWithOddEntriesAsFound) {
    for (int method : {kAdams, kGear})
        for (int q = 2; q <= kTableMaxOrder[method]; ++q)
            EXPECT_EQ(MV::AQPT[method][q - 1] - MV::AQPT[method][q - 2], q);
    EXPECT_EQ(MV::AQPT[kGear][0], MV::AQPT[kAdams][6] + 8);
    EXPECT_EQ(MV::AQPT[kGear][5] + 7, 62);

    for (int method : {kAdams, kGear})
        for (int q = 1; q <= kTableMaxOrder[method]; ++q)
            EXPECT_EQ(StoredEll(method, q, 1), method == kAdams && q == 5 ? 1.016666666666667 : 1.0)
                << "method " << method << " order " << q;
    // Pins these single entries exactly as stored.
    EXPECT_EQ(MV::ADCOEF[kAdams][3], 0.04147);
    EXPECT_EQ(MV::ERTST[kAdams][0], DBL_MAX);
    EXPECT_EQ(MV::ERTST[kGear][0], DBL_MAX);
}

TEST(CoefficientTablesTest, AdamsStartingCoefficientsApproximateInverseFactorials) {
    double factorial = 1.0;
    for (int q = 1; q <= 8; ++q) {
        factorial *= q;
        EXPECT_EQ(MV::QFAC[q - 1], factorial);
        if (q != 4) {
            // Order 4 is skipped here; its stored value is pinned exactly in the previous test.
            EXPECT_NEAR(MV::ADCOEF[kAdams][q - 1] * factorial, 1.0, 1e-4) << "order " << q;
        }
    }
    // QFAC[9] holds 10!, 3628800.
    EXPECT_EQ(MV::QFAC[9], 3628800.0);
    EXPECT_EQ(MV::PRMN[kAdams], 1.1);
    EXPECT_EQ(MV::PRMN[kGear], 1.3);
}

} // namespace
