/*
 * Exercises the Linpack routines on dense matrices held as arrays of row pointers: factoring with
 * partial pivoting, condition estimation, solving with a matrix or its transpose, inversion with a
 * scaled determinant, and the strided vector kernels. A small Matrix helper owns contiguous
 * storage plus the pointer array the routines take, and storing the transpose in it gives the
 * column-pointer input of GaussFactorColumns and GaussSolveColumns. Results are checked against
 * small worked cases, residuals of random systems from fixed seeds, and plain loops that the
 * kernels must match exactly.
 */
#include "integrators/Linpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// A dense matrix in the row-pointer form the routines take.
class Matrix {
public:
    // The listed values fill the matrix in row-major order and the resize pads the rest with
    // zeros, so Matrix(2) is the 2 by 2 zero matrix; the row pointers are taken after the resize
    // because a reallocation would leave earlier ones dangling.
    Matrix(int n, std::initializer_list<double> rowMajor = {})
        : m_n(n), m_data(rowMajor), m_rows(n) {
        m_data.resize(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i)
            m_rows[i] = m_data.data() + static_cast<size_t>(i) * n;
    }
    // Delegating builds row pointers into this object's own storage before the values are copied;
    // copying m_rows as is would leave them pointing into the other matrix.
    Matrix(const Matrix& other) : Matrix(other.m_n) { m_data = other.m_data; }

    static Matrix Identity(int n) {
        Matrix m(n);
        for (int i = 0; i < n; ++i)
            m[i][i] = 1.0;
        return m;
    }
    // Diagonally dominant with random entries, so well conditioned.
    static Matrix Random(int n, std::mt19937& rng) {
        std::uniform_real_distribution<double> entry(-1.0, 1.0);
        Matrix m(n);
        // Each diagonal entry is at least 2n - 1 while the other entries of its row sum to less
        // than n - 1; for n = 3 that is at least 5 against less than 2.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m[i][j] = entry(rng) + (i == j ? 2.0 * n : 0.0);
        return m;
    }

    double* operator[](int i) { return m_rows[i]; }
    double** Rows() { return m_rows.data(); }
    int N() const { return m_n; }

    // With transposed set the sum runs down column i instead of along row i, giving the transpose
    // times x, which a job 1 solve must reproduce.
    std::vector<double> Times(const std::vector<double>& x, bool transposed) const {
        std::vector<double> y(m_n, 0.0);
        for (int i = 0; i < m_n; ++i)
            for (int j = 0; j < m_n; ++j)
                y[i] += (transposed ? m_rows[j][i] : m_rows[i][j]) * x[j];
        return y;
    }

private:
    int m_n;
    std::vector<double> m_data;
    std::vector<double*> m_rows;
};

// Largest magnitude in v, or 0 for an empty vector; residual bounds are scaled by it.
double MaxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v)
        m = std::fmax(m, std::fabs(x));
    return m;
}

// info is 0 when every pivot is nonzero and otherwise the 1-based column of the zero pivot: for
// rows (2, 4) and (1, 2) elimination leaves 2 - 0.5 · 4 = 0 in the second pivot, so info is 2.
TEST(LinpackFactor, ZeroPivotsAreReported) {
    struct Case {
        const char* name;
        int n;
        std::initializer_list<double> a;
        int info;
    };
    const Case cases[] = {
        {"regular", 2, {1.0, 2.0, 3.0, 4.0}, 0},
        {"first column zero", 2, {0.0, 2.0, 0.0, 4.0}, 1},
        {"last pivot zero", 2, {2.0, 4.0, 1.0, 2.0}, 2},
        {"last pivot zero, order 3", 3, {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0}, 3},
        {"zero column in the middle", 3, {1.0, 0.0, 2.0, 0.0, 0.0, 3.0, 0.0, 0.0, 4.0}, 2},
        {"order 1, zero", 1, {0.0}, 1},
    };
    for (const auto& c : cases) {
        Matrix a(c.n, c.a);
        // The -7 fill shows that the last pivot entry is written even though there is nothing left
        // to search; it is expected to be n - 1 in 0-based numbering.
        std::vector<int> ipvt(c.n, -7);
        int info = -1;
        Linpack::GaussFactor(a.Rows(), c.n, c.n, ipvt.data(), info);
        EXPECT_EQ(info, c.info) << c.name;
        EXPECT_EQ(ipvt[c.n - 1], c.n - 1) << c.name;
    }
}

TEST(LinpackFactor, PivotIsTheFirstLargestRow) {
    // Column 0 holds 1, -3 and 3: rows 1 and 2 tie in magnitude and the earlier wins, so after the
    // swap the multipliers are -(1 / -3) = 1/3 and -(3 / -3) = 1.
    Matrix a(3, {1.0, 1.0, 0.0, -3.0, 1.0, 1.0, 3.0, 0.0, 1.0});
    std::vector<int> ipvt(3);
    int info = -1;
    Linpack::GaussFactor(a.Rows(), 3, 3, ipvt.data(), info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(ipvt[0], 1);
    // U in the upper triangle, negated multipliers below it.
    EXPECT_EQ(a[0][0], -3.0);
    EXPECT_DOUBLE_EQ(a[1][0], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(a[2][0], 1.0);
}

// The first row of largest magnitude, over runs of every length; a NaN never
// wins, and a NaN in the pivot position is never replaced.
TEST(LinpackFactor, PivotSearchTakesTheFirstLargestAndPassesOverNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> column;
        int pivot;
    } cases[] = {
        {{2.0, -2.0, 2.0}, 0},
        {{0.0, 0.0, 0.0, 7.0, -7.0}, 3},
        {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, -8.0, 8.0}, 7},
        {{1.0, nan, 3.0}, 2},
        {{nan, 5.0, 1.0, 9.0, 2.0, 3.0}, 0},
        {{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1e-300}, 7},
    };
    // A tiny nonzero such as 1e-300 still beats zeros, and ties go to the lower row.
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.column.size());
        // Both forms get the same first column: row pointers store it down a[i][0], column
        // pointers along a[0][i], with the identity elsewhere.
        for (bool byColumns : {false, true}) {
            Matrix a = Matrix::Identity(n);
            for (int i = 0; i < n; ++i)
                (byColumns ? a[0][i] : a[i][0]) = c.column[i];
            std::vector<int> ipvt(n);
            int info = -1;
            if (byColumns)
                Linpack::GaussFactorColumns(a.Rows(), n, ipvt.data(), info);
            else
                Linpack::GaussFactor(a.Rows(), n, n, ipvt.data(), info);
            EXPECT_EQ(ipvt[0], c.pivot) << "n " << n << (byColumns ? " by columns" : " by rows");
        }
    }
}

TEST(LinpackFactor, EmptyOrderTouchesNothing) {
    int info = -1;
    double rcond = -1.0;
    // With order 0 the routines receive null pointers; info comes back 0 and rcond is overwritten
    // with 0 rather than left at -1.
    Linpack::GaussFactor(nullptr, 0, 0, nullptr, info);
    Linpack::GaussCond(nullptr, 0, 0, nullptr, rcond, nullptr);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(rcond, 0.0);
}

TEST(LinpackCond, EstimatesTheReciprocalCondition) {
    // 3 by 3 Hilbert matrix: 1-norm condition 748.
    Matrix hilbert(3,
                   {1.0, 1.0 / 2, 1.0 / 3, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 3, 1.0 / 4, 1.0 / 5});
    struct Case {
        const char* name;
        Matrix a;
        double low;
        double high;
    };
    // For diag(4, 1e-6) the 1-norm is 4 and that of the inverse 1e6, so rcond is 1 / 4e6 = 2.5e-7;
    // the Hilbert bounds let the estimate exceed the true 1/748 by up to a factor of three.
    Case cases[] = {
        {"identity", Matrix::Identity(4), 1.0, 1.0},
        {"scaled diagonal", Matrix(2, {4.0, 0.0, 0.0, 1.0e-6}), 2.5e-7, 2.6e-7},
        {"hilbert", hilbert, 1.0 / 748, 3.0 / 748},
        {"singular", Matrix(2, {1.0, 2.0, 2.0, 4.0}), 0.0, 1e-15},
        {"zero", Matrix(2), 0.0, 0.0},
    };
    for (auto& c : cases) {
        const int n = c.a.N();
        std::vector<int> ipvt(n);
        std::vector<double> z(n);
        double rcond = -1.0;
        // GaussCond factors the matrix in place, filling ipvt and using z as workspace; the solve
        // test hands those factors to GaussSolve.
        Linpack::GaussCond(c.a.Rows(), n, n, ipvt.data(), rcond, z.data());
        // The 1e-9 factors only absorb rounding at the range ends, so the identity must give 1 and
        // the zero matrix exactly 0.
        EXPECT_GE(rcond, c.low * (1 - 1e-9)) << c.name;
        EXPECT_LE(rcond, c.high * (1 + 1e-9)) << c.name;
    }
}

TEST(LinpackSolve, RandomSystemsAndTheirTransposes) {
    // A fixed seed keeps the systems, and any failure, reproducible.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> entry(-10.0, 10.0);
    for (int n = 1; n <= 12; ++n) {
        // Job 0 solves A x = b and job 1 the transposed system, so the residual is formed with the
        // transpose for job 1.
        for (int job : {0, 1}) {
            const Matrix original = Matrix::Random(n, rng);
            Matrix factors(original);
            std::vector<int> ipvt(n);
            std::vector<double> z(n);
            double rcond = 0.0;
            Linpack::GaussCond(factors.Rows(), n, n, ipvt.data(), rcond, z.data());
            // The diagonal dominance from Random keeps rcond above this floor, which the 1e-12
            // relative residual bound relies on.
            ASSERT_GT(rcond, 1e-3);

            std::vector<double> b(n);
            for (double& v : b)
                v = entry(rng);
            std::vector<double> x(b);
            Linpack::GaussSolve(factors.Rows(), n, n, ipvt.data(), x.data(), job);

            std::vector<double> residual = original.Times(x, job != 0);
            for (int i = 0; i < n; ++i)
                residual[i] -= b[i];
            EXPECT_LE(MaxAbs(residual), 1e-12 * MaxAbs(b)) << "n " << n << " job " << job;
        }
    }
}

// The column-pointer forms do the row forms' arithmetic: the same factors,
// pivots and solutions to the bit, also with zero entries (whose updates are
// skipped), zero pivots, and values of mixed magnitude.
TEST(LinpackColumns, FactorsAndSolvesBitForBitAsTheRowForms) {
    // Entries are scaled by powers of two from 2^-30 to 2^30 and 40 percent are zero, so both
    // rounding and skipped updates would expose any difference in the order of arithmetic.
    std::mt19937 rng(424242);
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::bernoulli_distribution zero(0.4);
    for (int n = 1; n <= 40; n += 3) {
        for (bool singular : {false, true}) {
            Matrix rows(n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    rows[i][j] = zero(rng) ? 0.0 : std::ldexp(entry(rng), exponent(rng));
            // A zero column stays zero under row operations, so the pivot at column n/2 is zero
            // and info must agree between the forms.
            if (singular)
                for (int i = 0; i < n; ++i)
                    rows[i][n / 2] = 0.0;
            // columns[j] is column j of the same matrix, the pointer layout the column routines
            // take.
            Matrix columns(n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    columns[j][i] = rows[i][j];

            std::vector<int> rowPivots(n), columnPivots(n);
            int rowInfo = -1, columnInfo = -1;
            Linpack::GaussFactor(rows.Rows(), n, n, rowPivots.data(), rowInfo);
            Linpack::GaussFactorColumns(columns.Rows(), n, columnPivots.data(), columnInfo);
            ASSERT_EQ(columnInfo, rowInfo) << "n " << n;
            ASSERT_EQ(columnPivots, rowPivots) << "n " << n;
            // memcmp compares bits, so even a differing sign of zero fails.
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    ASSERT_EQ(std::memcmp(&columns[j][i], &rows[i][j], sizeof(double)), 0)
                        << "n " << n << " element " << i << ", " << j;
            // Solves are compared only for factorizations that found no zero pivot.
            if (rowInfo != 0)
                continue;
            for (int job : {0, 1}) {
                std::vector<double> byRows(n);
                for (double& v : byRows)
                    v = zero(rng) ? 0.0 : entry(rng);
                std::vector<double> byColumns(byRows);
                Linpack::GaussSolve(rows.Rows(), n, n, rowPivots.data(), byRows.data(), job);
                Linpack::GaussSolveColumns(columns.Rows(), n, columnPivots.data(), byColumns.data(),
                                           job);
                EXPECT_EQ(std::memcmp(byColumns.data(), byRows.data(), n * sizeof(double)), 0)
                    << "n " << n << " job " << job;
            }
        }
    }
}

TEST(LinpackInvert, DeterminantInScientificForm) {
    struct Case {
        const char* name;
        Matrix a;
        double mantissa;
        double exponent;
    };
    // det means det[0] · 10^det[1]: 5·10 - 10·30 = -250 becomes -2.5 and 2, and 0.1·0.3 = 0.03
    // becomes 3 and -2; the singular case gives 0 and 0.
    Case cases[] = {
        {"det -250", Matrix(2, {5.0, 10.0, 30.0, 10.0}), -2.5, 2.0},
        {"det 0.03", Matrix(2, {0.1, 0.0, 0.0, 0.3}), 3.0, -2.0},
        {"singular", Matrix(2, {0.0, 1.0, 0.0, 2.0}), 0.0, 0.0},
    };
    for (auto& c : cases) {
        std::vector<int> ipvt(2);
        int info = 0;
        Linpack::GaussFactor(c.a.Rows(), 2, 2, ipvt.data(), info);
        double det[2] = {-1.0, -1.0};
        std::vector<double> work(2);
        Linpack::GaussInvert(c.a.Rows(), 2, 2, ipvt.data(), det, work.data(), 10);
        EXPECT_NEAR(det[0], c.mantissa, 1e-14) << c.name;
        EXPECT_EQ(det[1], c.exponent) << c.name;
    }
}

TEST(LinpackInvert, InverseTimesMatrixIsIdentity) {
    std::mt19937 rng(7);
    for (int n = 1; n <= 7; ++n) {
        // Both jobs are checked for the inverse; with job 11 the determinant mantissa must also
        // lie in [1, 10).
        for (int job : {1, 11}) {
            const Matrix original = Matrix::Random(n, rng);
            Matrix inverse(original);
            std::vector<int> ipvt(n);
            std::vector<double> work(n);
            int info = -1;
            Linpack::GaussFactor(inverse.Rows(), n, n, ipvt.data(), info);
            ASSERT_EQ(info, 0);
            double det[2] = {0.0, 0.0};
            Linpack::GaussInvert(inverse.Rows(), n, n, ipvt.data(), det, work.data(), job);
            // The original times column j of the inverse should be the unit vector e_j;
            // subtracting 1 at j leaves only the error.
            for (int j = 0; j < n; ++j) {
                std::vector<double> column(n);
                for (int i = 0; i < n; ++i)
                    column[i] = inverse[i][j];
                std::vector<double> e = original.Times(column, false);
                e[j] -= 1.0;
                EXPECT_LE(MaxAbs(e), 1e-13) << "n " << n << " column " << j;
            }
            if (job == 11) {
                EXPECT_GE(std::fabs(det[0]), 1.0);
                EXPECT_LT(std::fabs(det[0]), 10.0);
            }
        }
    }
}

// Positions are 0-based and count elements: among 1, -3, 3 the tie goes to the earlier, index 1;
// zero length or zero stride gives -1.
TEST(LinpackVectors, MaxElemAbsVal) {
    double x[] = {1.0, -3.0, 3.0, 2.0};
    EXPECT_EQ(Linpack::MaxElemAbsVal(3, x, 1), 1);
    EXPECT_EQ(Linpack::MaxElemAbsVal(1, x, 1), 0);
    EXPECT_EQ(Linpack::MaxElemAbsVal(0, x, 1), -1);
    EXPECT_EQ(Linpack::MaxElemAbsVal(2, x, 2), 1) << "positions count elements, not slots";
    EXPECT_EQ(Linpack::MaxElemAbsVal(2, x, 0), -1);
}

// Lengths around every unroll length, and strides including negative ones.
class LinpackVectorTable : public ::testing::TestWithParam<int> {
protected:
    // Alternating signs and a quadratic term make neighbouring values distinct, so reading a wrong
    // slot changes the result.
    static std::vector<double> Values(int count, double offset) {
        std::vector<double> v(count);
        for (int i = 0; i < count; ++i)
            v[i] = (i % 2 == 0 ? 1.0 : -1.0) * (offset + 0.37 * i * i);
        return v;
    }
    // Storage position of element i of a strided vector of n elements.
    static int At(int n, int inc, int i) { return inc < 0 ? (i - n + 1) * inc : i * inc; }
};

INSTANTIATE_TEST_SUITE_P(Lengths, LinpackVectorTable, ::testing::Range(0, 16));

TEST_P(LinpackVectorTable, MatchTheSimpleLoops) {
    const int n = GetParam();
    for (int incx : {1, 2, -1, -3}) {
        for (int incy : {1, -2}) {
            // Three slots per element cover strides up to 3 in magnitude; At puts element 0 of a
            // negative-stride vector at the far end, e.g. n = 4, inc = -3 gives slots 9, 6, 3, 0.
            const int span = std::max(1, n * 3);
            const std::vector<double> x0 = Values(span, 1.5);
            const std::vector<double> y0 = Values(span, -0.25);
            SCOPED_TRACE(testing::Message() << "incx " << incx << " incy " << incy);

            double dot = 0.0;
            for (int i = 0; i < n; ++i)
                dot += x0[At(n, incx, i)] * y0[At(n, incy, i)];
            std::vector<double> x(x0), y(y0);
            // Exact equality requires the kernel to add the products in this loop's order,
            // unrolling included.
            EXPECT_EQ(Linpack::DotProduct(n, x.data(), incx, y.data(), incy), dot);

            std::vector<double> expectY(y0);
            for (int i = 0; i < n; ++i)
                expectY[At(n, incy, i)] += 0.5 * x0[At(n, incx, i)];
            Linpack::AddVectors(n, 0.5, x.data(), incx, y.data(), incy);
            EXPECT_EQ(y, expectY);

            // y and its expectation are reset before each kernel that writes y, since the previous
            // one changed it; x stays at x0 until SwapVectors.
            y = y0;
            expectY = y0;
            for (int i = 0; i < n; ++i)
                expectY[At(n, incy, i)] = x0[At(n, incx, i)];
            Linpack::CopyVector(n, x.data(), incx, y.data(), incy);
            EXPECT_EQ(y, expectY);

            y = y0;
            std::vector<double> expectX(x0);
            expectY = y0;
            for (int i = 0; i < n; ++i)
                std::swap(expectX[At(n, incx, i)], expectY[At(n, incy, i)]);
            Linpack::SwapVectors(n, x.data(), incx, y.data(), incy);
            EXPECT_EQ(x, expectX);
            EXPECT_EQ(y, expectY);

            // SumAbsVals and ScaleVector are checked only with positive strides; the degenerate
            // test covers non-positive ones.
            if (incx <= 0)
                continue;
            // x is restored because SwapVectors overwrote it.
            x = x0;
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
                sum += std::fabs(x0[At(n, incx, i)]);
            EXPECT_EQ(Linpack::SumAbsVals(n, x.data(), incx), sum);
            expectX = x0;
            for (int i = 0; i < n; ++i)
                expectX[At(n, incx, i)] *= -3.0;
            Linpack::ScaleVector(n, -3.0, x.data(), incx);
            EXPECT_EQ(x, expectX);
        }
    }
}

// Zero or negative stride and negative length leave x as it was.
TEST(LinpackVectors, DegenerateArgumentsChangeNothing) {
    double x[] = {1.0, 2.0, 3.0};
    double y[] = {std::numeric_limits<double>::infinity(), 5.0, 6.0};
    Linpack::ScaleVector(3, 2.0, x, 0);
    Linpack::ScaleVector(3, 2.0, x, -1);
    Linpack::ScaleVector(-1, 2.0, x, 1);
    EXPECT_EQ(x[2], 3.0);
    // A zero multiplier skips the update, so an infinity does not become NaN.
    Linpack::AddVectors(3, 0.0, y, 1, x, 1);
    EXPECT_EQ(x[0], 1.0);
    // A negative stride or zero length makes SumAbsVals return 0, and DotProduct of zero length is
    // 0.
    EXPECT_EQ(Linpack::SumAbsVals(3, x, -1), 0.0);
    EXPECT_EQ(Linpack::SumAbsVals(0, x, 1), 0.0);
    EXPECT_EQ(Linpack::DotProduct(0, x, 1, y, 1), 0.0);
}

} // namespace
