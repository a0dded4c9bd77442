// Host interface: library and instance lifecycle.
#include "api/HostGuard.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
} // namespace

extern "C" {

TARN_API int32_t TarnGetVersion(void) {
    return 0x10000;
}

TARN_API void TarnInitialize(void) {
    HostGuard([] {
        // Nothing happens unless ReleaseInstance(0) succeeds. The runtime is then initialised
        // before TarnSimMain is called, and that order is required.
        if (!Runtime()->GetExecutionManager().ReleaseInstance(0))
            return;
        Runtime()->TarnSimInitialize();
        TarnSimMain();
    });
}

TARN_API void TarnFinalize(void) {
    HostGuard([] {
        // Finalize is gated the same way. The runtime is deinitialised only after
        // ReleaseInstance(0) succeeds.
        if (Runtime()->GetExecutionManager().ReleaseInstance(0))
            Runtime()->TarnSimDeinitialize();
    });
}

TARN_API uint32_t TarnCreate(void) {
    // An exception during creation gives the host 0.
    return HostGuard(0u, [] { return Runtime()->TarnSimCreateSystemInstance(); });
}

TARN_API void TarnDestroy(uint32_t index) {
    HostGuard([&] { Runtime()->TarnSimDestroySystemInstance(index); });
}

TARN_API void TarnCalcDeriv(uint32_t index, uint32_t section) {
    HostGuard([&] { Runtime()->TarnSimCalcDeriv(index, section); });
}

} // extern "C"
