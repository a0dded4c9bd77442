#pragma once

#include "integrators/Integrator.h"

#include <array>
#include <cstdint>
#include <vector>

// Linearly implicit four-stage method for stiff models: one Jacobian and one
// time derivative per step, one factored matrix and four solves per attempt,
// and an embedded third-order estimate that decides acceptance and the next
// step size. Algebraic states are re-solved before each evaluation, not
// integrated.
class RosenbrockIntegrator : public Integrator {
public:
    RosenbrockIntegrator();

    bool Initialize(const OdeSystem& system) override;
    void Finalize() override;
    void Step() override;

    std::vector<double> m_savedStates;
    std::vector<double> m_savedDerivatives;
    // Column j holds the derivatives' sensitivities to state j.
    std::vector<double> m_stateJacobianStorage;
    std::vector<double*> m_stateJacobian;
    std::vector<double> m_timeDerivatives;
    // Row pointers of 1/(gamma h) I - J, factored in place.
    std::vector<double> m_stageMatrixStorage;
    std::vector<double*> m_stageMatrix;
    std::vector<int32_t> m_stagePivots;
    std::vector<double> m_condWork;
    std::array<std::vector<double>, 4> m_stages;
    std::vector<double> m_stepError;

private:
    // Tries one step of size h from the saved point; returns the largest
    // ratio of estimated error to admissible error (NaN if any is NaN).
    double Attempt(double t0, double h);
    void FactorStageMatrix(double h);
    void SolveStage(double* stage);
    void Evaluate();
    double LargestErrorRatio() const;
    void CountLimitingState();
};
