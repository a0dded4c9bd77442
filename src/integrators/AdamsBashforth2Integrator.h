#pragma once

#include "integrators/Integrator.h"

#include <vector>

// Two-step Adams-Bashforth method. Falls back to one Euler step on its first
// step and whenever the states were changed between steps (event, reset,
// host) or the driver asked for a restart. Assumes an unchanged step size.
class AdamsBashforth2Integrator : public Integrator {
public:
    AdamsBashforth2Integrator();

    bool Initialize(const OdeSystem& system) override;
    void Finalize() override;
    void Step() override;

    std::vector<double> m_lastStates;
    std::vector<double> m_lastDerivatives;
    bool m_firstStep = true;

private:
    bool DetectRestart();
};
