#pragma once

#include "platform/LockObject.h"
#include "platform/Runnable.h"
#include "platform/Thread.h"
#include "runtime/BreakpointList.h"
#include "tarnsim/TarnSimAPI.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class TarnSimRuntime;

// Runs the model's simulation section, on a worker thread of its own (Start)
// or on the caller's thread (StartBlocking), turns the way a run ends into an
// execution state, and hosts the debugger.
//
// One run at a time: a run request made while another run is in progress on
// the same thread (from a callback) or on another thread's blocking call is
// refused with a status message; a new background or blocking start ends a
// background run that is still going, cooperatively, before it begins.
class TarnSimExecutionManager : public Runnable, public LockObject {
public:
    explicit TarnSimExecutionManager(TarnSimRuntime* runtime);
    ~TarnSimExecutionManager() override;

    void Start();
    void StartBlocking();
    void Run() override;

    // Resets instance `index` for the run only once the run will start: a
    // refused start leaves a stopped run as it was, ready to be continued.
    void DebugStart(uint32_t index);
    void DebugBreak();
    void DebugStep();
    void DebugContinue();
    void DebugStop();
    void DebugSuspend();
    void DebugResume();
    void DebugTick();
    void DebugAddBreakpoint(uint32_t line, const char* fileName, const char* blockName);
    void DebugRemoveBreakpoint(uint32_t line, const char* fileName, const char* blockName);
    void DebugClearAllBreakpoints();
    TarnDebugState GetDebugState() const { return m_debugState.load(); }
    void SetDebugState(TarnDebugState state) { m_debugState.store(state); }

    uint32_t GetInstanceIndex() const { return m_instanceIndex.load(); }
    void SetInstanceIndex(uint32_t index) { m_instanceIndex.store(index); }

    // Whether a run may begin now: not from inside a run of the model (a
    // callback), not while another thread's blocking run proceeds, and not
    // without an instance to run. A background run still going is ended
    // first. Writes the reason to the status callbacks when it refuses.
    bool AcquireRun(uint32_t requester);
    // Whether the instance (0: every instance) may be released now: not from
    // inside a run of it or while another thread's blocking run uses it. A
    // background run is ended first.
    bool ReleaseInstance(uint32_t index);
    // Whether a run proceeds on another thread than the caller's; one that has
    // ended and only tells its final state does not.
    bool IsRunningElsewhere() const;
    // Ends a background run that is still going and releases its thread.
    void EndBackgroundRun();

private:
    enum class RunLocation { None, CallingThread, Background, OtherBlocking };

    void StopRecordedRun(bool onlyWhileRunning) const;

    RunLocation LocateRun(uint32_t index) const;
    void Refuse(uint32_t index, const char* text) const;
    bool CanEndBackgroundRun(uint32_t index) const;
    bool PrepareStart();
    void NewWorker();
    bool CanRun(uint32_t index) const;
    void RunModel(uint32_t index);
    void EndWithError(uint32_t index, const char* reason);
    void SetExecutionState(TarnExecutionState state) const;
    // The run's instance was changed from outside its equations.
    void NoteExternalChange() const;
    void LookUpDebugVariables();
    bool HasDebugVariables() const;
    void ReportFloatingPointException();
    bool AtBreakpoint();
    void Pause();

    TarnSimRuntime* m_runtime;
    std::unique_ptr<Thread> m_thread;
    BreakpointList m_breakpoints;
    std::atomic<uint32_t> m_instanceIndex{1};
    std::atomic<TarnDebugState> m_debugState{DebugOff};
    uint32_t m_lineNumberVar = 0;
    uint32_t m_fileNameVar = 0;
    uint32_t m_blockNameVar = 0;
    bool m_debugMode = false;
    bool m_fpeReported = false;

    // Which thread is inside Run, if any; guards against nested and
    // concurrent runs of the one model.
    mutable std::mutex m_runMutex;
    bool m_running = false;
    // The run inside Run has ended; only its final state is still to tell.
    bool m_runOver = false;
    std::thread::id m_runThread;
    uint32_t m_runIndex = 0;
    // Counts starts, so that a start made from inside the ExecStarted
    // notification of another is not followed by a second thread start.
    uint64_t m_startGeneration = 0;
    // Set while a background run is being ended: the worker then skips the
    // end-of-run steps even if it saw the stop flag before the end request.
    std::atomic<bool> m_ending{false};
};
