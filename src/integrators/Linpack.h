#pragma once

// Small dense linear algebra: LU factorisation with partial pivoting, a
// condition estimate, solves with a matrix or its transpose, determinant and
// inverse, and the level-1 vector operations they rest on. The classical
// routines, kept operation for operation (rounding included), 0-based.
//
// A matrix is an array of n row pointers: a[i][j] is row i, column j. The
// leading dimension is accepted for the classical signatures and ignored.
// Pivot indices are 0-based. Vectors take a stride; a negative stride walks
// the vector from its far end, the first element used being x[(1 - n) * inc].
class Linpack {
public:
    Linpack() = delete;

    // LU factorisation in place. info is 0, or the 1-based number of the last
    // column whose pivot is exactly zero.
    static void GaussFactor(double** a, int lda, int n, int* ipvt, int& info);
    // Factors a in place and estimates its reciprocal 1-norm condition number;
    // z (n doubles) receives the approximate null vector.
    static void GaussCond(double** a, int lda, int n, int* ipvt, double& rcond, double* z);
    // Solves A x = b (job 0) or transpose(A) x = b (any other job) with the
    // factors; b is overwritten with x.
    static void GaussSolve(double** a, int lda, int n, int* ipvt, double* b, int job);
    // The same factorisation and solves for a matrix held as n column
    // pointers (columns[j][i] is element (i, j)), the classical routines' own
    // layout, in which their column operations walk contiguous memory. The
    // results are those of the row-pointer forms, to the bit.
    static void GaussFactorColumns(double** columns, int n, int* ipvt, int& info);
    static void GaussSolveColumns(double** columns, int n, const int* ipvt, double* b, int job);
    // From the factors: job 11 determinant and inverse, 1 inverse only, 10
    // determinant only. det = det[0] * 10^det[1], 1 <= |det[0]| < 10 or 0.
    static void GaussInvert(double** a, int lda, int n, int* ipvt, double* det, double* work,
                            int job);

    static void ScaleVector(int n, double s, double* x, int incx);
    static double SumAbsVals(int n, double* x, int incx);
    // 0-based position of the first element of largest magnitude; -1 if none.
    static int MaxElemAbsVal(int n, double* x, int incx);
    static void AddVectors(int n, double s, double* x, int incx, double* y, int incy);
    static void CopyVector(int n, double* x, int incx, double* y, int incy);
    static double DotProduct(int n, double* x, int incx, double* y, int incy);
    static void SwapVectors(int n, double* x, int incx, double* y, int incy);
};
