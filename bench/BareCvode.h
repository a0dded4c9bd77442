#pragma once

#include "BenchProblem.h"

#include <sundials/sundials_context.h>

#include <vector>

// A problem integrated by CVODE alone, with no runtime around it, configured
// as the runtime's CVODE adapter configures it (BDF, Newton with a dense
// difference-quotient Jacobian, the problem's tolerances, the library's
// defaults otherwise) and stopped at every output point.
class BareCvode {
public:
    // The states at every output point, the initial point first.
    using Trajectory = std::vector<std::vector<double>>;

    BareCvode();
    ~BareCvode();
    BareCvode(const BareCvode&) = delete;
    BareCvode& operator=(const BareCvode&) = delete;

    // One run at the problem's own tolerances; false if the solver failed.
    // With a trajectory, the states at every output point are recorded.
    bool Run(BenchProblem& problem, Trajectory* trajectory = nullptr);

    // A run at tolerances `tightening` times tighter, and with no limit on
    // the steps between output points: the reference the others are judged by.
    bool RunReference(BenchProblem& problem, double tightening, Trajectory& trajectory);

private:
    bool Integrate(BenchProblem& problem, double relative, const std::vector<double>& absolute,
                   bool unlimited, Trajectory* trajectory);

    SUNContext m_context = nullptr;
};
