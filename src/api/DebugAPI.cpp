// Host interface: the debugger. Only TarnDebugStart uses the instance index;
// the others act on the one execution manager.
#include "api/HostGuard.h"
#include "runtime/TarnSimRuntime.h"
#include "tarnsim/TarnSimAPI.h"

namespace {
// Every exported call below goes through this one singleton runtime.
TarnSimRuntime* Runtime() {
    return TarnSimRuntime::GetInstance();
}
// Only one execution manager exists. That is why every export except TarnDebugStart can ignore its
// instance index.
TarnSimExecutionManager& Manager() {
    return Runtime()->GetExecutionManager();
}
} // namespace

extern "C" {

TARN_API void TarnDebugStart(uint32_t index) {
    HostGuard([&] {
        // The debug run starts only when AcquireRun grants the run to this index. If it is
        // refused, the call does nothing. HostGuard swallows any exception, so none reaches the C
        // caller.
        if (Manager().AcquireRun(index))
            Manager().DebugStart(index);
    });
}

// The unnamed index keeps the host signature. The break acts on whatever run the manager holds.
TARN_API void TarnDebugBreak(uint32_t) {
    HostGuard([] { Manager().DebugBreak(); });
}

TARN_API void TarnDebugStep(uint32_t) {
    HostGuard([] { Manager().DebugStep(); });
}

TARN_API void TarnDebugContinue(uint32_t) {
    HostGuard([] { Manager().DebugContinue(); });
}

TARN_API void TarnDebugStop(uint32_t) {
    HostGuard([] { Manager().DebugStop(); });
}

TARN_API void TarnDebugSuspend(uint32_t) {
    HostGuard([] { Manager().DebugSuspend(); });
}

TARN_API void TarnDebugResume(uint32_t) {
    HostGuard([] { Manager().DebugResume(); });
}

TARN_API void TarnDebugAddBreakpoint(uint32_t, uint32_t line, const char* fileName,
                                     const char* blockName) {
    // The line number, file name and block name go to the manager unchanged.
    // TarnDebugRemoveBreakpoint passes the same three values.
    HostGuard([&] { Manager().DebugAddBreakpoint(line, fileName, blockName); });
}

TARN_API void TarnDebugRemoveBreakpoint(uint32_t, uint32_t line, const char* fileName,
                                        const char* blockName) {
    HostGuard([&] { Manager().DebugRemoveBreakpoint(line, fileName, blockName); });
}

TARN_API void TarnDebugClearAllBreakpoints(uint32_t) {
    // Clears the breakpoints held by the manager, whatever index the host passes.
    HostGuard([] { Manager().DebugClearAllBreakpoints(); });
}

} // extern "C"
