/* The batch of python_batch.py without Python: the ceiling its figures are
   measured against.

   NativeBatch RUNS [FIRST TOTAL] makes runs FIRST .. FIRST+RUNS-1 of a batch
   of TOTAL oral-dose runs (dose 100 mg/kg, body weight bw = 0.02 + 0.02 k /
   TOTAL kg for run k, Gear, 24 h), recording cvb at every communication point
   (0.1 h) as the Python package does: one instance, the two parameters set
   before each run, the rows taken by a tick callback. It prints the runs, the
   seconds they took and the sum of their last rows' cvb, whose digits a
   Python batch over the same runs must repeat. */
#include "tarnsim/TarnSimAPI.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kMaxRows = 4096 };

static double g_times[kMaxRows];
static double g_cvb[kMaxRows];
static size_t g_rows;
static uint32_t g_t, g_cvbVar;
static int g_failed;

static void on_tick(uint32_t index, uint32_t userData, TarnTickType type) {
    (void)userData;
    if (type != TickOutput || g_rows == kMaxRows)
        return;
    const double t = TarnGetDouble(index, g_t);
    /* The end of a run repeats its last output point. */
    if (g_rows > 0 && t <= g_times[g_rows - 1])
        return;
    g_times[g_rows] = t;
    g_cvb[g_rows] = TarnGetDouble(index, g_cvbVar);
    ++g_rows;
}

static void on_state(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                     TarnExecutionState newState) {
    (void)index;
    (void)userData;
    (void)oldState;
    if (newState == ExecError)
        g_failed = 1;
}

static double seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + 1e-9 * (double)now.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        fprintf(stderr, "usage: NativeBatch RUNS [FIRST TOTAL]\n");
        return 2;
    }
    const long runs = atol(argv[1]);
    const long first = argc == 4 ? atol(argv[2]) : 0;
    const long total = argc == 4 ? atol(argv[3]) : runs;
    if (runs < 1 || first < 0 || total < first + runs) {
        fprintf(stderr, "NativeBatch: runs must lie within the batch\n");
        return 2;
    }
    TarnInitialize();
    const uint32_t model = TarnCreate();
    g_t = TarnGetSymbolIndex("t");
    g_cvbVar = TarnGetSymbolIndex("cvb");
    const uint32_t dose = TarnGetSymbolIndex("dose");
    const uint32_t bw = TarnGetSymbolIndex("bw");
    TarnAddTickCallbackFunction(model, 0, on_tick);
    TarnAddExecutionStateChangeCallbackFunction(model, 0, on_state);

    double sum = 0.0;
    const double start = seconds();
    for (long k = first; k < first + runs; ++k) {
        g_rows = 0;
        TarnSetDouble(model, dose, 100.0);
        TarnSetDouble(model, bw, 0.02 + 0.02 * (double)k / (double)total);
        TarnStartBlocking(model);
        if (g_failed || g_rows != 241 || g_times[g_rows - 1] != 24.0) {
            fprintf(stderr, "NativeBatch: run %ld did not complete\n", k);
            return 1;
        }
        sum += g_cvb[g_rows - 1];
    }
    const double elapsed = seconds() - start;
    printf("%ld %.6f %.17g\n", runs, elapsed, sum);
    TarnFinalize();
    return 0;
}
