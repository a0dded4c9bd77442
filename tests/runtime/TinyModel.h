#pragma once

#include "support/TestControlBlock.h"

#include <cstdint>
#include <vector>

// A small model with every kind of variable: two ODE state variables (one an
// array), an algebraic and a delay state, arrays and scalars of every
// datatype, and the control block. Its sections only record their calls.
namespace tinymodel {

enum Var : uint32_t {
    T = 1,
    X,
    V,
    Z,
    W, // states: ODE x, ODE v[2], algebraic z, delay w
    DX,
    DV,
    RZ,
    WN, // derivatives, residual, next value
    X0,
    V0,
    Z0,
    W0, // initial conditions
    M,
    F,
    S,
    L,
    B,
    STR,
    R,      // other variables
    Control // first of the 47 control variables
};

constexpr uint32_t kNumVariables = Control + 46;
constexpr uint32_t kNumOtherVars = R - W0;
constexpr uint32_t kUserDataSize = 16;
constexpr uint32_t kDelaySection = 1001;
constexpr uint32_t kStringLength = 8;

struct Storage {
    double t;
    double x;
    double v[2];
    double z;
    double w;
    double dx;
    double dv[2];
    double rz;
    double wn;
    double x0;
    double v0[2];
    double z0;
    double w0;
    double m[4 * 5];
    float f;
    int16_t s;
    int32_t l;
    bool b;
    char str[kStringLength];
    double r;
    testsupport::TestControlBlock control;
};

extern Storage storage;

struct SectionCall {
    uint32_t index;
    uint32_t code;
};
extern std::vector<SectionCall> sectionCalls;

// Registers the model (the TarnSimMain of the test program).
void Register();

} // namespace tinymodel
