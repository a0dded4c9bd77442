#pragma once

#include "integrators/Integrator.h"

// Forward Euler: takes exactly the step the driver hands it.
class EulerIntegrator : public Integrator {
public:
    EulerIntegrator();
    void Step() override;
};
