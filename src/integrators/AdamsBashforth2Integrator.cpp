/*
 * Runs a fixed-step two-step Adams-Bashforth method: Initialize sizes two history vectors to the
 * ODE state count, each Step reads them and writes them back, and Finalize releases them. A step
 * checks for a restart, evaluates the model at the start point, then advances the states by Euler
 * or by the two-step formula. The derivatives stored are those from the start of the step, so the
 * next step combines its own with these.
 */
#include "integrators/AdamsBashforth2Integrator.h"

AdamsBashforth2Integrator::AdamsBashforth2Integrator() {
    m_algorithm = AlgAdamsBashforth2;
    m_order = 2;
}

bool AdamsBashforth2Integrator::Initialize(const OdeSystem& system) {
    if (!Integrator::Initialize(system))
        return false;
    m_lastStates.assign(m_numOdeStates, 0.0);
    m_lastDerivatives.assign(m_numOdeStates, 0.0);
    return true;
}

void AdamsBashforth2Integrator::Finalize() {
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<double>().swap(m_lastStates);
    std::vector<double>().swap(m_lastDerivatives);
    Integrator::Finalize();
}

// States that differ from those this method left behind (NaN included) mean
// that someone else moved them, so the stored history no longer applies.
bool AdamsBashforth2Integrator::DetectRestart() {
    bool restart = false;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        if (!(m_states[i] == m_lastStates[i])) {
            m_lastStates[i] = m_states[i];
            restart = true;
        }
    }
    // A driver request counts once and is consumed here, even when no state changed.
    if (m_restartRequested) {
        m_restartRequested = false;
        restart = true;
    }
    return restart;
}

void AdamsBashforth2Integrator::Step() {
    const bool restart = DetectRestart();
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");

    const double h = m_stepSize;
    const uint32_t n = m_numOdeStates;
    if (m_firstStep || restart) {
        for (uint32_t i = 0; i < n; ++i)
            m_states[i] = m_states[i] + h * m_derivatives[i];
        m_firstStep = false;
    } else {
        for (uint32_t i = 0; i < n; ++i)
            m_states[i] = m_states[i] + (h * 0.5) * (3 * m_derivatives[i] - m_lastDerivatives[i]);
    }
    *m_indVar = *m_indVar + h;

    // Recording the states just written lets the next DetectRestart see only outside changes.
    for (uint32_t i = 0; i < n; ++i) {
        m_lastStates[i] = m_states[i];
        m_lastDerivatives[i] = m_derivatives[i];
    }
}
