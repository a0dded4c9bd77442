/* A population's subjects for R, from the draws the Python package makes too. */
#include "draws.h"
#include "tarnsim.h"

#include <stdint.h>

SEXP tarnsim_subjects(SEXP seed, SEXP first, SEXP count, SEXP kinds, SEXP shape, SEXP correlation) {
    const size_t n = (size_t)XLENGTH(kinds);
    const size_t rows = (size_t)asReal(count);
    if (n > TARN_DRAWS_MAX_PARAMETERS)
        error("a population varies at most %d parameters", TARN_DRAWS_MAX_PARAMETERS);
    SEXP factor = PROTECT(allocVector(REALSXP, (R_xlen_t)(n * n)));
    /* R's matrices are by column; the draws take rows: symmetric all the same. */
    if (n > 0 && !tarn_draws_cholesky(n, REAL(correlation), REAL(factor)))
        error("correlation: the matrix is not symmetric positive definite");
    SEXP out = PROTECT(allocVector(REALSXP, (R_xlen_t)(rows * n)));
    if (n > 0 && rows > 0)
        tarn_draws_subjects((uint64_t)asReal(seed), (uint64_t)asReal(first), rows, n,
                            INTEGER(kinds), REAL(shape), REAL(factor), REAL(out));
    UNPROTECT(2);
    return out;
}
