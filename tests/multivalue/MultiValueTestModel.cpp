/*
 * Binds a small model to a multivalue integrator the way the driver binds a compiled model, then
 * steps it. The constructor sizes the state, derivative, initial-condition and algebraic vectors
 * and registers the model in a static pointer. Bind passes those vectors and the static Section
 * callback to the integrator, and every derivative evaluation reaches the model's equations
 * through that pointer. Bind must come before Step or RunTo, since both dereference the bound
 * integrator. The file also carries the integrator factory, method name and line splitter.
 */
#include "multivalue/MultiValueTestModel.h"

#include "integrators/AdamsMoultonIntegrator.h"
#include "integrators/GearStiffIntegrator.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace multivalue {

namespace {
// Cap on steps in one RunTo call, so a step size that collapses ends the loop instead of hanging
// the test.
constexpr int32_t kStepLimit = 200000;
} // namespace

std::unique_ptr<MultiValueMethodIntegrator> MakeIntegrator(Method method) {
    if (method == Method::Gear)
        return std::make_unique<GearStiffIntegrator>();
    return std::make_unique<AdamsMoultonIntegrator>();
}

std::string MethodName(Method method) {
    return method == Method::Gear ? "Gear" : "Adams";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TestModel* TestModel::s_current = nullptr;

TestModel::TestModel(uint32_t numOdeStates, uint32_t numAlgStates, Equations equations)
    : y(numOdeStates), dy(numOdeStates), y0(numOdeStates), z(numAlgStates), r(numAlgStates),
      z0(numAlgStates), m_equations(std::move(equations)) {
    s_current = this;
}

TestModel::~TestModel() {
    // Only a model that went through Bind has an integrator to finalise.
    if (m_integrator != nullptr)
        m_integrator->Finalize();
    s_current = nullptr;
}

// The integrator passes two arguments that are ignored here; the call is forwarded to the
// equations of the model held in s_current.
void TestModel::Section(uint32_t, uint32_t) {
    s_current->m_equations(*s_current);
}

void TestModel::Bind(MultiValueMethodIntegrator& integrator, double relative, double absolute) {
    m_integrator = &integrator;
    integrator.Initialize(&t, static_cast<uint32_t>(y.size()), y.data(), dy.data(), y0.data(),
                          static_cast<uint32_t>(z.size()), z.data(), r.data(), z0.data(), &Section);
    for (uint32_t i = 0; i < integrator.m_numStates; ++i) {
        integrator.SetMaxRelativeError(i, relative);
        integrator.SetMaxAbsoluteError(i, absolute);
    }
    // Order matters: initial conditions go into the states first, the algebraic states are solved
    // from them when there are any, and derivatives are evaluated at that point before
    // initialisation is left.
    integrator.CopyInitCondsToStates();
    if (!z.empty())
        integrator.CalculateAlgebraicStates();
    integrator.CalculateDerivatives();
    integrator.m_initializationInProgress = false;
}

void TestModel::Step(double h) {
    m_integrator->m_stepSize = h;
    m_integrator->Step();
    // Keeps the largest order the method reached over all steps taken so far.
    highestOrder = std::max(highestOrder, m_integrator->m_order);
    // Marks this derivative evaluation as the driver's post-step evaluation at the accepted point;
    // the flag is cleared before the next step.
    m_integrator->m_postStepEval = true;
    m_integrator->CalculateDerivatives();
    m_integrator->m_postStepEval = false;
}

int32_t TestModel::RunTo(double tEnd) {
    int32_t steps = 0;
    // Distances below this count as reached, so rounding in t cannot force an extra sliver step;
    // for tEnd 100 the threshold is 1e-10.
    const double tiny = 1e-12 * std::max(1.0, std::fabs(tEnd));
    while (tEnd - t > tiny && !m_integrator->m_settings.GetStopFlag() && steps < kStepLimit) {
        const double remaining = tEnd - t;
        const double nominal = std::min(nominalStep, m_integrator->m_maxStepSize);
        // Rounds remaining / nominal up to a whole count: 0.25 left with nominal 0.1 gives 2.5 +
        // 0.999999, so 3 steps of about 0.0833. A count below 1 only arises when less than a
        // millionth of a nominal step is left.
        const auto count = static_cast<int32_t>(remaining / nominal + 0.999999);
        Step(count < 1 ? remaining : remaining / count);
        ++steps;
        // The method's own proposal becomes the next nominal only when it says it chose it;
        // otherwise the capped nominal carries over.
        nominalStep = m_integrator->m_stepSizeChosen ? m_integrator->m_stepSize : nominal;
    }
    return steps;
}

} // namespace multivalue
