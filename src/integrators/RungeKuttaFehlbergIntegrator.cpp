/*
 * Runs one adaptive step for any embedded pair. After one evaluation at the start, the states and
 * derivatives are saved. The subclass's stages, error estimate and solution are then repeated with
 * a smaller step until the worst state's error ratio is at most one. A first-attempt success may
 * grow the next step; a failure at the minimum step stops the run.
 */
#include "integrators/RungeKuttaFehlbergIntegrator.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMinShrink = 0.1;
constexpr double kMaxGrowth = 5.0;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// A NaN estimate outranks every number, so a step that produced one is
// rejected instead of carrying the NaN into the states.
bool IsWorse(double error, double weight, double worstError, double worstWeight) {
    if (std::isnan(error))
        return !std::isnan(worstError);
    // The error/weight ratios are compared by cross-multiplying: error 2 with weight 4 does not
    // beat error 1 with weight 1, since 2 * 1 < 1 * 4.
    return error * worstWeight > worstError * weight;
}
} // namespace

RungeKuttaFehlbergIntegrator::RungeKuttaFehlbergIntegrator(const ErrorControl& control)
    : m_control(control) {}

void RungeKuttaFehlbergIntegrator::Step() {
    const double t0 = *m_indVar;
    UpdateMaxErrorVector(false);
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    // Every attempt reads this snapshot through StartStates and StartDerivatives, so a rejected
    // attempt restarts from the same point.
    std::copy_n(m_states, m_numOdeStates, m_work[1].data());
    std::copy_n(m_derivatives, m_numOdeStates, m_work[2].data());

    double h = m_stepSize;
    for (int32_t fails = 0;; ++fails) {
        if (m_writeNormalData) {
            if (fails == 0)
                WriteMessage("Start of step.");
            WriteStates();
            WriteDerivatives();
        }
        TakeStages(t0, h);
        uint32_t worstState = 0;
        const double base = EstimateError(h, fails, worstState);
        if (base <= 1.0) {
            Accept(t0, h);
            const double factor = GrowthFactor(base);
            // A step that needed retries keeps its reduced size for the next step rather than
            // growing.
            m_stepSize = fails == 0 ? factor * h : h;
            m_stepSizeChosen = fails > 0 || factor != 1.0;
            return;
        }
        ++m_statistics.rejectedSteps;
        // At the minimum step there is no smaller retry left, so the run is flagged to stop and
        // the failing state is reported.
        if (h <= m_minStepSize) {
            m_stepSize = h;
            CalculateDerivatives();
            m_settings.SetStopFlag(true);
            WriteFormatted("Cannot satisfy error criterion for state number %ld.",
                           static_cast<long>(worstState));
            return;
        }
        // The clamp makes the last retry use exactly the minimum step, and that retry ends the
        // loop if it fails too.
        h = std::max(h * ShrinkFactor(base), m_minStepSize);
    }
}

void RungeKuttaFehlbergIntegrator::EvaluateStage(const char* caption) {
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep(caption);
}

double RungeKuttaFehlbergIntegrator::EstimateError(double h, int32_t fails, uint32_t& worstState) {
    // Index 0 stands when every estimate is zero, so it is always a real state.
    double worstError = 0.0;
    double worstWeight = 1.0;
    worstState = 0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        const double error = std::fabs(StateError(i));
        m_currentErrors[i] = error;
        if (IsWorse(error, m_errorVector[i], worstError, worstWeight)) {
            worstError = error;
            worstWeight = m_errorVector[i];
            worstState = i;
        }
    }
    // The count is taken once per step, on the first attempt; the guard skips it when there are no
    // states.
    if (fails == 0 && m_numOdeStates > 0)
        ++m_errorControlCount[worstState];

    double base = worstError * std::fabs(h) / (m_control.normaliser * worstWeight);
    // A zero error would make pow return an infinite factor; the floor keeps the factor finite,
    // and growth is then capped at kMaxGrowth.
    if (base < kSmallestNormal)
        base = kSmallestNormal;
    if (m_writeNormalData)
        TraceError(h, fails, worstState, base);
    return base;
}

void RungeKuttaFehlbergIntegrator::TraceError(double h, int32_t fails, uint32_t worstState,
                                              double base) {
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_currentErrors[i] = h * m_currentErrors[i] / (m_errorVector[i] * m_control.normaliser);
    WriteFormatted("Estimated error: numConvFails = %ld", static_cast<long>(fails));
    WriteCurrentErrors();
    WriteFormatted("State number %ld has largest relative error of %lf",
                   static_cast<long>(worstState), base);
}

// A NaN ratio fails the comparison and so shrinks the step the most.
double RungeKuttaFehlbergIntegrator::ShrinkFactor(double base) const {
    const double factor = m_control.shrinkSafety * std::pow(base, -m_control.exponent);
    // The floor at 0.1 means a single rejection shrinks h at most tenfold.
    return factor > kMinShrink ? factor : kMinShrink;
}

double RungeKuttaFehlbergIntegrator::GrowthFactor(double base) const {
    const double factor = m_control.growthSafety * std::pow(base, -m_control.exponent);
    if (factor <= 1.0)
        return 1.0;
    return factor <= kMaxGrowth ? factor : kMaxGrowth;
}
