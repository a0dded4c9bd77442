#include "integrators/Integrator.h"

bool Integrator::CalculateJacobian(JacobianType /*type*/, double** /*jac*/) {
    return true;
}

bool Integrator::CalculateSecondDerivatives(double* /*dfdt*/) {
    return true;
}
