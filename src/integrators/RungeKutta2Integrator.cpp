/*
 * Takes one second-order step from two derivative evaluations: an Euler move to two thirds of the
 * step, then the saved start plus h/4 times the first slope plus three times the second.
 */
#include "integrators/RungeKutta2Integrator.h"

RungeKutta2Integrator::RungeKutta2Integrator() {
    m_algorithm = AlgRungeKutta2;
    m_order = 2;
}

void RungeKutta2Integrator::Step() {
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");
    const double t0 = *m_indVar;
    const double h = m_stepSize;

    double* start = m_work[1].data();
    double* k1 = m_work[2].data();
    const double a = (h + h) / 3;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        start[i] = m_states[i];
        k1[i] = m_derivatives[i];
        m_states[i] = m_states[i] + a * m_derivatives[i];
    }
    *m_indVar = *m_indVar + a;

    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep("Second derivative evaluation.");

    // For h = 0.3 the two slopes get weights 0.075 and 0.225, which sum to h.
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = start[i] + (0.25 * h) * (3 * m_derivatives[i] + k1[i]);
    *m_indVar = t0 + h;
}
