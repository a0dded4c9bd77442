#pragma once

#include "integrators/MultiValueMethodIntegrator.h"

// Adams-Moulton formulas with a fixed-point corrector, for non-stiff models.
class AdamsMoultonIntegrator : public MultiValueMethodIntegrator {
public:
    AdamsMoultonIntegrator();
};
