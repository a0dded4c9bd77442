/* The Python package's native helper, loaded with ctypes.

   A recorder is the tick callback of every instance of one model library: it
   records the output points of a run into buffers that the package turns into
   numpy arrays, so that no output point costs a call into Python. Python hears
   of a tick only when it asks to (the first one of a run, or every one), of
   execution states only during a background run (a blocking run's failure is
   noted here), and Ctrl-C during a blocking run is caught here and turned
   into a stop.

   Defaults are a model's variables as the library came up; restoring them is
   one call per new model instead of one per variable.

   The package runs one model at a time per process, so one recording is
   active at a time. The host functions come from the model library the
   package loaded, as function pointers: this library links none. */
#include "recorder.h"

#include <math.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

/* Relative slack of "t lies on the grid of every": the package's own. */
static const double kGridTolerance = 1e-9;

typedef struct Output {
    uint32_t var;
    uint32_t subscripts[6];
} Output;

struct TarnRecorder {
    TarnRunState state; /* first, where the package reads it */
    TarnGetSymbolValueIndexedFn getValue;
    TarnStopFn stop;
    TarnTickCallback forward;
    TarnExecutionStateCallback forwardState;
    /* The run */
    uint32_t index;
    int record;
    int forwarding;
    int forwardingStates;
    /* What it records */
    uint32_t timeVar;
    Output* outputs;
    size_t numOutputs;
    double every; /* 0: every output point is a row */
    double scale; /* rows on the grid are rounded to the grid's decimals */
    /* The rows, as many as state.rows */
    double* times;
    double* values; /* numOutputs per row */
    size_t capacity;
    double* point; /* the output point being read */
    double* tail;  /* the latest point off the grid, a row only if the run ends there */
    double tailTime;
    int haveTail;
};

static _Atomic(TarnRecorder*) g_active = NULL;
static atomic_int g_interruptRequested = 0;
static struct sigaction g_previousInterrupt;
static int g_catching = 0;

int32_t tarn_recorder_version(void) {
    return TARN_RECORDER_VERSION;
}

TarnRecorder* tarn_recorder_create(TarnGetSymbolValueIndexedFn getValue, TarnStopFn stop,
                                   TarnTickCallback forward,
                                   TarnExecutionStateCallback forwardState) {
    TarnRecorder* r = calloc(1, sizeof *r);
    if (r != NULL) {
        r->getValue = getValue;
        r->stop = stop;
        r->forward = forward;
        r->forwardState = forwardState;
    }
    return r;
}

/* Room for at least one element: realloc of zero bytes may give NULL. */
static size_t at_least_one(size_t count) {
    return count > 0 ? count : 1;
}

static int grow(TarnRecorder* r, size_t needed) {
    if (needed <= r->capacity)
        return 1;
    size_t capacity = r->capacity > 0 ? r->capacity : 256;
    while (capacity < needed)
        capacity *= 2;
    double* times = realloc(r->times, capacity * sizeof *times);
    if (times == NULL)
        return 0;
    r->times = times;
    double* values = realloc(r->values, capacity * at_least_one(r->numOutputs) * sizeof *values);
    if (values == NULL)
        return 0;
    r->values = values;
    r->capacity = capacity;
    return 1;
}

int tarn_recorder_prepare(TarnRecorder* r, uint32_t timeVar, const uint32_t* outputs,
                          size_t numOutputs, double every, double scale, const double* times,
                          const double* values, size_t rows, double ticked) {
    r->timeVar = timeVar;
    r->every = every;
    r->scale = scale;
    r->state.rows = 0;
    r->state.ticked = ticked;
    r->haveTail = 0;
    Output* kept = realloc(r->outputs, at_least_one(numOutputs) * sizeof *kept);
    double* point = realloc(r->point, at_least_one(numOutputs) * sizeof *point);
    double* tail = realloc(r->tail, at_least_one(numOutputs) * sizeof *tail);
    r->outputs = kept != NULL ? kept : r->outputs;
    r->point = point != NULL ? point : r->point;
    r->tail = tail != NULL ? tail : r->tail;
    if (kept == NULL || point == NULL || tail == NULL)
        return 0;
    /* The buffers are sized for the outputs they last held. */
    if (numOutputs != r->numOutputs) {
        free(r->times);
        free(r->values);
        r->times = r->values = NULL;
        r->capacity = 0;
        r->numOutputs = numOutputs;
    }
    for (size_t k = 0; k < numOutputs; ++k) {
        r->outputs[k].var = outputs[7 * k];
        memcpy(r->outputs[k].subscripts, outputs + 7 * k + 1, sizeof r->outputs[k].subscripts);
    }
    if (!grow(r, rows))
        return 0;
    if (rows > 0) {
        memcpy(r->times, times, rows * sizeof *times);
        memcpy(r->values, values, rows * numOutputs * sizeof *values);
    }
    r->state.rows = rows;
    return 1;
}

void tarn_recorder_rewind(TarnRecorder* r) {
    r->state.rows = 0;
    r->state.ticked = NAN;
    r->haveTail = 0;
}

void tarn_recorder_begin(TarnRecorder* r, uint32_t index, int record, int forwarding,
                         int forwardingStates) {
    r->index = index;
    r->record = record;
    r->forwarding = forwarding;
    r->forwardingStates = forwardingStates;
    r->state.ticks = 0;
    r->state.failed = 0;
    r->state.interrupted = 0;
    r->state.outOfMemory = 0;
    atomic_store(&g_active, r);
}

void tarn_recorder_forward(TarnRecorder* r, int forwarding) {
    r->forwarding = forwarding;
}

void tarn_recorder_end(TarnRecorder* r) {
    TarnRecorder* expected = r;
    atomic_compare_exchange_strong(&g_active, &expected, NULL);
    const size_t rows = r->state.rows;
    if (r->record && r->haveTail && (rows == 0 || r->tailTime > r->times[rows - 1])) {
        if (grow(r, rows + 1)) {
            r->times[rows] = r->tailTime;
            memcpy(r->values + rows * r->numOutputs, r->tail, r->numOutputs * sizeof *r->tail);
            ++r->state.rows;
        } else {
            r->state.outOfMemory = 1;
        }
    }
    r->haveTail = 0;
}

void tarn_recorder_forget(TarnRecorder* r, uint32_t index) {
    TarnRecorder* expected = r;
    if (r->index == index)
        atomic_compare_exchange_strong(&g_active, &expected, NULL);
}

void tarn_recorder_copy(const TarnRecorder* r, size_t first, double* times, double* columns) {
    const size_t count = r->state.rows - first;
    memcpy(times, r->times + first, count * sizeof *times);
    for (size_t k = 0; k < count; ++k) {
        const double* row = r->values + (first + k) * r->numOutputs;
        for (size_t j = 0; j < r->numOutputs; ++j)
            columns[j * count + k] = row[j];
    }
}

static double read_number(const TarnRecorder* r, uint32_t var, const uint32_t subscripts[6]) {
    TarnSymbolValue value;
    memset(&value, 0, sizeof value);
    uint32_t datatype = TarnDatatypeInvalid;
    r->getValue(r->index, var, &datatype, &value, subscripts);
    switch (datatype) {
    case TarnDatatypeShort:
        return value.shortValue;
    case TarnDatatypeLong:
        return value.longValue;
    case TarnDatatypeFloat:
        return value.floatValue;
    case TarnDatatypeDouble:
        return value.doubleValue;
    case TarnDatatypeBool:
        return value.bytes[0] != 0 ? 1.0 : 0.0;
    default:
        return NAN;
    }
}

static int on_grid(double t, double every) {
    const double ratio = t / every;
    return fabs(ratio - nearbyint(ratio)) <= kGridTolerance * fmax(1.0, fabs(ratio));
}

static void add_row(TarnRecorder* r, double t, const double* values) {
    const size_t rows = r->state.rows;
    if (!grow(r, rows + 1)) {
        r->state.outOfMemory = 1;
        r->stop(r->index);
        return;
    }
    r->times[rows] = t;
    memcpy(r->values + rows * r->numOutputs, values, r->numOutputs * sizeof *values);
    ++r->state.rows;
}

/* Rows on the grid of every (every output point without one); the run's first
   point is always a row, and its last becomes one at the end. */
static void record(TarnRecorder* r) {
    static const uint32_t scalar[6] = {0, 0, 0, 0, 0, 0};
    const double t = read_number(r, r->timeVar, scalar);
    /* The end of a run repeats its last output point. */
    if (t <= r->state.ticked)
        return;
    r->state.ticked = t;
    for (size_t k = 0; k < r->numOutputs; ++k)
        r->point[k] = read_number(r, r->outputs[k].var, r->outputs[k].subscripts);
    if (r->every > 0 && on_grid(t, r->every)) {
        add_row(r, nearbyint(t * r->scale) / r->scale, r->point);
        r->haveTail = 0;
    } else if (r->state.rows == 0 || r->every <= 0) {
        add_row(r, t, r->point);
        r->haveTail = 0;
    } else {
        memcpy(r->tail, r->point, r->numOutputs * sizeof *r->point);
        r->tailTime = t;
        r->haveTail = 1;
    }
}

void tarn_recorder_tick(uint32_t index, uint32_t userData, TarnTickType type) {
    TarnRecorder* r = atomic_load(&g_active);
    if (r == NULL || index != r->index || type != TickOutput)
        return;
    ++r->state.ticks;
    if (g_catching == TarnCatchStop && atomic_exchange(&g_interruptRequested, 0)) {
        r->state.interrupted = 1;
        r->stop(index);
    }
    if (r->record && !r->state.outOfMemory)
        record(r);
    if (r->forwarding == TarnForwardAll ||
        (r->forwarding == TarnForwardFirst && r->state.ticks == 1))
        r->forward(index, userData, type);
}

void tarn_recorder_state(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                         TarnExecutionState newState) {
    TarnRecorder* r = atomic_load(&g_active);
    if (r == NULL || index != r->index)
        return;
    if (newState == ExecError)
        r->state.failed = 1;
    if (r->forwardingStates)
        r->forwardState(index, userData, oldState, newState);
}

static void on_interrupt(int signal) {
    (void)signal;
    atomic_store(&g_interruptRequested, 1);
}

int tarn_recorder_catch_interrupts(int catching) {
    /* From one mode to the other, the handler stays. */
    if ((catching != TarnCatchNone) != (g_catching != TarnCatchNone)) {
        if (catching != TarnCatchNone) {
            atomic_store(&g_interruptRequested, 0);
            struct sigaction action;
            memset(&action, 0, sizeof action);
            action.sa_handler = on_interrupt;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            if (sigaction(SIGINT, &action, &g_previousInterrupt) != 0)
                return 0;
        } else if (sigaction(SIGINT, &g_previousInterrupt, NULL) != 0) {
            return 0;
        }
    }
    g_catching = catching;
    return 1;
}

int tarn_recorder_take_interrupt(void) {
    return atomic_exchange(&g_interruptRequested, 0);
}

/* ---- Defaults ---- */

typedef struct Saved {
    uint32_t var;
    uint32_t datatype;
    uint32_t dimensions[6];
    TarnSymbolValue value;
    unsigned char* data; /* what a string or an array points at */
} Saved;

typedef struct Tolerance {
    uint32_t var;
    double relative;
    double absolute;
} Tolerance;

struct TarnDefaults {
    TarnSetSymbolValueFn setValue;
    TarnSetErrorFn setRelative;
    TarnSetErrorFn setAbsolute;
    Saved* saved;
    size_t numSaved;
    Tolerance* tolerances;
    size_t numTolerances;
};

TarnDefaults* tarn_defaults_create(TarnSetSymbolValueFn setValue, TarnSetErrorFn setRelative,
                                   TarnSetErrorFn setAbsolute) {
    TarnDefaults* d = calloc(1, sizeof *d);
    if (d != NULL) {
        d->setValue = setValue;
        d->setRelative = setRelative;
        d->setAbsolute = setAbsolute;
    }
    return d;
}

int tarn_defaults_add(TarnDefaults* d, uint32_t var, uint32_t datatype,
                      const uint32_t dimensions[6], const TarnSymbolValue* value, const void* data,
                      size_t size) {
    Saved* grown = realloc(d->saved, (d->numSaved + 1) * sizeof *grown);
    if (grown == NULL)
        return 0;
    d->saved = grown;
    Saved* s = &d->saved[d->numSaved];
    memset(s, 0, sizeof *s);
    s->var = var;
    s->datatype = datatype;
    memcpy(s->dimensions, dimensions, sizeof s->dimensions);
    s->value = *value;
    if (data != NULL) {
        /* One byte more: a string's storage may end without its terminator. */
        s->data = calloc(size + 1, 1);
        if (s->data == NULL)
            return 0;
        memcpy(s->data, data, size);
        s->value.address = s->data;
    }
    ++d->numSaved;
    return 1;
}

int tarn_defaults_tolerance(TarnDefaults* d, uint32_t var, double relative, double absolute) {
    Tolerance* grown = realloc(d->tolerances, (d->numTolerances + 1) * sizeof *grown);
    if (grown == NULL)
        return 0;
    d->tolerances = grown;
    d->tolerances[d->numTolerances++] = (Tolerance){var, relative, absolute};
    return 1;
}

void tarn_defaults_restore(const TarnDefaults* d, uint32_t index) {
    for (size_t k = 0; k < d->numSaved; ++k) {
        const Saved* s = &d->saved[k];
        d->setValue(index, s->var, s->datatype, s->value, s->dimensions);
    }
    for (size_t k = 0; k < d->numTolerances; ++k) {
        d->setRelative(index, d->tolerances[k].var, d->tolerances[k].relative);
        d->setAbsolute(index, d->tolerances[k].var, d->tolerances[k].absolute);
    }
}
