/*
 * Defines three stiff test problems, each a set of settings, initial states and a plain equation
 * function. The bare driver reaches the equations through Start and Derivatives. The runtime
 * reaches them through BenchModel, which Prepare points at this problem before loading the model
 * and whose derivative section calls Evaluate. Both paths meet in Evaluate, so each equation call
 * is counted once.
 */
#include "StiffProblem.h"

#include "BenchModel.h"

#include "tarnsim/TarnSimAPI.h"

#include <algorithm>

namespace {

// ydot[1] is computed last as minus the other two, so the three derivatives always sum to zero and
// the equations conserve y[0] + y[1] + y[2].
void RobertsonEquations(const double* y, double* ydot) {
    ydot[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
    ydot[2] = 3.0e7 * y[1] * y[1];
    ydot[1] = -ydot[0] - ydot[2];
}

// mu = 1000 makes the system stiff; y[1] is the rate of change of y[0].
void VanDerPolEquations(const double* y, double* ydot) {
    constexpr double mu = 1000.0;
    ydot[0] = y[1];
    ydot[1] = mu * (1.0 - y[0] * y[0]) * y[1] - y[0];
}

// Rate constants of the 25 reactions, per minute and per ppm.
constexpr double kPollutionRates[25] = {0.35,  26.6,    1.23e4,  8.6e-4, 8.2e-4,  1.5e4,  1.3e-4,
                                        2.4e4, 1.65e4,  9.0e3,   2.2e-2, 1.2e4,   1.88,   1.63e4,
                                        4.8e6, 3.5e-4,  1.75e-2, 1.0e8,  4.44e11, 1.24e3, 2.1,
                                        5.78,  4.74e-2, 1.78e3,  3.12};

// All 25 rates are computed first, each a constant times one or two concentrations. Each
// derivative then adds the rates that make a species and subtracts those that use it, with 2
// marking a reaction that yields two.
void PollutionEquations(const double* y, double* ydot) {
    const double* k = kPollutionRates;
    const double r[25] = {
        k[0] * y[0],         k[1] * y[1] * y[3],  k[2] * y[4] * y[1],  k[3] * y[6],
        k[4] * y[6],         k[5] * y[6] * y[5],  k[6] * y[8],         k[7] * y[8] * y[5],
        k[8] * y[10] * y[1], k[9] * y[10] * y[0], k[10] * y[12],       k[11] * y[9] * y[1],
        k[12] * y[13],       k[13] * y[0] * y[5], k[14] * y[2],        k[15] * y[3],
        k[16] * y[3],        k[17] * y[15],       k[18] * y[15],       k[19] * y[16] * y[5],
        k[20] * y[18],       k[21] * y[18],       k[22] * y[0] * y[3], k[23] * y[18] * y[0],
        k[24] * y[19]};
    ydot[0] =
        -r[0] - r[9] - r[13] - r[22] - r[23] + r[1] + r[2] + r[8] + r[10] + r[11] + r[21] + r[24];
    ydot[1] = -r[1] - r[2] - r[8] - r[11] + r[0] + r[20];
    ydot[2] = -r[14] + r[0] + r[16] + r[18] + r[21];
    ydot[3] = -r[1] - r[15] - r[16] - r[22] + r[14];
    ydot[4] = -r[2] + 2.0 * r[3] + r[5] + r[6] + r[12] + r[19];
    ydot[5] = -r[5] - r[7] - r[13] - r[19] + r[2] + 2.0 * r[17];
    ydot[6] = -r[3] - r[4] - r[5] + r[12];
    ydot[7] = r[3] + r[4] + r[5] + r[6];
    ydot[8] = -r[6] - r[7];
    ydot[9] = -r[11] + r[6] + r[8];
    ydot[10] = -r[8] - r[9] + r[7] + r[10];
    ydot[11] = r[8];
    ydot[12] = -r[10] + r[9];
    ydot[13] = -r[12] + r[11];
    ydot[14] = r[13];
    ydot[15] = -r[17] - r[18] + r[15];
    ydot[16] = -r[19];
    ydot[17] = r[19];
    ydot[18] = -r[20] - r[21] - r[23] + r[22] + r[24];
    ydot[19] = -r[24] + r[23];
}

} // namespace

StiffProblem::StiffProblem(Settings settings, std::vector<double> initialStates,
                           Equations equations)
    : BenchProblem(std::move(settings)), m_initialStates(std::move(initialStates)),
      m_equations(equations) {}

// Outputs every 0.5 up to t = 40, with a separate absolute tolerance for each species.
std::unique_ptr<StiffProblem> StiffProblem::Robertson() {
    return std::make_unique<StiffProblem>(
        Settings{"Robertson", 3, 1e-4, {1e-8, 1e-14, 1e-6}, 0.5, 80},
        std::vector<double>{1.0, 0.0, 0.0}, &RobertsonEquations);
}

std::unique_ptr<StiffProblem> StiffProblem::VanDerPol() {
    // Outputs every 30 up to t = 3000, starting from y = (2, 0).
    return std::make_unique<StiffProblem>(Settings{"VanDerPol", 2, 1e-4, {1e-6, 1e-6}, 30.0, 100},
                                          std::vector<double>{2.0, 0.0}, &VanDerPolEquations);
}

std::unique_ptr<StiffProblem> StiffProblem::Pollution() {
    // Six species start nonzero. All share an atol of 1e-10, with outputs every 0.5 up to t = 60.
    std::vector<double> y0(20, 0.0);
    y0[1] = 0.2;
    y0[3] = 0.04;
    y0[6] = 0.1;
    y0[7] = 0.3;
    y0[8] = 0.01;
    y0[16] = 0.007;
    return std::make_unique<StiffProblem>(
        Settings{"Pollution", 20, 1e-4, std::vector<double>(20, 1e-10), 0.5, 120}, std::move(y0),
        &PollutionEquations);
}

// Both drivers end up here, so the shared counter sees every evaluation.
void StiffProblem::Evaluate(const double* y, double* ydot) const {
    CountEvaluation();
    m_equations(y, ydot);
}

// The caller's y must hold size entries; exactly m_initialStates.size() values are written.
void StiffProblem::Start(double* y) {
    std::copy(m_initialStates.begin(), m_initialStates.end(), y);
}

void StiffProblem::Derivatives(double, const double* y, double* ydot) {
    Evaluate(y, ydot);
}

// Use must come first, because LoadModel may register the model through BenchModel::Register,
// which reads the problem that Use set. The library is reloaded only when another problem was
// loaded last.
uint32_t StiffProblem::Prepare(int32_t ialg) {
    BenchModel::Use(this);
    const uint32_t instance = LoadModel(&BenchModel::Register);
    TarnSetLong(instance, TarnGetSymbolIndex("ialg"), ialg);
    return instance;
}

// BenchModel's storage is global, so every StiffProblem returns the same pointer.
const double* StiffProblem::ModelStates() const {
    return BenchModel::States();
}
