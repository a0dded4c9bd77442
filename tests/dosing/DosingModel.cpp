/*
 * A two-state model for the dosing tests, run through the simulator runtime, keeps every variable
 * in the global storage. Register resets the storage to defaults and hands Initialize, Simulation
 * and Section to TarnSimSetSystemInfo. Initialize binds each kVariables entry to its slot, and
 * Simulation runs from t to tstop, calling InitialSection at the start. Section computes the
 * derivatives and handles the time event that scales c and the state event that records the first
 * fall below threshold.
 */
#include "dosing/DosingModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <iterator>

namespace dosingmodel {

Storage storage;
double initialA = 0.0;
double initialC = 0.0;

namespace {

constexpr uint32_t kScaleSection = 1000;
constexpr uint32_t kBelowSection = 1001;

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},
    {"a", 2, &storage.a},
    {"c", 2, &storage.c},
    {"da", 3, &storage.da},
    {"dc", 3, &storage.dc},
    {"a0", 4, &storage.a0},
    {"c0", 4, &storage.c0},
    {"ka", 5, &storage.ka},
    {"ke", 5, &storage.ke},
    {"tstop", 5, &storage.tstop},
    {"eventat", 5, &storage.eventAt},
    {"scale", 5, &storage.scale},
    {"threshold", 5, &storage.threshold},
    {"tbelow", 5, &storage.tbelow},
};
// Var numbers from T = 1 up to Control, so each Var before Control needs exactly one entry: 14 in
// all.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

void InitialSection(uint32_t instance) {
    storage.a0 = initialA;
    storage.c0 = initialC;
    // -1 marks that no crossing has been seen yet. The kBelowSection case relies on it to keep
    // only the first crossing.
    storage.tbelow = -1.0;
    // A negative eventAt, which Register sets by default, leaves the model without the time event.
    if (storage.eventAt >= 0.0)
        TarnSimScheduleEvent(instance, 1, kScaleSection, ScheduleAtTime, storage.eventAt, nullptr);
}

void Simulation(uint32_t instance) {
    testsupport::RunSimulation(instance, storage.control, storage.t, storage.tstop,
                               &InitialSection);
}

void Section(uint32_t instance, uint32_t code) {
    switch (code) {
    case TarnSectionDerivative:
        storage.da = -storage.ka * storage.a;
        storage.dc = storage.ka * storage.a - storage.ke * storage.c;
        // Rescheduled at every derivative evaluation, with c - threshold as the function whose
        // falling zero triggers the event. A threshold of zero or below disables it.
        if (storage.threshold > 0.0)
            TarnSimScheduleEvent(instance, 2, kBelowSection, ScheduleOnFalling,
                                 storage.c - storage.threshold, nullptr);
        // Derivative evaluations return here without reporting a discrete event. Only the two
        // event sections reach the report below.
        return;
    case kScaleSection:
        storage.c *= storage.scale;
        break;
    case kBelowSection:
        if (storage.tbelow < 0.0)
            storage.tbelow = storage.t;
        break;
    default:
        return;
    }
    TarnSimDiscreteEventOccurred(instance, code);
}

} // namespace

void Register() {
    storage = Storage{};
    storage.ka = 0.9;
    storage.ke = 0.3;
    storage.tstop = 20.0;
    storage.eventAt = -1.0;
    storage.scale = 1.0;
    storage.control.cint = 0.5;
    initialA = 0.0;
    initialC = 0.0;
    TarnSimSetSystemInfo(Control + 46, 2, 0, 0, 7, 1, 2, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

} // namespace dosingmodel
