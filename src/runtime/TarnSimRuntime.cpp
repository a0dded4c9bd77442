/*
 * Keeps the single runtime object that a compiled model registers itself with: the counts of its
 * variables by kind, its three model functions and one descriptor per variable. From that it hands
 * out up to 99 instances, each with its own table of variable addresses, an optional user data
 * block and a solver. Registration must come before instance creation, because each address table
 * is sized and divided up from the counts recorded at that moment. Instance indexes run from 1,
 * with 0 meaning none, and every public call checks its index first. Destruction is routed through
 * the execution manager, so an instance is not freed under its own run or callback walk.
 */
#include "runtime/TarnSimRuntime.h"

#include "runtime/SymbolAccess.h"
#include "solver/OdeSolver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <strings.h>

namespace {

// The one runtime object; constructed when the library is loaded.
TarnSimRuntime theRuntimeInstance;

// Used for any tolerance that is not strictly positive.
constexpr double kDefaultTolerance = 1.0e-4;

// Zero, negative and NaN values all fail the comparison and become the default: 0.0 and -1.0 give
// 1.0e-4, while 1.0e-6 is kept.
double ToleranceOrDefault(double value) {
    return value > 0.0 ? value : kDefaultTolerance;
}

} // namespace

// The execution manager receives a pointer to this runtime. It is the last member declared, so the
// instance table and descriptors are already constructed when it gets that pointer.
TarnSimRuntime::TarnSimRuntime() : m_executionManager(this) {}

TarnSimRuntime::~TarnSimRuntime() {
    // The worker may still be running the model on these instances.
    m_executionManager.EndBackgroundRun();
    // Index 0 is never filled, so the first pass does nothing. Unlike
    // TarnSimDestroySystemInstance, this releases solvers without Finalize and never calls the
    // model's destroy section.
    for (uint32_t index = 0; index <= kMaxInstances; ++index)
        ReleaseInstance(index, false);
}

// Callers reach the runtime only through this pointer to the file's static object.
TarnSimRuntime* TarnSimRuntime::GetInstance() {
    return &theRuntimeInstance;
}

// Recording a system discards every descriptor. The table gets numVariables + 1 default entries so
// that variables can be indexed from 1, and entry 0 stays unused. Instances created earlier keep
// the address tables laid out from the old counts.
void TarnSimRuntime::TarnSimSetSystemInfo(uint32_t numVariables, uint32_t numOdeStateVars,
                                          uint32_t numAlgStateVars, uint32_t numDelayStateVars,
                                          uint32_t numOtherVars, uint32_t numDerivativeSections,
                                          uint32_t numDiscreteSections,
                                          TarnSimInitializeFn initializeFn,
                                          TarnSimSimulationFn simulationFn,
                                          TarnSimSectionFn sectionFn, uint32_t userDataSize) {
    m_numVariables = numVariables;
    m_numOdeStateVars = numOdeStateVars;
    m_numAlgStateVars = numAlgStateVars;
    m_numDelayStateVars = numDelayStateVars;
    m_numOtherVars = numOtherVars;
    m_numDerivativeSections = numDerivativeSections;
    m_numDiscreteSections = numDiscreteSections;
    m_initializeFn = initializeFn;
    m_simulationFn = simulationFn;
    m_sectionFn = sectionFn;
    m_userDataSize = userDataSize;
    m_descriptors.assign(static_cast<size_t>(numVariables) + 1, TarnSimVariableDescriptor{});
    // Names may have changed, so the name lookup must be rebuilt before its next search.
    m_nameIndex.Invalidate();
}

void TarnSimRuntime::TarnSimSetVariableDescriptor(uint32_t var, const char* name, uint32_t datatype,
                                                  uint32_t symbolType, const uint32_t dimensions[6],
                                                  double relativeTolerance,
                                                  double absoluteTolerance) {
    // A var of 0 or above the registered count is ignored.
    TarnSimVariableDescriptor* d = GetDescriptor(var);
    if (d == nullptr)
        return;
    // A null name is stored as an empty string.
    d->name = name != nullptr ? name : "";
    m_nameIndex.Invalidate();
    d->datatype = datatype;
    d->symbolType = symbolType;
    std::copy(dimensions, dimensions + 6, d->dimensions);
    d->relativeTolerance = ToleranceOrDefault(relativeTolerance);
    d->absoluteTolerance = ToleranceOrDefault(absoluteTolerance);
    // Storage size also depends on the element length that TarnSimSetVariableExtendedInfo sets.
    // Both setters recompute it, so they may be called in either order.
    d->storageSize = SymbolAccess::StorageSize(d->datatype, d->dimensions, d->elementLength);
}

void TarnSimRuntime::TarnSimSetVariableExtendedInfo(uint32_t var, const uint8_t flags[11],
                                                    uint32_t sectionTag, uint32_t elementLength) {
    TarnSimVariableDescriptor* d = GetDescriptor(var);
    if (d == nullptr)
        return;
    const uint32_t numStates = m_numOdeStateVars + m_numAlgStateVars + m_numDelayStateVars;
    std::copy(flags, flags + 11, d->attributeFlags);
    d->sectionTag = sectionTag;
    d->elementLength = elementLength;
    // Derivative and initial condition variables follow the states in two blocks of the same size.
    // With 3 states, state variable 2 gets derivative 5 and initial condition 8, matching
    // LayOutAddressTable. The offsets are applied to any var, state or not.
    d->derivativeVar = var + numStates;
    d->initialConditionVar = var + 2 * numStates;
    d->storageSize = SymbolAccess::StorageSize(d->datatype, d->dimensions, d->elementLength);
}

void TarnSimRuntime::TarnSimSetVariablePointer(uint32_t index, uint32_t var, void* address) {
    SystemInstance* instance = GetSystemInstance(index);
    // The second bound covers an instance whose table was sized under different counts than the
    // current m_numVariables.
    if (instance == nullptr || var > m_numVariables || var >= instance->variableAddresses.size())
        return;
    instance->variableAddresses[var] = address;
}

void* TarnSimRuntime::TarnSimGetUserDataBlock(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    // An instance created while m_userDataSize was 0 has no block and gets nullptr.
    if (instance == nullptr || instance->userData.empty())
        return nullptr;
    return instance->userData.data();
}

void TarnSimRuntime::TarnSimInitialize() {
    // Instances left from an earlier initialisation are released properly
    // rather than dropped from the table with their memory.
    TarnSimDeinitialize();
}

void TarnSimRuntime::TarnSimDeinitialize() {
    // Index 0 is included, but TarnSimDestroySystemInstance returns at once for it. An instance
    // whose destruction is turned down stays in the table.
    for (uint32_t index = 0; index <= kMaxInstances; ++index)
        TarnSimDestroySystemInstance(index);
}

// Takes the lowest free slot from 1 upward, and returns 0 when all 99 are live.
uint32_t TarnSimRuntime::TarnSimCreateSystemInstance() {
    uint32_t index = 1;
    while (index <= kMaxInstances && m_instances[index] != nullptr)
        ++index;
    if (index > kMaxInstances)
        return 0;

    // The slot is filled before the model's initialize function runs. Calls that function makes
    // with this index, such as TarnSimSetVariablePointer and TarnSimGetUserDataBlock, therefore
    // find the instance.
    m_instances[index] = std::make_unique<SystemInstance>();
    SystemInstance* instance = m_instances[index].get();
    // The table gets its final size before LayOutAddressTable stores pointers into it. It is never
    // resized afterwards, so those pointers stay valid, and addresses the model sets later show
    // through them.
    instance->variableAddresses.assign(static_cast<size_t>(m_numVariables) + 1, nullptr);
    LayOutAddressTable(*instance);
    // The user data block is zero-filled.
    if (m_userDataSize > 0)
        instance->userData.assign(m_userDataSize, 0);
    if (m_initializeFn != nullptr)
        m_initializeFn(index);
    // The solver is created after the model's initialize function has run. Its stop and
    // external-change pointers refer to fields of the same instance.
    instance->solver = std::make_unique<OdeSolver>();
    instance->solver->SetHostStop(&instance->hostStopRequested);
    instance->solver->SetExternalChanges(&instance->externalChanges);
    m_executionManager.SetInstanceIndex(index);
    return index;
}

// Blocks are found by position: the independent variable, the states (ODE,
// algebraic, delay), one derivative and one initial condition per state, the
// other variables, and the control block. A model whose counts do not fit its
// variable table gets no state blocks and no control block.
void TarnSimRuntime::LayOutAddressTable(SystemInstance& instance) const {
    // Counted in 64 bits so that 3 * d below cannot overflow.
    const uint64_t d = uint64_t{m_numOdeStateVars} + m_numAlgStateVars + m_numDelayStateVars;
    if (m_numVariables >= 1)
        instance.indVarSlot = &instance.variableAddresses[1];
    // The table has numVariables + 1 entries. Example: with 2 states and 1 other variable, the
    // states sit at 2 and 3, derivatives at 4 and 5, initial conditions at 6 and 7, the other
    // variable at 8 and the control block from 9, so numVariables must be at least 8 + CtlCount.
    if (2 + 3 * d + m_numOtherVars + CtlCount > uint64_t{m_numVariables} + 1)
        return;

    void** table = instance.variableAddresses.data();
    uint32_t next = 2;
    if (d > 0) {
        const uint32_t ode = m_numOdeStateVars, alg = m_numAlgStateVars;
        // The solver's blocks are sized by element counts, not variable counts, and each kind
        // starts where the previous kind's variables end.
        instance.numOdeElements = SumElementCounts(2, ode);
        instance.numAlgElements = SumElementCounts(2 + ode, alg);
        instance.numDelayElements = SumElementCounts(2 + ode + alg, m_numDelayStateVars);
        instance.odeStateSlots = table + 2;
        // Derivative and initial blocks sit d and 2d entries after the states. Inside each block,
        // the algebraic and delay entries follow the ODE ones.
        instance.odeDerivativeSlots = table + 2 + d;
        instance.odeInitialSlots = table + 2 + 2 * d;
        if (alg > 0) {
            instance.algStateSlots = instance.odeStateSlots + ode;
            instance.algResidualSlots = instance.odeDerivativeSlots + ode;
            instance.algInitialSlots = instance.odeInitialSlots + ode;
        }
        if (m_numDelayStateVars > 0) {
            instance.delayStateSlots = instance.odeStateSlots + ode + alg;
            instance.delayNextSlots = instance.odeDerivativeSlots + ode + alg;
            instance.delayInitialSlots = instance.odeInitialSlots + ode + alg;
        }
        next = static_cast<uint32_t>(2 + 3 * d);
    }
    if (m_numOtherVars > 0) {
        instance.otherSlots = table + next;
        next += m_numOtherVars;
    }
    // With no states and no other variables, the control block starts at entry 2.
    instance.controlBlock = table + next;
}

// A host may have recorded larger dimensions for a state than the model
// registered (the generic setter records them); the solver treats the block
// as doubles in the model's storage, so a state counts no more elements
// than its storage holds doubles.
uint32_t TarnSimRuntime::SumElementCounts(uint32_t firstVar, uint32_t count) const {
    // Example: a state whose dimensions give 10 elements but whose storage holds 40 bytes counts
    // 5. The total is clamped so that it fits the uint32_t fields it is stored in.
    uint64_t sum = 0;
    for (uint32_t var = firstVar; var < firstVar + count; ++var) {
        const TarnSimVariableDescriptor& d = m_descriptors[var];
        sum += std::min<uint64_t>(SymbolAccess::ElementCount(d.dimensions),
                                  d.storageSize / sizeof(double));
    }
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

void TarnSimRuntime::TarnSimDestroySystemInstance(uint32_t index) {
    // Index 0, indexes above 99 and empty slots are ignored.
    if (GetSystemInstance(index) == nullptr)
        return;
    // Not under its own run (a background run is ended first), nor under the
    // walk of one of its callback lists. The ended run's callbacks may have
    // destroyed the instance meanwhile.
    if (!m_executionManager.ReleaseInstance(index))
        return;
    // The instance is looked up again because the manager's call can run callbacks that destroy
    // it.
    const SystemInstance* instance = GetSystemInstance(index);
    // During one of its own callback walks, the instance is left in place.
    if (instance == nullptr || instance->notificationDepth > 0)
        return;
    // The model's destroy section runs while the instance still exists, before its solver is
    // finalized and freed.
    if (m_sectionFn != nullptr)
        m_sectionFn(index, TarnSectionDestroy);
    ReleaseInstance(index, true);
}

void TarnSimRuntime::ReleaseInstance(uint32_t index, bool finalizeSolver) {
    // Resetting the unique_ptr frees the solver, the address table and the user data together.
    SystemInstance* instance = m_instances[index].get();
    if (instance == nullptr)
        return;
    if (instance->solver != nullptr && finalizeSolver)
        instance->solver->Finalize();
    m_instances[index].reset();
}

void TarnSimRuntime::TarnSimReset(uint32_t index) {
    SystemInstance* instance = GetSystemInstance(index);
    if (instance == nullptr)
        return;
    // Clears the host's stop request and the model's stop and continuation flags, sets step-stop,
    // and drops the scheduled events.
    instance->hostStopRequested.store(false);
    instance->SetStopFlag(false);
    instance->SetContinuation(false);
    instance->SetStepStop(true);
    if (instance->solver != nullptr)
        instance->solver->ClearEventQueues();
}

void TarnSimRuntime::TarnSimSetExecutionState(uint32_t index, TarnExecutionState state) {
    RecordExecutionState(index, state);
    DeliverExecutionStates(index);
}

void TarnSimRuntime::RecordExecutionState(uint32_t index, TarnExecutionState state) {
    if (SystemInstance* instance = GetSystemInstance(index))
        instance->executionStates.Record(state);
}

void TarnSimRuntime::DeliverExecutionStates(uint32_t index) {
    if (SystemInstance* instance = GetSystemInstance(index)) {
        // The scope counts the delivery as a callback walk. While listeners run, the instance
        // cannot be destroyed and refusals are not written back to them.
        NotificationScope scope(*instance);
        instance->executionStates.Deliver(index);
    }
}

// Nothing runs without a section function, with a bad index, or while another thread runs the
// model.
void TarnSimRuntime::TarnSimCalcDeriv(uint32_t index, uint32_t section) {
    if (m_sectionFn == nullptr || GetSystemInstance(index) == nullptr)
        return;
    // The model's sections would run on two threads at once.
    if (m_executionManager.IsRunningElsewhere()) {
        WriteRefusal(index, "Error: the model cannot be evaluated while it runs on another "
                            "thread.");
        return;
    }
    // Sections in [TarnSectionDerivative, TarnSectionDiscreteBase) run as given. Any other number,
    // discrete sections included, runs TarnSectionDerivative instead.
    const bool derivativeSection =
        section >= TarnSectionDerivative && section < TarnSectionDiscreteBase;
    m_sectionFn(index, derivativeSection ? section : uint32_t{TarnSectionDerivative});
}

SystemInstance* TarnSimRuntime::GetSystemInstance(uint32_t index) const {
    // Slot 0 of the 100-entry table is never filled, so index 0 yields no instance.
    return index >= 1 && index <= kMaxInstances ? m_instances[index].get() : nullptr;
}

TarnSimVariableDescriptor* TarnSimRuntime::GetDescriptor(uint32_t var) {
    // Null for var 0 or any var above the registered count.
    return IsValidVariable(var) ? &m_descriptors[var] : nullptr;
}

uint32_t TarnSimRuntime::FindVariable(const char* name) {
    // Searches the current descriptors through m_nameIndex. A null name finds nothing.
    return name != nullptr ? m_nameIndex.Find(name, m_descriptors) : 0;
}
