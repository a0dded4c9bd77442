#pragma once

#include "integrators/Integrator.h"

// Fehlberg's embedded fourth/fifth-order pair: six evaluations per attempt,
// the step shrunk until every state meets its admissible error, the states
// advanced with the fifth-order solution.
class RungeKuttaFehlberg5Integrator : public Integrator {
public:
    RungeKuttaFehlberg5Integrator();

    void Step() override;

private:
    void EvaluateStage(const char* caption);
    void TakeStages(double t0, double h);
    // Returns the worst ratio of estimated local error to admissible error.
    double EstimateError(double h, int32_t fails, uint32_t& worstState);
    void TraceError(double h, int32_t fails, uint32_t worstState, double base);
    void Accept(double t0, double h);
};
