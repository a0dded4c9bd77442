#pragma once

#include <cstdint>
#include <span>

// The model's section entry as the integrators call it: a plain function and
// the context its binder gave (the runtime, a test model), so that nothing
// has to find its model through a global. The two arguments are the
// instance index and the section code.
struct DerivFunc {
    using Function = void (*)(void* context, uint32_t arg1, uint32_t arg2);

    Function function = nullptr;
    void* context = nullptr;

    explicit operator bool() const { return function != nullptr; }
    void operator()(uint32_t arg1, uint32_t arg2) const { function(context, arg1, arg2); }
};

// What the driver binds an integrator to. The model owns every vector; a
// derivative, residual or initial-condition vector is as long as the states
// it belongs to.
struct OdeSystem {
    double* indVar = nullptr;         // the independent variable
    std::span<double> states{};       // ODE states
    std::span<double> derivatives{};  // their derivatives
    std::span<double> initConds{};    // their initial values
    std::span<double> algStates{};    // algebraic states
    std::span<double> algResiduals{}; // the residuals the model computes for them
    std::span<double> algInitConds{}; // their initial values
    // Per state, ODE states first; states past the end get 1e-4.
    std::span<const double> absoluteTolerances{};
    std::span<const double> relativeTolerances{};
    DerivFunc derivFunc{}; // the model's section entry
};
