#include "BenchProblem.h"

#include "tarnsim/TarnSimAPI.h"

namespace {

void (*g_selectedModel)() = nullptr;
bool g_runFailed = false;

void OnStateChange(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    if (state == ExecError)
        g_runFailed = true;
}

} // namespace

// The library calls TarnSimMain to have its model registered; this program
// carries several models, so the link maps that call here (the methanol
// model's own TarnSimMain stays reachable as __real_TarnSimMain).
extern "C" void __wrap_TarnSimMain() {
    if (g_selectedModel != nullptr)
        g_selectedModel();
}

uint32_t BenchProblem::LoadModel(void (*registerModel)()) {
    static const BenchProblem* loaded = nullptr;
    static uint32_t instance = 0;
    if (loaded != this) {
        if (loaded != nullptr)
            TarnFinalize();
        loaded = this;
        g_selectedModel = registerModel;
        TarnInitialize();
        instance = TarnCreate();
        TarnAddExecutionStateChangeCallbackFunction(instance, 0, &OnStateChange);
    }
    return instance;
}

bool BenchProblem::RunInRuntime(uint32_t instance) const {
    g_runFailed = false;
    TarnStartBlocking(instance);
    const double end = m_settings.commInterval * m_settings.intervals;
    const double t = TarnGetDouble(instance, TarnGetSymbolIndex("t"));
    return !g_runFailed && t >= end * (1.0 - 1e-12);
}
