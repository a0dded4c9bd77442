/* The package's native routines, registered so that R finds only these. */
#include "run.h"
#include "tarnsim.h"

#include <R_ext/Rdynload.h>

/* Through void (*)(void), the type compilers accept as any function's. */
#define CALL_METHOD(name, arguments)                                                               \
    { #name, (DL_FUNC)(void (*)(void))name, arguments }

static const R_CallMethodDef kCallMethods[] = {
    CALL_METHOD(tarnsim_default_library, 0),
    CALL_METHOD(tarnsim_load, 1),
    CALL_METHOD(tarnsim_symbols, 1),
    CALL_METHOD(tarnsim_create, 1),
    CALL_METHOD(tarnsim_destroy, 1),
    CALL_METHOD(tarnsim_state, 1),
    CALL_METHOD(tarnsim_get, 3),
    CALL_METHOD(tarnsim_set, 4),
    CALL_METHOD(tarnsim_set_tolerance, 4),
    CALL_METHOD(tarnsim_run, 6),
    CALL_METHOD(tarnsim_schedule_doses, 2),
    CALL_METHOD(tarnsim_given_doses, 1),
    CALL_METHOD(tarnsim_subjects, 6),
    {NULL, NULL, 0},
};

void R_init_tarnsim(DllInfo* dll) {
    R_registerRoutines(dll, NULL, kCallMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
    tarn_run_init();
}
