#pragma once

#include "integrators/AlgorithmRegistry.h"
#include "integrators/IntegrationAlgorithm.h"
#include "integrators/Integrator.h"
#include "integrators/IntegratorSettings.h"
#include "integrators/OdeSystem.h"
#include "solver/CheckPoint.h"
#include "solver/DelayStates.h"
#include "solver/DoseSchedule.h"
#include "solver/EventQueue.h"
#include "solver/OdeEvent.h"
#include "solver/StateStorageMemory.h"
#include "solver/SwitchTimes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The integration driver of one model instance. One Step advances the model
// from one communication point to the next, fitting integration steps to the
// communication points, time events, dose times and sync points, locating
// state events inside steps and servicing every event that falls due. At one
// time the model's time and interval events run before the host's doses.
//
// The data members after the operations are public: the runtime writes the
// interval, the step limits and the delay-state sections, and reads the
// settings, the integrator and the messages. The driver only points at the
// model's vectors.
class OdeSolver {
public:
    explicit OdeSolver(const AlgorithmRegistry& algorithms = AlgorithmRegistry::BuiltIn());
    OdeSolver(const OdeSolver&) = delete;
    OdeSolver& operator=(const OdeSolver&) = delete;
    virtual ~OdeSolver();

    // Binds the driver to the model's vectors and creates the integrator;
    // false only when the state storage cannot be set up.
    virtual bool Initialize(IntegrationAlgorithm algorithm, const OdeSystem& system,
                            const DelayStates& delays = {});
    bool InitializeIntegrator();
    // Points the settings' cells (the driver's and the integrator's) at the given ones.
    void BindSettings(const IntegratorSettings::Cells& cells);
    virtual void Finalize();
    bool Terminate() { return true; }

    static bool IsSupportedAlgorithm(IntegrationAlgorithm algorithm);
    // Takes effect at the next InitializeIntegrator.
    void SetIntegrationAlgorithm(IntegrationAlgorithm algorithm);
    IntegrationAlgorithm GetIntegrationAlgorithm() const { return m_algorithm; }

    bool Step();
    bool CalcStepSize();
    bool CalcIntervalEnd();
    bool IntegratorStep();
    bool CheckForIndependentVarEvents(double* time);
    void Restart(double stepSize);
    // The integrator's history no longer describes the model: the states or
    // what the derivatives depend on were changed from outside the method.
    void RequestRestart();

    void CopyInitCondsToStates();
    void CopyStatesToInitConds();
    void SetDerivativeFunction(DerivFunc derivFunc);
    void SetDerivFuncArg1(uint32_t arg);
    void SetDerivFuncArg2(uint32_t arg);
    void SetInitializationInProgress(bool inProgress);
    void SetHostStop(const std::atomic<bool>* hostStop) { m_hostStop = hostStop; }
    // A count that moves whenever something outside the model's equations
    // changes its variables (a host's write from any thread, a debugger's
    // continue); the next step then starts the methods' history afresh.
    void SetExternalChanges(const std::atomic<uint64_t>* changes);
    bool GetInitializationInProgress() const { return m_initializationInProgress; }
    void AddSyncPoints(int32_t count, const double* times);
    void ClearSyncPoints() { m_syncPoints.clear(); }
    void WriteMessage(const char* text);
    void DebugDump(const char* title) const;

    // Time, interval and state events.
    bool AddEvent(uint32_t id, OdeEventType type, double value, uint32_t derivFuncArg1,
                  uint32_t derivFuncArg2, bool* activeFlag);
    void AddIntervalEvent(uint32_t id, uint32_t derivFuncArg1, uint32_t derivFuncArg2,
                          double* interval);
    void ClearEventQueues();
    // Services the time events, interval events and doses due now; true if
    // any was.
    bool HandleIndependentVarEvents();
    // Runs the derivative section, so that what it computes from the states
    // agrees with states that events have just changed.
    void EvaluateAtCurrentStates();

    bool CheckForZeroCrossings();
    bool CheckForZeroCrossing(const OdeEvent* before, const OdeEvent* after) const;
    // What one pass of location over the marked state events found.
    enum class CrossingsFound {
        LocatedAhead,  // the earliest crossing lies ahead: step towards it
        LocatedBehind, // it lies behind: wind back to the checkpoint, then step
        EventsDue,     // crossings converged: step to them and service them
        None           // every bracket lost its sign change
    };
    // What one root-finder step for one record gave.
    enum class CrossingSearch {
        Lost,     // the bracket holds no sign change any more
        Narrowed, // a new estimate in *time
        Converged // the crossing time in *time
    };
    CrossingsFound FindZeroCrossings();
    CrossingSearch FindZeroCrossing(OdeEvent* before, OdeEvent* after, OdeEvent* far, double* time,
                                    double tolerance);
    bool HandleStateEvents();
    void DispatchPendingStateEvents();
    void UpdateWorkZeroCrossingEventQueue();

    bool SaveState();
    bool RestoreState();
    void UpdateDelayStates(uint32_t section);

    // The model's vectors and section entry, which the integrator is bound to.
    OdeSystem m_system;
    // The model's delay states.
    DelayStates m_delays;
    // Per delay state, the section whose events latch it; filled by the runtime.
    std::vector<uint32_t> m_delayStateSections;
    // The step of the next integration step.
    double m_stepSize = 0.01;
    // Step limits, copied from mint and maxt at every interval.
    double m_minStepSize = 1.0e-10;
    double m_maxStepSize = 1.0e10;
    // The communication interval, copied from cint at every interval.
    double m_commInterval = 0.1;
    // The interval times m_timeScale, rounded to an integer.
    double m_scaledCommInterval = 0.0;
    // The power of ten that makes the interval an integer.
    double m_timeScale = 1.0;
    // Fixed-step methods: steps per interval, copied from nstp.
    uint32_t m_stepsPerCommInterval = 10;
    // True until the first Step: the runtime services the initial time's events.
    bool m_firstInterval = true;
    // Where the current run of steps must end: the next communication point,
    // or an earlier event or sync point.
    double m_stepTarget = 0.0;
    // The next communication point.
    double m_intervalEnd = 0.0;
    // Variable-step methods: the step before it was fitted to the target.
    double m_nominalStepSize = 0.01;
    // Relative tolerance of every comparison of times.
    double m_timeTolerance = 1.0e-15;
    // The integration method.
    std::unique_ptr<Integrator> m_integrator;
    // The instance's settings, bound to the model's control variables.
    IntegratorSettings m_settings;
    // The model declared a state event: a checkpoint precedes every step.
    bool m_stateEventsRegistered = false;
    // Interval events and time events, in the order they fire.
    EventQueue<OdeEvent> m_intervalEvents;
    EventQueue<OdeEvent> m_timeEvents;
    // State-event values at the start and the end of the step, and the
    // bracket end a wind-back left behind.
    EventQueue<OdeEvent> m_stateEventsBefore;
    EventQueue<OdeEvent> m_stateEventsAfter;
    EventQueue<OdeEvent> m_stateEventsFar;
    // Located state events waiting to be serviced; owned by m_stateEventsAfter.
    std::vector<OdeEvent*> m_pendingStateEvents;
    // What is saved before a step, and where.
    CheckPoint m_checkPoint;
    StateStorageMemory m_stateStorage;
    // The next interval starts a new grid (a continued run, a changed time).
    bool m_rescaleRequested = false;
    // The driver's messages, flushed to the status callbacks per interval.
    std::string m_messages;
    // Ascending times at which a step must end, set by the host.
    std::vector<double> m_syncPoints;
    // The host's doses. Their starts and infusion ends are time events of
    // the driver's own: at one time they are given after the model's time
    // and interval events.
    DoseSchedule m_doses;
    // States beyond this magnitude, or not finite, at a communication point
    // mean the run has diverged.
    static constexpr double kDivergenceLimit = 1.0e100;

private:
    enum class TargetOutcome { Continue, Finish, Fail };

    // The algorithms this driver can create, and the one it runs (null for
    // codes without a method).
    const AlgorithmRegistry& m_algorithms;
    IntegrationAlgorithm m_algorithm = AlgNone;
    const AlgorithmEntry* m_method = nullptr;
    bool m_initializationInProgress = false;
    // The interval for which m_timeScale was last computed.
    double m_lastCommInterval = -1.0;
    // Start and end of the current interval in scaled units.
    double m_scaledIntervalStart = 0.0;
    double m_scaledIntervalEnd = 0.0;
    // Time events are numbered per driver, so that those for one time fire
    // in the order they were scheduled.
    uint32_t m_nextTimeEventId = 1;
    // The section code of the derivative evaluations, whose results the
    // running infusions add to.
    uint32_t m_derivativeSection = 0;
    // The host's stop request, owned by the instance. A Jacobian evaluation
    // puts back the stop flag it found, so a request written meanwhile is
    // read again before every step: an interval that never ends (a method
    // held at its minimum step) can still be stopped.
    const std::atomic<bool>* m_hostStop = nullptr;
    const std::atomic<uint64_t>* m_externalChanges = nullptr;
    uint64_t m_externalChangesSeen = 0;
    // The switches of the right-hand side ahead of the current time, which
    // the library methods stop and restart at.
    SwitchTimes m_switchTimes;
    // Whether the derivatives change at an edge, per arrangement of the
    // switches; the sources they were found for, the first edge ahead that
    // changes them (or the last looked at, or the first at or beyond the
    // horizon, not looked at).
    std::map<SwitchTimes::Pattern, bool> m_switchVerdicts;
    SwitchTimes::Version m_switchSources{};
    double m_changingSwitch = SwitchTimes::kNone;
    double m_switchHorizon = SwitchTimes::kNone;
    // The states as they were before the edges were tried.
    std::vector<double> m_statesBeforeTrial;
    bool m_changingSwitchKnown = false;
    // Edges looked through for one that changes the derivatives before the
    // methods are stopped to look again.
    static constexpr int kSwitchesLookedAhead = 64;
    // The derivatives at the edge last tried.
    std::vector<double> m_edgeDerivatives;
    // The derivatives just before a switch reached.
    std::vector<double> m_switchDerivatives;
    // The current target is such a switch, not an event or a sync point.
    bool m_targetIsSwitch = false;

    double CurrentTime() const { return m_system.indVar != nullptr ? *m_system.indVar : 0.0; }
    double Tolerance(double t) const;
    bool HasStepRule(StepRule rule) const;
    bool ProposesSteps() const;
    bool StepsOnItsOwn() const;
    bool CanStep() const;
    bool Fail();
    void RefreshIntegrator();
    void FinishStep();
    bool StopRequested();
    bool StepsPastTarget() const;
    bool StopsAtSwitches() const;
    void NoticeExternalChanges();
    double NextSwitch(double until);
    void TakeDerivativesBeforeSwitch();
    void FindChangingSwitch(double until);
    bool SwitchChangesDerivatives(double edge, bool afterPrevious);
    void EvaluateAt(double time);
    void ForgetSwitchVerdicts();
    bool CanAdvance();
    bool Diverged();
    bool TargetReached() const;
    TargetOutcome ServiceReachedTarget();
    void KeepIntervalEnd();
    void RescaleInterval();
    bool WithinCurrentInterval() const;
    void ReleaseIntegrator();
    void ShareSettings();
    void AddCheckedBlock(std::span<double> block);
    void RecordStateEvent(EventQueue<OdeEvent>& queue, uint32_t id, OdeEventType type, double value,
                          uint32_t derivFuncArg1, uint32_t derivFuncArg2, bool* activeFlag);
    bool ServiceTimeEvents();
    bool ServiceIntervalEvents();
    bool IsDue(const OdeEvent& event) const;
    bool AnyEventDue();
    bool GiveDoses();
    void BindDerivatives();
    static void EvaluateWithInfusions(void* solver, uint32_t arg1, uint32_t arg2);
    void RunEventSection(const OdeEvent& event);
    void ClearCrossingFlags();
    bool StepTowardsTarget();
    void AppendMessage(const char* format, ...);
};
