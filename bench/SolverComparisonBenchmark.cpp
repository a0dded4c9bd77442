// The runtime's stiff methods against bare CVODE, side by side in one run:
// Gear (2), its variant that keeps the iteration matrix's factors (GearReuse),
// CVODE through the runtime (15) and DLSODES (14), on the methanol model's
// default and oral-dose days and on three classic stiff problems.
// For each pair the time per run of both (thread CPU time, taken in turns so
// that both see the same machine load) and its ratio, the derivative
// evaluations per run, and the accuracy of both against a tight reference:
// the largest error over every state and output point, in units of the
// problem's tolerance (|y - ref| / (atol + rtol |ref|)).
#include "BareCvode.h"
#include "MethanolProblem.h"
#include "StiffProblem.h"

#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "tarnsim/TarnSimAPI.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Trajectory = BareCvode::Trajectory;

struct Method {
    const char* name;
    int32_t ialg;
    // The Gear variant that keeps its iteration matrix's factors.
    bool reuseIterationMatrix = false;
};

const Method kMethods[] = {{"Gear", 2}, {"GearReuse", 2, true}, {"Cvode", 15}, {"Odepack", 14}};

// The reference: bare CVODE at tolerances a million times tighter.
constexpr double kReferenceTightening = 1e6;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

const Trajectory& Reference(BenchProblem& problem) {
    static std::map<const BenchProblem*, Trajectory> references;
    auto found = references.find(&problem);
    if (found == references.end()) {
        found = references.emplace(&problem, Trajectory{}).first;
        BareCvode bare;
        if (!bare.RunReference(problem, kReferenceTightening, found->second))
            found->second.clear();
    }
    return found->second;
}

// The largest error over every state and output point, in units of the
// problem's tolerance; infinite when the trajectories do not match up.
double ScaledError(const BenchProblem& problem, const Trajectory& run,
                   const Trajectory& reference) {
    const BenchProblem::Settings& s = problem.Get();
    if (reference.empty() || run.size() != reference.size())
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (size_t k = 0; k < run.size(); ++k) {
        for (uint32_t i = 0; i < s.size; ++i) {
            const double ref = reference[k][i];
            const double tolerance = s.absoluteTolerances[i] + s.relativeTolerance * std::fabs(ref);
            worst = std::max(worst, std::fabs(run[k][i] - ref) / tolerance);
        }
    }
    return worst;
}

// The model's states at every output tick of a runtime run.
class OutputRecorder {
public:
    OutputRecorder(const BenchProblem& problem, uint32_t instance, Trajectory& trajectory)
        : m_problem(problem), m_instance(instance), m_trajectory(trajectory) {
        s_current = this;
        TarnAddTickCallbackFunction(instance, 0, &OnTick);
    }
    ~OutputRecorder() {
        TarnRemoveTickCallbackFunction(m_instance, 0, &OnTick);
        s_current = nullptr;
    }
    OutputRecorder(const OutputRecorder&) = delete;
    OutputRecorder& operator=(const OutputRecorder&) = delete;

private:
    static void OnTick(uint32_t, uint32_t, TarnTickType type) {
        if (type != TickOutput)
            return;
        const double* states = s_current->m_problem.ModelStates();
        s_current->m_trajectory.emplace_back(states, states + s_current->m_problem.Get().size);
    }

    static inline OutputRecorder* s_current = nullptr;
    const BenchProblem& m_problem;
    uint32_t m_instance;
    Trajectory& m_trajectory;
};

// The variant is a setting of the instance's driver that no model variable
// carries; this program holds the runtime's objects and sets it there.
void UseVariant(uint32_t instance, const Method& method) {
    SystemInstance* system = TarnSimRuntime::GetInstance()->GetSystemInstance(instance);
    system->solver->m_settings.SetReuseIterationMatrix(method.reuseIterationMatrix);
}

void CompareWithBareCvode(benchmark::State& state, BenchProblem* problem, Method method) {
    const uint32_t instance = problem->Prepare(method.ialg);
    UseVariant(instance, method);
    const Trajectory& reference = Reference(*problem);
    BareCvode bare;

    // One recorded run of each, outside the timing.
    Trajectory runtimeRun, bareRun;
    uint64_t before = BenchProblem::Evaluations();
    bool ok = false;
    {
        OutputRecorder recorder(*problem, instance, runtimeRun);
        ok = problem->RunInRuntime(instance);
    }
    const uint64_t runtimeEvaluations = BenchProblem::Evaluations() - before;
    before = BenchProblem::Evaluations();
    ok = bare.Run(*problem, &bareRun) && ok;
    const uint64_t bareEvaluations = BenchProblem::Evaluations() - before;
    if (!ok || reference.empty()) {
        state.SkipWithError("a run failed");
        return;
    }

    double runtimeSeconds = 0.0;
    double bareSeconds = 0.0;
    for (auto _ : state) {
        const double start = ThreadSeconds();
        const bool runtimeOk = problem->RunInRuntime(instance);
        const double middle = ThreadSeconds();
        const bool bareOk = bare.Run(*problem);
        bareSeconds += ThreadSeconds() - middle;
        runtimeSeconds += middle - start;
        if (!runtimeOk || !bareOk) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ms"] = 1e3 * runtimeSeconds / runs;
    state.counters["bare_ms"] = 1e3 * bareSeconds / runs;
    state.counters["ratio"] = runtimeSeconds / bareSeconds;
    state.counters["derivs"] = static_cast<double>(runtimeEvaluations);
    state.counters["bare_derivs"] = static_cast<double>(bareEvaluations);
    state.counters["err"] = ScaledError(*problem, runtimeRun, reference);
    state.counters["bare_err"] = ScaledError(*problem, bareRun, reference);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::unique_ptr<BenchProblem>> problems;
    problems.push_back(std::make_unique<MethanolProblem>("MethanolDefault", 0.0));
    problems.push_back(std::make_unique<MethanolProblem>("MethanolOral", 100.0));
    problems.push_back(StiffProblem::Robertson());
    problems.push_back(StiffProblem::VanDerPol());
    problems.push_back(StiffProblem::Pollution());
    for (const auto& problem : problems) {
        for (const Method& method : kMethods) {
            const std::string name = std::string(problem->Get().name) + "/" + method.name;
            benchmark::RegisterBenchmark(name.c_str(), &CompareWithBareCvode, problem.get(), method)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
