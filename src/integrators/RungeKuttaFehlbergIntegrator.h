#pragma once

#include "integrators/Integrator.h"

// What Fehlberg's embedded pairs share: one evaluation at the start of the
// step, the stages of the pair, the worst ratio of estimated to admissible
// error over the states, and a step shrunk until every state meets its
// error or grown after a first-attempt success. The pairs supply the stages,
// the per-state error estimate and the accepted solution.
class RungeKuttaFehlbergIntegrator : public Integrator {
public:
    void Step() override;

protected:
    struct ErrorControl {
        double normaliser; // scales the estimate to the pair's local error
        double exponent;
        double growthSafety;
        double shrinkSafety;
    };

    explicit RungeKuttaFehlbergIntegrator(const ErrorControl& control);

    // The start of the step: states in m_work[1], derivatives in m_work[2].
    const double* StartStates() const { return m_work[1].data(); }
    const double* StartDerivatives() const { return m_work[2].data(); }

    void EvaluateStage(const char* caption);
    // Evaluates the stages after the first from the start of the step.
    virtual void TakeStages(double t0, double h) = 0;
    // The unscaled local error estimate of state i once the stages are taken.
    virtual double StateError(uint32_t i) const = 0;
    // Advances the states to t0 + h with the pair's higher-order solution.
    virtual void Accept(double t0, double h) = 0;

private:
    // Returns the worst ratio of estimated local error to admissible error.
    double EstimateError(double h, int32_t fails, uint32_t& worstState);
    void TraceError(double h, int32_t fails, uint32_t worstState, double base);
    double ShrinkFactor(double base) const;
    double GrowthFactor(double base) const;

    ErrorControl m_control;
};
