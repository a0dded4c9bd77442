// The run-time side of TarnSimRuntime: initialisation of an instance for a
// run, one communication interval, events, statistics and tolerances.
#include "integrators/AlgorithmRegistry.h"
#include "integrators/Integrator.h"
#include "platform/Thread.h"
#include "runtime/SymbolAccess.h"
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"

#include <algorithm>
#include <numeric>
#include <span>
#include <string>
#include <utility>

namespace {

// A block of state elements: the address the model bound for the block's
// first variable and the block's element count; empty when it bound none.
std::span<double> Block(void** slots, uint32_t numVars, uint32_t numElements) {
    // Only the first variable's address is used, so a block's variables must lie contiguously in
    // the model's memory. With no variables or no bound address, the span is empty.
    auto* first = numVars > 0 && slots != nullptr ? static_cast<double*>(slots[0]) : nullptr;
    return first != nullptr ? std::span<double>(first, numElements) : std::span<double>();
}

} // namespace

void TarnSimRuntime::TarnSimInitializeSystemInstance(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    // Nothing is done for an instance whose address table had no room for a control block.
    if (instance == nullptr || instance->solver == nullptr || instance->controlBlock == nullptr)
        return;
    auto* indVar = static_cast<double*>(*instance->indVarSlot);
    int32_t* instanceIndex = instance->Control<int32_t>(CtlZzinstidx);
    int32_t* algorithm = instance->Control<int32_t>(CtlIalg);
    const double* initialTime = instance->Control<double>(CtlZzticg);
    // If any binding is missing, initialisation ends here and the flags stay as they were.
    if (indVar == nullptr || instanceIndex == nullptr || algorithm == nullptr ||
        initialTime == nullptr)
        return;

    *instanceIndex = static_cast<int32_t>(index);
    *indVar = *initialTime;
    instance->SetStopFlag(false);
    instance->SetContinuation(false);
    instance->SetStepStop(false);
    // With the counter back at 0, the next output check passes (0 % n is 0) unless the stop flag
    // is set.
    instance->outputCounter = 0;

    // An unsupported algorithm is replaced in the model's control variable itself, so later reads
    // of it see RK4 as well.
    if (!OdeSolver::IsSupportedAlgorithm(static_cast<IntegrationAlgorithm>(*algorithm))) {
        TarnSimWriteMessage(index, "WARNING: Invalid integration algorithm was specified.");
        TarnSimWriteMessage(index, "The default algorithm (RK4) is being used instead.");
        *algorithm = AlgRungeKutta4;
    }

    // Tolerances are filled before the system is bound, because BindSystem hands the instance's
    // tolerance vectors to the solver.
    FillTolerances(*instance);
    OdeSolver& solver = *instance->solver;
    solver.Initialize(static_cast<IntegrationAlgorithm>(*algorithm), BindSystem(*instance, indVar),
                      BindDelayStates(*instance));
    // Interval settings are read after Initialize and give the first step size. Example: a 0.1
    // interval with 4 steps gives 0.025, and a step count of 0 gives the whole interval.
    CopyIntervalSettings(*instance);
    const uint32_t steps = solver.m_stepsPerCommInterval;
    solver.m_stepSize = steps != 0 ? solver.m_commInterval / steps : solver.m_commInterval;

    // Runs after Initialize, and does nothing while the solver's section list is empty.
    FillDelayStateSections(*instance);
    BindSettings(*instance);
}

OdeSystem TarnSimRuntime::BindSystem(const SystemInstance& instance, double* indVar) {
    const uint32_t ode = instance.numOdeElements;
    const uint32_t alg = instance.numAlgElements;
    // Each block spans the element counts worked out at layout. The derivative function goes
    // through CallSection with this runtime as its argument, and is null when the model registered
    // no section function.
    return OdeSystem{
        .indVar = indVar,
        .states = Block(instance.odeStateSlots, m_numOdeStateVars, ode),
        .derivatives = Block(instance.odeDerivativeSlots, m_numOdeStateVars, ode),
        .initConds = Block(instance.odeInitialSlots, m_numOdeStateVars, ode),
        .algStates = Block(instance.algStateSlots, m_numAlgStateVars, alg),
        .algResiduals = Block(instance.algResidualSlots, m_numAlgStateVars, alg),
        .algInitConds = Block(instance.algInitialSlots, m_numAlgStateVars, alg),
        .absoluteTolerances = instance.absoluteTolerances,
        .relativeTolerances = instance.relativeTolerances,
        .derivFunc = {m_sectionFn != nullptr ? &TarnSimRuntime::CallSection : nullptr, this},
    };
}

DelayStates TarnSimRuntime::BindDelayStates(const SystemInstance& instance) const {
    const uint32_t n = instance.numDelayElements;
    return DelayStates{
        .current = Block(instance.delayStateSlots, m_numDelayStateVars, n),
        .next = Block(instance.delayNextSlots, m_numDelayStateVars, n),
        .initConds = Block(instance.delayInitialSlots, m_numDelayStateVars, n),
    };
}

void TarnSimRuntime::CallSection(void* runtime, uint32_t index, uint32_t section) {
    // The solver holds only a function pointer and an opaque argument, which here is this runtime.
    static_cast<TarnSimRuntime*>(runtime)->m_sectionFn(index, section);
}

void TarnSimRuntime::CopyIntervalSettings(SystemInstance& instance) const {
    OdeSolver& solver = *instance.solver;
    // Called at initialisation and before every interval, so the model may change these settings
    // between intervals.
    solver.m_commInterval = *instance.Control<double>(CtlCint);
    // A step count of 0 or less reaches the driver as 0, which it reports
    // (taken as unsigned, a negative count would mean billions of steps).
    const int32_t steps = *instance.Control<int32_t>(CtlNstp);
    solver.m_stepsPerCommInterval = steps > 0 ? static_cast<uint32_t>(steps) : 0;
    solver.m_maxStepSize = *instance.Control<double>(CtlMaxt);
    solver.m_minStepSize = *instance.Control<double>(CtlMint);
}

void TarnSimRuntime::FillDelayStateSections(SystemInstance& instance) const {
    OdeSolver& solver = *instance.solver;
    if (instance.numDelayElements == 0 || solver.m_delayStateSections.empty())
        return;
    // Delay state variables follow the ODE and algebraic ones, counting from variable 2.
    const uint32_t first = 2 + m_numOdeStateVars + m_numAlgStateVars;
    size_t element = 0;
    // Each element takes its variable's section tag. A 3-element variable tagged 7 followed by a
    // scalar tagged 9 gives 7, 7, 7, 9. Elements past the end of the solver's list are dropped.
    for (uint32_t var = first; var < first + m_numDelayStateVars; ++var) {
        const uint64_t count = SymbolAccess::ElementCount(m_descriptors[var].dimensions);
        for (uint64_t e = 0; e < count && element < solver.m_delayStateSections.size(); ++e)
            solver.m_delayStateSections[element++] = m_descriptors[var].sectionTag;
    }
}

// The settings' cells point at the model's control variables, in the driver
// and in its integrator alike.
void TarnSimRuntime::BindSettings(SystemInstance& instance) const {
    // Every cell but reuseIterationMatrix comes from the control block. That one keeps the cell
    // the solver already holds.
    instance.solver->BindSettings(IntegratorSettings::Cells{
        .commInterval = instance.Control<double>(CtlCint),
        .algorithm = instance.Control<int32_t>(CtlIalg),
        .stepsPerCint = instance.Control<int32_t>(CtlNstp),
        .maxStepSize = instance.Control<double>(CtlMaxt),
        .minStepSize = instance.Control<double>(CtlMint),
        .minStepSizeViolation = instance.Control<bool>(CtlZzierr),
        .stopFlag = instance.Control<bool>(CtlZzstopflag),
        .numCommIntsPerOutput = instance.Control<int32_t>(CtlNciout),
        .currIntegrationOrder = instance.Control<int32_t>(CtlCioitg),
        .computeJacobValidity = instance.Control<bool>(CtlCjvitg),
        .currActualStepSize = instance.Control<double>(CtlCssitg),
        .doublePrecStates = instance.Control<bool>(CtlDpsitg),
        .errsBasedOnCurrState = instance.Control<bool>(CtlEcsitg),
        .forceExtraDerivEval = instance.Control<bool>(CtlFdeitg),
        .maxIntegOrder = instance.Control<int32_t>(CtlMxoitg),
        .noExtraEvals = instance.Control<bool>(CtlNxeitg),
        .jacobNonlinThresh = instance.Control<double>(CtlTjnitg),
        .twoSidedMatrixEval = instance.Control<bool>(CtlTsmitg),
        .writeEventDescription = instance.Control<bool>(CtlWeditg),
        .writeErrorSummary = instance.Control<bool>(CtlWesitg),
        .writeNormalData = instance.Control<bool>(CtlWnditg),
        .writeExtraData = instance.Control<bool>(CtlWxditg),
        .numDebugDumps = instance.Control<int32_t>(CtlNdbug),
        .indVarInitVal = instance.Control<double>(CtlZzticg),
        .commIntOnEvent = instance.Control<bool>(CtlCieitg),
        .jacUpperBandwidth = instance.Control<int32_t>(CtlUbwitg),
        .jacLowerBandwidth = instance.Control<int32_t>(CtlLbwitg),
        .odepackMethodFlag = instance.Control<int32_t>(CtlOmfitg),
        .reuseIterationMatrix = instance.solver->m_settings.m_cells.reuseIterationMatrix,
    });
}

// Tolerances go to the integrator per element of every ODE and algebraic
// state variable, elements counted from 0 across the variables in order.
void TarnSimRuntime::FillTolerances(SystemInstance& instance) const {
    // Sized from the element counts found at layout, which can be smaller than the declared
    // dimensions. Filling stops at that size.
    const size_t n = size_t{instance.numOdeElements} + instance.numAlgElements;
    instance.absoluteTolerances.resize(n);
    instance.relativeTolerances.resize(n);
    size_t element = 0;
    // Example: a scalar ODE state with absolute tolerance 1e-6 and a 3-element algebraic state
    // with 1e-4 give 1e-6, 1e-4, 1e-4, 1e-4.
    for (uint32_t var = 2; var <= 1 + m_numOdeStateVars + m_numAlgStateVars; ++var) {
        const TarnSimVariableDescriptor& d = m_descriptors[var];
        const uint64_t count = SymbolAccess::ElementCount(d.dimensions);
        for (uint64_t e = 0; e < count && element < n; ++e, ++element) {
            instance.absoluteTolerances[element] = d.absoluteTolerance;
            instance.relativeTolerances[element] = d.relativeTolerance;
        }
    }
}

// The elements [first, end) that a state variable holds among the first
// `limit` elements of the ODE and algebraic states; empty for other variables.
std::pair<size_t, size_t> TarnSimRuntime::StateElements(uint32_t var, size_t limit) const {
    size_t first = 0;
    for (uint32_t v = 2; v <= 1 + m_numOdeStateVars + m_numAlgStateVars; ++v) {
        const uint64_t count = SymbolAccess::ElementCount(m_descriptors[v].dimensions);
        // Ranges are cut at limit. Example: states of 3 and 2 elements with limit 4 give [0,3) for
        // the first and [3,4) for the second. Any later variable gets an empty range at 4.
        const size_t end = static_cast<size_t>(std::min<uint64_t>(first + count, limit));
        if (v == var)
            return {first, end};
        first = end;
    }
    // Variables 0 and 1, and any variable that is not an ODE or algebraic state, get the empty
    // range.
    return {0, 0};
}

std::pair<size_t, size_t> TarnSimRuntime::OdeStateElements(const SystemInstance& instance,
                                                           uint32_t var) const {
    // Algebraic states are excluded here, although StateElements covers them.
    if (var < 2 || var > 1 + m_numOdeStateVars)
        return {0, 0};
    return StateElements(var, instance.numOdeElements);
}

std::string TarnSimRuntime::StateElementName(size_t element) const {
    size_t first = 0;
    for (uint32_t v = 2; v <= 1 + m_numOdeStateVars + m_numAlgStateVars; ++v) {
        const TarnSimVariableDescriptor& d = m_descriptors[v];
        const uint64_t count = SymbolAccess::ElementCount(d.dimensions);
        // Skips whole variables until it reaches the one that holds the element.
        if (element >= first + count) {
            first += count;
            continue;
        }
        const uint32_t rank = SymbolAccess::GetNumberDimensions(d.dimensions);
        std::string name = d.name;
        uint64_t rest = element - first;
        // The first index varies fastest, and indexes are 1-based. Example: dimensions (2,3) and
        // offset 3 give 3 % 2 + 1 = 2, then 1 % 3 + 1 = 2, so name(2,2). A rank-0 variable gets
        // the bare name.
        for (uint32_t k = 0; k < rank; ++k) {
            name += k == 0 ? '(' : ',';
            name += std::to_string(rest % d.dimensions[k] + 1);
            rest /= d.dimensions[k];
        }
        return rank == 0 ? name : name + ")";
    }
    // An element beyond all state variables is named by its 1-based position.
    return "state " + std::to_string(element + 1);
}

// The same lines for every method: its counts, then the states that set the
// step size, most often first.
std::string TarnSimRuntime::StatisticsReport(const Integrator& integrator) const {
    const IntegratorStatistics s = integrator.Statistics();
    const AlgorithmEntry* entry = AlgorithmRegistry::BuiltIn().Find(integrator.m_algorithm);
    auto count = [](int64_t n, const char* what) {
        return std::string(what) + " " +
               (n == IntegratorStatistics::kNotCounted ? "not counted" : std::to_string(n));
    };
    // A method not found in the built-in registry is reported as user.
    std::string text =
        std::string("Integrator statistics (") + (entry != nullptr ? entry->name : "user") +
        "): " + count(s.steps, "steps") + ", " + count(s.rejectedSteps, "rejected") + ", " +
        count(s.evaluations, "derivative evaluations") + ", " + count(s.jacobians, "Jacobians") +
        ", " + count(s.factorisations, "factorisations") + ".\n";
    std::vector<size_t> order(s.limitingCounts.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Element positions are sorted by how often each one limited the step, highest first.
    // stable_sort keeps ties in element order, and the loop below stops at the first zero count.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return s.limitingCounts[a] > s.limitingCounts[b]; });
    std::string limiting;
    for (size_t e : order) {
        if (s.limitingCounts[e] == 0)
            break;
        if (!limiting.empty())
            limiting += ", ";
        limiting += StateElementName(e);
        limiting += ' ';
        limiting += std::to_string(s.limitingCounts[e]);
    }
    return text + "Steps limited by: " +
           (limiting.empty() ? "no state (the step size is not error-controlled)" : limiting) + ".";
}

void TarnSimRuntime::TarnSimCommunicationInterval(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr || instance->controlBlock == nullptr)
        return;
    // The host may suspend or end a background run between intervals.
    Thread::CheckCurrentThread();
    // A host stop becomes the model's stop flag both before and after the step, so a request made
    // during the step is seen as soon as Step returns.
    if (instance->hostStopRequested.load())
        instance->SetStopFlag(true);
    OdeSolver& solver = *instance->solver;
    // Settings are read again for each interval, and the derivative function is pointed at this
    // instance and the main derivative section.
    CopyIntervalSettings(*instance);
    solver.SetDerivFuncArg1(index);
    solver.SetDerivFuncArg2(TarnSectionDerivative);
    // On the first interval only, events due at the current independent variable value are
    // handled, and the states are evaluated again when that call returns true.
    if (solver.m_firstInterval && solver.HandleIndependentVarEvents())
        solver.EvaluateAtCurrentStates();
    if (m_sectionFn != nullptr)
        m_sectionFn(index, TarnSectionIntervalStart);

    // Output comes before the step, so ticks and watches see the values at the start of the
    // interval.
    if (IsOutputDue(*instance)) {
        TarnSimInvokeTick(index, TickOutput);
        CheckSymbolWatches(index);
        ++instance->outputCounter;
    }

    // A pending continuation is used once and turned into a rescale request for this step.
    if (instance->GetContinuation()) {
        instance->SetContinuation(false);
        solver.m_rescaleRequested = true;
    }
    solver.Step();
    if (instance->hostStopRequested.load())
        instance->SetStopFlag(true);
    // Messages written during the step are delivered before the debug tick.
    CheckMessageBuffer(index);
    m_executionManager.DebugTick();
    // A single-step request sets step-stop after this interval.
    if (instance->stepPending) {
        instance->SetStepStop(true);
        instance->stepPending = false;
    }
}

// An output decimation of 0 or less would divide by zero; it means every interval.
bool TarnSimRuntime::IsOutputDue(const SystemInstance& instance) const {
    // A stopped instance produces no output. A reached communication point always does, whatever
    // the decimation.
    if (instance.GetStopFlag())
        return false;
    if (instance.solver->m_settings.m_commPointReached)
        return true;
    const int32_t perOutput = *instance.Control<int32_t>(CtlNciout);
    // Example: with 3, output is due when outputCounter is 0, 3, 6 and so on.
    return perOutput <= 0 || instance.outputCounter % static_cast<uint32_t>(perOutput) == 0;
}

bool TarnSimRuntime::TarnSimAddEvent(uint32_t index, uint32_t id, uint32_t section,
                                     TarnScheduleType type, double value, bool* flag) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr)
        return false;
    OdeEventType eventType;
    // Time schedules become independent-variable events, and the three crossing kinds become state
    // events. Any other schedule type is refused with false.
    switch (type) {
    case ScheduleAtTime:
        eventType = EvtIndependentVar;
        break;
    case ScheduleOnCrossing:
        eventType = EvtStateAny;
        break;
    case ScheduleOnRising:
        eventType = EvtStateRising;
        break;
    case ScheduleOnFalling:
        eventType = EvtStateFalling;
        break;
    default:
        return false;
    }
    return instance->solver->AddEvent(id, eventType, value, index, section, flag);
}

void TarnSimRuntime::TarnSimAddIntervalEvent(uint32_t index, uint32_t id, uint32_t section,
                                             double* interval) {
    SystemInstance* instance = GetSystemInstance(index);
    // Ignored without an instance or a solver.
    if (instance != nullptr && instance->solver != nullptr)
        instance->solver->AddIntervalEvent(id, index, section, interval);
}

void TarnSimRuntime::WriteStatistics(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr ||
        instance->solver->m_integrator == nullptr)
        return;
    // Statistics are written only when the model's error-summary setting is on.
    if (!instance->solver->m_settings.GetWriteErrorSummary())
        return;
    Integrator& integrator = *instance->solver->m_integrator;
    // The report goes into the integrator's message buffer, and CheckMessageBuffer then delivers
    // it to the status callbacks at once.
    integrator.WriteMessage(StatisticsReport(integrator).c_str());
    CheckMessageBuffer(index);
}

void TarnSimRuntime::TarnSimSetRelativeErrorTol(uint32_t index, uint32_t var, double value) {
    SetStateTolerance(index, var, value, true);
}

void TarnSimRuntime::TarnSimSetAbsoluteErrorTol(uint32_t index, uint32_t var, double value) {
    SetStateTolerance(index, var, value, false);
}

// The descriptor keeps the value for the next initialisation; a running
// integrator gets it at once for every element of an ODE or algebraic state.
void TarnSimRuntime::SetStateTolerance(uint32_t index, uint32_t var, double value, bool relative) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr || instance->solver == nullptr || !IsValidVariable(var))
        return;
    (relative ? m_descriptors[var].relativeTolerance : m_descriptors[var].absoluteTolerance) =
        value;
    std::vector<double>& tolerances =
        relative ? instance->relativeTolerances : instance->absoluteTolerances;
    // Elements are cut to the current vector size, which is 0 before the first initialisation, so
    // at that point only the descriptor changes.
    const auto [first, end] = StateElements(var, tolerances.size());
    std::fill(tolerances.begin() + first, tolerances.begin() + end, value);
    Integrator* integrator = instance->solver->m_integrator.get();
    // Each element in the variable's range is passed to a live integrator one at a time.
    for (size_t e = first; integrator != nullptr && e < end; ++e) {
        if (relative)
            integrator->SetMaxRelativeError(static_cast<uint32_t>(e), value);
        else
            integrator->SetMaxAbsoluteError(static_cast<uint32_t>(e), value);
    }
}
