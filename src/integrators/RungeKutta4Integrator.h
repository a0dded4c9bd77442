#pragma once

#include "integrators/Integrator.h"

// The classical four-stage Runge-Kutta method, the default algorithm.
class RungeKutta4Integrator : public Integrator {
public:
    RungeKutta4Integrator();
    void Step() override;
};
