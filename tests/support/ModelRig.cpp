/*
 * Owns a small model's state vectors and hands them to an integrator as an OdeSystem, whose
 * derivative entry is the static Section with the rig as its context. Construction sizes the
 * vectors. Bind, BindSettled or BindInitialising initialise the integrator and record it in
 * `integrator`, and every later member uses that pointer. Step, StepTo, SpreadTo and Advance drive
 * the method directly by setting its step size and calling Step, as a driver would. Section counts
 * evaluations and reads the integrator's flags to tell first-of-step and Jacobian evaluations
 * apart. Start, SetTime and ResetCounters clear these counts.
 */
#include "support/ModelRig.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {
// Caps SpreadTo at 200000 steps, so a step size that keeps shrinking ends the loop instead of
// running on indefinitely.
constexpr int32_t kStepLimit = 200000;
} // namespace

ModelRig::ModelRig(uint32_t numOdeStates, uint32_t numAlgStates, Equations modelEquations)
    : y(numOdeStates), dy(numOdeStates), y0(numOdeStates), z(numAlgStates), r(numAlgStates),
      z0(numAlgStates), equations(std::move(modelEquations)) {}

// The ODE state count comes from the length of the initial list. y0 is filled only after the
// delegated constructor has sized it, and before Bind copies it into the states. SetTime(0.0) then
// evaluates at t = 0 and clears the counters, so a test starts from zero evaluations.
ModelRig::ModelRig(Integrator& target, Rhs rhs, std::initializer_list<double> initial,
                   uint32_t numAlgStates)
    : ModelRig(static_cast<uint32_t>(initial.size()), numAlgStates, FromRhs(rhs)) {
    y0.assign(initial);
    Bind(target);
    SetTime(0.0);
}

ModelRig::Equations ModelRig::FromRhs(Rhs rhs) {
    // The lambda keeps only the function pointer and reads t, y and dy from the rig it is called
    // with, so one Equations value can serve any rig.
    return [rhs](ModelRig& m) { rhs(m.t, m.y.data(), m.dy.data()); };
}

void ModelRig::Section(void* rig, uint32_t, uint32_t code) {
    ModelRig& m = *static_cast<ModelRig*>(rig);
    // Codes from kFirstDiscreteSection up go only to `sections` and are not counted as
    // evaluations. Every lower code, whatever the instance argument, counts as a derivative
    // evaluation.
    if (code >= kFirstDiscreteSection) {
        if (m.sections)
            m.sections(code);
        return;
    }
    ++m.evaluations;
    // Before any Bind the integrator pointer is null, so the flag reads are guarded. An evaluation
    // then counts only in `evaluations`.
    if (m.integrator != nullptr && m.integrator->m_firstEvalInStep) {
        ++m.firstEvaluations;
        m.firstEvaluationTime = m.t;
    }
    if (m.integrator != nullptr && m.integrator->m_inJacobianEval)
        ++m.jacobianEvaluations;
    if (m.equations)
        m.equations(m);
}

namespace {

// The first `count` elements; an empty block has no address, as the runtime
// binds it.
std::span<double> First(std::vector<double>& v, uint32_t count) {
    return count != 0 ? std::span(v).first(count) : std::span<double>();
}

} // namespace

// Each count must not exceed the size of its vectors, since span::first requires it. Smaller
// counts let a test bind fewer states than the rig holds.
OdeSystem ModelRig::System(uint32_t numOdeStates, uint32_t numAlgStates) {
    return OdeSystem{
        .indVar = &t,
        .states = First(y, numOdeStates),
        .derivatives = First(dy, numOdeStates),
        .initConds = First(y0, numOdeStates),
        .algStates = First(z, numAlgStates),
        .algResiduals = First(r, numAlgStates),
        .algInitConds = First(z0, numAlgStates),
        .derivFunc = {&ModelRig::Section, this},
    };
}

OdeSystem ModelRig::System() {
    return System(static_cast<uint32_t>(y.size()), static_cast<uint32_t>(z.size()));
}

bool ModelRig::BindInitialising(Integrator& target) {
    // The integrator is recorded before Initialize, so Section can read its flags during any
    // evaluation the integrator makes from here on. CopyInitCondsToStates runs whatever Initialize
    // returned, and the result is only passed back.
    integrator = &target;
    const bool ok = target.Initialize(System());
    target.CopyInitCondsToStates();
    return ok;
}

bool ModelRig::Bind(Integrator& target) {
    const bool ok = BindInitialising(target);
    Start();
    return ok;
}

// Tolerances are set and the model settled while the integrator is still initialising. Start comes
// last, so the evaluations Settle makes are cleared from the counters.
bool ModelRig::BindSettled(Integrator& target, double absolute, double relative) {
    const bool ok = BindInitialising(target);
    SetTolerances(absolute, relative);
    Settle();
    Start();
    return ok;
}

void ModelRig::Settle() {
    // The algebraic states are solved first, so the derivative evaluation that follows sees the
    // solved z.
    if (!z.empty())
        integrator->CalculateAlgebraicStates();
    integrator->CalculateDerivatives();
}

void ModelRig::Start() {
    integrator->m_initializationInProgress = false;
    ResetCounters();
}

void ModelRig::SetTime(double time) {
    t = time;
    // The counters are reset after this evaluation, so the evaluation at the new time is not
    // counted.
    integrator->CalculateDerivatives();
    ResetCounters();
}

void ModelRig::SetTolerances(double absolute, double relative) {
    // The tolerance pair goes to each of the integrator's m_numStates states, not only to the
    // rig's ODE states.
    for (uint32_t i = 0; i < integrator->m_numStates; ++i) {
        integrator->SetMaxAbsoluteError(i, absolute);
        integrator->SetMaxRelativeError(i, relative);
    }
}

void ModelRig::ResetCounters() {
    evaluations = 0;
    firstEvaluations = 0;
    jacobianEvaluations = 0;
}

void ModelRig::Step(double h) {
    integrator->m_stepSize = h;
    integrator->Step();
    // highestOrder only grows, so it keeps the largest order seen over all Step calls since the
    // rig was made. Advance does not update it.
    highestOrder = std::max(highestOrder, integrator->m_order);
    // m_postStepEval is raised only around the driver's evaluation at the new point and lowered
    // after it, so that evaluation can be told apart from those inside the step.
    integrator->m_postStepEval = true;
    integrator->CalculateDerivatives();
    integrator->m_postStepEval = false;
}

int32_t ModelRig::StepTo(double tEnd) {
    int32_t steps = 0;
    // The end counts as reached within a margin that scales with tEnd. For tEnd = 100 the margin
    // is 1e-10, so a leftover of rounding size ends the loop instead of forcing a vanishing last
    // step.
    const double tiny = 1e-12 * std::max(1.0, std::fabs(tEnd));
    while (tEnd - t > tiny && !integrator->m_settings.GetStopFlag()) {
        // The method's own proposal is taken unless it passes tEnd. With t = 0.95, tEnd = 1 and a
        // proposal of 0.1, the step is 0.05.
        Step(std::min(integrator->m_stepSize, tEnd - t));
        ++steps;
    }
    return steps;
}

int32_t ModelRig::SpreadTo(double tEnd) {
    int32_t steps = 0;
    const double tiny = 1e-12 * std::max(1.0, std::fabs(tEnd));
    while (tEnd - t > tiny && !integrator->m_settings.GetStopFlag() && steps < kStepLimit) {
        const double remaining = tEnd - t;
        const double nominal = std::min(nominalStep, integrator->m_maxStepSize);
        // Rounds the number of steps up: a remaining 0.25 with a nominal 0.1 gives 2.5 + 0.999999,
        // so count is 3 and the step is 0.0833. A quotient no more than 1e-6 above a whole number
        // is not rounded up. A remaining distance under about a millionth of the nominal step
        // gives a count of 0, and the whole remainder is taken.
        const auto count = static_cast<int32_t>(remaining / nominal + 0.999999);
        Step(count < 1 ? remaining : remaining / count);
        ++steps;
        // The method's proposal becomes the next nominal step only if it reports choosing one.
        // Otherwise the nominal step, already capped by m_maxStepSize, carries over.
        nominalStep = integrator->m_stepSizeChosen ? integrator->m_stepSize : nominal;
    }
    return steps;
}

void ModelRig::Advance(double h, int32_t steps) {
    // Neither the driver's post-step evaluation nor the highestOrder update happens here, so only
    // the method's own evaluations are counted.
    for (int32_t i = 0; i < steps; ++i) {
        integrator->m_stepSize = h;
        integrator->Step();
    }
}

} // namespace testsupport
