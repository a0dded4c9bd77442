#pragma once

#include "integrators/OdeSystem.h"
#include "runtime/SymbolNameIndex.h"
#include "runtime/SystemInstance.h"
#include "runtime/TarnSimExecutionManager.h"
#include "runtime/TarnSimVariableDescriptor.h"
#include "solver/DelayStates.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The one runtime object of the library: what the compiled model registered
// about itself, the table of up to 99 live instances, and the execution
// manager that runs the model.
class Integrator;

class TarnSimRuntime {
public:
    static constexpr uint32_t kMaxInstances = 99;

    TarnSimRuntime();
    TarnSimRuntime(const TarnSimRuntime&) = delete;
    TarnSimRuntime& operator=(const TarnSimRuntime&) = delete;
    virtual ~TarnSimRuntime();

    static TarnSimRuntime* GetInstance();

    // Registration by the compiled model.
    void TarnSimSetSystemInfo(uint32_t numVariables, uint32_t numOdeStateVars,
                              uint32_t numAlgStateVars, uint32_t numDelayStateVars,
                              uint32_t numOtherVars, uint32_t numDerivativeSections,
                              uint32_t numDiscreteSections, TarnSimInitializeFn initializeFn,
                              TarnSimSimulationFn simulationFn, TarnSimSectionFn sectionFn,
                              uint32_t userDataSize);
    void TarnSimSetVariableDescriptor(uint32_t var, const char* name, uint32_t datatype,
                                      uint32_t symbolType, const uint32_t dimensions[6],
                                      double relativeTolerance, double absoluteTolerance);
    void TarnSimSetVariableExtendedInfo(uint32_t var, const uint8_t flags[11], uint32_t sectionTag,
                                        uint32_t elementLength);
    void TarnSimSetVariablePointer(uint32_t index, uint32_t var, void* address);
    void* TarnSimGetUserDataBlock(uint32_t index);

    // Instances.
    void TarnSimInitialize();
    void TarnSimDeinitialize();
    uint32_t TarnSimCreateSystemInstance();
    void TarnSimDestroySystemInstance(uint32_t index);
    void TarnSimInitializeSystemInstance(uint32_t index);
    void TarnSimReset(uint32_t index);
    void TarnSimCommunicationInterval(uint32_t index);
    bool TarnSimAddEvent(uint32_t index, uint32_t id, uint32_t section, TarnScheduleType type,
                         double value, bool* flag);
    void TarnSimAddIntervalEvent(uint32_t index, uint32_t id, uint32_t section, double* interval);
    void TarnSimSetExecutionState(uint32_t index, TarnExecutionState state);
    // The two halves of a state change, for a caller that must publish
    // something in between: the transition takes its place in the order
    // when recorded, and reaches the listeners when delivered.
    void RecordExecutionState(uint32_t index, TarnExecutionState state);
    void DeliverExecutionStates(uint32_t index);
    void WriteStatistics(uint32_t index);
    void TarnSimCalcDeriv(uint32_t index, uint32_t section);

    // Messages and callbacks.
    void AddStatusCallback(uint32_t index, uint32_t userData, TarnStatusCallback function);
    void RemoveStatusCallback(uint32_t index, uint32_t userData);
    void AddErrorCallback(uint32_t index, uint32_t userData, TarnErrorCallback function);
    void RemoveErrorCallback(uint32_t index, uint32_t userData);
    void AddTickCallback(uint32_t index, uint32_t userData, TarnTickCallback function);
    void RemoveTickCallback(uint32_t index, uint32_t userData);
    void AddDiscreteEventCallback(uint32_t index, uint32_t userData, uint32_t section,
                                  TarnDiscreteEventCallback function);
    void RemoveDiscreteEventCallback(uint32_t index, uint32_t userData, uint32_t section);
    void AddSymbolWatch(uint32_t index, uint32_t userData, uint32_t var,
                        TarnSymbolWatchCallback function);
    void RemoveSymbolWatch(uint32_t index, uint32_t userData, uint32_t var);
    void AddExecutionStateCallback(uint32_t index, uint32_t userData,
                                   TarnExecutionStateCallback function);
    void RemoveExecutionStateCallback(uint32_t index, uint32_t userData);
    void TarnSimWriteMessage(uint32_t index, const char* text);
    void TarnSimReportStatus(uint32_t index, const char* text);
    // Why a host request was refused. Not delivered from inside a callback:
    // a callback that answered every message with the refused request would
    // otherwise never return.
    void WriteRefusal(uint32_t index, const char* text);
    void TarnSimReportError(uint32_t index, uint32_t code, const char* text);
    void TarnSimInvokeTick(uint32_t index, TarnTickType type);
    void TarnSimInvokeDiscreteEventOccurred(uint32_t index, uint32_t section);
    void CheckSymbolWatches(uint32_t index);
    void CheckMessageBuffer(uint32_t index);

    // Tolerances (the descriptor and, when the instance runs, its integrator).
    void TarnSimSetRelativeErrorTol(uint32_t index, uint32_t var, double value);
    void TarnSimSetAbsoluteErrorTol(uint32_t index, uint32_t var, double value);

    // Whether the calling thread is inside a callback of any instance: it
    // must then not wait for another thread that may need to notify.
    static bool IsNotifyingOnThisThread();

    // Lookups used by the host interface and the operators.
    SystemInstance* GetSystemInstance(uint32_t index) const;
    bool IsValidVariable(uint32_t var) const { return var >= 1 && var <= m_numVariables; }
    TarnSimVariableDescriptor* GetDescriptor(uint32_t var);
    // The elements [first, end) of an ODE state variable among the
    // instance's ODE states; empty for any other variable.
    std::pair<size_t, size_t> OdeStateElements(const SystemInstance& instance, uint32_t var) const;
    // The first variable whose name equals `name` ignoring letter case; 0 if none.
    uint32_t FindVariable(const char* name);
    uint32_t GetNumVariables() const { return m_numVariables; }
    uint32_t GetNumAlgStateVars() const { return m_numAlgStateVars; }
    uint32_t GetNumDerivativeSections() const { return m_numDerivativeSections; }
    uint32_t GetNumDiscreteSections() const { return m_numDiscreteSections; }
    TarnSimSimulationFn GetSimulationFn() const { return m_simulationFn; }
    TarnSimExecutionManager& GetExecutionManager() { return m_executionManager; }

private:
    // Calls every node of one of the instance's lists, and counts the walk
    // for the instance and for the thread.
    template <typename List, typename Fn>
    static void Notify(SystemInstance& instance, List& list, Fn call) {
        NotificationScope scope(instance);
        list.ForEach(call);
    }

    struct NotificationScope {
        explicit NotificationScope(SystemInstance& instance);
        ~NotificationScope();
        SystemInstance& instance;
    };

    void LayOutAddressTable(SystemInstance& instance) const;
    uint32_t SumElementCounts(uint32_t firstVar, uint32_t count) const;
    void ReleaseInstance(uint32_t index, bool finalizeSolver);
    void CopyIntervalSettings(SystemInstance& instance) const;
    void FillDelayStateSections(SystemInstance& instance) const;
    void BindSettings(SystemInstance& instance) const;
    bool IsOutputDue(const SystemInstance& instance) const;
    OdeSystem BindSystem(const SystemInstance& instance, double* indVar);
    DelayStates BindDelayStates(const SystemInstance& instance) const;
    static void CallSection(void* runtime, uint32_t index, uint32_t section);
    void FillTolerances(SystemInstance& instance) const;
    std::pair<size_t, size_t> StateElements(uint32_t var, size_t limit) const;
    // "name" or "name(i,j)" of an element of the ODE and algebraic states,
    // in the order the integrator holds them.
    std::string StateElementName(size_t element) const;
    std::string StatisticsReport(const Integrator& integrator) const;
    void SetStateTolerance(uint32_t index, uint32_t var, double value, bool relative);

    uint32_t m_numVariables = 0;
    uint32_t m_numOdeStateVars = 0;
    uint32_t m_numAlgStateVars = 0;
    uint32_t m_numDelayStateVars = 0;
    uint32_t m_numOtherVars = 0;
    uint32_t m_numDerivativeSections = 0;
    uint32_t m_numDiscreteSections = 0;
    TarnSimInitializeFn m_initializeFn = nullptr;
    TarnSimSimulationFn m_simulationFn = nullptr;
    TarnSimSectionFn m_sectionFn = nullptr;
    uint32_t m_userDataSize = 0;
    std::vector<TarnSimVariableDescriptor> m_descriptors;
    SymbolNameIndex m_nameIndex;
    std::array<std::unique_ptr<SystemInstance>, kMaxInstances + 1> m_instances;
    TarnSimExecutionManager m_executionManager;
};
