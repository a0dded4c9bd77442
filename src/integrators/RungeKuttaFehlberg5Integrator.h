#pragma once

#include "integrators/RungeKuttaFehlbergIntegrator.h"

// Fehlberg's embedded fourth/fifth-order pair: six evaluations per attempt,
// the states advanced with the fifth-order solution.
class RungeKuttaFehlberg5Integrator : public RungeKuttaFehlbergIntegrator {
public:
    RungeKuttaFehlberg5Integrator();

private:
    void TakeStages(double t0, double h) override;
    double StateError(uint32_t i) const override;
    void Accept(double t0, double h) override;
};
