#pragma once

#include "integrators/MultiValueMethodIntegrator.h"

// Backward differentiation formulas with a Newton corrector: the method for
// stiff models.
class GearStiffIntegrator : public MultiValueMethodIntegrator {
public:
    GearStiffIntegrator();
};
