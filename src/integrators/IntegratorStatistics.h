#pragma once

#include <cstdint>
#include <vector>

// What a method did over a run, counted alike for every method so that a
// report need not know which one ran.
struct IntegratorStatistics {
    // A count the method does not keep.
    static constexpr int64_t kNotCounted = -1;

    // Accepted steps (a library method's internal steps).
    int64_t steps = 0;
    // Attempts rejected by the error test or the corrector and tried again.
    int64_t rejectedSteps = 0;
    // Evaluations of the model's derivative section.
    int64_t evaluations = 0;
    int64_t jacobians = 0;
    int64_t factorisations = 0;
    // Per ODE or algebraic state, how often it had the largest weighted
    // error of a step and so set the step size.
    std::vector<int64_t> limitingCounts;
};
