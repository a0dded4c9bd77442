/*
 * Exposes one StiffProblem to the runtime as a registered model whose data sits in global storage.
 * Use must precede Register, which sizes the storage and describes each variable. Initialize binds
 * variable numbers to storage fields, Simulation runs the control loop and fills in the initial
 * conditions, and Section evaluates the equations. Because the storage is global, only one
 * problem's model is live at a time.
 */
#include "BenchModel.h"

#include "StiffProblem.h"

#include "support/TestControlBlock.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Initialize hands the runtime pointers into these vectors, so they are sized only in Register,
// before any binding.
struct Storage {
    double t = 0.0;
    std::vector<double> y, dy, y0;
    double tstop = 0.0;
    testsupport::TestControlBlock control;
};

StiffProblem* g_problem = nullptr;
Storage g_storage;

uint32_t Size() {
    return g_problem->Get().size;
}

// Variable numbers: t, the states, their derivatives, their initial
// conditions, tstop, then the control block.
uint32_t StateVar(uint32_t i) {
    // With n = 3, the states are 2–4, the derivatives 5–7, the initial conditions 8–10, tstop 11,
    // and the control block starts at 12.
    return 2 + i;
}
uint32_t DerivativeVar(uint32_t i) {
    return 2 + Size() + i;
}
uint32_t InitialVar(uint32_t i) {
    return 2 + 2 * Size() + i;
}
uint32_t TstopVar() {
    return 2 + 3 * Size();
}
uint32_t ControlVar() {
    return TstopVar() + 1;
}

void Describe(uint32_t var, const std::string& name, uint32_t symbolType, double relative,
              double absolute) {
    TarnSimSetVariableDescriptor(var, name.c_str(), 4, symbolType, 0, 0, 0, 0, 0, 0, relative,
                                 absolute);
    TarnSimSetVariableExtendedInfo(var, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

} // namespace

void BenchModel::Use(StiffProblem* problem) {
    g_problem = problem;
}

const double* BenchModel::States() {
    return g_storage.y.data();
}

void BenchModel::Register() {
    const BenchProblem::Settings& s = g_problem->Get();
    const uint32_t n = s.size;
    // Resets everything, the control block included. tstop is the last output point, e.g. 0.5 × 80
    // = 40 for Robertson.
    g_storage = Storage{};
    g_storage.y.assign(n, 0.0);
    g_storage.dy.assign(n, 0.0);
    g_storage.y0.assign(n, 0.0);
    g_storage.tstop = s.commInterval * s.intervals;
    g_storage.control.cint = s.commInterval;

    TarnSimSetSystemInfo(ControlVar() + 46, n, 0, 0, 1, 1, 0, &Initialize, &Simulation, &Section,
                         0);
    Describe(1, "t", 0, -1.0, -1.0);
    for (uint32_t i = 0; i < n; ++i) {
        // Names are 1-based: state 0 is y1, with dy1 and y1ic.
        const std::string name = std::string("y").append(std::to_string(i + 1));
        // Only the states carry the problem's tolerances; the other variables pass -1.0.
        Describe(StateVar(i), name, 2, s.relativeTolerance, s.absoluteTolerances[i]);
        Describe(DerivativeVar(i), std::string("d").append(name), 3, -1.0, -1.0);
        Describe(InitialVar(i), name + "ic", 4, -1.0, -1.0);
    }
    Describe(TstopVar(), "tstop", 5, -1.0, -1.0);
    testsupport::RegisterControlBlock(ControlVar());
}

uint32_t BenchModel::Initialize(uint32_t instance) {
    TarnSimSetVariablePointer(instance, 1, &g_storage.t);
    for (uint32_t i = 0; i < Size(); ++i) {
        TarnSimSetVariablePointer(instance, StateVar(i), &g_storage.y[i]);
        TarnSimSetVariablePointer(instance, DerivativeVar(i), &g_storage.dy[i]);
        TarnSimSetVariablePointer(instance, InitialVar(i), &g_storage.y0[i]);
    }
    TarnSimSetVariablePointer(instance, TstopVar(), &g_storage.tstop);
    testsupport::BindControlBlock(instance, ControlVar(), &g_storage.control);
    return instance;
}

void BenchModel::Simulation(uint32_t instance) {
    // The callback copies the problem's initial states into y0, which Register sized to match.
    testsupport::RunSimulation(instance, g_storage.control, g_storage.t, g_storage.tstop,
                               [](uint32_t) {
                                   const std::vector<double>& initial = g_problem->InitialStates();
                                   std::copy(initial.begin(), initial.end(), g_storage.y0.begin());
                               });
}

void BenchModel::Section(uint32_t, uint32_t code) {
    // Other section codes do nothing, and Evaluate counts each derivative call.
    if (code == TarnSectionDerivative)
        g_problem->Evaluate(g_storage.y.data(), g_storage.dy.data());
}
