#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>

// A model that runs like a compiled one: y' = -k y from y = 1, an initial
// section, and a loop of communication intervals until tstop. Its behaviour
// can be bent for a test: throw from the loop, run (almost) for ever.
namespace execmodel {

enum Var : uint32_t { T = 1, Y, DY, Y0, Tstop, K, Control };

struct Storage {
    double t;
    double y;
    double dy;
    double y0;
    double tstop;
    double k;
    testsupport::TestControlBlock control;
};

struct Behaviour {
    double throwAt = -1.0;          // throw from the loop once t reaches it
    const char* throwText = "boom"; // nullptr throws an int instead
    double eventAt = -1.0;          // schedule a time event of section 1000
    int throwOnEvaluation = -1;     // throw from the derivative evaluation of that number
};

extern Storage storage;
extern Behaviour behaviour;

void Register();
// The same model with counts that claim one other variable more than its
// table holds, which leaves no room for the control block.
void RegisterMiscounted();

} // namespace execmodel
