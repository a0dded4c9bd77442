/* recorder.h - the Python package's native helper (libtarnsim_recorder.so).

   The package calls these functions through ctypes (tarnsim/_native.py
   mirrors them); the helper's own tests call them from C. They take the host
   functions of the model library in use as function pointers, so the helper
   links no model library. */
#ifndef TARNSIM_PYTHON_RECORDER_H
#define TARNSIM_PYTHON_RECORDER_H

#include "tarnsim/TarnSimAPI.h"

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define TARN_RECORDER_API __attribute__((visibility("default")))
#else
#define TARN_RECORDER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Raised whenever a call changes meaning, so the package refuses a stale helper. */
#define TARN_RECORDER_VERSION 3

typedef void (*TarnGetSymbolValueIndexedFn)(uint32_t index, uint32_t var, uint32_t* datatype,
                                            TarnSymbolValue* value, const uint32_t subscripts[6]);
typedef void (*TarnSetSymbolValueFn)(uint32_t index, uint32_t var, uint32_t datatype,
                                     TarnSymbolValue value, const uint32_t dimensions[6]);
typedef void (*TarnSetErrorFn)(uint32_t index, uint32_t var, double value);
typedef void (*TarnStopFn)(uint32_t index);

/* Which output points of a run reach the package's own tick callback. */
enum { TarnForwardNone = 0, TarnForwardFirst = 1, TarnForwardAll = 2 };

/* What the package reads of a run, in place: the head of every recorder. */
typedef struct TarnRunState {
    uint64_t rows;
    uint32_t ticks;      /* output points so far */
    int32_t failed;      /* the library reported ExecError */
    int32_t interrupted; /* Ctrl-C stopped the run */
    int32_t outOfMemory; /* no memory for a row: the run was stopped */
    double ticked;       /* the time of the latest output point, NaN before one */
} TarnRunState;

typedef struct TarnRecorder TarnRecorder;
typedef struct TarnDefaults TarnDefaults;

TARN_RECORDER_API int32_t tarn_recorder_version(void);

/* A recorder for the instances of one model library; forward and
   forwardState receive what is forwarded. NULL without memory. */
TARN_RECORDER_API TarnRecorder* tarn_recorder_create(TarnGetSymbolValueIndexedFn getValue,
                                                     TarnStopFn stop, TarnTickCallback forward,
                                                     TarnExecutionStateCallback forwardState);

/* The callbacks to register with every instance of the library. */
TARN_RECORDER_API void tarn_recorder_tick(uint32_t index, uint32_t userData, TarnTickType type);
TARN_RECORDER_API void tarn_recorder_state(uint32_t index, uint32_t userData,
                                           TarnExecutionState oldState,
                                           TarnExecutionState newState);

/* What the next run records: the outputs as (var, six subscripts) each, rows
   on the grid of every (0: every output point), their times rounded as
   nearbyint(t * scale) / scale; and the rows to go on from (times, and
   numOutputs values per row), the latest output point having been at ticked
   (NaN for none). Returns 0 without memory. */
TARN_RECORDER_API int tarn_recorder_prepare(TarnRecorder* r, uint32_t timeVar,
                                            const uint32_t* outputs, size_t numOutputs,
                                            double every, double scale, const double* times,
                                            const double* values, size_t rows, double ticked);

/* The next run starts afresh: no rows to go on from, no output point yet. */
TARN_RECORDER_API void tarn_recorder_rewind(TarnRecorder* r);

/* A run of the instance begins: its output points are counted, and recorded
   when record is set; forwarding (TarnForward*) says which reach the package,
   forwardingStates whether its execution states do (else an ExecError is only
   noted). One recorder records at a time in a process. */
TARN_RECORDER_API void tarn_recorder_begin(TarnRecorder* r, uint32_t index, int record,
                                           int forwarding, int forwardingStates);
TARN_RECORDER_API void tarn_recorder_forward(TarnRecorder* r, int forwarding);

/* The run is over: a point off the grid where it ended becomes the last row. */
TARN_RECORDER_API void tarn_recorder_end(TarnRecorder* r);

/* The instance is gone: a run of it that never ended is no longer recorded. */
TARN_RECORDER_API void tarn_recorder_forget(TarnRecorder* r, uint32_t index);

/* Rows first .. rows - 1: their times, and their values by output, one column
   of (rows - first) values per output. */
TARN_RECORDER_API void tarn_recorder_copy(const TarnRecorder* r, size_t first, double* times,
                                          double* columns);

/* While a blocking run goes on, Ctrl-C is caught in C: it stops the run at
   its next output point (TarnCatchStop), or is only noted for the package to
   take at its next output point (TarnCatchNote: a program's own handler runs
   there). TarnCatchNone puts the handler before back. Returns 0 when the
   handler cannot be changed. */
enum { TarnCatchNone = 0, TarnCatchStop = 1, TarnCatchNote = 2 };
TARN_RECORDER_API int tarn_recorder_catch_interrupts(int catching);

/* Whether a Ctrl-C came that no output point acted on (after the run's last
   one, or any while only noting); it counts once. */
TARN_RECORDER_API int tarn_recorder_take_interrupt(void);

/* A model's variables as the library came up, restored into a new instance
   in one call. NULL without memory. */
TARN_RECORDER_API TarnDefaults* tarn_defaults_create(TarnSetSymbolValueFn setValue,
                                                     TarnSetErrorFn setRelative,
                                                     TarnSetErrorFn setAbsolute);

/* One variable's value as TarnGetSymbolValue gave it; data (size bytes) is the
   storage a string or an array points at, NULL for other variables. Returns 0
   without memory. */
TARN_RECORDER_API int tarn_defaults_add(TarnDefaults* d, uint32_t var, uint32_t datatype,
                                        const uint32_t dimensions[6], const TarnSymbolValue* value,
                                        const void* data, size_t size);
TARN_RECORDER_API int tarn_defaults_tolerance(TarnDefaults* d, uint32_t var, double relative,
                                              double absolute);
TARN_RECORDER_API void tarn_defaults_restore(const TarnDefaults* d, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
