#pragma once

#include "integrators/Integrator.h"

// Algorithm 10: a placeholder for a DASSL method that is not provided. Its
// code is not a supported one, so a run never steps it; if driven anyway, a
// step leaves the states and the time as they are.
class DasslIntegrator : public Integrator {
public:
    DasslIntegrator();

    void Step() override;
};
