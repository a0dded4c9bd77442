#pragma once

#include "FuzzInput.h"
#include "tarnsim/TarnSimAPI.h"

#include <array>
#include <atomic>
#include <cstdint>

enum class CallbackKind : uint8_t {
    Status,
    Error,
    Tick,
    DiscreteEvent,
    SymbolWatch,
    ExecutionState,
    Count
};

// What the harness's callbacks do when the library calls them: each
// registration's user value selects an action decided when it was
// registered, so that a callback behaves the same however often and on
// whichever thread it is called. Actions call back into the interface:
// remove their own registration, stop, read and write values, start,
// continue and step runs, create and destroy instances, finalize.
class CallbackActions {
public:
    static constexpr uint32_t kUserDataValues = 8;

    void Reset();
    // Actions performed since the input began.
    uint32_t Performed() const { return m_performed.load(); }
    // Decides what the registrations of this kind and user value will do.
    void Decide(CallbackKind kind, uint32_t userData, FuzzInput& in, uint32_t lastCreated,
                uint32_t numSymbols, const std::vector<uint32_t>& interestingVars);

    static void Register(CallbackKind kind, uint32_t index, uint32_t userData, uint32_t extra,
                         bool withFunction);
    static void Unregister(CallbackKind kind, uint32_t index, uint32_t userData, uint32_t extra);

private:
    enum Op : uint8_t {
        None,
        RemoveSelf,
        Stop,
        Read,
        Write,
        StartBlocking,
        Start,
        Step,
        RunToTime,
        Create,
        Destroy,
        Finalize,
        Initialize,
        RemoveOther,
        AddOther,
        CalcDeriv,
        Reinitialize,
        ContinueBlocking,
        PreStep,
        DebugControl,
        SyncPoint,
        Tolerance,
        Continue,
        OpCount
    };

    struct Action {
        Op op = None;
        uint32_t index = 0;
        uint32_t var = 0;
        double value = 0.0;
        uint32_t extra = 0;
    };

    static void OnStatus(uint32_t index, uint32_t userData, const char* text);
    static void OnError(uint32_t index, uint32_t userData, uint32_t code, const char* text);
    static void OnTick(uint32_t index, uint32_t userData, TarnTickType type);
    static void OnDiscreteEvent(uint32_t index, uint32_t userData, uint32_t section);
    static void OnSymbolWatch(uint32_t index, uint32_t userData, uint32_t var);
    static void OnExecutionState(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                                 TarnExecutionState newState);

    static void Perform(CallbackKind kind, uint32_t index, uint32_t userData, uint32_t own);
    void Do(const Action& action, CallbackKind kind, uint32_t index, uint32_t userData,
            uint32_t own);

    std::array<std::array<Action, kUserDataValues>, static_cast<size_t>(CallbackKind::Count)>
        m_actions{};
    std::atomic<uint32_t> m_performed{0};
};
