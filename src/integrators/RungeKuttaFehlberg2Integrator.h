#pragma once

#include "integrators/RungeKuttaFehlbergIntegrator.h"

// Fehlberg's embedded first/second-order pair: three evaluations per
// attempt, the states advanced with the second-order solution.
class RungeKuttaFehlberg2Integrator : public RungeKuttaFehlbergIntegrator {
public:
    RungeKuttaFehlberg2Integrator();

private:
    void TakeStages(double t0, double h) override;
    double StateError(uint32_t i) const override;
    void Accept(double t0, double h) override;
};
