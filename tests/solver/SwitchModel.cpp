#include "solver/SwitchModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

namespace switchmodel {

Storage storage;
Setup setup;
std::vector<Evaluation> evaluations;

namespace {

int g_switches = 0;

constexpr uint32_t kCrossingId = 1;

bool Flag(const bool* flag) {
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE);
}

uint32_t Initialize(uint32_t instance) {
    void* addresses[] = {&storage.t,     &storage.y, &storage.dy,    &storage.y0,
                         &storage.tstop, &storage.k, &storage.period};
    for (uint32_t var = T; var < Control; ++var)
        TarnSimSetVariablePointer(instance, var, addresses[var - T]);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t instance) {
    if ((storage.control.zzicon & 0xff) == 0) {
        zznits(instance, "");
        storage.y0 = 0.0;
        storage.k = setup.initialK;
        if (setup.how == Switch::TimeEvent)
            TarnSimScheduleEvent(instance, 1, kSwitchSection, ScheduleAtTime, setup.switchAt,
                                 nullptr);
        if (setup.how == Switch::IntervalEvent)
            TarnSimSetIntervalEvent(instance, 1, kSwitchSection, &storage.period);
        zzrset(instance);
    }
    while (!Flag(&storage.control.zzstopflag) && !Flag(&storage.control.zzstepstop)) {
        if (storage.t >= storage.tstop)
            zztrmt(storage.control.zzinstidx, " ");
        TarnSimIntegrate(instance);
    }
}

void Section(uint32_t instance, uint32_t code) {
    if (code == TarnSectionDerivative) {
        evaluations.push_back({storage.t, g_switches});
        storage.dy = storage.k - kDecay * storage.y;
        if (setup.how == Switch::StateEvent)
            TarnSimScheduleEvent(instance, kCrossingId, kSwitchSection, ScheduleOnRising,
                                 storage.y - setup.switchAt, nullptr);
    } else if (code == kSwitchSection) {
        storage.k = 1.0 - storage.k;
        ++g_switches;
    }
}

} // namespace

void Register() {
    storage = Storage{};
    evaluations.clear();
    g_switches = 0;
    storage.tstop = 3.0;
    storage.period = 1.0;
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, 3, 1, 1, Initialize, Simulation, Section, 0);
    const char* names[] = {"t", "y", "dy", "y0", "tstop", "k", "period"};
    const uint32_t symbolTypes[] = {0, 2, 3, 4, 5, 5, 5};
    for (uint32_t var = T; var < Control; ++var) {
        TarnSimSetVariableDescriptor(var, names[var - T], 4, symbolTypes[var - T], 0, 0, 0, 0, 0, 0,
                                     1e-4, 1e-4);
        TarnSimSetVariableExtendedInfo(var, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    testsupport::RegisterControlBlock(Control);
}

} // namespace switchmodel
