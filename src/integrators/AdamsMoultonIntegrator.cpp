/*
 * Tags the integrator with the Adams-Moulton code and order 1; stepping is inherited.
 */
#include "integrators/AdamsMoultonIntegrator.h"

AdamsMoultonIntegrator::AdamsMoultonIntegrator() {
    m_algorithm = AlgAdamsMoulton;
    m_order = 1;
}
