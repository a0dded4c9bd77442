/*
 * Sets the algorithm code and an order of 0; Step has an empty body.
 */
#include "integrators/BulirschStoerIntegrator.h"

BulirschStoerIntegrator::BulirschStoerIntegrator() {
    m_algorithm = AlgBulirschStoer;
    m_order = 0;
}

void BulirschStoerIntegrator::Step() {}
