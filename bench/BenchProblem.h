#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// An initial-value problem as both of the comparison's drivers see it: bare
// CVODE calls its equations directly, the runtime runs it as a compiled model.
// Every evaluation of the equations, by either driver, is counted.
class BenchProblem {
public:
    struct Settings {
        const char* name;
        uint32_t size;
        double relativeTolerance;
        std::vector<double> absoluteTolerances;
        // Output points: every commInterval from 0, `intervals` of them.
        double commInterval;
        int intervals;
    };

    explicit BenchProblem(Settings settings) : m_settings(std::move(settings)) {}
    virtual ~BenchProblem() = default;
    BenchProblem(const BenchProblem&) = delete;
    BenchProblem& operator=(const BenchProblem&) = delete;

    const Settings& Get() const { return m_settings; }

    // Bare driver: puts the problem at its initial point, writing the initial
    // states into y; the equations; the problem's own discrete changes at an
    // output point it has just reached.
    virtual void Start(double* y) = 0;
    virtual void Derivatives(double t, const double* y, double* ydot) = 0;
    virtual void Reached(double /*t*/) {}

    // Runtime: the library holding the problem's model, configured for runs
    // with algorithm `ialg`; returns the instance. The model's states are what
    // the output points of those runs show.
    virtual uint32_t Prepare(int32_t ialg) = 0;
    virtual const double* ModelStates() const = 0;

    // One whole run of the prepared instance; false if it ended in error or
    // short of its last output point.
    bool RunInRuntime(uint32_t instance) const;

    static uint64_t Evaluations() { return s_evaluations; }
    static void CountEvaluation() { ++s_evaluations; }

protected:
    // Initialises the library with the model that `registerModel` registers
    // for this problem (unless it holds it already) and returns its one
    // instance.
    uint32_t LoadModel(void (*registerModel)());

private:
    Settings m_settings;
    static inline uint64_t s_evaluations = 0;
};
