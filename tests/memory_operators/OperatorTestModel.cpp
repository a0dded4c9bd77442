/*
 * A test model for the operators with memory. Its derivative section calls the delay, the limited
 * integrator and the numerical derivative on one shared Storage object, and the driver binds that
 * object's fields by name. Register resets the storage and registers the model. The ring buffers
 * carry a guard slot at each end, which RingGuardsIntact checks after a run.
 */
#include "memory_operators/OperatorTestModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace operatormodel {

Storage storage;

namespace {

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},         {"lim", 2, &storage.lim},     {"zint", 2, &storage.zint},
    {"dlim", 3, &storage.dlim},   {"dzint", 3, &storage.dzint}, {"lim0", 4, &storage.lim0},
    {"zint0", 4, &storage.zint0}, {"input", 5, &storage.input}, {"delayed", 5, &storage.delayed},
    {"slope", 5, &storage.slope}, {"rate", 5, &storage.rate},   {"delay", 5, &storage.delay},
    {"tstop", 5, &storage.tstop},
};
// Keeps the table in step with the variable indices: it needs exactly one entry for each index
// below Control apart from one.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

void Simulation(uint32_t instance) {
    testsupport::RunSimulation(instance, storage.control, storage.t, storage.tstop);
}

void Section(uint32_t instance, uint32_t code) {
    if (code != TarnSectionDerivative)
        return;
    Storage& s = storage;
    s.input = 2.0 * s.t + 1.0;
    // Passing the arrays offset by one leaves slot 0 and slot kRingSize + 1 as guards, outside the
    // area the delay may touch.
    zzdlym(instance, s.input, kDelayIc, s.delay, kRingSize, 0.0, &s.delayed, s.ring.times + 1,
           s.ring.values + 1, &s.ring.head, &s.ring.cursor, &s.ring.pending);
    s.dzint = s.delayed;
    s.rate = std::cos(std::numbers::pi * s.t / 4.0);
    // zzlimf returns the rate, or zero when the state rests on or past a bound and the rate pushes
    // outward, so dlim drives lim.
    s.dlim = zzlimf(&s.lim, s.rate, kLimitLo, kLimitHi);
    zzxdot(instance, s.input, kSlopeIc, &s.slope, &s.xdot.prevInput, &s.xdot.prevTime,
           &s.xdot.value);
    s.lim0 = 0.0;
    s.zint0 = 0.0;
}

} // namespace

void Register() {
    // Starting from a fresh Storage each time keeps one test's ring, memory and results from
    // reaching the next.
    storage = Storage{};
    storage.delay = 0.5;
    storage.tstop = 10.0;
    storage.control.cint = 0.5;
    storage.control.nstp = 5;
    // The runs here follow the operators' messages; no statistics after them.
    storage.control.wesitg = false;
    // The guard value fills both arrays, so any write outside the ring changes a guard slot.
    std::fill(std::begin(storage.ring.times), std::end(storage.ring.times), kGuard);
    std::fill(std::begin(storage.ring.values), std::end(storage.ring.values), kGuard);
    TarnSimSetSystemInfo(Control + 46, 2, 0, 0, 6, 1, 0, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

bool RingGuardsIntact() {
    const DelayMemory& r = storage.ring;
    return r.times[0] == kGuard && r.times[kRingSize + 1] == kGuard && r.values[0] == kGuard &&
           r.values[kRingSize + 1] == kGuard;
}

} // namespace operatormodel
