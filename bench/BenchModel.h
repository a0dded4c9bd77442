#pragma once

#include <cstdint>

class StiffProblem;

// A compiled model, as the model compiler would write it, for one stiff
// problem at a time: the time, a state, a derivative and an initial condition
// per equation, the end time, and the control block. It runs from t = 0 to
// the problem's last output point, one communication interval per output.
class BenchModel {
public:
    BenchModel() = delete;

    // The problem whose model the library registers next.
    static void Use(StiffProblem* problem);
    // The model's registration, in place of TarnSimMain.
    static void Register();
    static const double* States();

private:
    static uint32_t Initialize(uint32_t instance);
    static void Simulation(uint32_t instance);
    static void Section(uint32_t instance, uint32_t code);
};
