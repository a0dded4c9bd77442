/*
 * Solves the algebraic states for zero residuals as a loop over three phases that share one locals
 * record. The Jacobian phase forms, scales and inverts the Jacobian. The step phase computes a
 * damped blend of the Newton and steepest-descent steps and moves the states to that trial point.
 * The evaluate phase runs the model there, judges progress by the rms of the scaled residuals and
 * picks the next phase. m_algX and m_algF hold the best point so far and m_algXNew and m_algFNew
 * the trial point, both in scaled variables and residuals. A call fails on a zero Jacobian row or
 * column, a near-singular Jacobian or more than 50 evaluations.
 */
#include "integrators/Integrator.h"

#include "integrators/Linpack.h"

#include <algorithm>
#include <cmath>
#include <utility>

// A scaled, damped Newton iteration on the algebraic residuals. Its step
// blends the Newton step with the steepest-descent step; the Jacobian and its
// inverse are kept between calls and refined by Broyden updates, so outside
// initialisation a fresh Jacobian is formed only when progress stalls.
namespace {

// Smallest positive normal double: it keeps the descent step length finite when J times the
// descent direction is zero.
constexpr double kTiny = 2.2250738585072014e-308;
// The number of model evaluations one call may make before it fails.
constexpr int32_t kMaxEvaluations = 50;
// At exactly this evaluation count, a Jacobian that has not been formed afresh since the last
// accepted point is replaced.
constexpr int32_t kReusedJacobianEvaluations = 10;
// With such a Jacobian, a damping exponent beyond this also forces a fresh Jacobian.
constexpr int32_t kMaxDampingWithReusedJacobian = 4;
// Keeps the damping exponent's conversion defined when the Newton step is not
// finite; 2^-2100 is zero already.
constexpr double kLargestDamping = 2100.0;

double SquaredNorm(const double* v, uint32_t n) {
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i)
        sum += v[i] * v[i];
    return sum;
}

} // namespace

// Returns true when converged. A call outside initialisation that has a kept Jacobian begins by
// evaluating, so its first step reuses the kept scales, Jacobian and inverse.
bool Integrator::CalculateAlgebraicStates() {
    if (m_numAlgStates == 0)
        return true;
    // Each call gets fresh locals: no evaluations, no damping, and best residuals at the largest
    // double, so a finite first residual counts as progress.
    AlgSolverLocals loc;
    // Without a Jacobian from an earlier call there is nothing to reuse, so
    // such a call starts like one made during initialisation.
    AlgNext next =
        m_initializationInProgress || !m_algJacobianReady ? AlgNext::Jacobian : AlgNext::Evaluate;
    for (;;) {
        switch (next) {
        case AlgNext::Converged:
            return true;
        case AlgNext::Failed:
            return false;
        case AlgNext::Jacobian:
            next = AlgJacobianPhase(loc);
            break;
        case AlgNext::Step:
            next = AlgStepPhase(loc);
            break;
        case AlgNext::Evaluate:
            next = AlgEvaluatePhase(loc);
            break;
        }
    }
}

// Each algebraic state's weight is the larger of its absolute tolerance and its relative tolerance
// times its size. With 1e-4 for both and a state of 50 the weight is 5e-3, and the step and
// residual norms divide by it.
void Integrator::AlgUpdateErrorWeights() {
    for (uint32_t j = 0; j < m_numAlgStates; ++j) {
        const uint32_t k = m_numOdeStates + j;
        m_errorVector[k] =
            std::max(m_maxAbsErrors[k], m_maxRelErrors[k] * std::fabs(m_algStates[j]));
    }
}

// Puts the states back at the best point, which is m_algX divided by the variable scales.
void Integrator::AlgReturnToBestPoint() {
    for (uint32_t j = 0; j < m_numAlgStates; ++j)
        m_algStates[j] = m_algX[j] / m_algVarScale[j];
}

Integrator::AlgNext Integrator::AlgJacobianPhase(AlgSolverLocals& loc) {
    const uint32_t n = m_numAlgStates;
    // True only for the first Jacobian of a call that had none to reuse; only that Jacobian sets
    // the scales.
    loc.firstJac = (m_initializationInProgress || !m_algJacobianReady) && loc.k == 0;
    // Cleared first, so a failed scaling or inversion leaves nothing for a later call to reuse.
    m_algJacobianReady = false;
    AlgUpdateErrorWeights();
    CalculateJacobian(JacAlgebraicStates, m_algJacobian.data());
    if (m_writeExtraData) {
        WriteMessage("New Jacobian evaluated - Jacobian matrix:");
        WriteMatrix(m_algJacobian.data(), n, n);
    }
    if (!AlgScaleJacobian(loc))
        return AlgNext::Failed;
    loc.newJac = true;
    if (!AlgInvertJacobian(loc))
        return AlgNext::Failed;
    m_algJacobianReady = true;
    // After the first Jacobian no residuals exist yet, so the model is evaluated before any step.
    // A refreshed Jacobian steps from the best point at once.
    return loc.firstJac ? AlgNext::Evaluate : AlgNext::Step;
}

// Scales columns (variables) and then rows (residuals) to unit Euclidean
// norm. The scales are set by the first Jacobian and kept afterwards.
bool Integrator::AlgScaleJacobian(const AlgSolverLocals& loc) {
    const uint32_t n = m_numAlgStates;
    double** jac = m_algJacobian.data();
    double* d = m_algVarScale.data();
    double* e = m_algResScale.data();
    bool zero = false;
    for (uint32_t j = 0; j < n; ++j) {
        if (loc.firstJac)
            d[j] = std::sqrt(SquaredNorm(jac[j], n));
        // A zero scale is marked -1 so the division stays finite and the report can name it; the
        // call then fails.
        if (d[j] == 0.0) {
            d[j] = -1.0;
            zero = true;
        }
        for (uint32_t i = 0; i < n; ++i)
            jac[j][i] /= d[j];
    }
    // Row norms are taken after the column scaling, so each is the norm of a column-scaled row.
    for (uint32_t i = 0; i < n; ++i) {
        if (loc.firstJac) {
            double sum = 0.0;
            for (uint32_t j = 0; j < n; ++j)
                sum += jac[j][i] * jac[j][i];
            e[i] = std::sqrt(sum);
        }
        if (e[i] == 0.0) {
            e[i] = -1.0;
            zero = true;
        }
        for (uint32_t j = 0; j < n; ++j)
            jac[j][i] /= e[i];
    }
    if (!zero)
        return true;
    // Both scale arrays have one entry per algebraic state, so one loop reports the zero columns
    // and the zero rows.
    for (uint32_t j = 0; j < n; ++j) {
        if (d[j] == -1.0)
            WriteFormatted("No residual depends on variable %ld.", static_cast<long>(j));
        if (e[j] == -1.0)
            WriteFormatted("No variable affects residual %ld.", static_cast<long>(j));
    }
    return false;
}

// Factors a row-oriented copy of the scaled Jacobian in the inverse's storage
// and inverts it there; the inverse is then turned back into columns.
bool Integrator::AlgInvertJacobian(const AlgSolverLocals& loc) {
    const uint32_t n = m_numAlgStates;
    const int order = static_cast<int>(n);
    double** jac = m_algJacobian.data();
    double** rows = m_algJacobianInv.data();
    // rows[i] becomes row i of the scaled Jacobian.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            rows[i][j] = jac[j][i];
    double rcond = 0.0;
    Linpack::GaussCond(rows, order, order, m_algSolverPivots.data(), rcond, m_algScratch[0].data());
    // The estimate is always written when a fiftieth of it, added to 1, still gives 1; with the
    // detail trace it is written every time.
    if (m_writeExtraData || rcond / 50 + 1 == 1)
        WriteFormatted("%sJacobian evaluated. Condition number is %lf.", loc.k != 0 ? "New " : "",
                       rcond);
    // An estimate that vanishes against 1 ends the call before inversion.
    if (rcond + 1 == 1) {
        WriteFormatted("Condition of algebraic state jacobian %lf too low to proceed", rcond);
        return false;
    }
    double det[2];
    Linpack::GaussInvert(rows, order, order, m_algSolverPivots.data(), det, m_algScratch[0].data(),
                         1);
    // Transposing in place turns the inverse back into column pointers, so inv[j][i] is row i of
    // column j, as in the Jacobian.
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            std::swap(rows[i][j], rows[j][i]);
    return true;
}

Integrator::AlgNext Integrator::AlgStepPhase(AlgSolverLocals& loc) {
    const uint32_t n = m_numAlgStates;
    double** jac = m_algJacobian.data();
    double** inv = m_algJacobianInv.data();
    const double* f = m_algF.data();
    const double* d = m_algVarScale.data();
    const double* w = m_errorVector.data() + m_numOdeStates;
    double* a = m_algStep.data();
    double* b = m_algScratch[1].data();

    // Newton step a = -Jinv F and steepest-descent direction b = -J' F.
    double jbSquared = 0.0;
    // a[i] is row i of the inverse times F.
    for (uint32_t i = 0; i < n; ++i) {
        double newton = 0.0;
        for (uint32_t j = 0; j < n; ++j)
            newton += inv[j][i] * f[j];
        a[i] = -newton;
    }
    // b[j] is minus column j of J dotted with F, the descent direction of half the squared
    // residual norm.
    for (uint32_t j = 0; j < n; ++j) {
        double descent = 0.0;
        for (uint32_t i = 0; i < n; ++i)
            descent += jac[j][i] * f[i];
        b[j] = -descent;
    }
    for (uint32_t i = 0; i < n; ++i) {
        double jb = 0.0;
        for (uint32_t j = 0; j < n; ++j)
            jb += jac[j][i] * b[j];
        jbSquared += jb * jb;
    }
    // lambda = |b|^2/|Jb|^2 is the step length along b that minimises the linearised residual
    // norm.
    const double lambda = SquaredNorm(b, n) / (jbSquared + kTiny);

    // Only the first step of an initialisation call has k of 1. There mu comes from the Newton
    // step's size against the residual: |a|^2 = 16 s0^2 gives mu = 4, a factor of 1/16. A Newton
    // step smaller than the residual gives mu 0.
    if (m_initializationInProgress && loc.k < 2) {
        const double mu = std::log(SquaredNorm(a, n) / (loc.s0 * loc.s0)) / std::log(2.0);
        loc.mu = mu >= 0 ? static_cast<int32_t>(std::min(mu, kLargestDamping)) : 0;
    }

    // These two norms, in the model's own units, serve only the trace.
    double newtonNorm = 0.0;
    double descentNorm = 0.0;
    double relative = 0.0;
    const double damping = std::ldexp(1.0, -loc.mu);
    for (uint32_t j = 0; j < n; ++j) {
        newtonNorm += (a[j] / d[j]) * (a[j] / d[j]);
        descentNorm += (lambda * b[j] / d[j]) * (lambda * b[j] / d[j]);
        // With mu 0 this is the full Newton step. With mu 2 it is a quarter of the Newton step
        // plus half of lambda times b.
        a[j] = damping * (a[j] + loc.mu * lambda * b[j]);
        m_algXNew[j] = m_algX[j] + a[j];
        // Each entry is the step in state units over that state's error weight; relative is their
        // Euclidean norm.
        const double r = a[j] / (w[j] * d[j]);
        relative += r * r;
    }
    relative = std::sqrt(relative);
    if (m_writeNormalData) {
        WriteFormatted("Newton step %lf, steepest descent step %lf.", std::sqrt(newtonNorm),
                       std::sqrt(descentNorm));
        WriteFormatted("Relative step %lf, mu %ld", relative, static_cast<long>(loc.mu));
    }
    // The model is left at the trial point. A damped step converges on its size alone: with mu 2
    // and relative 0.1, 0.2 squared is 0.04 and passes.
    for (uint32_t j = 0; j < n; ++j)
        m_algStates[j] = m_algXNew[j] / d[j];
    // With mu = 0 this never passes: an undamped step is always checked.
    if (std::pow(2 * relative, loc.mu) < 0.33)
        return AlgNext::Converged;
    return AlgNext::Evaluate;
}

Integrator::AlgNext Integrator::AlgEvaluatePhase(AlgSolverLocals& loc) {
    const uint32_t n = m_numAlgStates;
    // The weights follow the trial point's states.
    AlgUpdateErrorWeights();
    ++loc.k;
    // Counted before evaluating, so a 51st evaluation is never made.
    if (loc.k > kMaxEvaluations) {
        WriteMessage("Too many iterations - algebraic state calculation did not converge.");
        return AlgNext::Failed;
    }
    // Trial points of the iteration are no accepted point: operators with
    // memory must not commit at them, nor state events record there.
    CalculateDerivatives();

    const double* d = m_algVarScale.data();
    const double* e = m_algResScale.data();
    const double* w = m_errorVector.data() + m_numOdeStates;
    double weighted = 0.0;
    double weights = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
        m_algFNew[j] = m_algResiduals[j] / e[j];
        // The first evaluation makes the current states both the best and the trial point.
        if (loc.k == 1) {
            m_algX[j] = m_algXNew[j] = d[j] * m_algStates[j];
            m_algF[j] = m_algFNew[j];
        }
        // r, a weighted rms of the unscaled residuals, serves the trace. s, the rms of the scaled
        // residuals, decides progress and becomes s0 for the damping choice.
        weighted += m_algResiduals[j] * m_algResiduals[j] / (w[j] * w[j]);
        weights += 1 / (w[j] * w[j]);
    }
    const double r = std::sqrt(weighted / weights);
    const double s = std::sqrt(SquaredNorm(m_algFNew.data(), n) / n);
    loc.s0 = s;
    if (m_writeNormalData) {
        WriteFormatted("State vector - iteration number %ld:", static_cast<long>(loc.k));
        WriteStates();
        WriteFormatted("Residual vector - current rms %lf previous %lf.", r, loc.rPrev);
        WriteFormatted("           Scaled residual is %lf previous %lf.", s, loc.sPrev);
    }
    // A stop already requested, or a scaled residual of exactly zero, ends the call as converged.
    if (m_settings.GetStopFlag() || s == 0)
        return AlgNext::Converged;
    if (loc.k == kReusedJacobianEvaluations && !loc.newJac) {
        AlgReturnToBestPoint();
        return AlgNext::Jacobian;
    }
    // No progress: the trial point is rejected, and the next step starts from the best point with
    // one more halving.
    if (s >= loc.sPrev) {
        ++loc.mu;
        // A fresh Jacobian only gains damping, up to the evaluation limit.
        if (!loc.newJac && loc.mu > kMaxDampingWithReusedJacobian) {
            AlgReturnToBestPoint();
            return AlgNext::Jacobian;
        }
        // The rejected point still gives a secant pair for the kept Jacobian.
        if (!loc.newJac)
            AlgBroydenUpdate();
        return AlgNext::Step;
    }
    loc.sPrev = s;
    loc.rPrev = r;
    // On the first evaluation the best and trial points are already the same. Later, an accepted
    // point ends the Jacobian's freshness and eases the damping by one.
    if (loc.k != 1) {
        loc.newJac = false;
        loc.mu = loc.mu > 1 ? loc.mu - 1 : 0;
        // The accepted point becomes the base, and the previous best stays in the trial slots for
        // the Broyden update.
        std::swap(m_algX, m_algXNew);
        std::swap(m_algF, m_algFNew);
    }
    // Skipped right after a fresh Jacobian, which already describes the best point.
    if (!loc.newJac)
        AlgBroydenUpdate();
    return AlgNext::Step;
}

// Damped "good" Broyden update of the Jacobian with the matching
// Sherman-Morrison update of its inverse.
void Integrator::AlgBroydenUpdate() {
    const uint32_t n = m_numAlgStates;
    double** jac = m_algJacobian.data();
    double** inv = m_algJacobianInv.data();
    double* dx = m_algScratch[0].data();
    double* df = m_algResDiff.data();
    double* t = m_algScratch[1].data();
    double* q = m_algScratch[2].data();
    // dx and df are in scaled units. After an accepted step they run from the new point to the
    // old, which leaves J dx = df as the condition.
    for (uint32_t j = 0; j < n; ++j) {
        dx[j] = m_algXNew[j] - m_algX[j];
        df[j] = m_algFNew[j] - m_algF[j];
    }
    // t = Jinv' dx and s1 = dx' Jinv df.
    double s1 = 0.0;
    for (uint32_t j = 0; j < n; ++j) {
        double sum = 0.0;
        for (uint32_t i = 0; i < n; ++i)
            sum += inv[j][i] * dx[i];
        t[j] = sum;
        s1 += t[j] * df[j];
    }
    // q = dx - Jinv df.
    for (uint32_t i = 0; i < n; ++i) {
        double sum = 0.0;
        for (uint32_t j = 0; j < n; ++j)
            sum += inv[j][i] * df[j];
        q[i] = dx[i] - sum;
    }
    const double s2 = SquaredNorm(dx, n);
    // A zero dx gives no secant information and leaves both matrices as they are. This happens on
    // the first evaluation of a call that began with a kept Jacobian.
    if (s2 == 0)
        return;
    // A theta of 0.8 when |s1| <= 0.1 s2 keeps the inverse's denominator at least 0.12 s2: 0.2 s2
    // minus at most 0.08 s2.
    const double theta = std::fabs(s1) <= 0.1 * s2 ? 0.8 : 1.0;
    // Applies J += theta (df - J dx) dx' / s2, one row at a time.
    for (uint32_t i = 0; i < n; ++i) {
        double jdx = 0.0;
        for (uint32_t j = 0; j < n; ++j)
            jdx += jac[j][i] * dx[j];
        const double p = df[i] - jdx;
        for (uint32_t j = 0; j < n; ++j)
            jac[j][i] += theta * p * dx[j] / s2;
    }
    // With theta 1 the denominator is s1, which is nonzero because theta 1 needs |s1| > 0.1 s2.
    const double denominator = (1 - theta) * s2 + theta * s1;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j)
            inv[j][i] += theta * q[i] * t[j] / denominator;
}
