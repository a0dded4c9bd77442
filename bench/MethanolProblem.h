#pragma once

#include "BenchProblem.h"

// The methanol model's day with the given oral dose (mg/kg; 0 is the model's
// default run), at the model's default tolerances.
class MethanolProblem : public BenchProblem {
public:
    MethanolProblem(const char* name, double dose);

    void Start(double* y) override;
    void Derivatives(double t, const double* y, double* ydot) override;
    void Reached(double t) override;
    uint32_t Prepare(int32_t ialg) override;
    const double* ModelStates() const override;

private:
    double m_dose;
    std::vector<double> m_initialStates;
};
