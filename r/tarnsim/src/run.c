/* A run on R's thread, its output points recorded in C.

   The library calls back during the run; those callbacks touch only the
   buffers below and the library itself, with one exception: at each output
   point the tick callback looks for a pending interrupt through
   R_ToplevelExec, which cannot jump out of the library. An interrupt, or an
   error R raises there (a time limit, an interrupt handler's own error), asks
   the library to stop; the R code raises the condition once the run has
   returned. */
#include "run.h"
#include "tarnsim.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

typedef struct Output {
    uint32_t var;
    uint32_t subscripts[6];
} Output;

typedef struct Run {
    TarnLibrary* library;
    uint32_t index;
    uint32_t timeVar;
    Output* outputs;
    size_t numOutputs;
    double every; /* 0: every output point */
    double* times;
    double* values; /* numOutputs per row */
    size_t rows;
    size_t capacity;
    double* point; /* the output point being read */
    double* tail;  /* the latest point off the grid of every */
    double tailTime;
    int haveTail;
    char** messages;
    size_t numMessages;
    size_t messageCapacity;
    size_t messagesAtTick; /* those that came before the latest output point */
    int failed;
    int interrupted;
    SEXP condition; /* what stopped the run, preserved; R_NilValue for none */
    int outOfMemory;
} Run;

/* One run at a time per process; what a failed R allocation left behind is
   released by the next run. */
static Run g_run;

static void release_run(void) {
    for (size_t k = 0; k < g_run.numMessages; ++k)
        free(g_run.messages[k]);
    free(g_run.messages);
    free(g_run.outputs);
    free(g_run.times);
    free(g_run.values);
    free(g_run.point);
    free(g_run.tail);
    if (g_run.condition != NULL && g_run.condition != R_NilValue)
        R_ReleaseObject(g_run.condition);
    memset(&g_run, 0, sizeof g_run);
}

static void give_up(void) {
    g_run.outOfMemory = 1;
    g_run.library->api.TarnStop(g_run.index);
}

static int concerns_run(uint32_t index) {
    return tarn_registry_running() && index == g_run.index;
}

static int blank(const char* text) {
    for (; *text != 0; ++text) {
        if (*text != ' ' && *text != '\n' && *text != '\r' && *text != '\t')
            return 0;
    }
    return 1;
}

static void on_status(uint32_t index, uint32_t userData, const char* text) {
    (void)userData;
    if (!concerns_run(index) || text == NULL || blank(text) || g_run.outOfMemory)
        return;
    if (g_run.numMessages == g_run.messageCapacity) {
        const size_t capacity = g_run.messageCapacity > 0 ? 2 * g_run.messageCapacity : 16;
        char** grown = realloc(g_run.messages, capacity * sizeof *grown);
        if (grown == NULL) {
            give_up();
            return;
        }
        g_run.messages = grown;
        g_run.messageCapacity = capacity;
    }
    char* copy = strdup(text);
    if (copy == NULL) {
        give_up();
        return;
    }
    g_run.messages[g_run.numMessages++] = copy;
}

static double read_number(uint32_t var, const uint32_t subscripts[6]) {
    TarnSymbolValue value;
    memset(&value, 0, sizeof value);
    uint32_t datatype = TarnDatatypeInvalid;
    g_run.library->api.TarnGetSymbolValueIndexed(g_run.index, var, &datatype, &value, subscripts);
    return tarn_value_as_double(datatype, &value);
}

static int on_grid(double t) {
    if (g_run.every <= 0)
        return 1;
    const double ratio = t / g_run.every;
    return fabs(ratio - nearbyint(ratio)) <= 1e-9 * fmax(1.0, fabs(ratio));
}

static int append_row(double t, const double* values) {
    if (g_run.rows == g_run.capacity) {
        const size_t capacity = g_run.capacity > 0 ? 2 * g_run.capacity : 256;
        double* times = realloc(g_run.times, capacity * sizeof *times);
        if (times == NULL)
            return 0;
        g_run.times = times;
        if (g_run.numOutputs > 0) {
            double* grown = realloc(g_run.values, capacity * g_run.numOutputs * sizeof *grown);
            if (grown == NULL)
                return 0;
            g_run.values = grown;
        }
        g_run.capacity = capacity;
    }
    g_run.times[g_run.rows] = t;
    if (g_run.numOutputs > 0)
        memcpy(g_run.values + g_run.rows * g_run.numOutputs, values,
               g_run.numOutputs * sizeof *values);
    ++g_run.rows;
    return 1;
}

static SEXP check_interrupt_body(void* unused) {
    (void)unused;
    R_CheckUserInterrupt();
    return R_NilValue;
}

static SEXP keep_condition(SEXP condition, void* unused) {
    (void)unused;
    R_PreserveObject(condition);
    g_run.condition = condition;
    return R_NilValue;
}

/* Keeps an error as its condition. An interrupt, or any other jump out, is
   ended by R_ToplevelExec and counts as an interrupt (R has run the
   program's options(interrupt) handler by then). */
static void check_interrupt(void* unused) {
    (void)unused;
    R_tryCatchError(check_interrupt_body, NULL, keep_condition, NULL);
}

static void on_tick(uint32_t index, uint32_t userData, TarnTickType type) {
    (void)userData;
    if (!concerns_run(index) || type != TickOutput || g_run.outOfMemory)
        return;
    const uint32_t scalar[6] = {0, 0, 0, 0, 0, 0};
    const double t = read_number(g_run.timeVar, scalar);
    for (size_t k = 0; k < g_run.numOutputs; ++k)
        g_run.point[k] = read_number(g_run.outputs[k].var, g_run.outputs[k].subscripts);
    /* The end of a run repeats its last output point. */
    const int later = g_run.rows == 0 || t > g_run.times[g_run.rows - 1];
    if (later && on_grid(t)) {
        if (!append_row(t, g_run.point)) {
            give_up();
            return;
        }
    } else if (later) {
        memcpy(g_run.tail, g_run.point, g_run.numOutputs * sizeof *g_run.point);
        g_run.tailTime = t;
        g_run.haveTail = 1;
    }
    g_run.messagesAtTick = g_run.numMessages;
    if (!g_run.interrupted && g_run.condition == R_NilValue) {
        if (!R_ToplevelExec(check_interrupt, NULL))
            g_run.interrupted = 1;
        if (g_run.interrupted || g_run.condition != R_NilValue)
            g_run.library->api.TarnStop(index);
    }
}

static void on_state(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                     TarnExecutionState newState) {
    (void)userData;
    (void)oldState;
    if (concerns_run(index) && newState == ExecError)
        g_run.failed = 1;
}

void tarn_run_init(void) {
    const TarnRunCallbacks callbacks = {on_status, on_tick, on_state};
    tarn_registry_set_callbacks(&callbacks);
}

/* The outputs as numbers and subscripts, each checked to name one numeric element. */
static void prepare_outputs(const TarnLibrary* library, SEXP vars, SEXP subscripts) {
    if (TYPEOF(vars) != INTSXP || TYPEOF(subscripts) != VECSXP ||
        XLENGTH(vars) != XLENGTH(subscripts))
        error("outputs must be variable numbers with their subscripts");
    const size_t count = (size_t)XLENGTH(vars);
    g_run.numOutputs = count;
    g_run.outputs = calloc(count + 1, sizeof *g_run.outputs);
    g_run.point = calloc(count + 1, sizeof *g_run.point);
    g_run.tail = calloc(count + 1, sizeof *g_run.tail);
    if (g_run.outputs == NULL || g_run.point == NULL || g_run.tail == NULL)
        error("out of memory preparing the run");
    for (size_t k = 0; k < count; ++k) {
        const int var = INTEGER(vars)[k];
        TarnSymbolInfo info;
        if (var < 1 || (uint32_t)var > library->numSymbols ||
            !library->api.TarnGetSymbolInfo((uint32_t)var, &info) ||
            info.datatype == TarnDatatypeRaw8 || info.datatype >= TarnDatatypeString)
            error("output %d is not a numeric variable", (int)k + 1);
        SEXP where = VECTOR_ELT(subscripts, k);
        if (TYPEOF(where) != INTSXP || (uint32_t)LENGTH(where) != info.numDimensions)
            error("output '%s' needs one subscript per dimension", info.name);
        g_run.outputs[k].var = (uint32_t)var;
        for (uint32_t d = 0; d < info.numDimensions; ++d) {
            const int subscript = INTEGER(where)[d];
            if (subscript < 1 || (uint32_t)subscript > info.dimensions[d])
                error("subscript %d of output '%s' is outside 1..%u", subscript, info.name,
                      info.dimensions[d]);
            g_run.outputs[k].subscripts[d] = (uint32_t)subscript;
        }
    }
}

static SEXP recorded_result(void) {
    const char* fields[] = {"time",   "values",      "messages",  "messagesBeforeEnd",
                            "failed", "interrupted", "condition", ""};
    SEXP result = PROTECT(mkNamed(VECSXP, fields));
    SEXP times = allocVector(REALSXP, (R_xlen_t)g_run.rows);
    SET_VECTOR_ELT(result, 0, times);
    if (g_run.rows > 0)
        memcpy(REAL(times), g_run.times, g_run.rows * sizeof(double));
    SEXP columns = allocVector(VECSXP, (R_xlen_t)g_run.numOutputs);
    SET_VECTOR_ELT(result, 1, columns);
    for (size_t k = 0; k < g_run.numOutputs; ++k) {
        SEXP column = allocVector(REALSXP, (R_xlen_t)g_run.rows);
        SET_VECTOR_ELT(columns, (R_xlen_t)k, column);
        for (size_t row = 0; row < g_run.rows; ++row)
            REAL(column)[row] = g_run.values[row * g_run.numOutputs + k];
    }
    SEXP messages = allocVector(STRSXP, (R_xlen_t)g_run.numMessages);
    SET_VECTOR_ELT(result, 2, messages);
    for (size_t k = 0; k < g_run.numMessages; ++k)
        SET_STRING_ELT(messages, (R_xlen_t)k, mkCharCE(g_run.messages[k], CE_UTF8));
    SET_VECTOR_ELT(result, 3, ScalarInteger((int)g_run.messagesAtTick));
    SET_VECTOR_ELT(result, 4, ScalarLogical(g_run.failed));
    SET_VECTOR_ELT(result, 5, ScalarLogical(g_run.interrupted));
    SET_VECTOR_ELT(result, 6, g_run.condition);
    UNPROTECT(1);
    return result;
}

/* A fresh run, or with resume the continuation of the last one. */
SEXP tarnsim_run(SEXP instance, SEXP vars, SEXP subscripts, SEXP timeVar, SEXP every, SEXP resume) {
    if (tarn_registry_running())
        error("another run is in progress in this process");
    TarnInstance* model = tarn_instance(instance);
    TarnLibrary* library = model->library;
    if (library->latest != model->index)
        error("the library runs only the model created last");
    const int time = asInteger(timeVar);
    if (time < 1 || (uint32_t)time > library->numSymbols)
        error("the model has no independent variable");
    release_run();
    g_run.library = library;
    g_run.index = model->index;
    g_run.timeVar = (uint32_t)time;
    g_run.every = asReal(every);
    g_run.condition = R_NilValue;
    prepare_outputs(library, vars, subscripts);

    tarn_registry_begin_run();
    if (asLogical(resume) == TRUE)
        library->api.TarnContinueBlocking(model->index);
    else
        library->api.TarnStartBlocking(model->index);
    tarn_registry_end_run();

    if (g_run.haveTail && (g_run.rows == 0 || g_run.tailTime > g_run.times[g_run.rows - 1]) &&
        !append_row(g_run.tailTime, g_run.tail))
        g_run.outOfMemory = 1;
    if (g_run.outOfMemory) {
        release_run();
        error("out of memory recording the run");
    }
    SEXP result = recorded_result();
    release_run();
    return result;
}
