/*
 * Forward Euler step: the algebraic states are solved and the derivatives evaluated at the step's
 * start, then each ODE state and the time advance by h.
 */
#include "integrators/EulerIntegrator.h"

EulerIntegrator::EulerIntegrator() {
    m_algorithm = AlgEuler;
    m_order = 1;
}

void EulerIntegrator::Step() {
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");

    const double h = m_stepSize;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = m_states[i] + h * m_derivatives[i];
    *m_indVar = *m_indVar + h;

    // Evaluating again leaves the derivatives matching the advanced states.
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep("Start of step.");
}
