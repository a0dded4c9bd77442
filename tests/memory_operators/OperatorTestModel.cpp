#include "memory_operators/OperatorTestModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace operatormodel {

Storage storage;

namespace {

uint32_t Initialize(uint32_t instance) {
    double* addresses[] = {&storage.t,       &storage.lim,   &storage.zint,  &storage.dlim,
                           &storage.dzint,   &storage.lim0,  &storage.zint0, &storage.input,
                           &storage.delayed, &storage.slope, &storage.rate,  &storage.delay,
                           &storage.tstop};
    for (uint32_t k = 0; k < Control - 1; ++k)
        TarnSimSetVariablePointer(instance, k + 1, addresses[k]);
    testsupport::BindControlBlock(instance, Control, &storage.control);
    return instance;
}

void Simulation(uint32_t instance) {
    if ((storage.control.zzicon & 0xff) == 0) {
        zznits(instance, "");
        zzrset(instance);
    }
    while (!__atomic_load_n(&storage.control.zzstopflag, __ATOMIC_ACQUIRE) &&
           !__atomic_load_n(&storage.control.zzstepstop, __ATOMIC_ACQUIRE)) {
        if (storage.t >= storage.tstop)
            zztrmt(instance, " ");
        TarnSimIntegrate(instance);
    }
}

void Section(uint32_t instance, uint32_t code) {
    if (code != TarnSectionDerivative)
        return;
    Storage& s = storage;
    s.input = 2.0 * s.t + 1.0;
    zzdlym(instance, s.input, kDelayIc, s.delay, kRingSize, 0.0, &s.delayed, s.ring.times + 1,
           s.ring.values + 1, &s.ring.head, &s.ring.cursor, &s.ring.pending);
    s.dzint = s.delayed;
    s.rate = std::cos(std::numbers::pi * s.t / 4.0);
    s.dlim = zzlimf(&s.lim, s.rate, kLimitLo, kLimitHi);
    zzxdot(instance, s.input, kSlopeIc, &s.slope, &s.xdot.prevInput, &s.xdot.prevTime,
           &s.xdot.value);
    s.lim0 = 0.0;
    s.zint0 = 0.0;
}

} // namespace

void Register() {
    storage = Storage{};
    storage.delay = 0.5;
    storage.tstop = 10.0;
    storage.control.cint = 0.5;
    storage.control.nstp = 5;
    std::fill(std::begin(storage.ring.times), std::end(storage.ring.times), kGuard);
    std::fill(std::begin(storage.ring.values), std::end(storage.ring.values), kGuard);
    TarnSimSetSystemInfo(Control + 46, 2, 0, 0, 6, 1, 0, Initialize, Simulation, Section, 0);
    const char* names[] = {"t",     "lim",     "zint",  "dlim", "dzint", "lim0", "zint0",
                           "input", "delayed", "slope", "rate", "delay", "tstop"};
    const uint32_t types[] = {0, 2, 2, 3, 3, 4, 4, 5, 5, 5, 5, 5, 5};
    for (uint32_t k = 0; k < Control - 1; ++k) {
        TarnSimSetVariableDescriptor(k + 1, names[k], 4, types[k], 0, 0, 0, 0, 0, 0, -1, -1);
        TarnSimSetVariableExtendedInfo(k + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    testsupport::RegisterControlBlock(Control);
}

bool RingGuardsIntact() {
    const DelayMemory& r = storage.ring;
    return r.times[0] == kGuard && r.times[kRingSize + 1] == kGuard && r.values[0] == kGuard &&
           r.values[kRingSize + 1] == kGuard;
}

} // namespace operatormodel
