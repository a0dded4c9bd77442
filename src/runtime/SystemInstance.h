#pragma once

#include "runtime/CallbackList.h"
#include "runtime/ExecutionStateListeners.h"
#include "runtime/SystemControlBlock.h"
#include "tarnsim/TarnSimAPI.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class OdeSolver;

struct StatusCallbackNode {
    TarnStatusCallback function;
    uint32_t userData;
};

struct ErrorCallbackNode {
    TarnErrorCallback function;
    uint32_t userData;
};

struct TickCallbackNode {
    TarnTickCallback function;
    uint32_t userData;
};

struct DiscreteEventCallbackNode {
    TarnDiscreteEventCallback function;
    uint32_t userData;
    uint32_t section;
};

struct SymbolWatchNode {
    TarnSymbolWatchCallback function;
    uint32_t userData;
    uint32_t var;
    TarnSymbolValue reference;
};

// One model instance: its variable addresses, its integration driver, its
// callback lists and run bookkeeping.
struct SystemInstance {
    SystemInstance();
    ~SystemInstance();
    SystemInstance(const SystemInstance&) = delete;
    SystemInstance& operator=(const SystemInstance&) = delete;

    std::vector<void*> variableAddresses;
    void** indVarSlot = nullptr;
    void** odeStateSlots = nullptr;
    void** odeDerivativeSlots = nullptr;
    void** odeInitialSlots = nullptr;
    void** algStateSlots = nullptr;
    void** algResidualSlots = nullptr;
    void** algInitialSlots = nullptr;
    void** delayStateSlots = nullptr;
    void** delayNextSlots = nullptr;
    void** delayInitialSlots = nullptr;
    void** otherSlots = nullptr;
    // Null when the model registered too few variables to hold a control block.
    void** controlBlock = nullptr;
    uint32_t numOdeElements = 0;
    uint32_t numAlgElements = 0;
    uint32_t numDelayElements = 0;
    // Per element of the ODE and algebraic states, as the integrator gets them.
    std::vector<double> absoluteTolerances;
    std::vector<double> relativeTolerances;
    std::unique_ptr<OdeSolver> solver;
    CallbackList<StatusCallbackNode> statusCallbacks;
    CallbackList<ErrorCallbackNode> errorCallbacks;
    CallbackList<TickCallbackNode> tickCallbacks;
    CallbackList<DiscreteEventCallbackNode> discreteEventCallbacks;
    CallbackList<SymbolWatchNode> symbolWatches;
    ExecutionStateListeners executionStates;
    uint32_t outputCounter = 0;
    bool preStepPending = false;
    bool stepPending = false;
    std::vector<uint8_t> userData;
    // Callback walks in progress; the instance is not destroyed under them.
    std::atomic<int> notificationDepth{0};
    // A stop the host asked for. The stop flag itself may be put back by a
    // Jacobian evaluation that was running when the host wrote it; the
    // request is asserted again at the next communication interval.
    std::atomic<bool> hostStopRequested{false};
    // Moves at every change of the model's variables from outside its
    // equations: a host's write from any thread or callback, a debugger's
    // continue after a pause. The driver restarts the methods' history when
    // it sees it move.
    std::atomic<uint64_t> externalChanges{0};

    // The model's control variable at the given position, or null when the
    // model has not bound it.
    template <typename T> T* Control(SystemControlVar var) const {
        return controlBlock != nullptr ? static_cast<T*>(controlBlock[var]) : nullptr;
    }

    // The run flags, which host threads write while the model runs.
    bool GetStopFlag() const;
    void SetStopFlag(bool value) const;
    bool GetStepStop() const;
    void SetStepStop(bool value) const;
    bool GetContinuation() const;
    void SetContinuation(bool value) const;
};
