/*
 * Implements the switch model's callbacks for the runtime. Register resets the shared storage,
 * evaluation log and switch counter, sets the stop time and period, and registers Initialize,
 * Simulation and Section along with the variable table. On each derivative call, Section sets k as
 * setup.how selects, logs the time with the switch count, sets dy, and for a state-event setup
 * reports y - switchAt as a rising event. The switch section flips k and counts the switch.
 */
#include "solver/SwitchModel.h"

#include "tarnsim/TarnSimRuntimeAPI.h"

#include <iterator>

namespace switchmodel {

// Shared with tests through the header; tests set setup before a run and read evaluations after
// it.
Storage storage;
Setup setup;
std::vector<Evaluation> evaluations;

namespace {

// Switches made since the last Register; each evaluation is logged with it.
int g_switches = 0;

constexpr uint32_t kCrossingId = 1;

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},
    {"y", 2, &storage.y},
    {"dy", 3, &storage.dy},
    {"y0", 4, &storage.y0},
    {"tstop", 5, &storage.tstop},
    {"k", 5, &storage.k},
    {"period", 5, &storage.period},
    {"zzlinenum", 5, &storage.zzlinenum, 1},
    {"zzfilename", 5, storage.zzfilename, 6, kTextLength},
    {"zzblockname", 5, storage.zzblockname, 6, kTextLength},
};
// Keeps one table entry for each variable before Control.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

// Interval events get a pointer to period, so a change to storage.period reaches later firings.
void InitialSection(uint32_t instance) {
    storage.y0 = 0.0;
    storage.k = setup.initialK;
    if (setup.how == Switch::TimeEvent)
        TarnSimScheduleEvent(instance, 1, kSwitchSection, ScheduleAtTime, setup.switchAt, nullptr);
    if (setup.how == Switch::IntervalEvent)
        TarnSimSetIntervalEvent(instance, 1, kSwitchSection, &storage.period);
}

void Simulation(uint32_t instance) {
    testsupport::RunSimulation(instance, storage.control, storage.t, storage.tstop, InitialSection);
}

void Section(uint32_t instance, uint32_t code) {
    if (code == TarnSectionDerivative) {
        if (setup.how == Switch::PulseTrain)
            storage.k = pulse(storage.t, kPulseStart, kPulsePeriod, kPulseWidth);
        if (setup.how == Switch::ClearingPulseTrain)
            storage.k = 1.0 - kClearance * storage.y *
                                  pulse(storage.t, kPulseStart, kPulsePeriod, kPulseWidth);
        if (setup.how == Switch::SilentPulseTrain)
            storage.k = setup.initialK +
                        setup.pulseGain * pulse(storage.t, kPulseStart, kPulsePeriod, kPulseWidth);
        // Logged before dy is set, so each entry marks one evaluation whatever k became.
        evaluations.push_back({storage.t, g_switches});
        storage.dy = storage.k - kDecay * storage.y;
        if (setup.how == Switch::StateEvent)
            TarnSimScheduleEvent(instance, kCrossingId, kSwitchSection, ScheduleOnRising,
                                 storage.y - setup.switchAt, nullptr);
    } else if (code == kSwitchSection) {
        // 1 - k flips k between 1 and 0.
        storage.k = 1.0 - storage.k;
        ++g_switches;
    }
}

} // namespace

void Register() {
    // Globals persist across tests, so each registration starts from zero.
    storage = Storage{};
    evaluations.clear();
    g_switches = 0;
    storage.tstop = 3.0;
    storage.period = 1.0;
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, 6, 1, 1, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

} // namespace switchmodel
