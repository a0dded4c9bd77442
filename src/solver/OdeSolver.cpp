#include "solver/OdeSolver.h"

#include "integrators/AlgorithmRegistry.h"
#include "platform/FlagScope.h"
#include "solver/RootFinding.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <memory>

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();

// Points the integrator's section arguments at an event's section for a scope.
class SectionScope {
public:
    SectionScope(Integrator& integrator, uint32_t arg1, uint32_t arg2)
        : m_integrator(integrator), m_arg1(integrator.m_derivFuncArg1),
          m_arg2(integrator.m_derivFuncArg2) {
        integrator.m_derivFuncArg1 = arg1;
        integrator.m_derivFuncArg2 = arg2;
    }
    ~SectionScope() {
        m_integrator.m_derivFuncArg1 = m_arg1;
        m_integrator.m_derivFuncArg2 = m_arg2;
    }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    Integrator& m_integrator;
    uint32_t m_arg1;
    uint32_t m_arg2;
};

template <typename F> void ForEachEvent(EventQueue<OdeEvent>& queue, F&& visit) {
    for (auto position = queue.GetListStart(); !queue.IsListEnd(position); ++position)
        visit(queue.GetEvent(position));
}

} // namespace

OdeSolver::OdeSolver(const AlgorithmRegistry& algorithms) : m_algorithms(algorithms) {
    m_settings.SetStopFlag(false);
}

OdeSolver::~OdeSolver() {
    ReleaseIntegrator();
    ClearEventQueues();
}

bool OdeSolver::Initialize(IntegrationAlgorithm algorithm, const OdeSystem& system,
                           const DelayStates& delays) {
    m_settings.SetStopFlag(false);
    m_lastCommInterval = -1.0;
    m_timeScale = 1.0;
    m_stepsPerCommInterval = 10;
    m_commInterval = 0.1;
    m_scaledCommInterval = 0.0;
    m_stepTarget = 0.0;
    m_scaledIntervalStart = 0.0;
    m_stepSize = 0.01;
    m_firstInterval = true;
    m_stateEventsRegistered = false;
    m_switchTimes.Reset();
    ForgetSwitchVerdicts();
    SetExternalChanges(m_externalChanges);

    SetIntegrationAlgorithm(algorithm);
    m_system = system;
    m_delays = delays;
    m_doses.Rewind();

    // Records of an earlier binding go back to the manager that made them.
    m_stateStorage.Finalize();
    if (!m_stateStorage.Initialize())
        return false;

    m_checkPoint.Initialize(1, &m_stateStorage, nullptr, nullptr);
    AddCheckedBlock(std::span<double>(system.indVar, system.indVar != nullptr ? 1 : 0));
    AddCheckedBlock(system.states);
    AddCheckedBlock(system.algStates);
    AddCheckedBlock(delays.current);
    m_delayStateSections.assign(delays.current.size(), 0);

    InitializeIntegrator();
    CopyInitCondsToStates();
    return true;
}

// Derivatives, residuals and initial values are no part of the checkpoint:
// the evaluation after a restored step recomputes them.
void OdeSolver::AddCheckedBlock(std::span<double> block) {
    if (block.data() != nullptr)
        m_checkPoint.AddCheckedBlock(block.data(), block.size_bytes(), StoragePrimary);
}

bool OdeSolver::InitializeIntegrator() {
    ReleaseIntegrator();
    if (m_method == nullptr)
        return true;
    m_integrator = m_method->create();
    ShareSettings();
    return m_integrator->Initialize(m_system);
}

void OdeSolver::BindSettings(const IntegratorSettings::Cells& cells) {
    m_settings.m_cells = cells;
    ShareSettings();
}

// The integrator reads and writes the settings through the driver's cells.
void OdeSolver::ShareSettings() {
    if (m_integrator != nullptr)
        m_integrator->m_settings.Copy(&m_settings);
}

void OdeSolver::Finalize() {
    ReleaseIntegrator();
    std::vector<uint32_t>().swap(m_delayStateSections);
    m_checkPoint.Finalize();
    m_stateStorage.Finalize();
}

void OdeSolver::ReleaseIntegrator() {
    if (m_integrator == nullptr)
        return;
    m_integrator->Finalize();
    m_integrator.reset();
}

bool OdeSolver::IsSupportedAlgorithm(IntegrationAlgorithm algorithm) {
    const AlgorithmEntry* entry = AlgorithmRegistry::BuiltIn().Find(algorithm);
    return entry != nullptr && entry->IsSupported();
}

void OdeSolver::SetIntegrationAlgorithm(IntegrationAlgorithm algorithm) {
    m_algorithm = algorithm;
    m_method = m_algorithms.Find(algorithm);
}

bool OdeSolver::HasStepRule(StepRule rule) const {
    return m_method != nullptr && m_method->stepRule == rule;
}

// Every method but the fixed-step ones proposes its next step.
bool OdeSolver::ProposesSteps() const {
    return HasStepRule(StepRule::Spread) || HasStepRule(StepRule::ToTarget);
}

// A method that steps on its own is handed the whole way to the next time
// the driver must stop at: handed its own next step instead, each call would
// end a step behind the library's internal time and cost the driver's
// evaluations. State events are bracketed between driver steps, so with
// them it keeps to its own steps.
bool OdeSolver::StepsOnItsOwn() const {
    return HasStepRule(StepRule::ToTarget) && !m_stateEventsRegistered;
}

// Without a method that advances time the step loop would never reach its
// target, so the placeholders and the codes without a class cannot step.
bool OdeSolver::CanStep() const {
    return m_integrator != nullptr && m_method != nullptr && m_method->IsSupported();
}

double OdeSolver::Tolerance(double t) const {
    return m_timeTolerance * std::max(std::fabs(t), m_commInterval);
}

bool OdeSolver::Fail() {
    m_settings.SetStopFlag(true);
    return false;
}

void OdeSolver::RefreshIntegrator() {
    m_integrator->m_computeJacobValidity = m_settings.GetComputeJacobValidity();
    m_integrator->m_maxOrder = m_settings.GetMaxIntegOrder();
    m_integrator->m_jacNonlinThresh = m_settings.GetJacobNonlinThresh();
    m_integrator->m_twoSidedJacobian = m_settings.GetTwoSidedMatrixEval();
    m_integrator->m_writeNormalData = m_settings.GetWriteNormalData();
    m_integrator->m_writeExtraData = m_settings.GetWriteExtraData();
}

bool OdeSolver::Step() {
    m_settings.m_commPointReached = false;
    if (!CanStep()) {
        AppendMessage("Integration algorithm %ld cannot take integration steps.",
                      static_cast<long>(m_algorithm));
        return Fail();
    }
    RefreshIntegrator();
    if (!(m_commInterval > 0.0)) {
        WriteMessage("Communication interval negative or zero.");
        return Fail();
    }
    if (HasStepRule(StepRule::PerInterval) && m_stepsPerCommInterval == 0) {
        WriteMessage("Number of steps per communication interval is zero.");
        return Fail();
    }
    if (!CanAdvance())
        return Fail();
    m_firstInterval = false;
    BindDerivatives();
    NoticeExternalChanges();
    // The switching operators announce to this driver while it steps.
    const SwitchTimes::Scope switches(StopsAtSwitches() ? &m_switchTimes : nullptr);
    if (!CalcIntervalEnd())
        return Fail();

    while (!StopRequested()) {
        // An event scheduled for the current time, or one already past, is
        // serviced now instead of becoming a target behind the current time.
        if (AnyEventDue()) {
            const TargetOutcome outcome = ServiceReachedTarget();
            if (outcome == TargetOutcome::Fail)
                return Fail();
            if (outcome == TargetOutcome::Finish)
                break;
            continue;
        }
        if (!CalcStepSize())
            return Fail();
        if (m_stateEventsRegistered && !SaveState())
            return Fail();
        if (!IntegratorStep())
            return Fail();
        if (!HandleStateEvents())
            return Fail();
        if (TargetReached()) {
            const TargetOutcome outcome = ServiceReachedTarget();
            if (outcome == TargetOutcome::Fail)
                return Fail();
            if (outcome == TargetOutcome::Finish)
                break;
        }
        // Ending here, the call ends on the state events just serviced.
        if (m_settings.m_commPointReached) {
            HandleIndependentVarEvents();
            EvaluateAtCurrentStates();
            break;
        }
    }
    FinishStep();
    return !Diverged();
}

// An interval too short to change the time would end every call where it
// began, and the run would never reach its end.
bool OdeSolver::CanAdvance() {
    const double t = CurrentTime();
    if (t + m_commInterval > t)
        return true;
    AppendMessage("Error: the communication interval %g cannot advance the time from t = %g.",
                  m_commInterval, t);
    return false;
}

// One rule for every method and every host: states that are no longer
// finite, or beyond any plausible magnitude, end the run as failed.
bool OdeSolver::Diverged() {
    const auto outOfRange = [](double x) { return !(std::fabs(x) <= kDivergenceLimit); };
    const bool diverged =
        std::any_of(m_system.states.begin(), m_system.states.end(), outOfRange) ||
        std::any_of(m_system.algStates.begin(), m_system.algStates.end(), outOfRange);
    if (!diverged)
        return false;
    AppendMessage("Error: the run diverged at t = %g with method %s (a state reached %g or is not "
                  "finite); take a smaller step (more steps per interval, nstp) or a stiff method.",
                  CurrentTime(), m_method != nullptr ? m_method->name : "none", kDivergenceLimit);
    Fail();
    return true;
}

void OdeSolver::SetExternalChanges(const std::atomic<uint64_t>* changes) {
    m_externalChanges = changes;
    if (changes != nullptr)
        m_externalChangesSeen = changes->load();
}

// Seen before every step, so a write from a callback, a host thread or the
// debugger restarts the history from the values the host left.
void OdeSolver::NoticeExternalChanges() {
    if (m_externalChanges == nullptr)
        return;
    const uint64_t changes = m_externalChanges->load(std::memory_order_acquire);
    if (changes == m_externalChangesSeen)
        return;
    m_externalChangesSeen = changes;
    RequestRestart();
    ForgetSwitchVerdicts();
}

// The library methods step past their target and interpolate back.
bool OdeSolver::StepsPastTarget() const {
    return m_method != nullptr && m_method->kind == StepKind::Library;
}

// Those, and AB2, which carries the derivative of its previous step into the
// next one, must not take a step across a switch of the right-hand side.
bool OdeSolver::StopsAtSwitches() const {
    return StepsPastTarget() || m_algorithm == AlgAdamsBashforth2;
}

// At a switch reached, the derivatives just before it, for the evaluation
// at the switch to hold against.
void OdeSolver::TakeDerivativesBeforeSwitch() {
    EvaluateAt(std::nextafter(CurrentTime(), -kLargest));
    m_switchDerivatives.assign(m_system.derivatives.begin(), m_system.derivatives.end());
}

// The next switch after the current time that changes the derivatives,
// looked for up to `until` (the next event, which the methods stop at
// anyway), collected from an evaluation here: the one after the last step,
// unless something changed since. A model whose evaluation announced no
// switch is not evaluated again for it.
double OdeSolver::NextSwitch(double until) {
    const double t = CurrentTime();
    if (!m_switchTimes.CollectedAt(t)) {
        m_switchTimes.Collect(t, Tolerance(t));
        if (m_switchTimes.WorthEvaluating()) {
            m_integrator->CalculateDerivatives();
            m_switchTimes.Evaluated();
        }
    }
    if (m_switchTimes.Announced().count == 0)
        return SwitchTimes::kNone;
    // A run that is ending takes no step to look ahead for.
    if (m_settings.GetStopFlag())
        return m_switchTimes.Next();
    const bool known = m_changingSwitchKnown && m_switchSources == m_switchTimes.Announced() &&
                       m_changingSwitch - t > Tolerance(t) &&
                       (m_changingSwitch < m_switchHorizon || until <= m_switchHorizon);
    if (!known)
        FindChangingSwitch(until);
    return m_changingSwitch;
}

// An edge whose switches the model multiplies by nothing (a dose of zero)
// need not stop a method: each arrangement of the switches is tried once,
// with the derivatives just before and at its edge, and remembered until a
// section, a host's write or the model's restart request may have changed
// what the derivatives depend on.
void OdeSolver::FindChangingSwitch(double until) {
    bool evaluated = false;
    bool afterPrevious = false;
    const auto changes = [&](double edge, const SwitchTimes::Pattern& pattern) {
        const auto [verdict, added] = m_switchVerdicts.try_emplace(pattern, false);
        if (added) {
            verdict->second = SwitchChangesDerivatives(edge, afterPrevious);
            evaluated = true;
        }
        afterPrevious = added;
        return verdict->second;
    };
    m_switchSources = m_switchTimes.Announced();
    // A state exactly zero would hide a switch it multiplies (an empty
    // compartment cleared in pulses) until it moves: the edges are tried
    // with such states at one.
    const std::span<double> states = m_system.states;
    m_statesBeforeTrial.assign(states.begin(), states.end());
    std::replace(states.begin(), states.end(), 0.0, 1.0);
    m_changingSwitch = m_switchTimes.FirstEdgeWhere(kSwitchesLookedAhead, until, changes);
    std::copy(m_statesBeforeTrial.begin(), m_statesBeforeTrial.end(), states.begin());
    m_switchHorizon = until;
    m_changingSwitchKnown = true;
    if (!evaluated)
        return;
    // The model's variables go back to the current time and states.
    const double t = CurrentTime();
    m_switchTimes.Collect(t, Tolerance(t));
    m_integrator->CalculateDerivatives();
}

// Tried at the same states on both sides: the switches are what differs. Where the
// edge before was just tried, its derivatives after it are those before
// this one, unless the model's time alone moves them; only then are the
// derivatives just before this edge evaluated.
bool OdeSolver::SwitchChangesDerivatives(double edge, bool afterPrevious) {
    EvaluateAt(edge);
    const bool unchanged =
        afterPrevious && std::equal(m_edgeDerivatives.begin(), m_edgeDerivatives.end(),
                                    m_system.derivatives.begin());
    m_edgeDerivatives.assign(m_system.derivatives.begin(), m_system.derivatives.end());
    if (unchanged)
        return false;
    EvaluateAt(std::nextafter(edge, -kLargest));
    return !std::equal(m_edgeDerivatives.begin(), m_edgeDerivatives.end(),
                       m_system.derivatives.begin());
}

void OdeSolver::EvaluateAt(double time) {
    double& t = *m_system.indVar;
    const double now = t;
    t = time;
    m_integrator->CalculateDerivatives();
    t = now;
}

void OdeSolver::ForgetSwitchVerdicts() {
    m_switchVerdicts.clear();
    m_changingSwitchKnown = false;
}

bool OdeSolver::StopRequested() {
    if (m_hostStop != nullptr && m_hostStop->load())
        m_settings.SetStopFlag(true);
    return m_settings.GetStopFlag();
}

bool OdeSolver::TargetReached() const {
    const double t = CurrentTime();
    return m_stepTarget - t <= Tolerance(t);
}

OdeSolver::TargetOutcome OdeSolver::ServiceReachedTarget() {
    // A switch of the right-hand side reached is no event.
    const bool atEvent = !m_targetIsSwitch || AnyEventDue();
    const bool serviced = HandleIndependentVarEvents();
    const double t = CurrentTime();
    if ((m_settings.GetCommIntOnEvent() && atEvent) || m_intervalEnd - t <= Tolerance(t)) {
        if (serviced)
            EvaluateAtCurrentStates();
        m_settings.m_commPointReached = true;
        return TargetOutcome::Finish;
    }
    return CalcIntervalEnd() ? TargetOutcome::Continue : TargetOutcome::Fail;
}

// A call that ends before its communication point (on a state event, or on
// the stop flag) after the grid moved past that point must leave the next
// call heading for the same point.
void OdeSolver::KeepIntervalEnd() {
    const double t = CurrentTime();
    if (m_intervalEnd - t > Tolerance(t) && m_scaledIntervalStart == m_scaledIntervalEnd)
        m_scaledIntervalStart = m_scaledIntervalEnd - m_scaledCommInterval;
}

void OdeSolver::FinishStep() {
    KeepIntervalEnd();
    m_settings.SetCurrIntegrationOrder(m_integrator->m_order);
    m_settings.SetCurrActualStepSize(m_integrator->m_stepSize);
}

bool OdeSolver::CalcIntervalEnd() {
    // A non-positive interval would keep the scale search going for ever.
    if (!(m_commInterval > 0.0))
        return false;
    // A continued run finishes the interval it was stopped in on the grid it
    // had, as if it had never stopped; a new interval, or a time the host
    // moved out of that interval, starts a grid at the current time.
    if (m_rescaleRequested && m_commInterval == m_lastCommInterval && WithinCurrentInterval())
        m_rescaleRequested = false;
    if (m_commInterval != m_lastCommInterval || m_rescaleRequested)
        RescaleInterval();
    m_scaledIntervalEnd = m_scaledIntervalStart + m_scaledCommInterval;
    m_intervalEnd = m_scaledIntervalEnd / m_timeScale;

    double next = kLargest;
    bool found = CheckForIndependentVarEvents(&next);
    // A switch of the right-hand side is a target of the methods that would
    // otherwise step across it, but no event: it ends no interval.
    m_targetIsSwitch = false;
    const double nextSwitch =
        StopsAtSwitches() && m_integrator != nullptr ? NextSwitch(next) : SwitchTimes::kNone;
    if (nextSwitch < next) {
        next = nextSwitch;
        found = true;
        m_targetIsSwitch = true;
    }
    if (found && m_intervalEnd - next > Tolerance(next)) {
        m_stepTarget = next;
        return true;
    }
    m_stepTarget = m_intervalEnd;
    m_scaledIntervalStart = m_scaledIntervalEnd;
    return true;
}

// Whether the current time lies in the interval the grid heads for, short of
// its end.
bool OdeSolver::WithinCurrentInterval() const {
    const double t = CurrentTime();
    const double start = m_scaledIntervalStart / m_timeScale;
    const double end = (m_scaledIntervalStart + m_scaledCommInterval) / m_timeScale;
    return t - start >= -Tolerance(t) && end - t > Tolerance(t);
}

// Finds the power of ten that makes the interval an integer, so that
// communication points are computed, not accumulated, and never drift.
void OdeSolver::RescaleInterval() {
    m_rescaleRequested = false;
    double scale = 1.0;
    double x;
    for (;;) {
        m_timeScale = scale;
        x = scale * m_commInterval;
        m_scaledCommInterval = x;
        const double r = std::floor(x + 0.5);
        if ((std::fabs(x - r) <= m_timeTolerance && x > 0.5) || m_timeTolerance * x > 1.0)
            break;
        scale = m_timeScale * 10.0;
    }
    m_scaledCommInterval = std::floor(x + 0.5);
    m_lastCommInterval = m_commInterval;

    // A run continued from (within the tolerance of) a grid point keeps that
    // grid, so it ends on the same points as a run that never stopped.
    const double t = CurrentTime();
    const double start = m_timeScale * t;
    const double snapped = std::floor(start + 0.5);
    m_scaledIntervalStart =
        std::fabs(start - snapped) <= Tolerance(t) * m_timeScale ? snapped : start;
}

bool OdeSolver::CheckForIndependentVarEvents(double* time) {
    double best = kLargest;
    bool found = false;
    // A sync point that coincides with the current time has been reached; as
    // a target it would only cost a step of an ulp.
    const double t = CurrentTime();
    const auto sync = std::upper_bound(m_syncPoints.begin(), m_syncPoints.end(), t + Tolerance(t));
    if (sync != m_syncPoints.end() && *sync < kLargest) {
        best = *sync;
        found = true;
    }
    const auto consider = [&](const OdeEvent* event) {
        found = true;
        if (event->m_value < best)
            best = event->m_value;
    };
    ForEachEvent(m_timeEvents, consider);
    ForEachEvent(m_intervalEvents, consider);
    if (m_doses.NextTime() < kLargest) {
        found = true;
        best = std::min(best, m_doses.NextTime());
    }
    *time = best;
    return found;
}

bool OdeSolver::CalcStepSize() {
    const double remaining = m_stepTarget - CurrentTime();
    if (HasStepRule(StepRule::PerInterval)) {
        if (m_stepsPerCommInterval == 0)
            return false;
        const double nominal = m_commInterval / m_stepsPerCommInterval;
        if (nominal > m_maxStepSize)
            m_stepSize = m_maxStepSize > remaining ? remaining : m_maxStepSize;
        else
            m_stepSize = nominal > remaining ? remaining : nominal;
        // A remainder longer than the step by rounding only is taken whole, so
        // the step ends exactly on the target and not an ulp short of it (a
        // model testing t >= tstop would otherwise run one interval more).
        if (remaining - m_stepSize <= Tolerance(m_stepTarget))
            m_stepSize = remaining;
    } else if (ProposesSteps()) {
        const double proposal = StepsOnItsOwn()
                                    ? (m_maxStepSize < remaining ? m_maxStepSize : remaining)
                                    : (m_stepSize > m_maxStepSize ? m_maxStepSize : m_stepSize);
        m_stepSize = proposal;
        if (!(proposal > 0.0))
            return false;
        m_nominalStepSize = proposal;
        // Spread the distance evenly over the fewest steps not longer than the
        // proposal; counted in double so that a tiny proposal cannot overflow.
        const double steps = std::trunc(remaining / proposal + 0.999999);
        m_stepSize = steps < 1.0 ? remaining : remaining / steps;
    } else if (m_algorithm == AlgNone) {
        m_stepSize = std::max(m_minStepSize, m_maxStepSize);
    }
    return m_stepSize > 0.0;
}

bool OdeSolver::IntegratorStep() {
    if (m_integrator == nullptr)
        return true;
    NoticeExternalChanges();
    // The library methods step past their target and interpolate back; they
    // must not step across a time where a section or a switching operator
    // may change the right-hand side, nor across a sync point. The other
    // methods never pass the target.
    double next = kLargest;
    CheckForIndependentVarEvents(&next);
    const double nextSwitch = StopsAtSwitches() ? NextSwitch(next) : SwitchTimes::kNone;
    if (StepsPastTarget())
        m_integrator->m_stopTime = std::min(next, nextSwitch);
    if (ProposesSteps()) {
        m_integrator->m_stepSize = m_stepSize;
        m_integrator->Step();
        m_stepSize = m_integrator->m_stepSizeChosen ? m_integrator->m_stepSize : m_nominalStepSize;
    } else if (HasStepRule(StepRule::PerInterval)) {
        m_integrator->m_stepSize = m_stepSize;
        m_integrator->Step();
    }
    // The algebraic states are solved first: the evaluation after the step
    // records the state events' values, and the next step's values before it
    // are taken with solved algebraic states too.
    if (!m_system.algStates.empty() && !m_integrator->CalculateAlgebraicStates())
        m_settings.SetStopFlag(true);
    const double t = CurrentTime();
    const bool atSwitch = StopsAtSwitches() && nextSwitch - t <= Tolerance(t);
    if (atSwitch)
        TakeDerivativesBeforeSwitch();
    if (StopsAtSwitches())
        m_switchTimes.Collect(t, Tolerance(t));
    {
        FlagScope postStep(&m_integrator->m_postStepEval);
        m_integrator->CalculateDerivatives();
    }
    // A switch that changed the right-hand side ends the histories; one that
    // the model multiplies by nothing (a dose of zero) costs no restart. The
    // switches just collected stay valid.
    if (atSwitch && !std::equal(m_switchDerivatives.begin(), m_switchDerivatives.end(),
                                m_system.derivatives.begin()))
        m_integrator->m_restartRequested = true;
    return true;
}

void OdeSolver::Restart(double stepSize) {
    m_stepSize = stepSize;
    RequestRestart();
    ForgetSwitchVerdicts();
}

void OdeSolver::RequestRestart() {
    m_switchTimes.Invalidate();
    if (m_integrator != nullptr)
        m_integrator->m_restartRequested = true;
}

void OdeSolver::CopyInitCondsToStates() {
    const DelayStates& d = m_delays;
    const size_t n = std::min({d.current.size(), d.next.size(), d.initConds.size()});
    for (size_t i = 0; i < n; ++i) {
        d.current[i] = d.initConds[i];
        d.next[i] = d.initConds[i];
    }
    if (m_integrator != nullptr)
        m_integrator->CopyInitCondsToStates();
}

void OdeSolver::CopyStatesToInitConds() {
    const DelayStates& d = m_delays;
    const size_t n = std::min(d.current.size(), d.initConds.size());
    std::copy_n(d.current.begin(), n, d.initConds.begin());
    if (m_integrator != nullptr)
        m_integrator->CopyStatesToInitConds();
}

void OdeSolver::SetDerivativeFunction(DerivFunc derivFunc) {
    m_system.derivFunc = derivFunc;
    if (m_integrator != nullptr)
        m_integrator->SetDerivativeFunction(derivFunc);
}

void OdeSolver::SetDerivFuncArg1(uint32_t arg) {
    if (m_integrator != nullptr)
        m_integrator->m_derivFuncArg1 = arg;
}

void OdeSolver::SetDerivFuncArg2(uint32_t arg) {
    if (m_integrator != nullptr)
        m_integrator->m_derivFuncArg2 = arg;
}

void OdeSolver::SetInitializationInProgress(bool inProgress) {
    m_initializationInProgress = inProgress;
    if (m_integrator != nullptr)
        m_integrator->m_initializationInProgress = inProgress;
}

void OdeSolver::AddSyncPoints(int32_t count, const double* times) {
    if (count <= 0 || times == nullptr)
        return;
    // The merge needs ascending input; a NaN would compare equal to every
    // point and swallow one of them.
    std::vector<double> given;
    given.reserve(static_cast<size_t>(count));
    std::copy_if(times, times + count, std::back_inserter(given),
                 [](double t) { return !std::isnan(t); });
    std::sort(given.begin(), given.end());

    std::vector<double> merged;
    merged.reserve(given.size() + m_syncPoints.size());
    auto a = given.begin();
    auto b = m_syncPoints.begin();
    while (a != given.end() && b != m_syncPoints.end()) {
        if (*a < *b) {
            merged.push_back(*a++);
        } else if (*a > *b) {
            merged.push_back(*b++);
        } else {
            merged.push_back(*a++);
            ++b;
        }
    }
    merged.insert(merged.end(), a, given.end());
    merged.insert(merged.end(), b, m_syncPoints.end());
    m_syncPoints.swap(merged);
}

void OdeSolver::WriteMessage(const char* text) {
    if (text != nullptr)
        m_messages += text;
    m_messages += '\n';
}

void OdeSolver::AppendMessage(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    // Texts longer than the buffer (a %lf of a huge time) are cut, not lost.
    m_messages.append(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    m_messages += '\n';
}

void OdeSolver::DebugDump(const char* title) const {
    const char* rule = "==============================================================";
    std::printf("%s\n", rule);
    std::printf("Beginning of debug dump: [%s]\n", title != nullptr ? title : "");
    std::printf("\tIntegration Alg: %ld\n", static_cast<long>(m_algorithm));
    std::printf("\tIndependent Var: %le\n", CurrentTime());
    std::printf("\tNum Integration States: %ld\n", static_cast<long>(m_system.states.size()));
    std::printf("\tNum Algebraic States: %ld\n", static_cast<long>(m_system.algStates.size()));
    std::printf("\tNum Delay States: %ld\n", static_cast<long>(m_delays.current.size()));
    std::printf("\tCommunication Interval: %le\n", m_commInterval);
    std::printf("\tNum Steps per Communication Interval: %ld\n",
                static_cast<long>(m_stepsPerCommInterval));
    std::printf("\tStep Size: %le\n", m_stepSize);
    std::printf("\tMin Step Size: %le\n", m_minStepSize);
    std::printf("\tMax Step Size: %le\n", m_maxStepSize);
    std::printf("End of debug dump...\n");
    std::printf("%s\n", rule);
    std::fflush(stdout);
}

bool OdeSolver::AddEvent(uint32_t id, OdeEventType type, double value, uint32_t derivFuncArg1,
                         uint32_t derivFuncArg2, bool* activeFlag) {
    switch (type) {
    case EvtIndependentVar:
        if (m_initializationInProgress)
            break;
        // Numbered per driver so that events for one time fire in scheduling order.
        m_timeEvents.AddEvent(std::make_unique<OdeEvent>(value, m_nextTimeEventId,
                                                         EvtIndependentVar, value, derivFuncArg1,
                                                         derivFuncArg2, activeFlag));
        ++m_nextTimeEventId;
        break;
    case EvtStateAny:
    case EvtStateRising:
    case EvtStateFalling:
        // The values before a step are taken in its first evaluation.
        if (m_integrator != nullptr)
            m_integrator->m_firstEvalObserved = true;
        if (m_initializationInProgress) {
            m_stateEventsRegistered = true;
            break;
        }
        if (m_integrator == nullptr || m_system.indVar == nullptr)
            break;
        if (m_integrator->m_firstEvalInStep)
            RecordStateEvent(m_stateEventsBefore, id, type, value, derivFuncArg1, derivFuncArg2,
                             activeFlag);
        else if (m_integrator->m_postStepEval)
            RecordStateEvent(m_stateEventsAfter, id, type, value, derivFuncArg1, derivFuncArg2,
                             activeFlag);
        break;
    default:
        break;
    }
    return false;
}

void OdeSolver::RecordStateEvent(EventQueue<OdeEvent>& queue, uint32_t id, OdeEventType type,
                                 double value, uint32_t derivFuncArg1, uint32_t derivFuncArg2,
                                 bool* activeFlag) {
    const double t = CurrentTime();
    if (OdeEvent* existing = queue.GetEvent(id)) {
        existing->SetTimeStamp(t);
        existing->m_value = value;
        return;
    }
    queue.AddEvent(
        std::make_unique<OdeEvent>(t, id, type, value, derivFuncArg1, derivFuncArg2, activeFlag));
}

void OdeSolver::AddIntervalEvent(uint32_t id, uint32_t derivFuncArg1, uint32_t derivFuncArg2,
                                 double* interval) {
    if (m_initializationInProgress || m_system.indVar == nullptr)
        return;
    // Without a period the event could never be rescheduled and would stay
    // due for ever.
    if (interval == nullptr) {
        AppendMessage("Interval event number %ld ignored: it has no interval variable.",
                      static_cast<long>(derivFuncArg2));
        return;
    }
    const double t = *m_system.indVar;
    m_intervalEvents.AddEvent(
        std::make_unique<OdeEvent>(t, id, EvtInterval, t, derivFuncArg1, derivFuncArg2, interval));
}

void OdeSolver::ClearEventQueues() {
    m_stateEventsBefore.DeleteAllEvents();
    m_stateEventsAfter.DeleteAllEvents();
    m_stateEventsFar.DeleteAllEvents();
    m_pendingStateEvents.clear();
    m_timeEvents.DeleteAllEvents();
    m_intervalEvents.DeleteAllEvents();
}

// Events already past are due as well: they run late rather than never.
bool OdeSolver::IsDue(const OdeEvent& event) const {
    const double t = CurrentTime();
    return event.m_value - t <= Tolerance(t);
}

bool OdeSolver::AnyEventDue() {
    bool due = false;
    const auto check = [&](const OdeEvent* event) { due = due || IsDue(*event); };
    ForEachEvent(m_timeEvents, check);
    ForEachEvent(m_intervalEvents, check);
    const double t = CurrentTime();
    return due || m_doses.NextTime() - t <= Tolerance(t);
}

bool OdeSolver::GiveDoses() {
    if (m_doses.IsEmpty())
        return false;
    const double t = CurrentTime();
    return m_doses.Give(t, t + Tolerance(t), m_system.states);
}

// The running infusions add to the derivatives only where the model has a
// schedule with infusions, so a run without them calls the model directly.
void OdeSolver::BindDerivatives() {
    m_derivativeSection = m_integrator->m_derivFuncArg2;
    const bool infusing = m_doses.HasInfusions() && m_system.derivFunc;
    m_integrator->SetDerivativeFunction(
        infusing ? DerivFunc{&OdeSolver::EvaluateWithInfusions, this} : m_system.derivFunc);
}

void OdeSolver::EvaluateWithInfusions(void* solver, uint32_t arg1, uint32_t arg2) {
    auto* self = static_cast<OdeSolver*>(solver);
    self->m_system.derivFunc(arg1, arg2);
    if (arg2 == self->m_derivativeSection)
        self->m_doses.AddRates(self->m_system.derivatives);
}

bool OdeSolver::HandleIndependentVarEvents() {
    bool serviced = false;
    for (;;) {
        const bool timeEventsServiced = ServiceTimeEvents();
        const bool intervalEventsServiced = ServiceIntervalEvents();
        const bool dosesGiven = GiveDoses();
        // A section may schedule more events for the current time; they fire now.
        if (!timeEventsServiced && !intervalEventsServiced && !dosesGiven)
            return serviced;
        serviced = true;
        // A section may change what the derivatives depend on without
        // touching a state: the methods' history no longer applies.
        RequestRestart();
        ForgetSwitchVerdicts();
    }
}

// After events at an output point the last evaluation saw the states before
// them: the row would show the new states beside values computed from the old
// ones. Only there, so that events between output points cost no evaluation.
void OdeSolver::EvaluateAtCurrentStates() {
    if (m_integrator == nullptr)
        return;
    BindDerivatives();
    m_integrator->CalculateDerivatives();
}

bool OdeSolver::ServiceTimeEvents() {
    bool serviced = false;
    auto position = m_timeEvents.GetListStart();
    while (!m_timeEvents.IsListEnd(position)) {
        OdeEvent* event = m_timeEvents.GetEvent(position);
        ++position;
        if (!IsDue(*event))
            continue;
        const std::unique_ptr<OdeEvent> owned = m_timeEvents.RemoveEvent(event);
        serviced = true;
        {
            FlagScope active(event->m_activeFlag);
            RunEventSection(*event);
        }
        if (!m_settings.GetWriteEventDescription())
            continue;
        const double t = CurrentTime();
        if (t - event->m_value > Tolerance(t))
            AppendMessage("Independent variable event number %ld due at %lf serviced late at %lf.",
                          static_cast<long>(event->m_derivFuncArg2), event->m_value, t);
        else
            AppendMessage("Independent variable event number %ld serviced at %lf.",
                          static_cast<long>(event->m_derivFuncArg2), t);
    }
    return serviced;
}

bool OdeSolver::ServiceIntervalEvents() {
    bool serviced = false;
    auto position = m_intervalEvents.GetListStart();
    while (!m_intervalEvents.IsListEnd(position)) {
        OdeEvent* event = m_intervalEvents.GetEvent(position);
        ++position;
        if (!IsDue(*event))
            continue;
        serviced = true;
        RunEventSection(*event);
        const double t = CurrentTime();
        if (m_settings.GetWriteEventDescription())
            AppendMessage("Interval event number %ld serviced at %lf.",
                          static_cast<long>(event->m_derivFuncArg2), t);
        // The period is read at every firing, so the model may change it; one
        // that does not move the next firing past now would fire for ever.
        const double next = *event->m_interval + t;
        if (next - t > Tolerance(t)) {
            event->m_value = next;
        } else {
            AppendMessage("Interval event number %ld removed: interval %lf is not positive.",
                          static_cast<long>(event->m_derivFuncArg2), *event->m_interval);
            m_intervalEvents.DeleteEvent(event);
        }
    }
    return serviced;
}

void OdeSolver::RunEventSection(const OdeEvent& event) {
    UpdateDelayStates(event.m_derivFuncArg2);
    if (m_integrator == nullptr)
        return;
    SectionScope section(*m_integrator, event.m_derivFuncArg1, event.m_derivFuncArg2);
    m_integrator->CalculateDerivatives();
}

bool OdeSolver::CheckForZeroCrossing(const OdeEvent* before, const OdeEvent* after) const {
    const double a = before->m_value;
    const double b = after->m_value;
    // Written so that a NaN on either side gives no crossing.
    if (!(a * b <= 0.0) || a == 0.0)
        return false;
    switch (before->m_eventType) {
    case EvtStateAny:
        return true;
    case EvtStateRising:
        return b > a;
    case EvtStateFalling:
        return a > b;
    default:
        return false;
    }
}

void OdeSolver::ClearCrossingFlags() {
    const auto clear = [](OdeEvent* event) { event->m_crossingDetected = false; };
    ForEachEvent(m_stateEventsBefore, clear);
    ForEachEvent(m_stateEventsAfter, clear);
}

bool OdeSolver::CheckForZeroCrossings() {
    if (m_stateEventsBefore.GetNumberPendingEvents() == 0 ||
        m_stateEventsAfter.GetNumberPendingEvents() == 0)
        return false;
    ClearCrossingFlags();
    bool any = false;
    ForEachEvent(m_stateEventsBefore, [&](OdeEvent* before) {
        OdeEvent* after = m_stateEventsAfter.GetEvent(before->GetEventId());
        if (after == nullptr || !CheckForZeroCrossing(before, after))
            return;
        before->m_crossingDetected = true;
        after->m_crossingDetected = true;
        const double width = after->GetTimeStamp() - before->GetTimeStamp();
        after->m_locationSteps = {width, width};
        any = true;
    });
    return any;
}

OdeSolver::CrossingSearch OdeSolver::FindZeroCrossing(OdeEvent* before, OdeEvent* after,
                                                      OdeEvent* far, double* time,
                                                      double tolerance) {
    double a = before->GetTimeStamp();
    double fa = before->m_value;
    double b = a;
    double fb = fa;
    double c = after->GetTimeStamp();
    double fc = after->m_value;
    // The far record keeps the end of the bracket that a wind-back left behind.
    if (far != nullptr) {
        if (far->GetTimeStamp() > after->GetTimeStamp()) {
            b = after->GetTimeStamp();
            fb = after->m_value;
            c = far->GetTimeStamp();
            fc = far->m_value;
            // The newest estimate fell on the far end's side: the bracket now
            // ends at the restart point, and the far end is the previous point,
            // as Brent's method keeps them; its last steps then stay in force.
            if (fb * fc > 0.0) {
                std::swap(a, c);
                std::swap(fa, fc);
            }
        } else {
            b = far->GetTimeStamp();
            fb = far->m_value;
        }
    }
    bool converged = false;
    if (!RootFinding::Brent(a, fa, b, fb, c, fc, after->m_locationSteps, tolerance, converged))
        return CrossingSearch::Lost;
    *time = b;
    return converged ? CrossingSearch::Converged : CrossingSearch::Narrowed;
}

OdeSolver::CrossingsFound OdeSolver::FindZeroCrossings() {
    double earliest = kLargest;
    bool located = false;
    bool pending = false;
    const double t = CurrentTime();
    const double tolerance = std::max(m_minStepSize, Tolerance(t));

    ForEachEvent(m_stateEventsBefore, [&](OdeEvent* before) {
        if (!before->m_crossingDetected)
            return;
        OdeEvent* after = m_stateEventsAfter.GetEvent(before->GetEventId());
        OdeEvent* far = m_stateEventsFar.GetEvent(before->GetEventId());
        if (after == nullptr)
            return;
        double estimate = 0.0;
        const CrossingSearch result = FindZeroCrossing(before, after, far, &estimate, tolerance);
        if (result == CrossingSearch::Converged) {
            // A crossing that converged later than one still being located (or
            // already converged) waits: servicing it first would step past the
            // earlier crossing and lose it. A later step finds it again.
            if ((located || pending) && estimate > earliest + tolerance)
                return;
            if (estimate < earliest - tolerance)
                m_pendingStateEvents.clear();
            earliest = estimate;
            m_pendingStateEvents.push_back(after);
            pending = true;
            located = false;
        } else if (result == CrossingSearch::Narrowed) {
            if (m_settings.GetWriteEventDescription()) {
                AppendMessage("State event number %ld", static_cast<long>(after->m_derivFuncArg2));
                AppendMessage("Window between %lf and %lf, current value = %le.",
                              std::min(estimate, t), std::max(estimate, t), after->m_value);
            }
            if (estimate < earliest) {
                earliest = estimate;
                located = true;
                m_pendingStateEvents.clear();
                pending = false;
            }
        } else {
            before->m_crossingDetected = false;
            after->m_crossingDetected = false;
            if (far != nullptr)
                far->m_crossingDetected = false;
        }
    });

    if (located) {
        m_stepTarget = earliest;
        return t >= earliest ? CrossingsFound::LocatedBehind : CrossingsFound::LocatedAhead;
    }
    if (pending) {
        m_stepTarget = earliest;
        return CrossingsFound::EventsDue;
    }
    return CrossingsFound::None;
}

bool OdeSolver::HandleStateEvents() {
    if (!CheckForZeroCrossings())
        return true;
    const double savedStepSize = m_stepSize;
    const double savedStepTarget = m_stepTarget;
    const double savedIntervalStart = m_scaledIntervalStart;
    const auto restoreSaved = [&] {
        m_stepSize = savedStepSize;
        m_stepTarget = savedStepTarget;
        m_scaledIntervalStart = savedIntervalStart;
    };
    m_pendingStateEvents.clear();
    m_stateEventsFar.DeleteAllEvents();

    for (;;) {
        const CrossingsFound found = FindZeroCrossings();
        if (found == CrossingsFound::LocatedAhead) {
            // The current point becomes the restart point of the bracket.
            if (!SaveState())
                return Fail();
        } else if (found == CrossingsFound::LocatedBehind) {
            if (!RestoreState())
                return Fail();
            UpdateWorkZeroCrossingEventQueue();
        } else if (found == CrossingsFound::EventsDue) {
            const bool result = StepTowardsTarget();
            DispatchPendingStateEvents();
            restoreSaved();
            if (m_settings.GetCommIntOnEvent())
                m_settings.m_commPointReached = true;
            return result;
        } else {
            // Every bracket lost its sign change: the step stands, and the
            // interval goes on towards its own target.
            restoreSaved();
            return true;
        }
        if (!CalcStepSize() || !IntegratorStep())
            return Fail();
        // A method that failed raised the stop flag; locating further would
        // go on stepping from its broken result.
        if (m_settings.GetStopFlag())
            return false;
    }
}

bool OdeSolver::StepTowardsTarget() {
    if (!(m_stepTarget > CurrentTime()))
        return true;
    if (!CalcStepSize()) {
        m_settings.SetStopFlag(true);
        return false;
    }
    IntegratorStep();
    return true;
}

void OdeSolver::DispatchPendingStateEvents() {
    for (OdeEvent* event : m_pendingStateEvents) {
        {
            FlagScope active(event->m_activeFlag);
            RunEventSection(*event);
            if (m_settings.GetWriteEventDescription())
                AppendMessage("State event number %ld serviced at %lf.",
                              static_cast<long>(event->m_derivFuncArg2), CurrentTime());
        }
        event->m_value = 0.0;
    }
    // The section may have changed the states or the derivatives under the
    // method's history.
    if (!m_pendingStateEvents.empty()) {
        RequestRestart();
        ForgetSwitchVerdicts();
    }
    m_pendingStateEvents.clear();
}

void OdeSolver::UpdateWorkZeroCrossingEventQueue() {
    m_stateEventsFar.DeleteAllEvents();
    m_stateEventsAfter.CopyTo(&m_stateEventsFar);
}

bool OdeSolver::SaveState() {
    m_stateStorage.SetPosition(0);
    if (m_checkPoint.Save())
        return true;
    WriteMessage("Unable to checkpoint state variables.");
    return false;
}

bool OdeSolver::RestoreState() {
    m_stateStorage.SetPosition(0);
    if (!m_checkPoint.Restore()) {
        WriteMessage("Unable to restore state variables.");
        return false;
    }
    RequestRestart();
    return true;
}

void OdeSolver::UpdateDelayStates(uint32_t section) {
    const DelayStates& d = m_delays;
    const size_t count = std::min({d.current.size(), d.next.size(), m_delayStateSections.size()});
    for (size_t i = 0; i < count; ++i) {
        if (m_delayStateSections[i] == section)
            d.current[i] = d.next[i];
    }
}
