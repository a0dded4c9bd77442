#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>
#include <vector>

// y' = k - 0.2 y from y = 0, run like a compiled model, with k switched
// between 1 and 0 by a discrete section: a time event, a periodic interval
// event or a state event (y rising through a threshold). The solution is
// known in closed form on each stretch of constant k.
namespace switchmodel {

enum Var : uint32_t { T = 1, Y, DY, Y0, Tstop, K, Period, LineNum, FileName, BlockName, Control };

// PulseTrain: k is pulse(t, kPulseStart, kPulsePeriod, kPulseWidth), which
// the driver learns the edges of only from the operator. SilentPulseTrain:
// the same pulse times pulseGain (zero), added to k. ClearingPulseTrain: k
// is 1 - kClearance y pulse(...), so that y, zero at the start, is cleared
// faster during each pulse.
enum class Switch {
    None,
    TimeEvent,
    IntervalEvent,
    StateEvent,
    PulseTrain,
    SilentPulseTrain,
    ClearingPulseTrain
};

constexpr double kPulseStart = 0.33;
constexpr double kPulsePeriod = 0.9;
constexpr double kPulseWidth = 0.45;
constexpr double kClearance = 0.5;

constexpr uint32_t kSwitchSection = 1000;
constexpr uint32_t kTextLength = 32;
constexpr double kDecay = 0.2;

struct Storage {
    double t;
    double y;
    double dy;
    double y0;
    double tstop;
    double k;
    double period;
    // Line information, so that the debugger can pause a run of the model.
    int32_t zzlinenum;
    char zzfilename[kTextLength];
    char zzblockname[kTextLength];
    testsupport::TestControlBlock control;
};

struct Setup {
    Switch how = Switch::None;
    double initialK = 1.0;
    // The time of the time event; the value of y that fires the state event.
    double switchAt = 0.0;
    double pulseGain = 0.0;
};

// The time of every derivative evaluation of a run, and how many switches
// had been made by then.
struct Evaluation {
    double t;
    int switches;
};

extern Storage storage;
extern Setup setup;
extern std::vector<Evaluation> evaluations;

void Register();

} // namespace switchmodel
