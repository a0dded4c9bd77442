// Callback registration and notification of TarnSimRuntime.
#include "runtime/SymbolAccess.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"

#include <cstring>

namespace {

// Depth of callback walks on the calling thread, across all instances. IsNotifyingOnThisThread
// reads it.
thread_local int t_notificationsOnThisThread = 0;

// Predicate shared by the removers that match on userData alone.
template <typename Node> auto MatchesUserData(uint32_t userData) {
    return [userData](const Node& n) { return n.userData == userData; };
}

} // namespace

// Counts one walk for the instance, which keeps TarnSimDestroySystemInstance from freeing it. It
// also counts one for the thread, which makes WriteRefusal drop its text. Nested walks stack.
TarnSimRuntime::NotificationScope::NotificationScope(SystemInstance& notifying)
    : instance(notifying) {
    ++instance.notificationDepth;
    ++t_notificationsOnThisThread;
}

// Both counters return to their values from before the scope, so a walk that ends lets destruction
// and refusals through again.
TarnSimRuntime::NotificationScope::~NotificationScope() {
    --t_notificationsOnThisThread;
    --instance.notificationDepth;
}

bool TarnSimRuntime::IsNotifyingOnThisThread() {
    return t_notificationsOnThisThread > 0;
}

void TarnSimRuntime::AddStatusCallback(uint32_t index, uint32_t userData,
                                       TarnStatusCallback function) {
    // A null function is ignored so that the walks never call through null. Nothing here turns
    // away a second node with the same userData.
    if (SystemInstance* instance = GetSystemInstance(index); instance && function) {
        instance->statusCallbacks.Append({function, userData});
    }
}

void TarnSimRuntime::RemoveStatusCallback(uint32_t index, uint32_t userData) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        // Removal goes through the list's RemoveFirst with a match on userData alone.
        instance->statusCallbacks.RemoveFirst(MatchesUserData<StatusCallbackNode>(userData));
    }
}

void TarnSimRuntime::AddErrorCallback(uint32_t index, uint32_t userData,
                                      TarnErrorCallback function) {
    if (SystemInstance* instance = GetSystemInstance(index); instance && function) {
        instance->errorCallbacks.Append({function, userData});
    }
}

void TarnSimRuntime::RemoveErrorCallback(uint32_t index, uint32_t userData) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        instance->errorCallbacks.RemoveFirst(MatchesUserData<ErrorCallbackNode>(userData));
    }
}

void TarnSimRuntime::AddTickCallback(uint32_t index, uint32_t userData, TarnTickCallback function) {
    if (SystemInstance* instance = GetSystemInstance(index); instance && function) {
        instance->tickCallbacks.Append({function, userData});
    }
}

void TarnSimRuntime::RemoveTickCallback(uint32_t index, uint32_t userData) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        instance->tickCallbacks.RemoveFirst(MatchesUserData<TickCallbackNode>(userData));
    }
}

void TarnSimRuntime::AddDiscreteEventCallback(uint32_t index, uint32_t userData, uint32_t section,
                                              TarnDiscreteEventCallback function) {
    if (SystemInstance* instance = GetSystemInstance(index); instance && function) {
        instance->discreteEventCallbacks.Append({function, userData, section});
    }
}

void TarnSimRuntime::RemoveDiscreteEventCallback(uint32_t index, uint32_t userData,
                                                 uint32_t section) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        // Matches on both userData and section, so one userData can hold a callback for each
        // section.
        instance->discreteEventCallbacks.RemoveFirst([&](const DiscreteEventCallbackNode& n) {
            return n.userData == userData && n.section == section;
        });
    }
}

// The reference value is the one read now; it is never refreshed.
void TarnSimRuntime::AddSymbolWatch(uint32_t index, uint32_t userData, uint32_t var,
                                    TarnSymbolWatchCallback function) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || function == nullptr || !IsValidVariable(var))
        return;
    SymbolWatchNode node{function, userData, var, {}};
    uint32_t datatype = 0;
    uint32_t dimensions[6] = {};
    // The watch is only added when the current value can be read. That value becomes its fixed
    // reference.
    if (SymbolAccess::GetSymbolValue(index, var, &datatype, &node.reference, dimensions)) {
        instance->symbolWatches.Append(node);
    }
}

void TarnSimRuntime::RemoveSymbolWatch(uint32_t index, uint32_t userData, uint32_t var) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        instance->symbolWatches.RemoveFirst(
            [&](const SymbolWatchNode& n) { return n.userData == userData && n.var == var; });
    }
}

void TarnSimRuntime::AddExecutionStateCallback(uint32_t index, uint32_t userData,
                                               TarnExecutionStateCallback function) {
    if (SystemInstance* instance = GetSystemInstance(index); instance && function) {
        instance->executionStates.Add(userData, function);
    }
}

void TarnSimRuntime::RemoveExecutionStateCallback(uint32_t index, uint32_t userData) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        instance->executionStates.Remove(userData);
    }
}

void TarnSimRuntime::TarnSimWriteMessage(uint32_t index, const char* text) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || text == nullptr)
        return;
    // Delivers to the status callbacks. A null text or an unknown index is dropped.
    Notify(*instance, instance->statusCallbacks,
           [&](const StatusCallbackNode& n) { n.function(index, n.userData, text); });
}

void TarnSimRuntime::WriteRefusal(uint32_t index, const char* text) {
    // Inside any callback walk on this thread, of any instance, the refusal is dropped instead of
    // delivered.
    if (!IsNotifyingOnThisThread())
        TarnSimWriteMessage(index, text);
}

void TarnSimRuntime::TarnSimReportStatus(uint32_t index, const char* text) {
    // Status reports share the status callbacks with messages.
    TarnSimWriteMessage(index, text);
}

void TarnSimRuntime::TarnSimReportError(uint32_t index, uint32_t code, const char* text) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || text == nullptr)
        return;
    Notify(*instance, instance->errorCallbacks,
           [&](const ErrorCallbackNode& n) { n.function(index, n.userData, code, text); });
}

void TarnSimRuntime::TarnSimInvokeTick(uint32_t index, TarnTickType type) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        Notify(*instance, instance->tickCallbacks,
               [&](const TickCallbackNode& n) { n.function(index, n.userData, type); });
    }
}

void TarnSimRuntime::TarnSimInvokeDiscreteEventOccurred(uint32_t index, uint32_t section) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        Notify(*instance, instance->discreteEventCallbacks,
               [&](const DiscreteEventCallbackNode& n) {
                   // Every node is visited, but only those registered for this section are called.
                   if (n.section == section)
                       n.function(index, n.userData, section);
               });
    }
}

// A watch fires at every output point for as long as the variable's value
// (its 8-byte buffer) differs from the value it had at registration.
void TarnSimRuntime::CheckSymbolWatches(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr)
        return;
    Notify(*instance, instance->symbolWatches, [&](const SymbolWatchNode& n) {
        TarnSymbolValue current{};
        uint32_t datatype = 0;
        uint32_t dimensions[6] = {};
        // A failed read skips the watch for this output point instead of firing it.
        if (SymbolAccess::GetSymbolValue(index, n.var, &datatype, &current, dimensions) &&
            std::memcmp(current.bytes, n.reference.bytes, sizeof current.bytes) != 0) {
            n.function(index, n.userData, n.var);
        }
    });
}

// Driver text first, then the integrator's, each as one call per callback.
void TarnSimRuntime::CheckMessageBuffer(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr)
        return;
    OdeSolver* solver = instance->solver.get();
    // The driver's buffer is moved out and emptied before delivery. The clear is needed because a
    // moved-from string is left valid but not necessarily empty.
    if (!solver->m_messages.empty()) {
        const std::string text = std::move(solver->m_messages);
        solver->m_messages.clear();
        TarnSimWriteMessage(index, text.c_str());
    }
    // A solver without an integrator delivers only the driver's text.
    if (Integrator* integrator = solver->m_integrator.get();
        integrator && !integrator->m_messages.empty()) {
        const std::string text = std::move(integrator->m_messages);
        integrator->m_messages.clear();
        TarnSimWriteMessage(index, text.c_str());
    }
}
