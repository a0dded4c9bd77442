/*
 * Placeholder DASSL method: it sets its algorithm code and order zero, and its step changes
 * nothing.
 */
#include "integrators/DasslIntegrator.h"

DasslIntegrator::DasslIntegrator() {
    m_algorithm = AlgDassl;
    m_order = 0;
}

void DasslIntegrator::Step() {}
