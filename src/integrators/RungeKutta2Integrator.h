#pragma once

#include "integrators/Integrator.h"

// Two-stage second-order Runge-Kutta method with its intermediate point at
// two thirds of the step.
class RungeKutta2Integrator : public Integrator {
public:
    RungeKutta2Integrator();
    void Step() override;
};
