/*
 * Carries out actions, chosen from fuzz input, when the library calls the harness's callbacks.
 * Decide fills a table indexed by callback kind and by user value modulo eight; Register and
 * Unregister add and remove library registrations of each kind. Every On handler forwards to
 * Perform, which limits nesting per thread and the total number of actions, and then Do calls the
 * library or the session. Starts and continuations are bracketed with BeginStart and EndStart so
 * that BackgroundRuns can tell which runs they began.
 */
#include "CallbackActions.h"

#include "HostSession.h"
#include "RunLimits.h"

namespace {

// Callbacks that start what notifies them again stop nesting here; a host
// whose callbacks recurse without end would overflow its own stack.
constexpr int kMaxDepth = 3;
// Bounds the work callbacks add to one input.
constexpr uint32_t kMaxPerformed = 400;

// Kept per thread because callbacks come both on the host thread and on a background run's worker.
thread_local int t_depth = 0;

// Raises the depth for the length of one Perform and lowers it again on every way out.
struct DepthScope {
    DepthScope() { ++t_depth; }
    ~DepthScope() { --t_depth; }
};

} // namespace

// Every slot goes back to op None, so a registration whose kind and value were never decided does
// nothing.
void CallbackActions::Reset() {
    for (auto& kind : m_actions)
        kind.fill(Action{});
    m_performed = 0;
}

void CallbackActions::Decide(CallbackKind kind, uint32_t userData, FuzzInput& in,
                             uint32_t lastCreated, uint32_t numSymbols,
                             const std::vector<uint32_t>& interestingVars) {
    // Any user value maps to one of eight slots, for example 13 to slot 5. The fields are drawn in
    // a fixed order, so an input's bytes keep deciding the same fields.
    Action& a = m_actions[static_cast<size_t>(kind)][userData % kUserDataValues];
    a.op = static_cast<Op>(in.Pick(OpCount));
    a.index = in.Index(lastCreated);
    a.var = in.Var(numSymbols, interestingVars);
    a.value = in.Double();
    a.extra = in.Byte();
}

void CallbackActions::Register(CallbackKind kind, uint32_t index, uint32_t userData, uint32_t extra,
                               bool withFunction) {
    switch (kind) {
    case CallbackKind::Status:
        TarnAddStatusCallback(index, userData, withFunction ? &OnStatus : nullptr);
        break;
    case CallbackKind::Error:
        TarnAddErrorCallback(index, userData, withFunction ? &OnError : nullptr);
        break;
    case CallbackKind::Tick:
        TarnAddTickCallbackFunction(index, userData, withFunction ? &OnTick : nullptr);
        break;
    case CallbackKind::DiscreteEvent:
        TarnAddDiscreteEventCallbackFunction(index, userData, extra,
                                             withFunction ? &OnDiscreteEvent : nullptr);
        break;
    case CallbackKind::SymbolWatch:
        TarnAddSymbolWatchCallback(index, userData, extra, withFunction ? &OnSymbolWatch : nullptr);
        break;
    // Covers ExecutionState and any other value of the kind.
    default:
        TarnAddExecutionStateChangeCallbackFunction(index, userData,
                                                    withFunction ? &OnExecutionState : nullptr);
        break;
    }
}

void CallbackActions::Unregister(CallbackKind kind, uint32_t index, uint32_t userData,
                                 uint32_t extra) {
    switch (kind) {
    case CallbackKind::Status:
        TarnRemoveStatusCallback(index, userData, &OnStatus);
        break;
    case CallbackKind::Error:
        TarnRemoveErrorCallback(index, userData, nullptr);
        break;
    case CallbackKind::Tick:
        TarnRemoveTickCallbackFunction(index, userData, &OnTick);
        break;
    case CallbackKind::DiscreteEvent:
        TarnRemoveDiscreteEventCallbackFunction(index, userData, extra, &OnDiscreteEvent);
        break;
    case CallbackKind::SymbolWatch:
        TarnRemoveSymbolWatchCallback(index, userData, extra, nullptr);
        break;
    default:
        TarnRemoveExecutionStateChangeCallbackFunction(index, userData, &OnExecutionState);
        break;
    }
}

void CallbackActions::OnStatus(uint32_t index, uint32_t userData, const char* text) {
    HostSession::Touch(text);
    Perform(CallbackKind::Status, index, userData, 0);
}

void CallbackActions::OnError(uint32_t index, uint32_t userData, uint32_t, const char* text) {
    HostSession::Touch(text);
    Perform(CallbackKind::Error, index, userData, 0);
}

void CallbackActions::OnTick(uint32_t index, uint32_t userData, TarnTickType) {
    Perform(CallbackKind::Tick, index, userData, 0);
}

void CallbackActions::OnDiscreteEvent(uint32_t index, uint32_t userData, uint32_t section) {
    Perform(CallbackKind::DiscreteEvent, index, userData, section);
}

void CallbackActions::OnSymbolWatch(uint32_t index, uint32_t userData, uint32_t var) {
    Perform(CallbackKind::SymbolWatch, index, userData, var);
}

void CallbackActions::OnExecutionState(uint32_t index, uint32_t userData, TarnExecutionState,
                                       TarnExecutionState) {
    Perform(CallbackKind::ExecutionState, index, userData, 0);
}

// `own` is the section or variable of the registration being called, which
// its removal needs.
void CallbackActions::Perform(CallbackKind kind, uint32_t index, uint32_t userData, uint32_t own) {
    // The handlers are plain functions the library calls, so the state is reached through the
    // session. The checks short-circuit: a call refused for depth or overtime does not use up the
    // count of 400.
    CallbackActions& self = HostSession::Get().Actions();
    if (t_depth >= kMaxDepth || HostSession::Get().Overtime() ||
        self.m_performed.fetch_add(1) >= kMaxPerformed)
        return;
    DepthScope scope;
    // Copied so that Do works on the action as it was when the callback began.
    const Action action = self.m_actions[static_cast<size_t>(kind)][userData % kUserDataValues];
    self.Do(action, kind, index, userData, own);
    HostSession::Get().EnforceLimits();
}

void CallbackActions::Do(const Action& a, CallbackKind kind, uint32_t index, uint32_t userData,
                         uint32_t own) {
    HostSession& session = HostSession::Get();
    switch (a.op) {
    case None:
        break;
    case RemoveSelf:
        Unregister(kind, index, userData, own);
        break;
    case Stop:
        TarnStop(a.index);
        break;
    case Read: {
        uint32_t datatype = 0, dimensions[6] = {};
        TarnSymbolValue value{};
        TarnGetSymbolValue(a.index, a.var, &datatype, &value, dimensions);
        TarnGetDouble(a.index, a.var);
        // extra % 4 keeps the element index between 0 and 3.
        TarnGetLong1(a.index, a.var, a.extra % 4);
        break;
    }
    case Write:
        TarnSetDouble(a.index, a.var, a.value);
        TarnSetLong(a.index, a.var, static_cast<int32_t>(a.extra));
        break;
    case StartBlocking:
        TarnStartBlocking(a.index);
        break;
    case Start:
        // OnStateChange only marks a run in flight when it starts on the host thread inside such a
        // bracket.
        session.Runs().BeginStart();
        TarnStart(a.index);
        session.Runs().EndStart();
        break;
    case Step:
        TarnStep(a.index);
        break;
    case RunToTime:
        TarnRunToTime(a.index, a.value);
        break;
    case Create:
        session.Create();
        break;
    case Destroy:
        session.Destroy(a.index);
        break;
    case Finalize:
        session.Finalize();
        break;
    case Initialize:
        session.Initialize();
        break;
    case RemoveOther:
        // One byte chooses both kind and user value: extra = 200 gives kind 200 % 6 = 2, Tick, and
        // user value 33 % 8 = 1; var serves as the section or variable.
        Unregister(static_cast<CallbackKind>(a.extra % 6), a.index, a.extra / 6 % kUserDataValues,
                   a.var);
        break;
    case AddOther:
        Register(static_cast<CallbackKind>(a.extra % 6), a.index, a.extra / 6 % kUserDataValues,
                 a.var, true);
        break;
    case CalcDeriv:
        TarnCalcDeriv(a.index, a.var);
        break;
    case Reinitialize:
        TarnReinitialize(a.index);
        break;
    case ContinueBlocking:
        TarnContinueBlocking(a.index);
        break;
    case PreStep:
        TarnPreStep(a.index);
        break;
    case DebugControl:
        // extra % 4 picks one of the four debug calls.
        switch (a.extra % 4) {
        case 0:
            TarnDebugBreak(a.index);
            break;
        case 1:
            TarnDebugStep(a.index);
            break;
        case 2:
            TarnDebugContinue(a.index);
            break;
        default:
            TarnDebugStop(a.index);
            break;
        }
        break;
    case SyncPoint: {
        double time = a.value;
        // The time goes in as a pointer to a one-entry array of pointers to the single value;
        // extra % 2 gives the second argument 0 or 1.
        double* times = &time;
        TarnSetDataBlock(a.index, static_cast<int32_t>(a.extra % 2), 0, 0, 1, &times);
        break;
    }
    case Tolerance:
        // The session is told before either tolerance is set, and both values pass through
        // RunLimits' bounds first.
        session.NoteToleranceChange();
        TarnSetRelativeError(a.index, a.var, RunLimits::BoundedRelativeError(a.value));
        TarnSetAbsoluteError(a.index, a.var, RunLimits::BoundedAbsoluteError(a.value));
        break;
    case Continue:
        session.Runs().BeginStart();
        TarnContinue(a.index);
        session.Runs().EndStart();
        break;
    // Not an action, but listed so that the switch covers every enumerator.
    case OpCount:
        break;
    }
}
