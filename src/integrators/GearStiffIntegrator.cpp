/*
 * Sets the stiff method's algorithm code and a starting order of one.
 */
#include "integrators/GearStiffIntegrator.h"

GearStiffIntegrator::GearStiffIntegrator() {
    m_algorithm = AlgGearStiff;
    m_order = 1;
}
