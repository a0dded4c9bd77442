#pragma once

#include <span>

// The model's delay states, which only the driver handles: their current
// values, the values they take at the next event of their section, and their
// initial values. The model owns the three vectors, all equally long.
struct DelayStates {
    std::span<double> current{};
    std::span<double> next{};
    std::span<double> initConds{};
};
