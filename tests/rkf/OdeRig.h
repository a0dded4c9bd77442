#pragma once

#include "integrators/Integrator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace rig {

// Right-hand side of a small test model: dy = f(t, y). Algebraic residuals,
// when the model has any, are left untouched.
using Rhs = void (*)(double t, const double* y, double* dy);

// Binds an integrator to a model of up to four ODE states held here, the way
// the driver binds it to a compiled model. A derivative section is a plain
// function, so it finds the rig through a static pointer: one rig at a time.
class OdeRig {
public:
    static constexpr uint32_t kMaxStates = 4;

    OdeRig(Integrator& integrator, Rhs rhs, std::initializer_list<double> initial,
           uint32_t numAlgStates = 0)
        : m_integrator(integrator), m_rhs(rhs) {
        s_current = this;
        std::copy(initial.begin(), initial.end(), y.begin());
        m_integrator.Initialize(&t, static_cast<uint32_t>(initial.size()), y.data(), dy.data(),
                                ic.data(), numAlgStates, z.data(), r.data(), zic.data(),
                                &Derivatives);
        m_integrator.m_initializationInProgress = false;
        // The driver evaluates once at the initial point before the first step.
        m_integrator.CalculateDerivatives();
        ResetCounters();
    }

    ~OdeRig() {
        m_integrator.Finalize();
        s_current = nullptr;
    }

    OdeRig(const OdeRig&) = delete;
    OdeRig& operator=(const OdeRig&) = delete;

    void SetTolerances(double absolute, double relative) {
        for (uint32_t i = 0; i < m_integrator.m_numStates; ++i) {
            m_integrator.SetMaxAbsoluteError(i, absolute);
            m_integrator.SetMaxRelativeError(i, relative);
        }
    }

    // Moves the model to another time and evaluates there, as the driver
    // does before a first step.
    void SetTime(double time) {
        t = time;
        m_integrator.CalculateDerivatives();
        ResetCounters();
    }

    // One driver step of the size given.
    void Step(double h) {
        m_integrator.m_stepSize = h;
        m_integrator.Step();
        m_integrator.m_postStepEval = true;
        m_integrator.CalculateDerivatives();
        m_integrator.m_postStepEval = false;
    }

    // Takes the steps the integrator proposes, the last one cut to end on
    // tEnd, until tEnd or the stop flag. Returns the number of steps.
    int32_t DriveTo(double tEnd) {
        int32_t steps = 0;
        const double tiny = 1e-12 * std::max(1.0, std::fabs(tEnd));
        while (tEnd - t > tiny && !m_integrator.m_settings.GetStopFlag()) {
            Step(std::min(m_integrator.m_stepSize, tEnd - t));
            ++steps;
        }
        return steps;
    }

    void ResetCounters() {
        evaluations = 0;
        firstEvaluations = 0;
    }

    double t = 0.0;
    std::array<double, kMaxStates> y{};
    std::array<double, kMaxStates> dy{};
    std::array<double, kMaxStates> ic{};
    std::array<double, kMaxStates> z{};
    std::array<double, kMaxStates> r{};
    std::array<double, kMaxStates> zic{};
    int32_t evaluations = 0;
    // Evaluations made while the integrator marked the first one of a step,
    // and the time of the latest of them.
    int32_t firstEvaluations = 0;
    double firstEvaluationTime = 0.0;

private:
    static void Derivatives(uint32_t, uint32_t) {
        OdeRig& rig = *s_current;
        ++rig.evaluations;
        if (rig.m_integrator.m_firstEvalInStep) {
            ++rig.firstEvaluations;
            rig.firstEvaluationTime = rig.t;
        }
        rig.m_rhs(rig.t, rig.y.data(), rig.dy.data());
    }

    static inline OdeRig* s_current = nullptr;
    Integrator& m_integrator;
    Rhs m_rhs;
};

// How many lines of a trace are exactly `line`.
inline int32_t CountLines(const std::string& text, const std::string& line) {
    int32_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(start, end - start, line) == 0)
            ++count;
        start = end + 1;
    }
    return count;
}

} // namespace rig
