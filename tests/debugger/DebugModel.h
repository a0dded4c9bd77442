#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>

// A model compiled with line information: it keeps zzlinenum, zzfilename and
// zzblockname up to date and ticks the debugger after each line of its loop:
//
//   line 10   (optionally raises a floating-point fault once, at the given time)
//   line 11
//   line 12   one communication interval
//
// y' = -y until tstop.
namespace debugmodel {

enum Var : uint32_t { T = 1, Y, DY, Y0, Tstop, LineNum, FileName, BlockName, Control };

constexpr uint32_t kTextLength = 32;

struct Storage {
    double t;
    double y;
    double dy;
    double y0;
    double tstop;
    int32_t zzlinenum;
    char zzfilename[kTextLength];
    char zzblockname[kTextLength];
    testsupport::TestControlBlock control;
};

enum class Fault { DivideByZero, Underflow };

extern Storage storage;
extern double faultAt; // negative: never
extern Fault fault;

void Register();

} // namespace debugmodel
