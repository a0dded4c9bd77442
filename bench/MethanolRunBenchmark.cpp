// Whole methanol runs per integration algorithm and the cost of one derivative
// evaluation. (SolverComparisonBenchmark sets the stiff methods against bare
// CVODE.)
//
// This program links the runtime's objects and the model's sources itself
// (not libtarnsim.so) so that the model's section entry can be wrapped at link
// time to count derivative evaluations.
#include "MethanolModel.h"
#include "tarnsim/TarnSimAPI.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

uint64_t g_derivativeEvaluations = 0;
bool g_runFailed = false;

} // namespace

// Every call of the model's section entry passes through here (the link maps
// zzderivative to this function and the original to __real_zzderivative).
extern "C" void __real_zzderivative(uint32_t instance, uint32_t code);
extern "C" void __wrap_zzderivative(uint32_t instance, uint32_t code) {
    if (code == 500)
        ++g_derivativeEvaluations;
    __real_zzderivative(instance, code);
}

namespace {

double* Derivatives() {
    return &theMethanolModel.z99978;
}

void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecError)
        g_runFailed = true;
}

// The library with one instance of the model, set up once for the program.
uint32_t Instance() {
    static const uint32_t index = [] {
        TarnInitialize();
        const uint32_t created = TarnCreate();
        TarnAddExecutionStateChangeCallbackFunction(created, 0, &OnState);
        return created;
    }();
    return index;
}

void UseAlgorithm(int32_t ialg, int32_t nstp) {
    TarnSetLong(Instance(), TarnGetSymbolIndex("ialg"), ialg);
    TarnSetLong(Instance(), TarnGetSymbolIndex("nstp"), nstp);
}

// One default day through the runtime; false if it did not reach its end.
bool RuntimeRun() {
    g_runFailed = false;
    TarnStartBlocking(Instance());
    return !g_runFailed && theMethanolModel.t == 24.0;
}

void SetRunCounters(benchmark::State& state, uint64_t evaluations) {
    state.counters["runs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["derivs/run"] =
        static_cast<double>(evaluations) / static_cast<double>(state.iterations());
}

void BM_MethanolRun(benchmark::State& state, int32_t ialg, int32_t nstp) {
    UseAlgorithm(ialg, nstp);
    const uint64_t before = g_derivativeEvaluations;
    for (auto _ : state) {
        if (!RuntimeRun()) {
            state.SkipWithError("the run did not reach t = 24");
            break;
        }
    }
    SetRunCounters(state, g_derivativeEvaluations - before);
}

// The explicit fixed-step methods need steps well inside their stability
// limit: the model's fastest rate is near 5000 per hour.
BENCHMARK_CAPTURE(BM_MethanolRun, AdamsMoulton, 1, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, GearStiff, 2, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, Euler, 3, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, RungeKutta2, 4, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, RungeKutta4, 5, 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, RungeKuttaFehlberg2, 8, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, RungeKuttaFehlberg5, 9, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, Rosenbrock, 12, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, AdamsBashforth2, 13, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, Odepack, 14, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethanolRun, Cvode, 15, 10)->Unit(benchmark::kMillisecond);

// One evaluation of the derivative section at the initial point, through the
// host function and straight into the model.
void BM_CalcDeriv(benchmark::State& state) {
    TarnPreStep(Instance());
    for (auto _ : state)
        TarnCalcDeriv(Instance(), 500);
    benchmark::DoNotOptimize(Derivatives()[0]);
}
BENCHMARK(BM_CalcDeriv);

void BM_ModelDerivative(benchmark::State& state) {
    TarnPreStep(Instance());
    for (auto _ : state)
        zzderivative(Instance(), 500);
    benchmark::DoNotOptimize(Derivatives()[0]);
}
BENCHMARK(BM_ModelDerivative);

} // namespace

BENCHMARK_MAIN();
