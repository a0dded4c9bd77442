// Host interface: run control.
#include "api/HostGuard.h"
#include "integrators/Integrator.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "tarnsim/TarnSimAPI.h"

#include <algorithm>
#include <cmath>

namespace {

TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
TarnSimExecutionManager& Manager() {
    return Runtime()->GetExecutionManager();
}

// The instance a run request acts on, once no background run is going: a
// worker still running may be replacing the integrator the request reads,
// and the callbacks of the run it ends may destroy the instance. Null when
// there is no such instance or the run is refused.
SystemInstance* AcquireInstance(uint32_t index) {
    if (Runtime()->GetSystemInstance(index) == nullptr || !Manager().AcquireRun(index))
        return nullptr;
    return Runtime()->GetSystemInstance(index);
}

bool HasIntegrator(const SystemInstance& instance) {
    return instance.solver != nullptr && instance.solver->m_integrator != nullptr;
}

// A continuation needs an instance that a run has initialised; without it
// the model would skip its initial section and integrate nothing it knows.
bool CanContinue(uint32_t index) {
    SystemInstance* instance = AcquireInstance(index);
    if (instance == nullptr)
        return false;
    if (!HasIntegrator(*instance)) {
        Runtime()->WriteRefusal(
            index, "Error: the instance has not been initialised by a run; start it first.");
        return false;
    }
    return true;
}

// A single-interval continuation ends after one communication interval.
bool Continue(uint32_t index, bool blocking, bool singleInterval = false) {
    if (!CanContinue(index))
        return false;
    SystemInstance* instance = Runtime()->GetSystemInstance(index);
    instance->stepPending = singleInterval;
    instance->hostStopRequested.store(false);
    instance->SetStopFlag(false);
    instance->SetContinuation(true);
    instance->SetStepStop(false);
    // The host may have written any variable since the run stopped.
    instance->solver->RequestRestart();
    Runtime()->TarnSimSetExecutionState(index, ExecContinued);
    if (blocking)
        Manager().StartBlocking();
    else
        Manager().Start();
    return true;
}

void StartFresh(uint32_t index, bool blocking) {
    if (!Manager().AcquireRun(index))
        return;
    Runtime()->TarnSimReset(index);
    if (blocking)
        Manager().StartBlocking();
    else
        Manager().Start();
}

double CurrentTime(const SystemInstance& instance) {
    return *instance.solver->m_integrator->m_indVar;
}

} // namespace

extern "C" {

TARN_API void TarnStart(uint32_t index) {
    HostGuard([&] { StartFresh(index, false); });
}

TARN_API void TarnStartBlocking(uint32_t index) {
    HostGuard([&] { StartFresh(index, true); });
}

TARN_API void TarnContinue(uint32_t index) {
    HostGuard([&] { Continue(index, false); });
}

TARN_API void TarnContinueBlocking(uint32_t index) {
    HostGuard([&] { Continue(index, true); });
}

TARN_API void TarnStop(uint32_t index) {
    HostGuard([&] {
        if (SystemInstance* instance = Runtime()->GetSystemInstance(index)) {
            instance->hostStopRequested.store(true);
            instance->SetStopFlag(true);
        }
    });
}

TARN_API void TarnReinitialize(uint32_t index) {
    HostGuard([&] {
        SystemInstance* instance = Runtime()->GetSystemInstance(index);
        if (instance == nullptr || instance->indVarSlot == nullptr)
            return;
        auto* time = static_cast<double*>(*instance->indVarSlot);
        double* initialTime = instance->Control<double>(CtlZzticg);
        if (time != nullptr && initialTime != nullptr)
            *initialTime = *time;
        if (instance->solver != nullptr)
            instance->solver->CopyStatesToInitConds();
    });
}

TARN_API void TarnPreStep(uint32_t index) {
    HostGuard([&] {
        SystemInstance* instance = AcquireInstance(index);
        if (instance == nullptr)
            return;
        Runtime()->TarnSimReset(index);
        instance->preStepPending = true;
        Manager().StartBlocking();
    });
}

TARN_API void TarnStep(uint32_t index) {
    HostGuard([&] { Continue(index, true, true); });
}

// Runs single intervals until the time is reached; the last one is shortened
// so that it ends exactly on the target, and cint is restored after each.
// The runtime's own callers use this, never the exported name, which may
// resolve to another model library's runtime in the same process.
static void RunToTime(uint32_t index, double time) {
    HostGuard([&] {
        if (std::isnan(time))
            return;
        SystemInstance* instance = AcquireInstance(index);
        if (instance == nullptr || !HasIntegrator(*instance))
            return;
        double* cint = instance->Control<double>(CtlCint);
        if (cint == nullptr)
            return;
        for (;;) {
            const double t = CurrentTime(*instance);
            const double c = *cint;
            const double diff = time - t;
            if (diff <= 2.0e-15 * std::max(std::fabs(t), c) || instance->GetStopFlag())
                return;
            // The driver fits the step to the shortened interval by itself.
            // A method that never proposes a step (AB2) keeps the one it is
            // given, so a step shrunk to a hair would stay one: through the
            // rest of the run, and through the whole interval if a callback
            // sets cint back during the pass.
            const double stepSize = instance->solver->m_stepSize;
            const double passStep = std::max(diff, stepSize);
            const bool shortened = c > diff;
            if (shortened) {
                *cint = diff;
                instance->solver->Restart(passStep);
            }
            const bool ran = Continue(index, true, true);
            *cint = c;
            // The pass's callbacks may have destroyed or replaced the instance.
            instance = Runtime()->GetSystemInstance(index);
            if (instance == nullptr || !HasIntegrator(*instance))
                return;
            if (shortened && instance->solver->m_stepSize == passStep)
                instance->solver->m_stepSize = stepSize;
            // A pass that left the time where it was (refused before the
            // model ran, or an interval of no length) would do so again.
            if (!ran || CurrentTime(*instance) == t)
                return;
        }
    });
}

TARN_API void TarnRunToTime(uint32_t index, double time) {
    RunToTime(index, time);
}

TARN_API void TarnStepIncr(uint32_t index, double increment) {
    HostGuard([&] {
        if (!(increment > 0.0))
            return;
        SystemInstance* instance = AcquireInstance(index);
        if (instance == nullptr || !HasIntegrator(*instance))
            return;
        RunToTime(index, CurrentTime(*instance) + increment);
    });
}

} // extern "C"
