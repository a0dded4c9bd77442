#include "execution/ExecModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

namespace execmodel {

Storage storage;
Behaviour behaviour;

namespace {

bool Flag(const bool* flag) {
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

uint32_t Initialize(uint32_t instance) {
    void* addresses[] = {&storage.t,  &storage.y,     &storage.dy,
                         &storage.y0, &storage.tstop, &storage.k};
    for (uint32_t k = 0; k < Control - 1; ++k)
        TarnSimSetVariablePointer(instance, k + 1, addresses[k]);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t instance) {
    if ((storage.control.zzicon & 0xff) == 0) {
        zznits(instance, "");
        storage.y0 = 1.0;
        if (behaviour.eventAt >= 0)
            TarnSimScheduleEvent(instance, 1, 1000, ScheduleAtTime, behaviour.eventAt, nullptr);
        zzrset(instance);
    }
    while (!Flag(&storage.control.zzstopflag) && !Flag(&storage.control.zzstepstop)) {
        if (storage.t >= storage.tstop)
            zztrmt(storage.control.zzinstidx, " ");
        TarnSimIntegrate(instance);
        if (behaviour.throwAt >= 0 && storage.t >= behaviour.throwAt) {
            if (behaviour.throwText != nullptr)
                throw behaviour.throwText;
            throw 42;
        }
    }
}

void Section(uint32_t instance, uint32_t code) {
    if (code == TarnSectionDerivative) {
        if (behaviour.throwOnEvaluation >= 0 && behaviour.throwOnEvaluation-- == 0)
            throw behaviour.throwText;
        storage.dy = -storage.k * storage.y;
    } else if (code == 1000)
        TarnSimDiscreteEventOccurred(instance, code);
}

void RegisterWith(uint32_t numOtherVars) {
    storage = Storage{};
    behaviour = Behaviour{};
    storage.tstop = 1.0;
    storage.k = 1.0;
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, numOtherVars, 1, 0, Initialize, Simulation, Section,
                         0);
    const char* names[] = {"t", "y", "dy", "y0", "tstop", "k"};
    const uint32_t symbolTypes[] = {0, 2, 3, 4, 5, 5};
    for (uint32_t k = 0; k < Control - 1; ++k) {
        TarnSimSetVariableDescriptor(k + 1, names[k], 4, symbolTypes[k], 0, 0, 0, 0, 0, 0, -1, -1);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    testsupport::RegisterControlBlock(Control);
}

} // namespace

void Register() {
    RegisterWith(2);
}

void RegisterMiscounted() {
    RegisterWith(3);
}

} // namespace execmodel
