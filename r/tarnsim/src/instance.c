/* Model instances held by R: created from a library, destroyed when R lets
   go of them, or once the run in progress has ended. */
#include "registry.h"
#include "tarnsim.h"

#include <stdlib.h>

/* A destroy postponed until the current run ends. */
typedef struct PendingDestroy {
    TarnLibrary* library;
    uint32_t index;
} PendingDestroy;

/* Copied when set; every instance created later registers these three callbacks. */
static TarnRunCallbacks g_callbacks;
/* While set, creation and dose changes are refused and destroys are queued. */
static int g_running = 0;
static PendingDestroy* g_pending = NULL;
static size_t g_numPending = 0;

void tarn_registry_set_callbacks(const TarnRunCallbacks* callbacks) {
    g_callbacks = *callbacks;
}

int tarn_registry_running(void) {
    return g_running;
}

void tarn_registry_begin_run(void) {
    g_running = 1;
}

void tarn_registry_end_run(void) {
    /* The flag is cleared first, then the queued instances are destroyed in queue order and the
       queue emptied. */
    g_running = 0;
    for (size_t k = 0; k < g_numPending; ++k)
        g_pending[k].library->api.TarnDestroy(g_pending[k].index);
    free(g_pending);
    g_pending = NULL;
    g_numPending = 0;
}

static void destroy_when_idle(TarnLibrary* library, uint32_t index) {
    /* The instance stops being the library's latest at once, even when its destroy is deferred. */
    if (library->latest == index)
        library->latest = 0;
    if (!g_running) {
        library->api.TarnDestroy(index);
        return;
    }
    /* The queue grows by one entry per deferred destroy. */
    PendingDestroy* grown = realloc(g_pending, (g_numPending + 1) * sizeof *grown);
    if (grown == NULL)
        return; /* the instance stays until the library is unloaded */
    g_pending = grown;
    g_pending[g_numPending].library = library;
    g_pending[g_numPending].index = index;
    ++g_numPending;
}

static void register_callbacks(TarnLibrary* library, uint32_t index) {
    library->api.TarnAddStatusCallback(index, 0, g_callbacks.status);
    library->api.TarnAddTickCallbackFunction(index, 0, g_callbacks.tick);
    library->api.TarnAddExecutionStateChangeCallbackFunction(index, 0, g_callbacks.state);
}

TarnInstance* tarn_instance(SEXP pointer) {
    /* The tag is compared as an installed symbol, by pointer identity. */
    if (TYPEOF(pointer) != EXTPTRSXP || R_ExternalPtrTag(pointer) != install("tarnsim_instance"))
        error("not a tarnsim model");
    TarnInstance* instance = R_ExternalPtrAddr(pointer);
    /* Index 0 marks a closed model, because tarn_destroy zeroes it. */
    if (instance == NULL || instance->index == 0)
        error("the model has been closed");
    return instance;
}

void tarn_destroy(TarnInstance* instance) {
    /* A second call does nothing, so an explicit destroy followed by the finalizer destroys only
       once. */
    if (instance->index == 0)
        return;
    destroy_when_idle(instance->library, instance->index);
    instance->index = 0;
}

static void finalize(SEXP pointer) {
    TarnInstance* instance = R_ExternalPtrAddr(pointer);
    if (instance == NULL)
        return;
    tarn_destroy(instance);
    /* The address is cleared after freeing, so tarnsim_state and tarnsim_destroy later see NULL. */
    free(instance);
    R_ClearExternalPtr(pointer);
}

/* NULL when the library's table of instances is full. */
SEXP tarnsim_create(SEXP pointer) {
    TarnLibrary* library = tarn_library(pointer);
    if (g_running)
        error("a model cannot be created while a run is in progress");
    /* The finalizer is in place before the instance exists, so that nothing
       below can lose it. */
    SEXP result = PROTECT(R_MakeExternalPtr(NULL, install("tarnsim_instance"), pointer));
    /* The library's external pointer is the protected value of the result, so the library pointer
       stays reachable while the model does. */
    R_RegisterCFinalizerEx(result, finalize, FALSE);
    TarnInstance* instance = malloc(sizeof *instance);
    if (instance == NULL)
        error("out of memory creating a model");
    instance->library = library;
    instance->index = library->api.TarnCreate();
    /* When TarnCreate returns 0, the address is never set, so the finalizer later finds NULL and
       does nothing. */
    if (instance->index == 0) {
        free(instance);
        UNPROTECT(1);
        return R_NilValue;
    }
    R_SetExternalPtrAddr(result, instance);
    library->latest = instance->index;
    /* The first model from a library captures its values as the defaults, and each later one is
       restored from them, so each later model starts from those captured values. */
    if (library->defaultsCaptured)
        tarn_restore_defaults(library, instance->index);
    else
        tarn_capture_defaults(library, instance->index);
    register_callbacks(library, instance->index);
    UNPROTECT(1);
    return result;
}

SEXP tarnsim_destroy(SEXP pointer) {
    /* Unlike tarn_instance, this accepts anything: a non-pointer or a cleared pointer returns NULL
       without error. */
    TarnInstance* instance = TYPEOF(pointer) == EXTPTRSXP ? R_ExternalPtrAddr(pointer) : NULL;
    if (instance != NULL)
        tarn_destroy(instance);
    return R_NilValue;
}

/* Whether the model is open, whether the library runs it, whether a run is going. */
SEXP tarnsim_state(SEXP pointer) {
    const char* fields[] = {"open", "latest", "running", ""};
    SEXP result = PROTECT(mkNamed(LGLSXP, fields));
    const TarnInstance* instance = TYPEOF(pointer) == EXTPTRSXP ? R_ExternalPtrAddr(pointer) : NULL;
    const int open = instance != NULL && instance->index != 0;
    LOGICAL(result)[0] = open;
    /* A model is latest only while it is the library's most recent creation and has not been
       destroyed. */
    LOGICAL(result)[1] = open && instance->library->latest == instance->index;
    LOGICAL(result)[2] = g_running;
    UNPROTECT(1);
    return result;
}
