/* An instance's dose schedule, set before a run and read back after it. */
#include "registry.h"
#include "tarnsim.h"

/* Returns the library's function table only when all five dosing entries resolved, so callers test
   one pointer; a library that binds some but not all of them counts as having no dosing. */
static const TarnApi* dosing_api(const TarnInstance* model) {
    const TarnApi* api = &model->library->api;
    if (api->TarnDoseAdd == NULL || api->TarnDoseClear == NULL ||
        api->TarnDoseGetNumberScheduled == NULL || api->TarnDoseGetNumberGiven == NULL ||
        api->TarnDoseGetGiven == NULL)
        return NULL;
    return api;
}

/* Seven columns of one length: cmt and element as integers, then time, amt,
   rate, ii and addl as doubles. */
static R_xlen_t schedule_length(SEXP table) {
    /* The shape is checked before any value is read: a list of exactly seven columns, the first
       two integer vectors and the other five doubles, so addl arrives as a double. */
    if (TYPEOF(table) != VECSXP || XLENGTH(table) != 7)
        error("a dose schedule has seven columns");
    /* Column 0's length sets the count that every column must match; for example, columns of
       lengths 3, 3 and 2 fail on the third. */
    const R_xlen_t count = XLENGTH(VECTOR_ELT(table, 0));
    for (int k = 0; k < 7; ++k) {
        SEXP column = VECTOR_ELT(table, k);
        if (TYPEOF(column) != (k < 2 ? INTSXP : REALSXP) || XLENGTH(column) != count)
            error("dose schedule column %d has the wrong type or length", k + 1);
    }
    return count;
}

SEXP tarnsim_schedule_doses(SEXP instance, SEXP table) {
    /* The schedule stays fixed for the whole run, so the call is refused before anything is read
       or changed. */
    if (tarn_registry_running())
        error("the doses cannot change while a run is in progress");
    TarnInstance* model = tarn_instance(instance);
    const TarnApi* api = dosing_api(model);
    /* The table is validated even when the library has no dosing, so a malformed table is always
       an error; an empty one against such a library is accepted and does nothing. */
    const R_xlen_t count = schedule_length(table);
    if (api == NULL) {
        if (count > 0)
            error("the model library was built without host-side dosing");
        return R_NilValue;
    }
    /* Clearing first makes each call replace the schedule rather than add to it. */
    api->TarnDoseClear(model->index);
    for (R_xlen_t k = 0; k < count; ++k) {
        /* The initialiser's order must match TarnDose's members: cmt, element, time, amt, rate,
           ii, addl; addl's double is truncated to uint32_t. */
        const TarnDose dose = {(uint32_t)INTEGER(VECTOR_ELT(table, 0))[k],
                               (uint32_t)INTEGER(VECTOR_ELT(table, 1))[k],
                               REAL(VECTOR_ELT(table, 2))[k],
                               REAL(VECTOR_ELT(table, 3))[k],
                               REAL(VECTOR_ELT(table, 4))[k],
                               REAL(VECTOR_ELT(table, 5))[k],
                               (uint32_t)REAL(VECTOR_ELT(table, 6))[k]};
        /* A refused dose clears the doses already added, so the instance never keeps a partial
           schedule; the error names the 1-based row. */
        if (!api->TarnDoseAdd(model->index, &dose)) {
            api->TarnDoseClear(model->index);
            error("the model library refused dose %d", (int)k + 1);
        }
    }
    return R_NilValue;
}

/* The doses the instance's run gave, in the order given; NULL when it had none scheduled. */
SEXP tarnsim_given_doses(SEXP instance) {
    TarnInstance* model = tarn_instance(instance);
    const TarnApi* api = dosing_api(model);
    /* NULL covers both missing dosing and an empty schedule; a schedule whose run gave no dose
       yields five zero-length columns instead. */
    if (api == NULL || api->TarnDoseGetNumberScheduled(model->index) == 0)
        return R_NilValue;
    const uint32_t count = api->TarnDoseGetNumberGiven(model->index);
    /* The empty string ends mkNamed's name list; ii and addl are not reported back. */
    const char* fields[] = {"cmt", "element", "time", "amt", "rate", ""};
    /* Only the list is protected, and each column is stored in it right after allocation, so it is
       reachable before the next allocation. */
    SEXP result = PROTECT(mkNamed(VECSXP, fields));
    SEXP cmt = allocVector(INTSXP, count);
    SET_VECTOR_ELT(result, 0, cmt);
    SEXP element = allocVector(INTSXP, count);
    SET_VECTOR_ELT(result, 1, element);
    for (int k = 2; k < 5; ++k)
        SET_VECTOR_ELT(result, k, allocVector(REALSXP, count));
    for (uint32_t k = 0; k < count; ++k) {
        /* Zeroed so that any field the library leaves unset reads as zero. */
        TarnDose given = {0, 0, 0.0, 0.0, 0.0, 0.0, 0};
        api->TarnDoseGetGiven(model->index, k, &given);
        INTEGER(cmt)[k] = (int)given.cmt;
        INTEGER(element)[k] = (int)given.element;
        REAL(VECTOR_ELT(result, 2))[k] = given.time;
        REAL(VECTOR_ELT(result, 3))[k] = given.amt;
        REAL(VECTOR_ELT(result, 4))[k] = given.rate;
    }
    UNPROTECT(1);
    return result;
}
