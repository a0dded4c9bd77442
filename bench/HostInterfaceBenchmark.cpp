// The methanol model as a host sees it, through libtarnsim.so: a default day
// with the model's own algorithm, one derivative evaluation and lookups by
// name. The numbers sit beside those of MethanolRunBenchmark, which links the
// same runtime objects into the program itself.
#include "tarnsim/TarnSimAPI.h"

#include <benchmark/benchmark.h>

namespace {

uint32_t Instance() {
    static const uint32_t index = [] {
        TarnInitialize();
        return TarnCreate();
    }();
    return index;
}

void BM_DefaultRun(benchmark::State& state) {
    const uint32_t index = Instance();
    const uint32_t t = TarnGetSymbolIndex("t");
    for (auto _ : state) {
        TarnStartBlocking(index);
        if (TarnGetDouble(index, t) != 24.0) {
            state.SkipWithError("the run did not reach t = 24");
            break;
        }
    }
    state.counters["runs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DefaultRun)->Unit(benchmark::kMillisecond);

void BM_CalcDeriv(benchmark::State& state) {
    TarnPreStep(Instance());
    for (auto _ : state)
        TarnCalcDeriv(Instance(), 500);
}
BENCHMARK(BM_CalcDeriv);

// Two lookups by name: the model's last variable in another letter case, and
// a name it does not have (as the debugger's look for its line variables).
void BM_SymbolIndex(benchmark::State& state) {
    Instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TarnGetSymbolIndex("ZZTICG"));
        benchmark::DoNotOptimize(TarnGetSymbolIndex("zzlinenum"));
    }
}
BENCHMARK(BM_SymbolIndex);

} // namespace

BENCHMARK_MAIN();
