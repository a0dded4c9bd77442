// Run-control and message operators of compiled models.
#include "operators/OperatorContext.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}

// The initialisation mode must end with zzrset however zzrset ends: a run
// ended inside it would otherwise be continued without the floating-point
// checks and time events of a running model.
class InitializationScope {
public:
    explicit InitializationScope(OdeSolver& solver) : m_solver(solver) {
        m_solver.SetInitializationInProgress(true);
    }
    ~InitializationScope() { m_solver.SetInitializationInProgress(false); }
    InitializationScope(const InitializationScope&) = delete;
    InitializationScope& operator=(const InitializationScope&) = delete;

private:
    OdeSolver& m_solver;
};
} // namespace

extern "C" {

void zznits(uint32_t instance, const char*) {
    Runtime()->TarnSimInitializeSystemInstance(instance);
    Runtime()->TarnSimSetExecutionState(instance, ExecInitialized);
}

// Evaluates the model so that the initial conditions hold their values,
// copies them into the states, and evaluates again at the initial point as a
// first-of-step evaluation, so that operators with memory commit it. The
// algebraic solver's trial points commit nothing, so once the algebraic
// states are solved the initial point is committed again with them.
void zzrset(uint32_t instance) {
    SystemInstance* record = Runtime()->GetSystemInstance(instance);
    if (record == nullptr || record->solver == nullptr)
        return;
    OdeSolver& solver = *record->solver;
    Integrator* integrator = solver.m_integrator.get();
    {
        InitializationScope initializing(solver);
        solver.SetDerivFuncArg1(instance);
        solver.SetDerivFuncArg2(TarnSectionDerivative);
        if (integrator != nullptr)
            integrator->CalculateDerivatives();
        record->SetStopFlag(false);
        solver.CopyInitCondsToStates();
        if (integrator == nullptr)
            return;
        solver.SetDerivFuncArg2(TarnSectionDerivative);
        integrator->EvaluateFirstInStep();
        if (Runtime()->GetNumAlgStateVars() != 0) {
            integrator->CalculateAlgebraicStates();
            integrator->EvaluateFirstInStep();
        }
    }
    if (record->preStepPending) {
        record->SetStepStop(true);
        record->preStepPending = false;
    }
}

// Only the first request of a run is reported.
void zztrmt(uint32_t instance, const char* message) {
    SystemInstance* record = Runtime()->GetSystemInstance(instance);
    if (record == nullptr)
        return;
    if (!record->GetStopFlag() && message != nullptr)
        Runtime()->TarnSimWriteMessage(instance, message);
    record->SetStopFlag(true);
}

void zzrstart(uint32_t instance, int32_t, double stepSize) {
    SystemInstance* record = Runtime()->GetSystemInstance(instance);
    if (record != nullptr && record->solver != nullptr)
        record->solver->Restart(stepSize);
}

void zzdebugtick(void) {
    Runtime()->GetExecutionManager().DebugTick();
}

void disstr(uint32_t instance, const char* text) {
    Runtime()->TarnSimWriteMessage(instance, text);
}

void wem(uint32_t instance, const char* text) {
    Runtime()->TarnSimWriteMessage(instance, text);
}

} // extern "C"
