/*
 * Sets its algorithm code and an order of zero; Step does nothing.
 */
#include "integrators/UserDefinedIntegrator.h"

UserDefinedIntegrator::UserDefinedIntegrator() {
    m_algorithm = AlgUserDefined;
    m_order = 0;
}

void UserDefinedIntegrator::Step() {}
