#include "debugger/DebugModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <cstring>

namespace debugmodel {

Storage storage;
double faultAt = -1.0;
Fault fault = Fault::DivideByZero;

namespace {

bool Flag(const bool* flag) {
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

void AtLine(int32_t line) {
    storage.zzlinenum = line;
    zzdebugtick();
}

uint32_t Initialize(uint32_t instance) {
    void* addresses[] = {&storage.t,         &storage.y,         &storage.dy,
                         &storage.y0,        &storage.tstop,     &storage.zzlinenum,
                         storage.zzfilename, storage.zzblockname};
    for (uint32_t k = 0; k < Control - 1; ++k)
        TarnSimSetVariablePointer(instance, k + 1, addresses[k]);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t instance) {
    std::strcpy(storage.zzfilename, "model.src");
    if ((storage.control.zzicon & 0xff) == 0) {
        std::strcpy(storage.zzblockname, "initial");
        zznits(instance, "");
        storage.y0 = 1.0;
        zzrset(instance);
    }
    std::strcpy(storage.zzblockname, "loop");
    while (!Flag(&storage.control.zzstopflag) && !Flag(&storage.control.zzstepstop)) {
        if (faultAt >= 0 && storage.t >= faultAt) {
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
    const struct {
        const char* name;
        uint32_t datatype, symbolType, elementLength;
    } vars[] = {{"t", 4, 0, 0},
                {"y", 4, 2, 0},
                {"dy", 4, 3, 0},
                {"y0", 4, 4, 0},
                {"tstop", 4, 5, 0},
                {"zzlinenum", 1, 5, 0},
                {"zzfilename", 6, 5, kTextLength},
                {"zzblockname", 6, 5, kTextLength}};
    for (uint32_t k = 0; k < Control - 1; ++k) {
        TarnSimSetVariableDescriptor(k + 1, vars[k].name, vars[k].datatype, vars[k].symbolType, 0,
                                     0, 0, 0, 0, 0, -1, -1);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       vars[k].elementLength);
    }
    testsupport::RegisterControlBlock(Control);
}

} // namespace debugmodel
