// Host interface: callback registration.
#include "api/HostGuard.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimAPI.h"

namespace {
// Every entry point below works on the one runtime object GetInstance returns.
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
} // namespace

extern "C" {

// Each entry point runs its body inside HostGuard through a lambda that captures the arguments by
// reference; this one registers function for the instance index, tagged with userData.
TARN_API void TarnAddStatusCallback(uint32_t index, uint32_t userData,
                                    TarnStatusCallback function) {
    HostGuard([&] { Runtime()->AddStatusCallback(index, userData, function); });
}

// The callback pointer is ignored: a registration is removed by index and userData alone.
TARN_API void TarnRemoveStatusCallback(uint32_t index, uint32_t userData, TarnStatusCallback) {
    HostGuard([&] { Runtime()->RemoveStatusCallback(index, userData); });
}

TARN_API void TarnAddErrorCallback(uint32_t index, uint32_t userData, TarnErrorCallback function) {
    HostGuard([&] { Runtime()->AddErrorCallback(index, userData, function); });
}

TARN_API void TarnRemoveErrorCallback(uint32_t index, uint32_t userData, TarnErrorCallback) {
    HostGuard([&] { Runtime()->RemoveErrorCallback(index, userData); });
}

TARN_API void TarnAddTickCallbackFunction(uint32_t index, uint32_t userData,
                                          TarnTickCallback function) {
    HostGuard([&] { Runtime()->AddTickCallback(index, userData, function); });
}

TARN_API void TarnRemoveTickCallbackFunction(uint32_t index, uint32_t userData, TarnTickCallback) {
    HostGuard([&] { Runtime()->RemoveTickCallback(index, userData); });
}

// Discrete-event callbacks are keyed by section as well, and are removed by index, userData and
// section.
TARN_API void TarnAddDiscreteEventCallbackFunction(uint32_t index, uint32_t userData,
                                                   uint32_t section,
                                                   TarnDiscreteEventCallback function) {
    HostGuard([&] { Runtime()->AddDiscreteEventCallback(index, userData, section, function); });
}

TARN_API void TarnRemoveDiscreteEventCallbackFunction(uint32_t index, uint32_t userData,
                                                      uint32_t section, TarnDiscreteEventCallback) {
    HostGuard([&] { Runtime()->RemoveDiscreteEventCallback(index, userData, section); });
}

// A symbol watch is registered for one variable number, var, and removed by index, userData and
// that var.
TARN_API void TarnAddSymbolWatchCallback(uint32_t index, uint32_t userData, uint32_t var,
                                         TarnSymbolWatchCallback function) {
    HostGuard([&] { Runtime()->AddSymbolWatch(index, userData, var, function); });
}

TARN_API void TarnRemoveSymbolWatchCallback(uint32_t index, uint32_t userData, uint32_t var,
                                            TarnSymbolWatchCallback) {
    HostGuard([&] { Runtime()->RemoveSymbolWatch(index, userData, var); });
}

// Execution-state callbacks follow the same pattern as status and tick callbacks: added with a
// function, removed by index and userData.
TARN_API void TarnAddExecutionStateChangeCallbackFunction(uint32_t index, uint32_t userData,
                                                          TarnExecutionStateCallback function) {
    HostGuard([&] { Runtime()->AddExecutionStateCallback(index, userData, function); });
}

TARN_API void TarnRemoveExecutionStateChangeCallbackFunction(uint32_t index, uint32_t userData,
                                                             TarnExecutionStateCallback) {
    HostGuard([&] { Runtime()->RemoveExecutionStateCallback(index, userData); });
}

} // extern "C"
