#pragma once

#include "BenchProblem.h"

#include <memory>

// A stiff test problem with autonomous equations, run by the runtime through
// the small compiled model of BenchModel.
class StiffProblem : public BenchProblem {
public:
    using Equations = void (*)(const double* y, double* ydot);

    StiffProblem(Settings settings, std::vector<double> initialStates, Equations equations);

    // Robertson's kinetics of three species.
    static std::unique_ptr<StiffProblem> Robertson();
    // Van der Pol's oscillator with mu = 1000, over nearly two periods.
    static std::unique_ptr<StiffProblem> VanDerPol();
    // The chemistry of an air-pollution model: 20 species, 25 reactions.
    static std::unique_ptr<StiffProblem> Pollution();

    const std::vector<double>& InitialStates() const { return m_initialStates; }
    void Evaluate(const double* y, double* ydot) const;

    void Start(double* y) override;
    void Derivatives(double t, const double* y, double* ydot) override;
    uint32_t Prepare(int32_t ialg) override;
    const double* ModelStates() const override;

private:
    std::vector<double> m_initialStates;
    Equations m_equations;
};
