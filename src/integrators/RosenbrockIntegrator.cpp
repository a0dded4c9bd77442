/*
 * Advances the ODE states one step with a four-stage Rosenbrock method. Step saves the start
 * states, derivatives, Jacobian and time derivatives once, then calls Attempt with shrinking step
 * sizes until the largest error ratio is at most 1, giving up after kMaxAttempts and setting the
 * stop flag. Each attempt factors the stage matrix for its h, solves four stages against that one
 * factorisation, and writes the new states, time and error estimate in place. An accepted step
 * proposes the next size through AcceptedProposal; a rejected one retries with RetrySize.
 */
#include "integrators/RosenbrockIntegrator.h"

#include "integrators/Linpack.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The stage matrix's diagonal is 1 / (kGamma * h), and the first stage adds kGamma * h times the
// time derivatives.
constexpr double kGamma = 0.5;
constexpr int32_t kMaxAttempts = 40;
constexpr double kSafety = 0.9;
constexpr double kMaxGrowth = 1.5;
// Below this ratio the growth formula would exceed kMaxGrowth.
constexpr double kGrowthThreshold = 0.1296;
// With kSafety 0.9, the ratio 0.1296 (0.6 to the fourth) gives 0.9 / 0.6 = 1.5, which is exactly
// kMaxGrowth.
constexpr double kGrowthExponent = -0.25;
// Example: errmax 8 gives 0.9 * 0.5 * h = 0.45h, below the limit, so 0.5h is returned.
constexpr double kShrinkExponent = -1.0 / 3.0;
constexpr double kShrinkLimit = 0.5;

// The size of the next attempt after a rejection: never below half the
// failed size, which is also what a NaN ratio gets.
double RetrySize(double h, double errmax) {
    const double proposed = kSafety * h * std::pow(errmax, kShrinkExponent);
    const double limit = kShrinkLimit * h;
    // For a backward step the comparison is reversed, so the result is never below half the failed
    // size in magnitude. A NaN makes both comparisons false, so limit is returned.
    if (h > 0.0)
        return proposed > limit ? proposed : limit;
    return proposed < limit ? proposed : limit;
}

double AcceptedProposal(double h, double errmax) {
    // A ratio at or below the threshold, zero included, gives 1.5h and never reaches pow with
    // zero. Example: errmax 1.0 gives 0.9h.
    if (errmax > kGrowthThreshold)
        return kSafety * h * std::pow(errmax, kGrowthExponent);
    return kMaxGrowth * h;
}
} // namespace

RosenbrockIntegrator::RosenbrockIntegrator() {
    m_algorithm = AlgRosenbrock;
    m_order = 0;
}

bool RosenbrockIntegrator::Initialize(const OdeSystem& system) {
    if (!Integrator::Initialize(system))
        return false;
    const uint32_t n = m_numOdeStates;
    m_savedStates.assign(n, 0.0);
    m_savedDerivatives.assign(n, 0.0);
    m_stateJacobianStorage.assign(size_t(n) * n, 0.0);
    m_stateJacobian.assign(n, nullptr);
    m_timeDerivatives.assign(n, 0.0);
    m_stageMatrixStorage.assign(size_t(n) * n, 0.0);
    m_stageMatrix.assign(n, nullptr);
    for (uint32_t j = 0; j < n; ++j) {
        m_stateJacobian[j] = m_stateJacobianStorage.data() + size_t(j) * n;
        m_stageMatrix[j] = m_stageMatrixStorage.data() + size_t(j) * n;
    }
    m_stagePivots.assign(n, 0);
    m_condWork.assign(n, 0.0);
    for (auto& stage : m_stages)
        stage.assign(n, 0.0);
    m_stepError.assign(n, 0.0);
    return true;
}

void RosenbrockIntegrator::Finalize() {
    m_savedStates = {};
    m_savedDerivatives = {};
    m_stateJacobianStorage = {};
    m_stateJacobian = {};
    m_timeDerivatives = {};
    m_stageMatrixStorage = {};
    m_stageMatrix = {};
    m_stagePivots = {};
    m_condWork = {};
    for (auto& stage : m_stages)
        stage = {};
    m_stepError = {};
    Integrator::Finalize();
}

void RosenbrockIntegrator::Step() {
    const double t0 = *m_indVar;
    const double h0 = m_stepSize;
    UpdateMaxErrorVector(true);
    // The step's first evaluation is made at its start point, the point just
    // accepted: that is where operators with memory commit and where the
    // driver records the step-start values of state events (taken at the end
    // of the step they would never show a crossing). It also gives f(t0, y0)
    // after an event section has changed the states. The driver solved the
    // algebraic states at this point after the previous step.
    EvaluateFirstInStep();
    // Attempt overwrites m_states and m_derivatives with every evaluation, so each retry starts
    // again from these copies.
    std::copy_n(m_states, m_numOdeStates, m_savedStates.data());
    std::copy_n(m_derivatives, m_numOdeStates, m_savedDerivatives.data());
    // The Jacobian and time derivatives are found once per Step and shared by all attempts; only
    // the stage matrix depends on h.
    CalculateJacobian(JacOdeStates, m_stateJacobian.data());
    CalculateSecondDerivatives(m_timeDerivatives.data());

    double h = h0;
    for (int32_t attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (m_settings.GetStopFlag())
            break;
        const double errmax = Attempt(t0, h);
        // A NaN ratio fails this test and is rejected.
        if (errmax <= 1.0) {
            m_stepSize = AcceptedProposal(h, errmax);
            // The driver is told a size was chosen only when the proposal differs from the size it
            // gave.
            m_stepSizeChosen = m_stepSize != h0;
            CountLimitingState();
            return;
        }
        ++m_statistics.rejectedSteps;
        h = RetrySize(h, errmax);
        // This keeps the last tried size in m_stepSize if the attempts run out or the stop flag
        // ends the loop.
        m_stepSize = h;
    }
    WriteMessage("Error: exceeded maximum number of iterations in Rosenbrock integrator.");
    m_settings.SetStopFlag(true);
}

double RosenbrockIntegrator::Attempt(double t0, double h) {
    const uint32_t n = m_numOdeStates;
    const double* y0 = m_savedStates.data();
    const double* f0 = m_savedDerivatives.data();
    const double* ft = m_timeDerivatives.data();
    const double* f = m_derivatives;
    double* g1 = m_stages[0].data();
    double* g2 = m_stages[1].data();
    double* g3 = m_stages[2].data();
    double* g4 = m_stages[3].data();

    FactorStageMatrix(h);
    ++m_statistics.factorisations;
    for (uint32_t i = 0; i < n; ++i)
        g1[i] = f0[i] + kGamma * h * ft[i];
    SolveStage(g1);

    // The second stage is evaluated at t0 + h with y0 + 2 g1; earlier stages enter each right-hand
    // side divided by h.
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + 2.0 * g1[i];
    *m_indVar = t0 + h;
    Evaluate();
    for (uint32_t i = 0; i < n; ++i)
        g2[i] = f[i] - 1.5 * h * ft[i] - 8.0 * g1[i] / h;
    SolveStage(g2);

    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + 1.92 * g1[i] + 0.24 * g2[i];
    *m_indVar = t0 + 0.6 * h;
    Evaluate();
    for (uint32_t i = 0; i < n; ++i)
        g3[i] = f[i] + 2.42 * h * ft[i] + (14.88 * g1[i] + 2.4 * g2[i]) / h;
    SolveStage(g3);

    // The fourth stage makes no new evaluation and reuses the derivatives found at t0 + 0.6h.
    for (uint32_t i = 0; i < n; ++i)
        g4[i] = f[i] + 0.116 * h * ft[i] + (-0.896 * g1[i] - 0.432 * g2[i] - 0.4 * g3[i]) / h;
    SolveStage(g4);

    // The error estimate combines the same stages with other weights, g3 weighted zero.
    for (uint32_t i = 0; i < n; ++i) {
        m_states[i] = y0[i] + 2.111111111111111 * g1[i] + 0.5 * g2[i] +
                      0.23148148148148148 * g3[i] + 1.1574074074074074 * g4[i];
        m_stepError[i] = 0.3148148148148148 * g1[i] + 0.19444444444444445 * g2[i] + 0.0 * g3[i] +
                         1.1574074074074074 * g4[i];
    }
    *m_indVar = t0 + h;
    // This holds only when h is too small to change t0.
    if (*m_indVar == t0)
        WriteMessage("Warning: step size not significant in Rosenbrock integrator.");
    return LargestErrorRatio();
}

void RosenbrockIntegrator::FactorStageMatrix(double h) {
    const uint32_t n = m_numOdeStates;
    // With no states there is nothing to factor or solve.
    if (n == 0)
        return;
    const double diagonal = 1.0 / (kGamma * h);
    // The Jacobian is copied negated with its indices swapped, and 1/(kGamma h) is added on the
    // diagonal.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t j = 0; j < n; ++j)
            m_stageMatrix[i][j] = -m_stateJacobian[j][i];
        m_stageMatrix[i][i] += diagonal;
    }
    double rcond = 0.0;
    Linpack::GaussCond(m_stageMatrix.data(), int(n), int(n), m_stagePivots.data(), rcond,
                       m_condWork.data());
}

void RosenbrockIntegrator::SolveStage(double* stage) {
    const uint32_t n = m_numOdeStates;
    if (n == 0)
        return;
    Linpack::GaussSolve(m_stageMatrix.data(), int(n), int(n), m_stagePivots.data(), stage, 0);
}

void RosenbrockIntegrator::Evaluate() {
    SolveAlgebraicStates();
    CalculateDerivatives();
}

// The state with the largest error ratio of the step just accepted.
void RosenbrockIntegrator::CountLimitingState() {
    uint32_t limiting = 0;
    double largest = -1.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        // A zero error counts as ratio 0, so a zero tolerance gives no NaN there; with the strict
        // comparison a tie keeps the lowest index.
        const double ratio =
            m_stepError[i] == 0.0 ? 0.0 : std::fabs(m_stepError[i] / m_errorVector[i]);
        if (ratio > largest) {
            largest = ratio;
            limiting = i;
        }
    }
    // Without states nothing is counted.
    if (m_numOdeStates != 0)
        ++m_errorControlCount[limiting];
}

double RosenbrockIntegrator::LargestErrorRatio() const {
    double errmax = 0.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        // An exact stage passes whatever its tolerance, even a zero one.
        if (m_stepError[i] == 0.0)
            continue;
        const double ratio = std::fabs(m_stepError[i] / m_errorVector[i]);
        // Returning NaN at once makes Step reject the attempt, and RetrySize then halves h.
        if (std::isnan(ratio))
            return std::numeric_limits<double>::quiet_NaN();
        errmax = std::max(errmax, ratio);
    }
    return errmax;
}
