#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>

// A linear two-state model that runs like a compiled one: a depot a emptied
// into a central compartment c, which is eliminated,
//   a' = -ka a,  c' = ka a - ke c,
// from a = a0, c = c0. Dosed into c alone it is the one-compartment model.
// Optionally a time event at eventAt multiplies c by scale, and a state event
// records in tbelow when c falls below threshold.
namespace dosingmodel {

enum Var : uint32_t {
    T = 1,
    A,
    C,
    DA,
    DC,
    A0,
    C0,
    Ka,
    Ke,
    Tstop,
    EventAt,
    Scale,
    Threshold,
    Tbelow,
    Control
};

struct Storage {
    double t;
    double a;
    double c;
    double da;
    double dc;
    double a0;
    double c0;
    double ka;
    double ke;
    double tstop;
    double eventAt;
    double scale;
    double threshold;
    double tbelow;
    testsupport::TestControlBlock control;
};

extern Storage storage;
// The initial states a fresh run starts from.
extern double initialA;
extern double initialC;

void Register();

} // namespace dosingmodel
