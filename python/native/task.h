/* task.h - the runs of a population's task in one call (part of the package's
   native helper, libtarnsim_recorder.so).

   Each subject gets a fresh instance with the library's defaults, its own
   values, the task's settings, tolerances and doses, a blocking run recorded
   by the recorder, and a judgement of how the run ended; the courses of the
   completed subjects are kept on one grid with their metrics. No call into
   Python happens in between. */
#ifndef TARNSIM_PYTHON_TASK_H
#define TARNSIM_PYTHON_TASK_H

#include "recorder.h"
#include "tarnsim/TarnSimDosing.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*TarnCreateFn)(void);
typedef void (*TarnIndexFn)(uint32_t index);
typedef void (*TarnSetSymbolValueIndexedFn)(uint32_t index, uint32_t var, uint32_t datatype,
                                            const TarnSymbolValue* value,
                                            const uint32_t subscripts[6]);
typedef bool (*TarnDoseAddFn)(uint32_t index, const TarnDose* dose);
typedef void (*TarnAddStatusFn)(uint32_t index, uint32_t userData, TarnStatusCallback function);
typedef void (*TarnAddTickFn)(uint32_t index, uint32_t userData, TarnTickCallback function);
typedef void (*TarnAddStateFn)(uint32_t index, uint32_t userData,
                               TarnExecutionStateCallback function);

/* The host functions of the model library the task runs. */
typedef struct TarnHost {
    TarnCreateFn create;
    TarnIndexFn destroy;
    TarnIndexFn startBlocking;
    TarnSetSymbolValueIndexedFn setValue;
    TarnGetSymbolValueIndexedFn getValue;
    TarnSetErrorFn setRelative;
    TarnSetErrorFn setAbsolute;
    TarnDoseAddFn doseAdd; /* may be NULL for a task without doses */
    TarnAddStatusFn addStatus;
    TarnAddTickFn addTick;
    TarnAddStateFn addState;
} TarnHost;

/* A scalar or one element of a variable, with the variable's datatype. */
typedef struct TarnTarget {
    uint32_t var;
    uint32_t datatype;
    uint32_t subscripts[6];
} TarnTarget;

/* What every subject's run is made of. The subject's values are stored
   first, then the settings, then the tolerances; the communication interval
   a subject's grid needs is put in place for its run only. */
typedef struct TarnTaskPlan {
    const TarnTarget* parameters;
    size_t numParameters;
    const TarnTarget* settings;
    const double* settingValues;
    size_t numSettings;
    const uint32_t* toleranceStates;
    const int32_t* toleranceAbsolute; /* 0: relative */
    const double* toleranceValues;
    size_t numTolerances;
    const TarnDose* doses;
    size_t numDoses;
    TarnTarget interval; /* the communication interval; var 0: the model has none */
    uint32_t endVar;     /* 0: the model has no end time */
} TarnTaskPlan;

/* How a subject's run ended. */
enum {
    TarnSubjectCompleted = 0,
    TarnSubjectFailed = 1,      /* the library reported an error */
    TarnSubjectOutOfMemory = 2, /* no memory for its rows */
    TarnSubjectEndedEarly = 3,  /* it stopped before its end time */
    TarnSubjectNonFinite = 4,   /* an output's last value is not finite */
    TarnSubjectInterrupted = 5, /* Ctrl-C stopped it */
    TarnSubjectNotRun = 6,      /* Ctrl-C ended the task before it */
    TarnSubjectOffGrid = 7,     /* its rows are not at the task's times */
    TarnSubjectDoseRefused = 8, /* the library refused one of the doses */
    TarnSubjectNoInstance = 9   /* the library's table of instances is full */
};

typedef struct TarnSubject {
    int32_t status;
    uint32_t output; /* the output whose last value is not finite */
    uint64_t rows;
    double time;    /* the model's time when the run ended */
    double end;     /* its end time */
    double lastRow; /* the time of its last row, NaN without one */
    double value;   /* the output's last value that is not finite */
} TarnSubject;

/* The metrics of each output's course, in this order. */
enum { TarnMetricPeak = 0, TarnMetricPeakTime = 1, TarnMetricArea = 2, TarnNumMetrics = 3 };

typedef struct TarnTask TarnTask;

/* A task runner over a recorder that has been prepared with the outputs and
   grid of the task, and the library's defaults. NULL without memory. */
TARN_RECORDER_API TarnTask* tarn_task_create(const TarnHost* host, TarnRecorder* recorder,
                                             const TarnDefaults* defaults, uint32_t timeVar,
                                             size_t numOutputs);
TARN_RECORDER_API void tarn_task_free(TarnTask* task);

/* Runs count subjects: values holds numParameters values per subject,
   intervals two per subject (the interval its run needs and the one to put
   back; NaN for no change) or is NULL. Fills subjects (count) and metrics
   (count x outputs x TarnNumMetrics, NaN for a subject that did not
   complete). Returns 0 without memory. */
TARN_RECORDER_API int tarn_task_run(TarnTask* task, const TarnTaskPlan* plan, const double* values,
                                    const double* intervals, size_t count, TarnSubject* subjects,
                                    double* metrics);

/* The number of rows of the completed subjects' courses: 0 when none completed. */
TARN_RECORDER_API size_t tarn_task_width(const TarnTask* task);

/* Their times (width) and courses (count x outputs x width, NaN for a subject
   that did not complete). */
TARN_RECORDER_API void tarn_task_copy(const TarnTask* task, double* times, double* courses);

/* What the library said about subject k's failure, as lines of text. */
TARN_RECORDER_API const char* tarn_task_reason(const TarnTask* task, size_t k);

#ifdef __cplusplus
}
#endif

#endif
