// Whole methanol runs per integration algorithm, the cost of one derivative
// evaluation, and the runtime's overhead over bare CVODE on the same equations.
//
// This program links the runtime's objects and the model's sources itself
// (not libtarnsim.so) so that the model's section entry can be wrapped at link
// time to count derivative evaluations, and so that the bare CVODE driver can
// call the model's equations directly.
#include "MethanolModel.h"
#include "tarnsim/TarnSimAPI.h"

#include <benchmark/benchmark.h>
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

constexpr uint32_t kNumStates = 34;
constexpr double kCommInterval = 0.1;
constexpr int kIntervals = 240;
constexpr double kTolerance = 1e-4;

double* States() {
    return &theMethanolModel.stom;
}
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

// The model's equations integrated by CVODE alone, configured as the runtime
// configures it (BDF, Newton with a dense difference-quotient Jacobian, the
// default tolerances of every state) and stopped at the same communication
// points. The right-hand side is only the glue any driver needs: states and
// time in, derivative section, derivatives out.
class BareCvode {
public:
    BareCvode() {
        SUNContext_Create(nullptr, &m_context);
        // The runtime's own initialisation leaves the initial point in the
        // model's storage.
        TarnPreStep(Instance());
        std::copy(States(), States() + kNumStates, m_initialStates);
    }
    ~BareCvode() { SUNContext_Free(&m_context); }
    BareCvode(const BareCvode&) = delete;
    BareCvode& operator=(const BareCvode&) = delete;

    // One day from the initial point; false if the solver failed.
    bool Run() {
        MethanolModel& model = theMethanolModel;
        model.t = 0.0;
        model.cizone = 1.0;
        model.ivzone = 1.0;
        N_Vector y = N_VNew_Serial(kNumStates, m_context);
        std::copy(m_initialStates, m_initialStates + kNumStates, N_VGetArrayPointer(y));
        N_Vector absTol = N_VNew_Serial(kNumStates, m_context);
        N_VConst(kTolerance, absTol);
        void* cvode = CVodeCreate(CV_BDF, m_context);
        SUNMatrix matrix = SUNDenseMatrix(kNumStates, kNumStates, m_context);
        SUNLinearSolver solver = SUNLinSol_Dense(y, matrix, m_context);
        bool ok = CVodeInit(cvode, &RightHandSide, 0.0, y) == CV_SUCCESS &&
                  CVodeSVtolerances(cvode, kTolerance, absTol) == CV_SUCCESS &&
                  CVodeSetLinearSolver(cvode, solver, matrix) == CV_SUCCESS;
        for (int k = 1; ok && k <= kIntervals; ++k) {
            sunrealtype reached = 0.0;
            ok = CVode(cvode, k * kCommInterval, y, &reached, CV_NORMAL) == CV_SUCCESS;
            std::copy(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + kNumStates, States());
            model.t = reached;
            // The model's end of the first exposure window, which moves no state.
            if (std::fabs(reached - model.tchng) < 1e-9) {
                model.cizone = 0.0;
                model.ivzone = 0.0;
            }
        }
        CVodeFree(&cvode);
        SUNLinSolFree(solver);
        SUNMatDestroy(matrix);
        N_VDestroy(absTol);
        N_VDestroy(y);
        return ok;
    }

private:
    static int RightHandSide(sunrealtype t, N_Vector y, N_Vector ydot, void*) {
        const double* in = N_VGetArrayPointer(y);
        std::copy(in, in + kNumStates, States());
        theMethanolModel.t = t;
        zzderivative(Instance(), 500);
        std::copy(Derivatives(), Derivatives() + kNumStates, N_VGetArrayPointer(ydot));
        return 0;
    }

    SUNContext m_context = nullptr;
    double m_initialStates[kNumStates] = {};
};

// The bare run must integrate the same problem as the runtime's CVODE run.
bool SameDay(double ametBare, double ametRuntime) {
    return std::fabs(ametBare - ametRuntime) <= 1e-3 * std::fabs(ametRuntime);
}

void BM_BareCvodeRun(benchmark::State& state) {
    UseAlgorithm(15, 10);
    RuntimeRun();
    zzderivative(Instance(), 500);
    const double ametRuntime = theMethanolModel.amet;
    BareCvode bare;
    const uint64_t before = g_derivativeEvaluations;
    for (auto _ : state) {
        if (!bare.Run()) {
            state.SkipWithError("bare CVODE failed");
            break;
        }
    }
    SetRunCounters(state, g_derivativeEvaluations - before);
    zzderivative(Instance(), 500);
    if (!SameDay(theMethanolModel.amet, ametRuntime))
        state.SkipWithError("bare CVODE integrated a different day");
}
BENCHMARK(BM_BareCvodeRun)->Unit(benchmark::kMillisecond);

// The two CVODE runs taken in turns, so that both see the same machine load;
// "overhead" is the time of a run through the runtime over the bare one.
void BM_CvodeOverhead(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    UseAlgorithm(15, 10);
    BareCvode bare;
    Clock::duration runtimeTime{}, bareTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const bool runtimeOk = RuntimeRun();
        const Clock::time_point middle = Clock::now();
        const bool bareOk = bare.Run();
        bareTime += Clock::now() - middle;
        runtimeTime += middle - start;
        if (!runtimeOk || !bareOk) {
            state.SkipWithError("a CVODE run failed");
            break;
        }
    }
    const auto perRun = [&](Clock::duration total) {
        return std::chrono::duration<double, std::milli>(total).count() /
               static_cast<double>(state.iterations());
    };
    state.counters["runtime_ms"] = perRun(runtimeTime);
    state.counters["bare_ms"] = perRun(bareTime);
    state.counters["overhead"] = perRun(runtimeTime) / perRun(bareTime);
}
BENCHMARK(BM_CvodeOverhead)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
