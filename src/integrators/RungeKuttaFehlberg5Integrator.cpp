/*
 * Supplies the fourth/fifth-order pair to the shared Fehlberg step. Five further evaluations are
 * taken at a quarter, three eighths, twelve thirteenths, the whole and half of the step. k2 to k5
 * are kept in m_work[3] to m_work[6], and k6 is left in the derivative vector for the error and
 * the accepted state.
 */
#include "integrators/RungeKuttaFehlberg5Integrator.h"

#include <algorithm>

RungeKuttaFehlberg5Integrator::RungeKuttaFehlberg5Integrator()
    : RungeKuttaFehlbergIntegrator({752400.0, 0.2, 0.9, 0.8}) {
    m_algorithm = AlgRungeKuttaFehlberg5;
    m_order = 5;
}

void RungeKuttaFehlberg5Integrator::TakeStages(double t0, double h) {
    const uint32_t n = m_numOdeStates;
    const double* y0 = StartStates();
    const double* k1 = StartDerivatives();
    double* k2 = m_work[3].data();
    double* k3 = m_work[4].data();
    double* k4 = m_work[5].data();
    double* k5 = m_work[6].data();

    const double w2 = 0.25 * h;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w2 * k1[i];
    *m_indVar = t0 + 0.25 * h;
    EvaluateStage("Second derivative evaluation.");

    std::copy_n(m_derivatives, n, k2);
    const double w3 = (3.0 * h) * 0.03125;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w3 * (3.0 * k2[i] + k1[i]);
    *m_indVar = t0 + (3.0 * h) * 0.125;
    EvaluateStage("Third derivative evaluation.");

    std::copy_n(m_derivatives, n, k3);
    // Each stage's coefficients sum to that stage's time fraction, e.g. (1932 - 7200 + 7296) /
    // 2197 = 12/13, so a constant derivative lands exactly on the line.
    const double w4 = h / 2197.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w4 * (1932.0 * k1[i] + (7296.0 * k3[i] - 7200.0 * k2[i]));
    *m_indVar = t0 + 12.0 * h / 13.0;
    EvaluateStage("Fourth derivative evaluation.");

    std::copy_n(m_derivatives, n, k4);
    const double w5 = h / 4104.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] =
            y0[i] + w5 * (8341.0 * k1[i] - 845.0 * k4[i] + (29440.0 * k3[i] - 32832.0 * k2[i]));
    *m_indVar = t0 + h;
    EvaluateStage("Fifth derivative evaluation.");

    std::copy_n(m_derivatives, n, k5);
    const double w6 = h / 20520.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w6 * (-6080.0 * k1[i] + (9295.0 * k4[i] - 5643.0 * k5[i]) +
                                    (41040.0 * k2[i] - 28352.0 * k3[i]));
    *m_indVar = t0 + 0.5 * h;
    EvaluateStage("Sixth derivative evaluation.");
}

// The difference of the fourth- and fifth-order solutions, times 752400.
double RungeKuttaFehlberg5Integrator::StateError(uint32_t i) const {
    const double* k1 = StartDerivatives();
    const double* k3 = m_work[4].data();
    const double* k4 = m_work[5].data();
    const double* k5 = m_work[6].data();
    const double* k6 = m_derivatives;
    // The five coefficients sum to zero, so a constant derivative gives no error; k2 has weight
    // zero here and in Accept.
    return -2090.0 * k1[i] + (21970.0 * k4[i] - 15048.0 * k5[i]) +
           (22528.0 * k3[i] - 27360.0 * k6[i]);
}

void RungeKuttaFehlberg5Integrator::Accept(double t0, double h) {
    const double* y0 = StartStates();
    const double* k1 = StartDerivatives();
    const double* k3 = m_work[4].data();
    const double* k4 = m_work[5].data();
    const double* k5 = m_work[6].data();
    const double* k6 = m_derivatives;
    // The weights add up to 7618050, so a constant derivative d advances the states by exactly h *
    // d.
    const double weight = h / 7618050.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = y0[i] + weight * (902880.0 * k1[i] + (3855735.0 * k4[i] - 1371249.0 * k5[i]) +
                                        (3953664.0 * k3[i] + 277020.0 * k6[i]));
    *m_indVar = t0 + h;
}
