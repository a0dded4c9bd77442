#pragma once

#include "BackgroundRuns.h"
#include "CallbackActions.h"
#include "FuzzInput.h"
#include "ModelSnapshot.h"
#include "RunLimits.h"
#include "StorageGuard.h"
#include "Watchdog.h"

#include <cstdint>
#include <string>
#include <vector>

// One fuzzer input played against the library: the input decodes into a
// sequence of host calls with their arguments, each checked for what a host
// can rely on (texts are terminated, handed-out storage is readable), and
// every run kept short. The library starts each input initialised, with
// one instance and the model's starting values, and is finalized after it.
class HostSession {
public:
    static HostSession& Get();

    void Play(const uint8_t* data, size_t size);

    BackgroundRuns& Runs() { return m_runs; }
    CallbackActions& Actions() { return m_actions; }

    // Host calls that change the set of instances, as the harness makes them.
    uint32_t Create();
    void Destroy(uint32_t index);
    void Initialize();
    void Finalize();
    // The input has run past its budget; the rest of it is skipped.
    bool Overtime() const { return m_watchdog.Overtime(); }
    uint32_t LastCreated() const { return m_lastCreated; }
    uint32_t NumSymbols() const { return m_numSymbols; }
    const std::vector<uint32_t>& InterestingVars() const { return m_interesting; }
    void NoteToleranceChange() { m_tolerancesChanged = true; }
    // Keeps the run-control variables within the harness's bounds.
    void EnforceLimits() const;
    // Reads a text the library handed out, as a host would.
    static void Touch(const char* text);
    static void Touch(const void* storage, uint64_t bytes);

private:
    HostSession();

    void Begin();
    void End();
    void LookUpVariables();
    void PlayOne(FuzzInput& in);
    void LifecycleCall(FuzzInput& in);
    void SymbolCall(FuzzInput& in);
    void ToleranceCall(FuzzInput& in);
    void SyncPointCall(FuzzInput& in);
    void GenericGetCall(FuzzInput& in);
    void GenericSetCall(FuzzInput& in);
    void TypedCall(FuzzInput& in);
    void CallbackCall(FuzzInput& in);
    void BlockingRunCall(FuzzInput& in);
    void BackgroundRunCall(FuzzInput& in, int depth);
    void FollowBackgroundRun(FuzzInput& in, int depth);
    void DebugCall(FuzzInput& in);
    void DoseCall(FuzzInput& in);
    bool Exists(uint32_t index) const;
    uint32_t LiveIndex() const;
    template <typename Call> void Guarded(uint32_t var, Call call);
    TarnSymbolValue ValueFor(FuzzInput& in, uint32_t datatype, bool wholeArray);
    const char* TextOrNull(FuzzInput& in);
    uint32_t* ExtentsOrNull(FuzzInput& in, uint32_t* storage);
    void TouchValue(uint32_t var, uint32_t datatype, const TarnSymbolValue& value,
                    const uint32_t* dimensions);

    BackgroundRuns m_runs;
    CallbackActions m_actions;
    RunLimits m_limits;
    ModelSnapshot m_snapshot;
    StorageGuard m_guard;
    Watchdog m_watchdog;
    uint32_t m_lastCreated = 0;
    uint32_t m_numSymbols = 0;
    uint32_t m_algorithmVar = 0;
    bool m_tolerancesChanged = false;
    std::vector<uint32_t> m_interesting;
    // Buffers of the host that calls may read from: array sources and texts.
    std::vector<uint8_t> m_source;
    std::string m_text;
    std::vector<double> m_times;
};
