#pragma once

#include "integrators/Integrator.h"

// Fehlberg's embedded first/second-order pair: three evaluations per
// attempt, the step shrunk until every state meets its admissible error,
// the states advanced with the second-order solution.
class RungeKuttaFehlberg2Integrator : public Integrator {
public:
    RungeKuttaFehlberg2Integrator();

    void Step() override;

private:
    void EvaluateStage(const char* caption);
    void TakeStages(double t0, double h);
    // Returns the worst ratio of estimated local error to admissible error.
    double EstimateError(double h, int32_t fails, uint32_t& worstState);
    void TraceError(double h, int32_t fails, uint32_t worstState, double base);
    void Accept(double t0, double h);
};
