#include "MethanolProblem.h"

#include "MethanolModel.h"
#include "tarnsim/TarnSimAPI.h"

#include <algorithm>
#include <cmath>

// The model's own registration (the link renames the library's call of
// TarnSimMain, see BenchProblem.cpp).
extern "C" void __real_TarnSimMain();

namespace {

constexpr uint32_t kNumStates = 34;
constexpr double kTolerance = 1e-4;

double* States() {
    return &theMethanolModel.stom;
}
double* Derivatives() {
    return &theMethanolModel.z99978;
}

} // namespace

// Every call of the model's section entry passes through here (the link maps
// zzderivative to this function and the original to __real_zzderivative).
extern "C" void __real_zzderivative(uint32_t instance, uint32_t code);
extern "C" void __wrap_zzderivative(uint32_t instance, uint32_t code) {
    if (code == 500)
        BenchProblem::CountEvaluation();
    __real_zzderivative(instance, code);
}

MethanolProblem::MethanolProblem(const char* name, double dose)
    : BenchProblem(
          {name, kNumStates, kTolerance, std::vector<double>(kNumStates, kTolerance), 0.1, 240}),
      m_dose(dose) {}

uint32_t MethanolProblem::Prepare(int32_t ialg) {
    const uint32_t instance = LoadModel(&__real_TarnSimMain);
    TarnSetLong(instance, TarnGetSymbolIndex("ialg"), ialg);
    TarnSetLong(instance, TarnGetSymbolIndex("nstp"), 10);
    TarnSetDouble(instance, TarnGetSymbolIndex("dose"), m_dose);
    return instance;
}

const double* MethanolProblem::ModelStates() const {
    return States();
}

// The runtime's initialisation of a run leaves the initial point in the
// model's storage, and with it the parameters that the initial section derives
// from the dose, which the equations read. Both stay there between runs of the
// same problem, whichever driver ran last.
void MethanolProblem::Start(double* y) {
    if (m_initialStates.empty() || theMethanolModel.dose != m_dose) {
        TarnPreStep(Prepare(theMethanolModel.ialg));
        m_initialStates.assign(States(), States() + kNumStates);
    }
    std::copy(m_initialStates.begin(), m_initialStates.end(), y);
    theMethanolModel.t = 0.0;
    theMethanolModel.cizone = 1.0;
    theMethanolModel.ivzone = 1.0;
}

// The glue any driver needs: states and time in, derivative section,
// derivatives out.
void MethanolProblem::Derivatives(double t, const double* y, double* ydot) {
    std::copy(y, y + kNumStates, States());
    theMethanolModel.t = t;
    zzderivative(theMethanolModel.zzinstidx, 500);
    std::copy(::Derivatives(), ::Derivatives() + kNumStates, ydot);
}

// The end of the first exposure window, the one event of the day; it moves no
// state in these runs.
void MethanolProblem::Reached(double t) {
    if (std::fabs(t - theMethanolModel.tchng) < 1e-9) {
        theMethanolModel.cizone = 0.0;
        theMethanolModel.ivzone = 0.0;
    }
}
