#pragma once

#include "integrators/MultiValueMethodIntegrator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace multivalue {

// The two methods, for tests that run on both.
enum class Method { Adams, Gear };

std::unique_ptr<MultiValueMethodIntegrator> MakeIntegrator(Method method);
std::string MethodName(Method method);

// The trace buffer split at its line ends.
std::vector<std::string> Lines(const std::string& text);

// A small model bound to an integrator the way the driver binds a compiled
// model: vectors owned here and a derivative section taking two arguments.
// The section is a plain function, so it finds the model through a static
// pointer: one model at a time.
class TestModel {
public:
    using Equations = std::function<void(TestModel&)>;

    TestModel(uint32_t numOdeStates, uint32_t numAlgStates, Equations equations);
    ~TestModel();
    TestModel(const TestModel&) = delete;
    TestModel& operator=(const TestModel&) = delete;

    // Initialises the integrator on this model with one tolerance pair for
    // every state, loads the initial conditions (solving the algebraic states
    // as the instance initialisation does) and leaves initialisation.
    void Bind(MultiValueMethodIntegrator& integrator, double relative, double absolute);

    // One driver step: the step size the driver wants, the step, and the
    // driver's evaluation at the new point.
    void Step(double h);

    // Steps to tEnd as the driver does: the method's proposal is spread evenly
    // over the remaining distance, and taken as the next nominal step when the
    // method says it chose it. Stops early on the stop flag or a runaway.
    int32_t RunTo(double tEnd);

    double t = 0.0;
    std::vector<double> y, dy, y0, z, r, z0;
    // The nominal step the driver carries between steps.
    double nominalStep = 0.01;
    int32_t highestOrder = 0;

private:
    static void Section(uint32_t, uint32_t);
    static TestModel* s_current;

    Equations m_equations;
    MultiValueMethodIntegrator* m_integrator = nullptr;
};

} // namespace multivalue
