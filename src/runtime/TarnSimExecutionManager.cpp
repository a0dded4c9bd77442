#include "runtime/TarnSimExecutionManager.h"

#include "platform/AutoLock.h"
#include "platform/ThreadFactory.h"
#include "runtime/SymbolAccess.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"

#include <cfenv>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kDebugStopped = "debug stopped";
// Any flag but inexact: unlike the integrator's check, the debugger's shows
// underflow too.
constexpr int kFloatingPointErrors = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

} // namespace

TarnSimExecutionManager::TarnSimExecutionManager(TarnSimRuntime* runtime) : m_runtime(runtime) {}

TarnSimExecutionManager::~TarnSimExecutionManager() {
    EndBackgroundRun();
}

void TarnSimExecutionManager::Start() {
    if (!PrepareStart())
        return;
    NewWorker();
    const uint64_t generation = m_startGeneration;
    SetExecutionState(ExecStarted);
    if (generation == m_startGeneration && m_thread)
        m_thread->Start();
}

// A worker runs from its creation on, before it enters Run.
void TarnSimExecutionManager::NewWorker() {
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_runOver = false;
    }
    m_thread.reset(ThreadFactory::newThread(this, "Simulation"));
}

void TarnSimExecutionManager::StartBlocking() {
    if (!PrepareStart())
        return;
    const uint64_t generation = m_startGeneration;
    SetExecutionState(ExecStarted);
    // A start made from inside the ExecStarted notification has replaced this
    // one; running too would run the model twice at once.
    if (generation == m_startGeneration)
        Run();
}

// Steps shared by every start: fresh run flags, the debug variables, and the
// release of the previous worker (already ended by AcquireRun). A callback
// of a notification made after AcquireRun (the ExecContinued of a
// continuation) may have started a newer background run; from inside a
// notification it cannot be waited for, so the newer run stands and this
// start is dropped.
bool TarnSimExecutionManager::PrepareStart() {
    if (LocateRun(0) == RunLocation::Background && !CanEndBackgroundRun(m_instanceIndex))
        return false;
    EndBackgroundRun();
    m_debugMode = false;
    m_fpeReported = false;
    LookUpDebugVariables();
    ++m_startGeneration;
    return true;
}

void TarnSimExecutionManager::Run() {
    const uint32_t index = m_instanceIndex;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_running = true;
        m_runOver = false;
        m_runThread = std::this_thread::get_id();
        m_runIndex = index;
    }
    bool abandoned = false;
    try {
        // A run that cannot be made still ends, so that a host waiting for
        // its final state does not wait for ever.
        if (CanRun(index))
            RunModel(index);
    } catch (const Thread::Cancelled&) {
        // Ended by a newer start or by the release of the instance: the
        // run is abandoned without its end-of-run steps.
        abandoned = true;
    } catch (const char* text) {
        if (text == nullptr || std::strcmp(text, kDebugStopped) != 0)
            EndWithError(index, text != nullptr ? text : "unknown exception");
    } catch (...) {
        EndWithError(index, "unknown exception");
    }
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_runOver = true;
    }
    if (!abandoned) {
        if (m_debugMode) {
            m_debugState.store(DebugOff);
            SetExecutionState(ExecDebugFinished);
        } else {
            SetExecutionState(ExecFinished);
        }
    }
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_running = false;
}

// The model's simulation section, then the end-of-run steps.
void TarnSimExecutionManager::RunModel(uint32_t index) {
    if (TarnSimSimulationFn simulation = m_runtime->GetSimulationFn())
        simulation(index);
    // A run asked to end may have left its loop through the stop flag before
    // the request to end reached it; it is abandoned all the same.
    Thread::CheckCurrentThread();
    if (m_ending.load())
        throw Thread::Cancelled{};
    m_runtime->TarnSimInvokeTick(index, TickOutput);
    m_runtime->WriteStatistics(index);
}

// A callback of the start's own notifications may have destroyed the
// instance since the start was accepted, or put in its place one that no run
// has initialised while the continuation flag tells the model to skip its
// initial section; and a model whose counts do not fit its variable table
// leaves its instances without a control block. Each way the model's loop
// would wait for ever for a stop flag that nothing raises.
bool TarnSimExecutionManager::CanRun(uint32_t index) const {
    const SystemInstance* instance = m_runtime->GetSystemInstance(index);
    if (instance == nullptr)
        return false;
    if (instance->controlBlock == nullptr) {
        m_runtime->WriteRefusal(index, "Error: the model's variable counts do not fit its variable "
                                       "table; it cannot be run.");
        return false;
    }
    if (instance->GetContinuation() &&
        (instance->solver == nullptr || instance->solver->m_integrator == nullptr)) {
        m_runtime->WriteRefusal(
            index, "Error: the instance has not been initialised by a run; start it first.");
        return false;
    }
    return true;
}

// The host learns why the run failed, and where, before it sees ExecError.
void TarnSimExecutionManager::EndWithError(uint32_t index, const char* reason) {
    char text[256];
    const SystemInstance* instance = m_runtime->GetSystemInstance(index);
    const double* time = instance != nullptr && instance->indVarSlot != nullptr
                             ? static_cast<const double*>(*instance->indVarSlot)
                             : nullptr;
    if (time != nullptr)
        std::snprintf(text, sizeof text, "Error: the run ended at t = %g: %s.\n", *time, reason);
    else
        std::snprintf(text, sizeof text, "Error: the run ended: %s.\n", reason);
    m_runtime->TarnSimWriteMessage(index, text);
    SetExecutionState(ExecError);
}

TarnSimExecutionManager::RunLocation TarnSimExecutionManager::LocateRun(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_runMutex);
    const bool concerned = index == 0 || index == m_runIndex || index == m_instanceIndex;
    if (m_running && m_runThread == std::this_thread::get_id())
        return concerned ? RunLocation::CallingThread : RunLocation::None;
    if (m_thread && !m_thread->IsFinished())
        return concerned ? RunLocation::Background : RunLocation::None;
    if (m_running)
        return concerned ? RunLocation::OtherBlocking : RunLocation::None;
    return RunLocation::None;
}

void TarnSimExecutionManager::Refuse(uint32_t index, const char* text) const {
    const uint32_t target = m_runtime->GetSystemInstance(index) ? index : m_instanceIndex.load();
    m_runtime->WriteRefusal(target, text);
}

bool TarnSimExecutionManager::AcquireRun(uint32_t requester) {
    switch (LocateRun(0)) {
    case RunLocation::CallingThread:
        Refuse(requester, "Error: a run cannot be started from inside a run of the model.");
        return false;
    case RunLocation::OtherBlocking:
        Refuse(requester, "Error: the model is being run by another thread.");
        return false;
    case RunLocation::Background:
        if (!CanEndBackgroundRun(requester))
            return false;
        EndBackgroundRun();
        break;
    case RunLocation::None:
        break;
    }
    if (m_runtime->GetSystemInstance(m_instanceIndex) == nullptr) {
        Refuse(requester, "Error: there is no instance to run.");
        return false;
    }
    return true;
}

bool TarnSimExecutionManager::ReleaseInstance(uint32_t index) {
    RunLocation location = LocateRun(index);
    // The callbacks of a background run may release any instance on the
    // worker meanwhile, so from another thread the run is ended whichever
    // instance it runs.
    if (location == RunLocation::None && LocateRun(0) == RunLocation::Background)
        location = RunLocation::Background;
    switch (location) {
    case RunLocation::CallingThread:
        Refuse(index, "Error: an instance cannot be released from inside its own run.");
        return false;
    case RunLocation::OtherBlocking:
        Refuse(index, "Error: the instance is being run by another thread.");
        return false;
    case RunLocation::Background:
        if (!CanEndBackgroundRun(index))
            return false;
        EndBackgroundRun();
        return true;
    case RunLocation::None:
        return true;
    }
    return true;
}

// Ending the worker means waiting for it, and a thread inside a callback may
// be the very thread that a callback of the worker waits for.
bool TarnSimExecutionManager::CanEndBackgroundRun(uint32_t index) const {
    if (!TarnSimRuntime::IsNotifyingOnThisThread())
        return true;
    Refuse(index, "Error: a background run cannot be ended from inside a callback.");
    return false;
}

bool TarnSimExecutionManager::IsRunningElsewhere() const {
    const RunLocation location = LocateRun(0);
    if (location != RunLocation::Background && location != RunLocation::OtherBlocking)
        return false;
    std::lock_guard<std::mutex> lock(m_runMutex);
    return !m_runOver;
}

// Never called from the worker itself (AcquireRun and ReleaseInstance refuse
// that): the worker is asked to stop, told to end, and joined.
void TarnSimExecutionManager::EndBackgroundRun() {
    if (!m_thread)
        return;
    m_ending.store(true);
    const bool wasRunning = !m_thread->IsFinished();
    if (wasRunning)
        StopRecordedRun(true);
    m_thread->Terminate();
    m_thread.reset();
    m_ending.store(false);
    // A Jacobian evaluation of the ended run may have put the flag back; the
    // run is left stopped, as one the host stopped, whatever it was doing.
    if (wasRunning)
        StopRecordedRun(false);
}

// The instance is looked up afresh each time: a callback of the run may
// destroy any instance but the one the run has recorded, and a worker that
// has not yet begun its run has recorded none.
void TarnSimExecutionManager::StopRecordedRun(bool onlyWhileRunning) const {
    uint32_t runIndex = 0;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (m_running || !onlyWhileRunning)
            runIndex = m_runIndex;
    }
    if (SystemInstance* instance = m_runtime->GetSystemInstance(runIndex))
        instance->SetStopFlag(true);
}

void TarnSimExecutionManager::SetExecutionState(TarnExecutionState state) const {
    m_runtime->TarnSimSetExecutionState(m_instanceIndex, state);
}

// In this runtime's own table: the exported lookup may resolve to another
// model library's runtime in the same process.
void TarnSimExecutionManager::LookUpDebugVariables() {
    m_lineNumberVar = m_runtime->FindVariable("zzlinenum");
    m_fileNameVar = m_runtime->FindVariable("zzfilename");
    m_blockNameVar = m_runtime->FindVariable("zzblockname");
}

bool TarnSimExecutionManager::HasDebugVariables() const {
    return m_lineNumberVar != 0 && m_fileNameVar != 0 && m_blockNameVar != 0;
}

void TarnSimExecutionManager::DebugStart(uint32_t index) {
    EndBackgroundRun();
    m_debugMode = true;
    m_fpeReported = false;
    if (m_debugState.load() != DebugOff)
        return;
    LookUpDebugVariables();
    if (!HasDebugVariables()) {
        m_runtime->TarnSimWriteMessage(
            m_instanceIndex, "Debug error: model does not contain debugging information.");
        return;
    }
    m_runtime->TarnSimReset(index);
    ++m_startGeneration;
    NewWorker();
    const uint64_t generation = m_startGeneration;
    m_debugState.store(DebugRunning);
    SetExecutionState(ExecDebugStarted);
    if (generation == m_startGeneration && m_thread)
        m_thread->Start();
}

void TarnSimExecutionManager::DebugBreak() {
    TarnDebugState expected = DebugRunning;
    m_debugState.compare_exchange_strong(expected, DebugBreakRequested);
}

void TarnSimExecutionManager::DebugStep() {
    TarnDebugState expected = DebugPaused;
    if (m_debugState.compare_exchange_strong(expected, DebugBreakRequested) && m_thread)
        m_thread->Resume();
}

void TarnSimExecutionManager::DebugContinue() {
    TarnDebugState expected = DebugPaused;
    if (!m_debugState.compare_exchange_strong(expected, DebugRunning))
        return;
    SetExecutionState(ExecDebugContinued);
    if (m_thread)
        m_thread->Resume();
}

void TarnSimExecutionManager::DebugStop() {
    TarnDebugState expected = DebugRunning;
    if (m_debugState.compare_exchange_strong(expected, DebugStopRequested))
        return;
    if (m_debugMode) {
        m_debugState.store(DebugOff);
        SetExecutionState(ExecDebugFinished);
    } else {
        SetExecutionState(ExecFinished);
    }
}

void TarnSimExecutionManager::DebugSuspend() {
    if (m_thread)
        m_thread->Suspend();
}

void TarnSimExecutionManager::DebugResume() {
    NoteExternalChange();
    if (m_thread)
        m_thread->Resume();
}

void TarnSimExecutionManager::DebugTick() {
    Thread::CheckCurrentThread();
    bool exceptionSeen = false;
    if (std::fetestexcept(kFloatingPointErrors) != 0 && !m_fpeReported) {
        m_fpeReported = true;
        exceptionSeen = true;
        ReportFloatingPointException();
    }
    if (!m_debugMode)
        return;
    if (m_debugState.load() == DebugStopRequested)
        throw kDebugStopped;
    m_runtime->TarnSimInvokeTick(m_instanceIndex, TickDebug);
    if (m_debugState.load() == DebugBreakRequested)
        Pause();
    else if (HasDebugVariables() && (exceptionSeen || AtBreakpoint()))
        Pause();
}

void TarnSimExecutionManager::ReportFloatingPointException() {
    if (!HasDebugVariables())
        return;
    TarnSymbolValue line{}, block{};
    SymbolAccess::GetTyped(m_instanceIndex, m_lineNumberVar, TarnDatatypeLong, &line);
    SymbolAccess::GetTyped(m_instanceIndex, m_blockNameVar, TarnDatatypeString, &block);
    char text[512];
    if (block.stringValue != nullptr && block.stringValue[0] != 0) {
        std::snprintf(text, sizeof text,
                      "*** Floating point exception detected at block %s, line %ld.*** \n",
                      block.stringValue, static_cast<long>(line.longValue));
    } else {
        std::snprintf(text, sizeof text, "*** Floating point exception detected at line %ld.*** \n",
                      static_cast<long>(line.longValue));
    }
    m_runtime->TarnSimWriteMessage(m_instanceIndex, text);
}

bool TarnSimExecutionManager::AtBreakpoint() {
    if (!HasDebugVariables())
        return false;
    TarnSymbolValue line{}, file{}, block{};
    SymbolAccess::GetTyped(m_instanceIndex, m_lineNumberVar, TarnDatatypeLong, &line);
    SymbolAccess::GetTyped(m_instanceIndex, m_fileNameVar, TarnDatatypeString, &file);
    SymbolAccess::GetTyped(m_instanceIndex, m_blockNameVar, TarnDatatypeString, &block);
    AutoLock lock(this);
    return m_breakpoints.ContainsBreakpoint(static_cast<uint32_t>(line.longValue), file.stringValue,
                                            block.stringValue);
}

// The worker requests its suspension, publishes the pause, and then
// suspends: a continue or step that answers the publication before the
// worker holds counts against the suspension already requested.
void TarnSimExecutionManager::Pause() {
    if (!m_thread)
        return;
    m_thread->RequestSuspend();
    // A continue is possible once the pause shows, and its transition must
    // follow this one.
    m_runtime->RecordExecutionState(m_instanceIndex, ExecDebugPaused);
    m_debugState.store(DebugPaused);
    m_runtime->DeliverExecutionStates(m_instanceIndex);
    Thread::CheckCurrentThread();
    // The host may have changed anything while the run was paused.
    NoteExternalChange();
}

void TarnSimExecutionManager::NoteExternalChange() const {
    if (SystemInstance* instance = m_runtime->GetSystemInstance(m_instanceIndex))
        instance->externalChanges.fetch_add(1, std::memory_order_release);
}

void TarnSimExecutionManager::DebugAddBreakpoint(uint32_t line, const char* fileName,
                                                 const char* blockName) {
    AutoLock lock(this);
    m_breakpoints.AddBreakpoint(line, fileName, blockName);
}

void TarnSimExecutionManager::DebugRemoveBreakpoint(uint32_t line, const char* fileName,
                                                    const char* blockName) {
    AutoLock lock(this);
    m_breakpoints.RemoveBreakpoint(line, fileName, blockName);
}

void TarnSimExecutionManager::DebugClearAllBreakpoints() {
    AutoLock lock(this);
    m_breakpoints.ClearAllBreakpoints();
}
