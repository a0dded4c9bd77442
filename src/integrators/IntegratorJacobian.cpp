/*
 * Builds a finite-difference Jacobian of the model's ODE derivatives and algebraic residuals with
 * respect to the ODE states, the algebraic states or both, filling jac[j][i] with the change of
 * function i per unit change of variable j. Each variable is perturbed in place,
 * CalculateDerivatives is run, and the function values are copied into three work rows (minus,
 * base, plus) that are then differenced. When validity checking is on, each column is evaluated a
 * second time at the plus point and CheckJacobianColumn looks at its curvature and repeatability.
 * CalculateSecondDerivatives differences the derivatives in the independent variable the same way,
 * and it reuses the base work row.
 */
#include "integrators/Integrator.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRelativePerturbation = 1.4901161193847656e-8; // 2^-26
constexpr double kSmallestPerturbation = 2.220446049250313e-16; // 2^-52
constexpr double kTiny = 2.2250738585072014e-308;

} // namespace

// Variables and functions of the Jacobians are numbered over the ODE states
// followed by the algebraic states.
double& Integrator::JacobianVariable(uint32_t index) {
    return index < m_numOdeStates ? m_states[index] : m_algStates[index - m_numOdeStates];
}

double Integrator::JacobianFunction(uint32_t index) const {
    return index < m_numOdeStates ? m_derivatives[index] : m_algResiduals[index - m_numOdeStates];
}

void Integrator::CopyJacobianFunctions(uint32_t offset, uint32_t n, double* out) const {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = JacobianFunction(offset + i);
}

bool Integrator::CalculateJacobian(JacobianType type, double** jac) {
    // Counted on every call, including the early returns below.
    ++m_statistics.jacobians;
    uint32_t offset = 0;
    uint32_t n = 0;
    switch (type) {
    case JacOdeStates:
        n = m_numOdeStates;
        break;
    case JacAlgebraicStates:
        offset = m_numOdeStates;
        n = m_numAlgStates;
        break;
    case JacAllStates:
        n = m_numOdeStates + m_numAlgStates;
        break;
    default:
        // An unknown type leaves jac untouched and still reports success.
        return true;
    }
    if (n == 0)
        return true;

    // Clears the once-per-row markers for the "not repeatable" message, so each row reports at
    // most once per Jacobian.
    std::fill_n(m_nonRepeatableReported.begin(), n, uint8_t{0});
    const bool stopFlag = m_settings.GetStopFlag();
    m_inJacobianEval = true;
    double* fMinus = m_jacWork[0].data();
    double* f0 = m_jacWork[1].data();
    double* fPlus = m_jacWork[2].data();
    // The base evaluation at the unperturbed states; the one-sided difference and the curvature
    // check both need it.
    CalculateDerivatives();
    CopyJacobianFunctions(offset, n, f0);

    // Validity checking forces central differences, since the curvature check needs values on both
    // sides of v.
    const bool central = m_twoSidedJacobian || m_computeJacobValidity;
    bool problem = false;
    for (uint32_t j = 0; j < n; ++j) {
        double& x = JacobianVariable(offset + j);
        const double v = x;
        // Example: v = 1000 with an error-vector entry of 1e-6 gives 1000 * 2^-26, about 1.49e-5.
        // For v = 0 and a zero entry, the floor 2^-52 is used.
        const double delta = std::max({std::fabs(v) * kRelativePerturbation,
                                       m_errorVector[offset + j], kSmallestPerturbation});
        double dp = 0.0;
        if (central) {
            x = v + delta;
            // dp is the step actually stored after rounding v + delta, not delta itself, so the
            // quotient uses the true spacing; dm below does the same.
            dp = (v + delta) - v;
            CalculateDerivatives();
            CopyJacobianFunctions(offset, n, fPlus);
        }
        x = v - delta;
        const double dm = v - (v - delta);
        CalculateDerivatives();
        // Checked after the evaluation, so a state that the model wrote during
        // CalculateDerivatives is reported by column.
        if (x != v - delta)
            WriteFormatted("State changed in Jacobian evaluation: %ld.", static_cast<long>(j));
        CopyJacobianFunctions(offset, n, fMinus);
        if (m_computeJacobValidity) {
            // The second evaluation at the plus point, read by CheckJacobianColumn through
            // JacobianFunction and compared with the copy in fPlus.
            x = v + delta;
            CalculateDerivatives();
            problem = CheckJacobianColumn(offset, n, j) || problem;
        }
        for (uint32_t i = 0; i < n; ++i)
            jac[j][i] = central ? (fPlus[i] - fMinus[i]) / (dp + dm) : (f0[i] - fMinus[i]) / dm;
        // Restores each variable before the next column, so every column is perturbed from the
        // same base point.
        x = v;
    }
    if (problem)
        WriteFormatted("Independent variable value %lf.\n", *m_indVar);

    // Leaves the derivatives and residuals computed at the restored states.
    CalculateDerivatives();
    m_inJacobianEval = false;
    // Evaluations made for the Jacobian cannot stop the run.
    m_settings.SetStopFlag(stopFlag);
    return true;
}

// Called with the functions evaluated again at x + delta: compares them with
// the first evaluation there and measures the curvature over the column.
bool Integrator::CheckJacobianColumn(uint32_t offset, uint32_t n, uint32_t column) {
    const double* fMinus = m_jacWork[0].data();
    const double* f0 = m_jacWork[1].data();
    const double* fPlus = m_jacWork[2].data();
    bool problem = false;
    for (uint32_t i = 0; i < n; ++i) {
        const double t = fPlus[i];
        const double u = fMinus[i];
        const double w = f0[i];
        // a is how far the midpoint of the two outer values lies from the base value. Example: u =
        // 0, w = 1, t = 4 gives a = 1 and b = 4; with threshold 0.2, 1 >= 0.8 holds and (1 - 0) *
        // (4 - 1) > 0, so the row is reported with measure 1 / 4 = 0.25.
        const double a = (t + u) * 0.5 - w;
        const double b = std::fabs(t - u);
        if (std::fabs(a) >= m_jacNonlinThresh * b && b > std::fabs(w) * 1.0e-15 &&
            (w - u) * (t - w) > 0) {
            WriteFormatted("Jacobian non-linear measure for row %ld and column %ld is %lf.",
                           static_cast<long>(i), static_cast<long>(column), a / (t - u + kTiny));
            problem = true;
        }
        if (m_nonRepeatableReported[i] == 0 && JacobianFunction(offset + i) != t) {
            m_nonRepeatableReported[i] = 1;
            WriteFormatted("Derivative function evaluation not repeatable for row number %ld.",
                           static_cast<long>(i));
            problem = true;
        }
    }
    return problem;
}

bool Integrator::CalculateSecondDerivatives(double* dfdt) {
    const uint32_t n = m_numOdeStates;
    const double t0 = *m_indVar;
    double* saved = m_jacWork[1].data();
    CalculateDerivatives();
    for (uint32_t i = 0; i < n; ++i) {
        dfdt[i] = m_derivatives[i];
        saved[i] = m_derivatives[i];
    }
    // Example: t0 = 100 gives dt of about 1.49e-6; at t0 = 0 the floor 2^-52 is used.
    const double dt = std::max(std::fabs(t0) * kRelativePerturbation, kSmallestPerturbation);
    *m_indVar = t0 - dt;
    CalculateDerivatives();
    for (uint32_t i = 0; i < n; ++i)
        dfdt[i] = (dfdt[i] - m_derivatives[i]) / dt;
    *m_indVar = t0;
    // Puts back the derivatives from t0, which the evaluation at t0 - dt overwrote.
    for (uint32_t i = 0; i < n; ++i)
        m_derivatives[i] = saved[i];
    return true;
}
