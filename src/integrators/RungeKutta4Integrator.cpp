/*
 * Takes one classical fourth-order step with slopes at the start, twice at the midpoint and at the
 * end. Each stage steps from the start states saved in m_work[1], while m_work[2] gathers k1 + 2k2
 * + 2k3.
 */
#include "integrators/RungeKutta4Integrator.h"

RungeKutta4Integrator::RungeKutta4Integrator() {
    m_algorithm = AlgRungeKutta4;
    m_order = 4;
}

// Leaves the fourth-stage derivatives (at the third-stage point) in the
// derivative vector; the driver evaluates again at the new point.
void RungeKutta4Integrator::Step() {
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");
    const double t0 = *m_indVar;
    const double h = m_stepSize;
    const double c = 0.5 * h;
    const uint32_t n = m_numOdeStates;
    double* start = m_work[1].data();
    double* sum = m_work[2].data();

    for (uint32_t i = 0; i < n; ++i) {
        start[i] = m_states[i];
        sum[i] = m_derivatives[i];
        m_states[i] = m_states[i] + c * m_derivatives[i];
    }
    *m_indVar = *m_indVar + c;
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep("Second derivative evaluation.");

    for (uint32_t i = 0; i < n; ++i) {
        sum[i] = sum[i] + 2 * m_derivatives[i];
        m_states[i] = start[i] + c * m_derivatives[i];
    }
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep("Third derivative evaluation.");

    for (uint32_t i = 0; i < n; ++i) {
        sum[i] = sum[i] + 2 * m_derivatives[i];
        // The fourth stage applies k3 over the whole step.
        m_states[i] = start[i] + h * m_derivatives[i];
    }
    *m_indVar = t0 + h;
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep("Fourth derivative evaluation.");

    // The weights h/6 times 1, 2, 2 and 1 sum to h.
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = start[i] + (h / 6) * (m_derivatives[i] + sum[i]);
}
