#include "integrators/RungeKuttaFehlberg5Integrator.h"

#include <algorithm>
#include <cmath>

namespace {
// Scales the error estimate to the difference of the fourth- and
// fifth-order solutions.
constexpr double kNormaliser = 752400.0;
constexpr double kExponent = 0.2;
constexpr double kGrowthSafety = 0.9;
constexpr double kShrinkSafety = 0.8;
constexpr double kMinShrink = 0.1;
constexpr double kMaxGrowth = 5.0;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// A NaN estimate outranks every number, so a step that produced one is
// rejected instead of carrying the NaN into the states.
bool IsWorse(double error, double weight, double worstError, double worstWeight) {
    if (std::isnan(error))
        return !std::isnan(worstError);
    return error * worstWeight > worstError * weight;
}

// A NaN ratio fails the comparison and so shrinks the step the most.
double ShrinkFactor(double base) {
    const double factor = kShrinkSafety * std::pow(base, -kExponent);
    return factor > kMinShrink ? factor : kMinShrink;
}

double GrowthFactor(double base) {
    const double factor = kGrowthSafety * std::pow(base, -kExponent);
    if (factor <= 1.0)
        return 1.0;
    return factor <= kMaxGrowth ? factor : kMaxGrowth;
}
} // namespace

RungeKuttaFehlberg5Integrator::RungeKuttaFehlberg5Integrator() {
    m_algorithm = AlgRungeKuttaFehlberg5;
    m_order = 5;
}

void RungeKuttaFehlberg5Integrator::Step() {
    const double t0 = *m_indVar;
    UpdateMaxErrorVector(false);
    SolveAlgebraicStates();
    EvaluateFirstInStep();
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
            m_stepSize = fails == 0 ? factor * h : h;
            m_stepSizeChosen = fails > 0 || factor != 1.0;
            return;
        }
        if (h <= m_minStepSize) {
            m_stepSize = h;
            CalculateDerivatives();
            m_settings.SetStopFlag(true);
            WriteFormatted("Cannot satisfy error criterion for state number %ld.",
                           static_cast<long>(worstState));
            return;
        }
        h = std::max(h * ShrinkFactor(base), m_minStepSize);
    }
}

void RungeKuttaFehlberg5Integrator::EvaluateStage(const char* caption) {
    SolveAlgebraicStates();
    CalculateDerivatives();
    TraceStep(caption);
}

void RungeKuttaFehlberg5Integrator::TakeStages(double t0, double h) {
    const uint32_t n = m_numOdeStates;
    const double* y0 = m_work[1].data();
    const double* k1 = m_work[2].data();
    double* k2 = m_work[3].data();
    double* k3 = m_work[4].data();
    double* k4 = m_work[5].data();
    double* k5 = m_work[6].data();

    const double w2 = 0.25 * h;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w2 * k1[i];
    *m_indVar = t0 + 0.25 * h;
    EvaluateStage("Second derivative evaluation.");

    std::copy_n(m_derivatives, n, k2);
    const double w3 = (3.0 * h) * 0.03125;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w3 * (3.0 * k2[i] + k1[i]);
    *m_indVar = t0 + (3.0 * h) * 0.125;
    EvaluateStage("Third derivative evaluation.");

    std::copy_n(m_derivatives, n, k3);
    const double w4 = h / 2197.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w4 * (1932.0 * k1[i] + (7296.0 * k3[i] - 7200.0 * k2[i]));
    *m_indVar = t0 + 12.0 * h / 13.0;
    EvaluateStage("Fourth derivative evaluation.");

    std::copy_n(m_derivatives, n, k4);
    const double w5 = h / 4104.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] =
            y0[i] + w5 * (8341.0 * k1[i] - 845.0 * k4[i] + (29440.0 * k3[i] - 32832.0 * k2[i]));
    *m_indVar = t0 + h;
    EvaluateStage("Fifth derivative evaluation.");

    std::copy_n(m_derivatives, n, k5);
    const double w6 = h / 20520.0;
    for (uint32_t i = 0; i < n; ++i)
        m_states[i] = y0[i] + w6 * (-6080.0 * k1[i] + (9295.0 * k4[i] - 5643.0 * k5[i]) +
                                    (41040.0 * k2[i] - 28352.0 * k3[i]));
    *m_indVar = t0 + 0.5 * h;
    EvaluateStage("Sixth derivative evaluation.");
}

double RungeKuttaFehlberg5Integrator::EstimateError(double h, int32_t fails, uint32_t& worstState) {
    const double* k1 = m_work[2].data();
    const double* k3 = m_work[4].data();
    const double* k4 = m_work[5].data();
    const double* k5 = m_work[6].data();
    const double* k6 = m_derivatives;
    // Index 0 stands when every estimate is zero, so it is always a real state.
    double worstError = 0.0;
    double worstWeight = 1.0;
    worstState = 0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        const double error = std::fabs(-2090.0 * k1[i] + (21970.0 * k4[i] - 15048.0 * k5[i]) +
                                       (22528.0 * k3[i] - 27360.0 * k6[i]));
        m_currentErrors[i] = error;
        if (IsWorse(error, m_errorVector[i], worstError, worstWeight)) {
            worstError = error;
            worstWeight = m_errorVector[i];
            worstState = i;
        }
    }
    if (fails == 0 && m_numOdeStates > 0)
        ++m_errorControlCount[worstState];

    double base = worstError * std::fabs(h) / (kNormaliser * worstWeight);
    if (base < kSmallestNormal)
        base = kSmallestNormal;
    if (m_writeNormalData)
        TraceError(h, fails, worstState, base);
    return base;
}

void RungeKuttaFehlberg5Integrator::TraceError(double h, int32_t fails, uint32_t worstState,
                                               double base) {
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_currentErrors[i] = h * m_currentErrors[i] / (m_errorVector[i] * kNormaliser);
    WriteFormatted("Estimated error: numConvFails = %ld", static_cast<long>(fails));
    WriteCurrentErrors();
    WriteFormatted("State number %ld has largest relative error of %lf",
                   static_cast<long>(worstState), base);
}

void RungeKuttaFehlberg5Integrator::Accept(double t0, double h) {
    const double* y0 = m_work[1].data();
    const double* k1 = m_work[2].data();
    const double* k3 = m_work[4].data();
    const double* k4 = m_work[5].data();
    const double* k5 = m_work[6].data();
    const double* k6 = m_derivatives;
    const double weight = h / 7618050.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = y0[i] + weight * (902880.0 * k1[i] + (3855735.0 * k4[i] - 1371249.0 * k5[i]) +
                                        (3953664.0 * k3[i] + 277020.0 * k6[i]));
    *m_indVar = t0 + h;
}
