#pragma once

#include "integrators/Integrator.h"

// Algorithm 7: a placeholder for a user-defined method that is not provided. Its
// code is not a supported one, so a run never steps it; if driven anyway, a
// step leaves the states and the time as they are.
class UserDefinedIntegrator : public Integrator {
public:
    UserDefinedIntegrator();

    void Step() override;
};
