/*
 * Routes the runtime's TarnSimMain call to the model function a test selected last. If none is
 * selected, the call does nothing.
 */
#include "support/TestModelHost.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

namespace {
testsupport::ModelMain g_selectedModel = nullptr;
}

void testsupport::SelectModel(ModelMain registerModel) {
    g_selectedModel = registerModel;
}

extern "C" void TarnSimMain(void) {
    if (g_selectedModel != nullptr)
        g_selectedModel();
}
