#pragma once

#include "integrators/Integrator.h"
#include "runtime/SystemInstance.h"
#include "solver/OdeSolver.h"

#include <cstdint>

// What an operator with memory needs of its instance: the driver and the
// integrator whose evaluation is in progress. Operators whose instance has
// no integrator yet (a host evaluating the model before any run) do nothing.
struct OperatorContext {
    SystemInstance* instance = nullptr;
    OdeSolver* solver = nullptr;
    Integrator* integrator = nullptr;

    static bool Find(uint32_t index, OperatorContext* context);

    double Time() const { return *integrator->m_indVar; }
    // Asking marks the model as one whose first evaluations of a step matter.
    bool FirstEvalInStep() const {
        integrator->m_firstEvalObserved = true;
        return integrator->m_firstEvalInStep;
    }
    bool Initializing() const { return integrator->m_initializationInProgress; }
};
