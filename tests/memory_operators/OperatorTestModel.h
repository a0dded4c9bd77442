#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>

// A small model whose derivative section runs the operators with memory on
// inputs with known answers:
//   u       = 2t + 1, delayed by `delay` through a ring of kRingSize samples;
//   zint'   = the delayed input;
//   lim'    = zzlimf(lim, cos(pi t / 4), kLimitLo, kLimitHi);
//   slope   = zzxdot(u), the backward difference of u.
// The delay's ring lies between guard slots, so that an index that runs past
// the ring shows.
namespace operatormodel {

enum Var : uint32_t {
    T = 1,
    Lim,
    Zint,
    DLim,
    DZint,
    Lim0,
    Zint0,
    Input,
    Delayed,
    Slope,
    Rate,
    Delay,
    Tstop,
    Control
};

constexpr int32_t kRingSize = 8;
constexpr double kGuard = -12345.0;
constexpr double kDelayIc = 1.0; // u(0), so the delayed input has no jump
constexpr double kSlopeIc = 7.0;
constexpr double kLimitLo = -0.3;
constexpr double kLimitHi = 0.55;

struct DelayMemory {
    double times[kRingSize + 2];
    double values[kRingSize + 2];
    int32_t head;
    int32_t cursor;
    char pending;
};

struct XdotMemory {
    double prevInput, prevTime, value;
};

struct Storage {
    double t, lim, zint, dlim, dzint, lim0, zint0, input, delayed, slope, rate, delay, tstop;
    testsupport::TestControlBlock control;
    DelayMemory ring;
    XdotMemory xdot;
};

extern Storage storage;

// Registers the model with a fixed-step fourth-order Runge-Kutta run from 0
// to 10 in intervals of 0.5 with steps of 0.1; the delay is 0.5.
void Register();

// True while both guard slots on either side of the ring are untouched.
bool RingGuardsIntact();

} // namespace operatormodel
