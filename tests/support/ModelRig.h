#pragma once

#include "integrators/Integrator.h"
#include "integrators/OdeSystem.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class OdeSolver;

namespace testsupport {

// A small model whose vectors live here, bound to an integrator or a driver
// the way the runtime binds a compiled model. Its section entry reaches the
// rig through the binding's context, so any number of rigs can live at once.
// Discrete sections (codes from 1000) run `sections`; any other code is the
// derivative section and runs `equations` (an integrator bound on its own
// calls it with the codes 0, 0).
class ModelRig {
public:
    using Equations = std::function<void(ModelRig&)>;
    // Right-hand side dy = f(t, y) of the ODE states.
    using Rhs = void (*)(double t, const double* y, double* dy);

    static constexpr uint32_t kInstance = 1;
    static constexpr uint32_t kDerivativeSection = 500;
    static constexpr uint32_t kFirstDiscreteSection = 1000;

    ModelRig(uint32_t numOdeStates, uint32_t numAlgStates = 0, Equations equations = {});
    // A model of the given initial ODE states bound to an integrator, out of
    // initialisation and evaluated at t = 0 as the driver does before a
    // first step.
    ModelRig(Integrator& integrator, Rhs rhs, std::initializer_list<double> initial,
             uint32_t numAlgStates = 0);
    ModelRig(const ModelRig&) = delete;
    ModelRig& operator=(const ModelRig&) = delete;

    static Equations FromRhs(Rhs rhs);

    // Spans over the first numOdeStates and numAlgStates elements of the
    // vectors, and the section entry with this rig as its context.
    OdeSystem System(uint32_t numOdeStates, uint32_t numAlgStates);
    OdeSystem System();

    // Initialize and load the initial conditions, as the runtime initialises
    // an instance; the integrator stays in initialisation.
    bool BindInitialising(Integrator& integrator);
    // The same, and out of initialisation.
    bool Bind(Integrator& integrator);
    // Binds as the runtime initialises an instance for a run: tolerances for
    // every state, initial conditions loaded, the algebraic states solved and
    // the derivatives evaluated while initialising, then out of it.
    bool BindSettled(Integrator& integrator, double absolute = 1e-4, double relative = 1e-4);
    // Solve the algebraic states (if any) and evaluate the derivatives, as
    // the model's initial evaluation does.
    void Settle();
    // Leave initialisation and start counting evaluations afresh.
    void Start();
    // Moves the model to a time and evaluates there, as the driver does
    // before a first step.
    void SetTime(double time);
    void SetTolerances(double absolute, double relative);
    void ResetCounters();

    // One driver step of the size given: the step, then the driver's
    // evaluation at the new point.
    void Step(double h);
    // Takes the steps the method proposes, the last one cut to end on tEnd,
    // until tEnd or the stop flag. Returns the number of steps.
    int32_t StepTo(double tEnd);
    // Steps to tEnd as the driver does: the nominal step spread evenly over
    // the remaining distance, the method's proposal taken as the next nominal
    // step when it chose one. Ends early on the stop flag or a runaway.
    int32_t SpreadTo(double tEnd);
    // Steps of size h of the method alone, without the driver's evaluation.
    void Advance(double h, int32_t steps);

    double t = 0.0;
    std::vector<double> y, dy, y0; // ODE states, derivatives, initial values
    std::vector<double> z, r, z0;  // algebraic states, residuals, initial values
    Equations equations;
    std::function<void(uint32_t code)> sections;
    Integrator* integrator = nullptr;

    int32_t evaluations = 0;
    // Evaluations made while the integrator marked the first one of a step,
    // and the time of the latest of them.
    int32_t firstEvaluations = 0;
    double firstEvaluationTime = 0.0;
    int32_t jacobianEvaluations = 0;
    // The nominal step SpreadTo carries between steps, and the highest order
    // a method reached in Step.
    double nominalStep = 0.01;
    int32_t highestOrder = 0;

private:
    static void Section(void* rig, uint32_t instance, uint32_t code);
};

// y' = y for every ODE state.
inline void Growth(ModelRig& m) {
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = m.y[i];
}

// y_i' = -(i + 1) y_i: every state decays at its own rate.
inline void Decay(ModelRig& m) {
    for (size_t i = 0; i < m.y.size(); ++i)
        m.dy[i] = -static_cast<double>(i + 1) * m.y[i];
}

// y0' = y1, y1' = -y0: (sin t, cos t) from (0, 1).
inline void Oscillator(ModelRig& m) {
    m.dy[0] = m.y[1];
    m.dy[1] = -m.y[0];
}

} // namespace testsupport
