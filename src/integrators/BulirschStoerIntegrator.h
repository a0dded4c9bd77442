#pragma once

#include "integrators/Integrator.h"

// Algorithm 11: a placeholder for a Bulirsch-Stoer method that is not provided. Its
// code is not a supported one, so a run never steps it; if driven anyway, a
// step leaves the states and the time as they are.
class BulirschStoerIntegrator : public Integrator {
public:
    BulirschStoerIntegrator();

    void Step() override;
};
