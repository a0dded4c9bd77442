#include "debugger/DebugModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <cstring>
#include <iterator>

namespace debugmodel {

Storage storage;
double faultAt = -1.0;
Fault fault = Fault::DivideByZero;

namespace {

void AtLine(int32_t line) {
    storage.zzlinenum = line;
    zzdebugtick();
}

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},
    {"y", 2, &storage.y},
    {"dy", 3, &storage.dy},
    {"y0", 4, &storage.y0},
    {"tstop", 5, &storage.tstop},
    {"zzlinenum", 5, &storage.zzlinenum, 1},
    {"zzfilename", 5, storage.zzfilename, 6, kTextLength},
    {"zzblockname", 5, storage.zzblockname, 6, kTextLength},
};
// There is one entry per Var from T to BlockName, eight in all, since Control is 9.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

void Simulation(uint32_t instance) {
    std::strcpy(storage.zzfilename, "model.src");
    if (storage.control.IsFreshRun()) {
        std::strcpy(storage.zzblockname, "initial");
        zznits(instance, "");
        storage.y0 = 1.0;
        zzrset(instance);
    }
    std::strcpy(storage.zzblockname, "loop");
    while (storage.control.IsRunning()) {
        if (faultAt >= 0 && storage.t >= faultAt) {
            // volatile keeps the operation at run time so the floating-point flag is really
            // raised: 1.0 / 0.0 divides by zero, and 1e-300 squared underflows. Resetting faultAt
            // afterwards makes the fault fire once per run.
            volatile double tiny = fault == Fault::DivideByZero ? 0.0 : 1e-300;
            storage.dy = fault == Fault::DivideByZero ? 1.0 / tiny : tiny * tiny;
            faultAt = -1.0;
        }
        AtLine(10);
        AtLine(11);
        if (storage.t >= storage.tstop)
            zztrmt(instance, " ");
        storage.zzlinenum = 12;
        TarnSimIntegrate(instance);
    }
}

void Section(uint32_t, uint32_t code) {
    if (code == TarnSectionDerivative)
        storage.dy = -storage.y;
}

} // namespace

void Register() {
    storage = Storage{};
    storage.tstop = 1.0;
    faultAt = -1.0;
    fault = Fault::DivideByZero;
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, 4, 1, 0, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

} // namespace debugmodel
