/*
 * Supplies the first/second-order pair to the shared Fehlberg step: stages at half and full step,
 * an error from the end slope minus the start slope, and an accepted state built from all three
 * slopes, with k2 kept in m_work[3].
 */
#include "integrators/RungeKuttaFehlberg2Integrator.h"

#include <algorithm>

RungeKuttaFehlberg2Integrator::RungeKuttaFehlberg2Integrator()
    : RungeKuttaFehlbergIntegrator({512.0, 0.5, 0.8, 0.8}) {
    m_algorithm = AlgRungeKuttaFehlberg2;
    m_order = 2;
}

void RungeKuttaFehlberg2Integrator::TakeStages(double t0, double h) {
    const double* y0 = StartStates();
    const double* k1 = StartDerivatives();
    double* k2 = m_work[3].data();

    const double half = 0.5 * h;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = y0[i] + half * k1[i];
    *m_indVar = t0 + 0.5 * h;
    EvaluateStage("Second derivative evaluation.");

    std::copy_n(m_derivatives, m_numOdeStates, k2);
    const double weight = h * 0.00390625;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = y0[i] + weight * (255.0 * k2[i] + k1[i]);
    *m_indVar = t0 + h;
    EvaluateStage("Third derivative evaluation.");
}

// The third evaluation, at the end of the step, against the first.
double RungeKuttaFehlberg2Integrator::StateError(uint32_t i) const {
    // Once scaled by h/512 in the error estimate, this equals the accepted state minus the point
    // of the third evaluation.
    return m_derivatives[i] - StartDerivatives()[i];
}

void RungeKuttaFehlberg2Integrator::Accept(double t0, double h) {
    const double* y0 = StartStates();
    const double* k1 = StartDerivatives();
    const double* k2 = m_work[3].data();
    const double* k3 = m_derivatives;
    const double weight = h * 0.001953125;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = y0[i] + weight * (510.0 * k2[i] + k1[i] + k3[i]);
    *m_indVar = t0 + h;
}
