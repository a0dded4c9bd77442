/* The runs of a population's task, one subject after another, without a call
   into Python: see task.h. What is judged here repeats how the package judges
   a single run, so that a subject's status and numbers are those a Model run
   would give. */
#include "task.h"

#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Relative slack of "the run reached its end time": the package's own. */
static const double kEndTolerance = 1e-12;

/* A growable text buffer that always ends in a NUL once it holds anything; its capacity starts at
   256 and doubles as needed. */
typedef struct Text {
    char* data;
    size_t size; /* without the terminator */
    size_t capacity;
} Text;

/* One task runner per recorder. It keeps the state that the library's callbacks and the
   per-subject steps share during tarn_task_run, plus the results that tarn_task_copy and
   tarn_task_reason read afterwards. */
struct TarnTask {
    TarnHost host;
    TarnRecorder* recorder;
    const TarnDefaults* defaults;
    uint32_t timeVar;
    size_t numOutputs;
    /* Zero when no instance could be made; the callbacks compare their index against this field. */
    uint32_t index; /* the instance running */
    /* The library's messages of the run: those since its latest output point
       and those between that point and the one before. */
    uint32_t messageTicks;
    Text since;
    Text before;
    /* The courses of the subjects that completed, on the grid of the first */
    double* times;
    size_t width;
    double* courses;
    size_t count;
    /* Laid out as rows times first, then numOutputs columns of rows values each; rowCapacity
       counts doubles and is reused across subjects. */
    double* row; /* one subject's course, by output */
    size_t rowCapacity;
    /* The reasons of the subjects' failures, one after another */
    Text reasons;
    size_t* reasonAt;
};

/* Lets on_status, which the library calls with only an index, find the task whose subject is
   running; it is NULL outside run_subject. */
static TarnTask* _Atomic g_running = NULL;

/* For example, size 250 plus length 10 needs 261 bytes, so a capacity of 256 becomes 512. On
   realloc failure the text is left unchanged and 0 is returned. */
static int text_append(Text* text, const char* more, size_t length) {
    if (text->size + length + 1 > text->capacity) {
        size_t capacity = text->capacity > 0 ? text->capacity : 256;
        while (capacity < text->size + length + 1)
            capacity *= 2;
        char* grown = realloc(text->data, capacity);
        if (grown == NULL)
            return 0;
        text->data = grown;
        text->capacity = capacity;
    }
    memcpy(text->data + text->size, more, length);
    text->size += length;
    text->data[text->size] = '\0';
    return 1;
}

/* Keeps the allocation so the next message reuses it. */
static void text_clear(Text* text) {
    text->size = 0;
    if (text->data != NULL)
        text->data[0] = '\0';
}

/* Valid only because TarnRunState is the head of every recorder. */
static const TarnRunState* run_state(const TarnTask* task) {
    return (const TarnRunState*)(const void*)task->recorder;
}

/* An empty string also counts as blank. */
static int blank(const char* text) {
    for (; *text != '\0'; ++text)
        if (!isspace((unsigned char)*text))
            return 0;
    return 1;
}

/* Messages are filed by output point. When exactly one point has passed since the last message,
   since becomes before by swapping buffers, with no copy. When more points have passed, nothing
   was said between the latest two, so before is emptied. For example, messageTicks 3 and ticks 4
   swap the buffers, while ticks 6 clears before. */
static void on_status(uint32_t index, uint32_t userData, const char* text) {
    (void)userData;
    TarnTask* task = g_running;
    if (task == NULL || index != task->index || text == NULL || blank(text))
        return;
    const uint32_t ticks = run_state(task)->ticks;
    if (ticks != task->messageTicks) {
        if (ticks == task->messageTicks + 1) {
            Text kept = task->before;
            task->before = task->since;
            task->since = kept;
        } else {
            text_clear(&task->before);
        }
        text_clear(&task->since);
        task->messageTicks = ticks;
    }
    /* A message that finds no memory is left out of the reason. */
    if (text_append(&task->since, text, strlen(text)))
        text_append(&task->since, "\n", 1);
}

TarnTask* tarn_task_create(const TarnHost* host, TarnRecorder* recorder,
                           const TarnDefaults* defaults, uint32_t timeVar, size_t numOutputs) {
    /* calloc leaves every buffer NULL and every count zero, which free_courses and tarn_task_free
       rely on. */
    TarnTask* task = calloc(1, sizeof *task);
    if (task != NULL) {
        task->host = *host;
        task->recorder = recorder;
        task->defaults = defaults;
        task->timeVar = timeVar;
        task->numOutputs = numOutputs;
    }
    return task;
}

/* Resets the results of the previous run so tarn_task_run can be called again on the same task. */
static void free_courses(TarnTask* task) {
    free(task->times);
    free(task->courses);
    free(task->reasonAt);
    task->times = task->courses = NULL;
    task->reasonAt = NULL;
    task->width = task->count = 0;
}

void tarn_task_free(TarnTask* task) {
    if (task == NULL)
        return;
    free_courses(task);
    free(task->row);
    free(task->since.data);
    free(task->before.data);
    free(task->reasons.data);
    free(task);
}

/* Converts the double to the variable's type; short and long truncate toward zero, and any other
   datatype is stored as a double. */
static TarnSymbolValue typed(uint32_t datatype, double number) {
    TarnSymbolValue value;
    memset(&value, 0, sizeof value);
    switch (datatype) {
    case TarnDatatypeShort:
        value.shortValue = (int16_t)number;
        break;
    case TarnDatatypeLong:
        value.longValue = (int32_t)number;
        break;
    case TarnDatatypeFloat:
        value.floatValue = (float)number;
        break;
    case TarnDatatypeBool:
        value.boolValue = number != 0.0;
        break;
    default:
        value.doubleValue = number;
        break;
    }
    return value;
}

static void write_value(const TarnTask* task, const TarnTarget* target, double number) {
    const TarnSymbolValue value = typed(target->datatype, number);
    task->host.setValue(task->index, target->var, target->datatype, &value, target->subscripts);
}

/* Reads the element at all-zero subscripts. A bool or any other datatype yields NaN, as does a
   variable the library left at TarnDatatypeInvalid. */
static double read_value(const TarnTask* task, uint32_t var) {
    static const uint32_t scalar[6] = {0, 0, 0, 0, 0, 0};
    TarnSymbolValue value;
    memset(&value, 0, sizeof value);
    uint32_t datatype = TarnDatatypeInvalid;
    task->host.getValue(task->index, var, &datatype, &value, scalar);
    switch (datatype) {
    case TarnDatatypeShort:
        return value.shortValue;
    case TarnDatatypeLong:
        return value.longValue;
    case TarnDatatypeFloat:
        return value.floatValue;
    case TarnDatatypeDouble:
        return value.doubleValue;
    default:
        return NAN;
    }
}

/* The subject's values, the settings, tolerances and doses; 0 when a dose is refused. */
static int set_up(const TarnTask* task, const TarnTaskPlan* plan, const double* values) {
    /* Order follows the plan: the subject's values, then settings, then tolerances, then doses. */
    for (size_t j = 0; j < plan->numParameters; ++j)
        write_value(task, &plan->parameters[j], values[j]);
    for (size_t j = 0; j < plan->numSettings; ++j)
        write_value(task, &plan->settings[j], plan->settingValues[j]);
    for (size_t j = 0; j < plan->numTolerances; ++j) {
        TarnSetErrorFn set =
            plan->toleranceAbsolute[j] ? task->host.setAbsolute : task->host.setRelative;
        set(task->index, plan->toleranceStates[j], plan->toleranceValues[j]);
    }
    /* doseAdd is called only when there are doses, so a host without doses may leave it NULL. */
    for (size_t j = 0; j < plan->numDoses; ++j)
        if (!task->host.doseAdd(task->index, &plan->doses[j]))
            return 0;
    return 1;
}

/* NaN leaves the interval as it is, and a plan interval var of 0 means the model has none. */
static void set_interval(const TarnTask* task, const TarnTaskPlan* plan, double interval) {
    if (plan->interval.var != 0 && !isnan(interval))
        write_value(task, &plan->interval, interval);
}

/* What the library said for a failure: since the latest output point, else
   (or for a run that ended early, always) between it and the one before. */
static const char* said(const TarnTask* task, int beforeOnly) {
    /* If messageTicks equals ticks, since and before are current. If it is one behind, the latest
       point came after the last message, so the buffer still named since holds what was said
       before that point. Further behind, nothing is known. */
    const uint32_t ticks = run_state(task)->ticks;
    const Text* since = task->messageTicks == ticks ? &task->since : NULL;
    const Text* before = task->messageTicks == ticks       ? &task->before
                         : task->messageTicks + 1 == ticks ? &task->since
                                                           : NULL;
    if (!beforeOnly && since != NULL && since->size > 0)
        return since->data;
    return before != NULL && before->size > 0 ? before->data : "";
}

/* The recorded rows of the subject's run, by output, in task->row. */
static int take_rows(TarnTask* task, size_t rows) {
    /* The recorder fills rows times first, then each output's column. For example, 3 rows and 2
       outputs need 9 doubles: times at 0..2, output 0 at 3..5 and output 1 at 6..8. */
    if (rows == 0)
        return 1;
    const size_t needed = rows * (task->numOutputs + 1);
    if (needed > task->rowCapacity) {
        double* grown = realloc(task->row, needed * sizeof *grown);
        if (grown == NULL)
            return 0;
        task->row = grown;
        task->rowCapacity = needed;
    }
    tarn_recorder_copy(task->recorder, 0, task->row, task->row + rows);
    return 1;
}

/* How the run ended, as the package judges a run; the rows are in task->row. */
static int judge(const TarnTask* task, const TarnTaskPlan* plan, TarnSubject* subject,
                 const char** reason) {
    /* The checks run in order of precedence: memory, library error, Ctrl-C, early end, then
       non-finite outputs. */
    const TarnRunState* state = run_state(task);
    const size_t rows = subject->rows;
    if (state->outOfMemory)
        return TarnSubjectOutOfMemory;
    if (state->failed) {
        *reason = said(task, 0);
        return TarnSubjectFailed;
    }
    if (state->interrupted)
        return TarnSubjectInterrupted;
    if (plan->endVar != 0) {
        const double interval = plan->interval.var != 0 ? read_value(task, plan->interval.var) : 0;
        subject->end = read_value(task, plan->endVar);
        /* Slack scales with the larger of |end| and the interval. For example, end 100 and
           interval 0.1 give 1e-10, so a time of 99.9999 ended early. */
        if (subject->time < subject->end - kEndTolerance * fmax(fabs(subject->end), interval)) {
            *reason = said(task, 1);
            return TarnSubjectEndedEarly;
        }
    }
    for (size_t j = 0; j < task->numOutputs && rows > 0; ++j) {
        /* The last row of output j, at row[rows + j*rows + rows-1]; with 3 rows, output 1 is at
           index 8. */
        const double last = task->row[rows + j * rows + rows - 1];
        if (!isfinite(last)) {
            subject->output = (uint32_t)j;
            subject->value = last;
            return TarnSubjectNonFinite;
        }
    }
    return TarnSubjectCompleted;
}

/* Its peak (the first, or the first NaN, as numpy's argmax finds it), the
   peak's time and the trapezoidal area summed in order. */
static void reduce(const double* times, const double* course, size_t rows, double* metrics) {
    /* The loop stops once the peak is NaN, and the strict > keeps the first of equal maxima. */
    size_t peak = 0;
    for (size_t k = 1; k < rows && !isnan(course[peak]); ++k)
        if (isnan(course[k]) || course[k] > course[peak])
            peak = k;
    double area = 0.0;
    /* Sums (c[k] + c[k-1]) * dt and halves once at the end. For example, times 0,1,2 and course
       0,2,2 give (2 + 4) / 2 = 3. A single row gives area 0. */
    for (size_t k = 1; k < rows; ++k)
        area += (course[k] + course[k - 1]) * (times[k] - times[k - 1]);
    metrics[TarnMetricPeak] = course[peak];
    metrics[TarnMetricPeakTime] = times[peak];
    metrics[TarnMetricArea] = rows > 1 ? area / 2 : 0.0;
}

/* The first completed subject sets the task's grid; NaN courses before it. */
static int keep_grid(TarnTask* task, size_t rows) {
    /* Subjects before k that completed were off the grid or did not complete, so their slots stay
       NaN; later failures stay NaN too. */
    const size_t cells = task->count * task->numOutputs * rows;
    /* At least one element is allocated so a NULL return always means no memory. A buffer
       allocated before a failure is freed by free_courses. */
    task->times = malloc((rows > 0 ? rows : 1) * sizeof *task->times);
    task->courses = malloc((cells > 0 ? cells : 1) * sizeof *task->courses);
    if (task->times == NULL || task->courses == NULL)
        return 0;
    memcpy(task->times, task->row, rows * sizeof *task->times);
    for (size_t k = 0; k < cells; ++k)
        task->courses[k] = NAN;
    task->width = rows;
    return 1;
}

/* The times must match exactly, in both count and values, with no tolerance. */
static int on_grid(const TarnTask* task, size_t rows) {
    if (rows != task->width)
        return 0;
    for (size_t k = 0; k < rows; ++k)
        if (task->row[k] != task->times[k])
            return 0;
    return 1;
}

/* A completed subject's course and metrics; 0 without memory. */
static int keep(TarnTask* task, size_t k, TarnSubject* subject, double* metrics) {
    const size_t rows = subject->rows;
    if (task->times == NULL && !keep_grid(task, rows))
        return 0;
    /* An off-grid subject keeps its NaN course and metrics; only its status changes. */
    if (!on_grid(task, rows)) {
        subject->status = TarnSubjectOffGrid;
        return 1;
    }
    const double* columns = task->row + rows;
    memcpy(task->courses + k * task->numOutputs * rows, columns,
           task->numOutputs * rows * sizeof *columns);
    for (size_t j = 0; j < task->numOutputs; ++j)
        reduce(task->times, columns + j * rows, rows, metrics + j * TarnNumMetrics);
    return 1;
}

static void begin_messages(TarnTask* task) {
    task->messageTicks = 0;
    text_clear(&task->since);
    text_clear(&task->before);
}

/* One subject in a fresh instance; 0 without memory. */
static int run_subject(TarnTask* task, const TarnTaskPlan* plan, const double* values,
                       const double* interval, size_t k, TarnSubject* subject, double* metrics) {
    const char* reason = "";
    /* Index 0 means no instance; an empty reason is still appended so reasonAt stays aligned with
       the subjects. */
    task->index = task->host.create();
    if (task->index == 0) {
        subject->status = TarnSubjectNoInstance;
        return text_append(&task->reasons, "", 1);
    }
    tarn_defaults_restore(task->defaults, task->index);
    task->host.addStatus(task->index, 0, on_status);
    task->host.addTick(task->index, 0, tarn_recorder_tick);
    task->host.addState(task->index, 0, tarn_recorder_state);
    begin_messages(task);
    /* Set before set_up so messages about a refused dose land in since and become the reason. */
    g_running = task;
    if (!set_up(task, plan, values)) {
        subject->status = TarnSubjectDoseRefused;
        reason = task->since.size > 0 ? task->since.data : "";
    } else {
        /* Rewind then begin: each subject starts with no rows to continue from, records, and
           forwards nothing to Python. */
        tarn_recorder_rewind(task->recorder);
        tarn_recorder_begin(task->recorder, task->index, 1, TarnForwardNone, 0);
        set_interval(task, plan, interval[0]);
        task->host.startBlocking(task->index);
        /* The interval is restored after the run, before the time and end values are read. */
        set_interval(task, plan, interval[1]);
        /* end must come before reading rows, since it may add the final off-grid row. */
        tarn_recorder_end(task->recorder);
        subject->rows = run_state(task)->rows;
        subject->time = read_value(task, task->timeVar);
        if (!take_rows(task, subject->rows)) {
            subject->status = TarnSubjectOutOfMemory;
        } else {
            subject->lastRow = subject->rows > 0 ? task->row[subject->rows - 1] : NAN;
            subject->status = judge(task, plan, subject, &reason);
        }
    }
    g_running = NULL;
    /* The instance is destroyed before the recorder forgets it; keep uses only task->row, not the
       instance. */
    task->host.destroy(task->index);
    tarn_recorder_forget(task->recorder, task->index);
    if (subject->status == TarnSubjectCompleted && !keep(task, k, subject, metrics))
        return 0;
    /* The reason is appended with its NUL, so each entry in reasons is a C string. */
    return text_append(&task->reasons, reason, strlen(reason) + 1);
}

int tarn_task_run(TarnTask* task, const TarnTaskPlan* plan, const double* values,
                  const double* intervals, size_t count, TarnSubject* subjects, double* metrics) {
    /* An {NaN, NaN} pair leaves the interval untouched when no intervals are given. */
    static const double unchanged[2] = {NAN, NAN};
    free_courses(task);
    text_clear(&task->reasons);
    task->count = count;
    task->reasonAt = malloc((count > 0 ? count : 1) * sizeof *task->reasonAt);
    if (task->reasonAt == NULL)
        return 0;
    const size_t perSubject = task->numOutputs * TarnNumMetrics;
    /* Every metric starts as NaN; only keep overwrites a completed, on-grid subject's slots. */
    for (size_t k = 0; k < count * perSubject; ++k)
        metrics[k] = NAN;
    int interrupted = 0;
    for (size_t k = 0; k < count; ++k) {
        TarnSubject* subject = &subjects[k];
        memset(subject, 0, sizeof *subject);
        subject->time = subject->end = subject->lastRow = subject->value = NAN;
        task->reasonAt[k] = task->reasons.size;
        /* After a Ctrl-C, the remaining subjects are marked NotRun with empty reasons instead of
           being run. */
        if (interrupted) {
            subject->status = TarnSubjectNotRun;
            if (!text_append(&task->reasons, "", 1))
                return 0;
            continue;
        }
        const double* interval = intervals != NULL ? intervals + 2 * k : unchanged;
        if (!run_subject(task, plan, values + k * plan->numParameters, interval, k, subject,
                         metrics + k * perSubject))
            return 0;
        interrupted = subject->status == TarnSubjectInterrupted;
    }
    return 1;
}

size_t tarn_task_width(const TarnTask* task) {
    return task->width;
}

void tarn_task_copy(const TarnTask* task, double* times, double* courses) {
    /* A width of 0 means no subject completed, and nothing is written. */
    if (task->width == 0)
        return;
    memcpy(times, task->times, task->width * sizeof *times);
    memcpy(courses, task->courses, task->count * task->numOutputs * task->width * sizeof *courses);
}

const char* tarn_task_reason(const TarnTask* task, size_t k) {
    /* Points into the task's buffer, which the next tarn_task_run rewrites; k must be a subject
       that this run filled. */
    return task->reasons.data + task->reasonAt[k];
}
