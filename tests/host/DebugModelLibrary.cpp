// The debugger's test model as a model library of its own: a second model,
// with line information, beside the methanol model of libtarnsim.so.
#include "debugger/DebugModel.h"

extern "C" void TarnSimMain(void) {
    debugmodel::Register();
}
