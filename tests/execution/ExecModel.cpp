/*
 * Implements the exec model as the three functions the library calls: Initialize binds the
 * variable table to the shared storage, Simulation plays the part of the model's main program, and
 * Section evaluates the derivative or reports the time event. Registration resets storage and
 * behaviour and then hands these functions and the counts to the library.
 */
#include "execution/ExecModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <iterator>

namespace execmodel {

Storage storage;
Behaviour behaviour;

namespace {

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},   {"y", 2, &storage.y},         {"dy", 3, &storage.dy},
    {"y0", 4, &storage.y0}, {"tstop", 5, &storage.tstop}, {"k", 5, &storage.k},
};
// Every variable but Control is listed; the control block is bound separately, through
// BindVariables' last argument.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

void Simulation(uint32_t instance) {
    // Only a fresh run sets y0, schedules the optional event and resets; a continuation goes
    // straight back into the loop.
    if (storage.control.IsFreshRun()) {
        zznits(instance, "");
        storage.y0 = 1.0;
        if (behaviour.eventAt >= 0)
            TarnSimScheduleEvent(instance, 1, 1000, ScheduleAtTime, behaviour.eventAt, nullptr);
        zzrset(instance);
    }
    while (storage.control.IsRunning()) {
        // The end test runs before each integration, so the loop ends at the first interval start
        // where t has reached tstop.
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
        // The post-decrement counts evaluations down: throwOnEvaluation = 2 lets evaluations 0 and
        // 1 pass and throws on the third.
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
    // Register passes 2 other variables and RegisterMiscounted 3; the rest of the call is the same
    // for both.
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, numOtherVars, 1, 0, Initialize, Simulation, Section,
                         0);
    testsupport::RegisterVariables(kVariables);
}

} // namespace

void Register() {
    RegisterWith(2);
}

void RegisterMiscounted() {
    RegisterWith(3);
}

} // namespace execmodel
