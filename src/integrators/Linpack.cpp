#include "integrators/Linpack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

// The matrix routines work down columns, which are strided in row-pointer
// storage, so their column operations are written out here. Each keeps the
// order of operations of the vector routine it stands for; since the unrolled
// vector paths also accumulate strictly left to right, the rounding is the same.
// Element updates within one column operation are independent, so walking them
// in any memory order changes no result.
namespace {

// Start of a strided walk: a negative stride begins at the far end.
std::ptrdiff_t Start(int n, int inc) {
    return inc < 0 ? static_cast<std::ptrdiff_t>(1 - n) * inc : 0;
}

// The routines' view of a matrix, element (i, j): through row pointers, or
// through column pointers, the classical routines' own order, in which their
// column operations walk contiguous memory. The arithmetic is the same.
struct Rows {
    double** p;
    double& operator()(int i, int j) const { return p[i][j]; }
};
struct Columns {
    double** p;
    double& operator()(int i, int j) const { return p[j][i]; }
};

// Column `col` from row `from` (inclusive) to `to` (exclusive), dotted with v
// at the same rows.
template <class M> double DotColumn(M a, int col, int from, int to, const double* v) {
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum = sum + a(i, col) * v[i];
    return sum;
}

// v[i] += t * a(i, col) over the rows; nothing for t = 0, as an axpy.
template <class M> void AxpyColumnIntoVector(M a, int col, int from, int to, double t, double* v) {
    if (t == 0.0)
        return;
    for (int i = from; i < to; ++i)
        v[i] = v[i] + t * a(i, col);
}

// a(i, dst) += t * a(i, src) over the rows; nothing for t = 0, as an axpy.
template <class M> void AxpyColumns(M a, int src, int dst, int from, int to, double t) {
    if (t == 0.0)
        return;
    for (int i = from; i < to; ++i)
        a(i, dst) = a(i, dst) + t * a(i, src);
}

// The same two for column pointers, whose columns are contiguous and never
// the vector's or each other's memory: said so, the loops vectorise without
// overlap checks, which cost more than the short columns' arithmetic.
void AxpyColumnIntoVector(Columns a, int col, int from, int to, double t, double* __restrict v) {
    if (t == 0.0)
        return;
    const double* __restrict x = a.p[col];
    for (int i = from; i < to; ++i)
        v[i] = v[i] + t * x[i];
}

void AxpyColumns(Columns a, int src, int dst, int from, int to, double t) {
    if (t == 0.0)
        return;
    const double* __restrict x = a.p[src];
    double* __restrict y = a.p[dst];
    for (int i = from; i < to; ++i)
        y[i] = y[i] + t * x[i];
}

template <class M> void ScaleColumn(M a, int col, int from, int to, double t) {
    for (int i = from; i < to; ++i)
        a(i, col) = t * a(i, col);
}

double AbsSumColumn(Rows a, int col, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum = sum + std::fabs(a(i, col));
    return sum;
}

// First row at or below `from` with the largest magnitude in the column: a
// later row replaces the choice only when strictly larger, and nothing replaces
// a NaN at `from`. The largest magnitude is found first, in four independent
// chains of comparisons rather than one, then the first row holding it. Every
// element is compared with `>` as in the single chain, so that a NaN raises
// the same flag.
template <class M> int PivotRow(M a, int col, int from, int n) {
    const double first = std::fabs(a(from, col));
    double largest[4] = {first, first, first, first};
    int i = from + 1;
    for (; i + 3 < n; i += 4) {
        for (int chain = 0; chain < 4; ++chain) {
            const double v = std::fabs(a(i + chain, col));
            largest[chain] = v > largest[chain] ? v : largest[chain];
        }
    }
    for (; i < n; ++i) {
        const double v = std::fabs(a(i, col));
        largest[0] = v > largest[0] ? v : largest[0];
    }
    double dmax = largest[0];
    for (int chain = 1; chain < 4; ++chain)
        dmax = largest[chain] > dmax ? largest[chain] : dmax;
    for (int row = from; row < n; ++row) {
        if (std::fabs(a(row, col)) == dmax)
            return row;
    }
    return from;
}

double Normalise(int n, double* z) {
    const double s = 1.0 / Linpack::SumAbsVals(n, z, 1);
    Linpack::ScaleVector(n, s, z, 1);
    return s;
}

// Solves transpose(U) w = e, choosing each e[k] = +-1 so that w grows.
void SolveUTransposeForGrowth(double** a, int n, double* z) {
    double ek = 1.0;
    for (int j = 0; j < n; ++j)
        z[j] = 0.0;
    for (int k = 0; k < n; ++k) {
        if (z[k] != 0.0)
            ek = std::copysign(std::fabs(ek), -z[k]);
        if (std::fabs(ek - z[k]) > std::fabs(a[k][k])) {
            const double s = std::fabs(a[k][k]) / std::fabs(ek - z[k]);
            Linpack::ScaleVector(n, s, z, 1);
            ek = s * ek;
        }
        double wk = ek - z[k];
        double wkm = -ek - z[k];
        double s = std::fabs(wk);
        double sm = std::fabs(wkm);
        if (a[k][k] != 0.0) {
            wk = wk / a[k][k];
            wkm = wkm / a[k][k];
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 < n) {
            for (int j = k + 1; j < n; ++j) {
                sm = sm + std::fabs(z[j] + wkm * a[k][j]);
                z[j] = z[j] + wk * a[k][j];
                s = s + std::fabs(z[j]);
            }
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                for (int j = k + 1; j < n; ++j)
                    z[j] = z[j] + t * a[k][j];
            }
        }
        z[k] = wk;
    }
}

void SolveLTranspose(double** a, int n, const int* ipvt, double* z) {
    for (int k = n - 1; k >= 0; --k) {
        if (k < n - 1)
            z[k] = z[k] + DotColumn(Rows{a}, k, k + 1, n, z);
        if (std::fabs(z[k]) > 1.0) {
            const double s = 1.0 / std::fabs(z[k]);
            Linpack::ScaleVector(n, s, z, 1);
        }
        const int l = ipvt[k];
        std::swap(z[l], z[k]);
    }
}

// Solves L v = y; every rescaling is folded into ynorm as it happens.
void SolveL(double** a, int n, const int* ipvt, double* z, double& ynorm) {
    for (int k = 0; k < n; ++k) {
        const int l = ipvt[k];
        const double t = z[l];
        z[l] = z[k];
        z[k] = t;
        if (k < n - 1)
            AxpyColumnIntoVector(Rows{a}, k, k + 1, n, t, z);
        if (std::fabs(z[k]) > 1.0) {
            const double s = 1.0 / std::fabs(z[k]);
            Linpack::ScaleVector(n, s, z, 1);
            ynorm = s * ynorm;
        }
    }
}

// Solves U z = v, a zero pivot counting as one.
void SolveU(double** a, int n, double* z, double& ynorm) {
    for (int k = n - 1; k >= 0; --k) {
        if (std::fabs(z[k]) > std::fabs(a[k][k])) {
            const double s = std::fabs(a[k][k]) / std::fabs(z[k]);
            Linpack::ScaleVector(n, s, z, 1);
            ynorm = s * ynorm;
        }
        if (a[k][k] != 0.0)
            z[k] = z[k] / a[k][k];
        if (a[k][k] == 0.0)
            z[k] = 1.0;
        AxpyColumnIntoVector(Rows{a}, k, 0, k, -z[k], z);
    }
}

void Determinant(double** a, int n, const int* ipvt, double* det) {
    const double ten = 10.0;
    det[0] = 1.0;
    det[1] = 0.0;
    for (int i = 0; i < n; ++i) {
        if (ipvt[i] != i)
            det[0] = -det[0];
        det[0] = a[i][i] * det[0];
        if (det[0] == 0.0)
            return;
        while (std::fabs(det[0]) < 1.0) {
            det[0] = ten * det[0];
            det[1] = det[1] - 1.0;
        }
        while (std::fabs(det[0]) >= ten) {
            det[0] = det[0] / ten;
            det[1] = det[1] + 1.0;
        }
    }
}

void InvertU(double** a, int n) {
    for (int k = 0; k < n; ++k) {
        a[k][k] = 1.0 / a[k][k];
        ScaleColumn(Rows{a}, k, 0, k, -a[k][k]);
        for (int j = k + 1; j < n; ++j) {
            const double t = a[k][j];
            a[k][j] = 0.0;
            AxpyColumns(Rows{a}, k, j, 0, k + 1, t);
        }
    }
}

// inverse(U) * inverse(L), undoing the row interchanges as column swaps.
void MultiplyByInverseL(double** a, int n, const int* ipvt, double* work) {
    for (int k = n - 2; k >= 0; --k) {
        for (int i = k + 1; i < n; ++i) {
            work[i] = a[i][k];
            a[i][k] = 0.0;
        }
        for (int j = k + 1; j < n; ++j)
            AxpyColumns(Rows{a}, j, k, 0, n, work[j]);
        const int l = ipvt[k];
        if (l != k) {
            for (int i = 0; i < n; ++i)
                std::swap(a[i][k], a[i][l]);
        }
    }
}

// Step k of the elimination in the columns right of k: rows l and k are
// interchanged there, and each column gets its multiple of column k, skipped
// where the pivot row holds a zero. The interchange is done for a run of
// columns first, gathering those to update, so that no branch depends on the
// values; the columns are independent of one another, so the order changes no
// result.
template <class M> void EliminateRightOf(M a, int k, int l, int n) {
    constexpr int kRun = 64;
    int columns[kRun];
    for (int start = k + 1; start < n; start += kRun) {
        const int end = std::min(n, start + kRun);
        int count = 0;
        for (int j = start; j < end; ++j) {
            const double t = a(l, j);
            a(l, j) = a(k, j);
            a(k, j) = t;
            columns[count] = j;
            count += t != 0.0 ? 1 : 0;
        }
        for (int m = 0; m < count; ++m)
            AxpyColumns(a, k, columns[m], k + 1, n, a(k, columns[m]));
    }
}

// An order of zero or less has nothing to factor; the classical routine
// would write and read one element before the arrays.
template <class M> void Factor(M a, int n, int* ipvt, int& info) {
    info = 0;
    if (n <= 0)
        return;
    for (int k = 0; k < n - 1; ++k) {
        const int l = PivotRow(a, k, k, n);
        ipvt[k] = l;
        if (a(l, k) == 0.0) {
            info = k + 1;
            continue;
        }
        if (l != k)
            std::swap(a(l, k), a(k, k));
        ScaleColumn(a, k, k + 1, n, -1.0 / a(k, k));
        EliminateRightOf(a, k, l, n);
    }
    ipvt[n - 1] = n - 1;
    if (a(n - 1, n - 1) == 0.0)
        info = n;
}

template <class M> void Solve(M a, int n, const int* ipvt, double* b, int job) {
    if (job == 0) {
        for (int k = 0; k < n - 1; ++k) {
            const int l = ipvt[k];
            const double t = b[l];
            if (l != k) {
                b[l] = b[k];
                b[k] = t;
            }
            AxpyColumnIntoVector(a, k, k + 1, n, t, b);
        }
        for (int k = n - 1; k >= 0; --k) {
            b[k] = b[k] / a(k, k);
            AxpyColumnIntoVector(a, k, 0, k, -b[k], b);
        }
        return;
    }
    for (int k = 0; k < n; ++k) {
        const double t = DotColumn(a, k, 0, k, b);
        b[k] = (b[k] - t) / a(k, k);
    }
    for (int k = n - 2; k >= 0; --k) {
        b[k] = b[k] + DotColumn(a, k, k + 1, n, b);
        const int l = ipvt[k];
        if (l != k)
            std::swap(b[l], b[k]);
    }
}

} // namespace

void Linpack::GaussFactor(double** a, int /*lda*/, int n, int* ipvt, int& info) {
    Factor(Rows{a}, n, ipvt, info);
}

void Linpack::GaussFactorColumns(double** columns, int n, int* ipvt, int& info) {
    Factor(Columns{columns}, n, ipvt, info);
}

void Linpack::GaussCond(double** a, int lda, int n, int* ipvt, double& rcond, double* z) {
    rcond = 0.0;
    if (n <= 0)
        return;
    double anorm = 0.0;
    for (int j = 0; j < n; ++j)
        anorm = std::fmax(anorm, AbsSumColumn(Rows{a}, j, n));
    int info = 0;
    GaussFactor(a, lda, n, ipvt, info);

    SolveUTransposeForGrowth(a, n, z);
    Normalise(n, z);
    SolveLTranspose(a, n, ipvt, z);
    Normalise(n, z);
    double ynorm = 1.0;
    SolveL(a, n, ipvt, z, ynorm);
    ynorm = Normalise(n, z) * ynorm;
    SolveU(a, n, z, ynorm);
    ynorm = Normalise(n, z) * ynorm;
    if (anorm != 0.0)
        rcond = ynorm / anorm;
}

void Linpack::GaussSolve(double** a, int /*lda*/, int n, int* ipvt, double* b, int job) {
    Solve(Rows{a}, n, ipvt, b, job);
}

void Linpack::GaussSolveColumns(double** columns, int n, const int* ipvt, double* b, int job) {
    Solve(Columns{columns}, n, ipvt, b, job);
}

void Linpack::GaussInvert(double** a, int /*lda*/, int n, int* ipvt, double* det, double* work,
                          int job) {
    if (job / 10 != 0)
        Determinant(a, n, ipvt, det);
    if (job % 10 != 0) {
        InvertU(a, n);
        MultiplyByInverseL(a, n, ipvt, work);
    }
}

void Linpack::ScaleVector(int n, double s, double* x, int incx) {
    if (n <= 0 || incx <= 0)
        return;
    if (incx != 1) {
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(n) * incx;
        for (std::ptrdiff_t i = 0; i < end; i += incx)
            x[i] = s * x[i];
        return;
    }
    const int m = n % 5;
    for (int i = 0; i < m; ++i)
        x[i] = s * x[i];
    for (int i = m; i < n; i += 5) {
        x[i] = s * x[i];
        x[i + 1] = s * x[i + 1];
        x[i + 2] = s * x[i + 2];
        x[i + 3] = s * x[i + 3];
        x[i + 4] = s * x[i + 4];
    }
}

double Linpack::SumAbsVals(int n, double* x, int incx) {
    double sum = 0.0;
    if (n <= 0 || incx <= 0)
        return sum;
    if (incx != 1) {
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(n) * incx;
        for (std::ptrdiff_t i = 0; i < end; i += incx)
            sum = sum + std::fabs(x[i]);
        return sum;
    }
    const int m = n % 6;
    for (int i = 0; i < m; ++i)
        sum = sum + std::fabs(x[i]);
    for (int i = m; i < n; i += 6)
        sum = sum + std::fabs(x[i]) + std::fabs(x[i + 1]) + std::fabs(x[i + 2]) +
              std::fabs(x[i + 3]) + std::fabs(x[i + 4]) + std::fabs(x[i + 5]);
    return sum;
}

int Linpack::MaxElemAbsVal(int n, double* x, int incx) {
    if (n < 1 || incx <= 0)
        return -1;
    int index = 0;
    double dmax = std::fabs(x[0]);
    std::ptrdiff_t ix = incx;
    for (int i = 1; i < n; ++i, ix += incx) {
        if (std::fabs(x[ix]) > dmax) {
            index = i;
            dmax = std::fabs(x[ix]);
        }
    }
    return index;
}

void Linpack::AddVectors(int n, double s, double* x, int incx, double* y, int incy) {
    if (n <= 0 || s == 0.0)
        return;
    if (incx != 1 || incy != 1) {
        std::ptrdiff_t ix = Start(n, incx);
        std::ptrdiff_t iy = Start(n, incy);
        for (int i = 0; i < n; ++i, ix += incx, iy += incy)
            y[iy] = y[iy] + s * x[ix];
        return;
    }
    const int m = n % 4;
    for (int i = 0; i < m; ++i)
        y[i] = y[i] + s * x[i];
    for (int i = m; i < n; i += 4) {
        y[i] = y[i] + s * x[i];
        y[i + 1] = y[i + 1] + s * x[i + 1];
        y[i + 2] = y[i + 2] + s * x[i + 2];
        y[i + 3] = y[i + 3] + s * x[i + 3];
    }
}

void Linpack::CopyVector(int n, double* x, int incx, double* y, int incy) {
    if (n <= 0)
        return;
    if (incx != 1 || incy != 1) {
        std::ptrdiff_t ix = Start(n, incx);
        std::ptrdiff_t iy = Start(n, incy);
        for (int i = 0; i < n; ++i, ix += incx, iy += incy)
            y[iy] = x[ix];
        return;
    }
    const int m = n % 7;
    for (int i = 0; i < m; ++i)
        y[i] = x[i];
    for (int i = m; i < n; i += 7) {
        y[i] = x[i];
        y[i + 1] = x[i + 1];
        y[i + 2] = x[i + 2];
        y[i + 3] = x[i + 3];
        y[i + 4] = x[i + 4];
        y[i + 5] = x[i + 5];
        y[i + 6] = x[i + 6];
    }
}

double Linpack::DotProduct(int n, double* x, int incx, double* y, int incy) {
    double sum = 0.0;
    if (n <= 0)
        return sum;
    if (incx != 1 || incy != 1) {
        std::ptrdiff_t ix = Start(n, incx);
        std::ptrdiff_t iy = Start(n, incy);
        for (int i = 0; i < n; ++i, ix += incx, iy += incy)
            sum = sum + x[ix] * y[iy];
        return sum;
    }
    const int m = n % 5;
    for (int i = 0; i < m; ++i)
        sum = sum + x[i] * y[i];
    for (int i = m; i < n; i += 5)
        sum = sum + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
              x[i + 4] * y[i + 4];
    return sum;
}

void Linpack::SwapVectors(int n, double* x, int incx, double* y, int incy) {
    if (n <= 0)
        return;
    if (incx != 1 || incy != 1) {
        std::ptrdiff_t ix = Start(n, incx);
        std::ptrdiff_t iy = Start(n, incy);
        for (int i = 0; i < n; ++i, ix += incx, iy += incy)
            std::swap(x[ix], y[iy]);
        return;
    }
    const int m = n % 3;
    for (int i = 0; i < m; ++i)
        std::swap(x[i], y[i]);
    for (int i = m; i < n; i += 3) {
        std::swap(x[i], y[i]);
        std::swap(x[i + 1], y[i + 1]);
        std::swap(x[i + 2], y[i + 2]);
    }
}
