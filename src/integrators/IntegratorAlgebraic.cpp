#include "integrators/Integrator.h"

bool Integrator::CalculateAlgebraicStates() {
    return true;
}
