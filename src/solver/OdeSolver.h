#pragma once

#include "integrators/IntegrationAlgorithm.h"
#include "integrators/Integrator.h"
#include "integrators/IntegratorSettings.h"
#include "solver/CheckPoint.h"
#include "solver/EventQueue.h"
#include "solver/OdeEvent.h"
#include "solver/StateStorageMemory.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The integration driver of one model instance. One Step advances the model
// from one communication point to the next, fitting integration steps to the
// communication points, time events and sync points, locating state events
// inside steps and servicing every event that falls due.
//
// Members are public: the runtime writes the interval, the step limits and
// the delay-state sections, and reads the settings, the integrator and the
// messages. The driver only points at the model's vectors.
class OdeSolver {
public:
    using DerivFunc = Integrator::DerivFunc;

    OdeSolver();
    OdeSolver(const OdeSolver&) = delete;
    OdeSolver& operator=(const OdeSolver&) = delete;
    virtual ~OdeSolver();

    virtual bool Initialize(IntegrationAlgorithm algorithm, double* indVar, uint32_t numOdeStates,
                            double* states, double* derivatives, double* initConds,
                            uint32_t numAlgStates, double* algStates, double* algResiduals,
                            double* algInitConds, uint32_t numDelayStates, double* delayStates,
                            double* delayNextStates, double* delayInitConds, DerivFunc derivFunc);
    bool InitializeIntegrator();
    virtual void Finalize();
    bool Terminate() { return true; }

    static bool IsSupportedAlgorithm(IntegrationAlgorithm algorithm);
    void SetIntegrationAlgorithm(IntegrationAlgorithm algorithm) { m_algorithm = algorithm; }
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
    bool HandleIndependentVarEvents();

    bool CheckForZeroCrossings();
    bool CheckForZeroCrossing(const OdeEvent* before, const OdeEvent* after) const;
    int FindZeroCrossings();
    int FindZeroCrossing(OdeEvent* before, OdeEvent* after, OdeEvent* far, double* time,
                         double tolerance);
    bool HandleStateEvents();
    void DispatchPendingStateEvents();
    void UpdateWorkZeroCrossingEventQueue();

    bool SaveState();
    bool RestoreState();
    void UpdateDelayStates(uint32_t section);

    IntegrationAlgorithm m_algorithm = AlgNone;
    double* m_indVar = nullptr;
    uint32_t m_numOdeStates = 0;
    double* m_states = nullptr;
    double* m_derivatives = nullptr;
    double* m_initConds = nullptr;
    uint32_t m_numAlgStates = 0;
    double* m_algStates = nullptr;
    double* m_algResiduals = nullptr;
    double* m_algInitConds = nullptr;
    uint32_t m_numDelayStates = 0;
    double* m_delayStates = nullptr;
    double* m_delayNextStates = nullptr;
    double* m_delayInitConds = nullptr;
    std::vector<uint32_t> m_delayStateSections;
    DerivFunc m_derivFunc = nullptr;
    double m_stepSize = 0.01;
    double m_minStepSize = 1.0e-10;
    double m_maxStepSize = 1.0e10;
    bool m_initializationInProgress = false;
    double m_commInterval = 0.1;
    double m_scaledCommInterval = 0.0;
    double m_lastCommInterval = -1.0;
    double m_timeScale = 1.0;
    uint32_t m_stepsPerCommInterval = 10;
    bool m_firstInterval = true;
    // The host's stop request, owned by the instance. A Jacobian evaluation
    // puts back the stop flag it found, so a request written meanwhile is
    // read again before every step: an interval that never ends (a method
    // held at its minimum step) can still be stopped.
    const std::atomic<bool>* m_hostStop = nullptr;
    double m_stepTarget = 0.0;
    double m_scaledIntervalStart = 0.0;
    double m_scaledIntervalEnd = 0.0;
    double m_intervalEnd = 0.0;
    double m_nominalStepSize = 0.01;
    double m_timeTolerance = 1.0e-15;
    Integrator* m_integrator = nullptr;
    IntegratorSettings m_settings;
    bool m_stateEventsRegistered = false;
    EventQueue m_intervalEvents;
    EventQueue m_timeEvents;
    uint32_t m_nextTimeEventId = 1;
    EventQueue m_stateEventsBefore;
    EventQueue m_stateEventsAfter;
    EventQueue m_stateEventsFar;
    std::vector<OdeEvent*> m_pendingStateEvents;
    CheckPoint m_checkPoint;
    StateStorageMemory m_stateStorage;
    bool m_rescaleRequested = false;
    std::string m_messages;
    std::vector<double> m_syncPoints;

private:
    enum class TargetOutcome { Continue, Finish, Fail };

    double CurrentTime() const { return m_indVar != nullptr ? *m_indVar : 0.0; }
    double Tolerance(double t) const;
    bool IsFixedStep() const;
    bool IsVariableStep() const;
    bool CanStep() const;
    bool Fail();
    void RefreshIntegrator();
    void FinishStep();
    bool StopRequested();
    bool TargetReached() const;
    TargetOutcome ServiceReachedTarget();
    void KeepIntervalEnd();
    void RescaleInterval();
    bool WithinCurrentInterval() const;
    void ReleaseIntegrator();
    void RecordStateEvent(EventQueue& queue, uint32_t id, OdeEventType type, double value,
                          uint32_t derivFuncArg1, uint32_t derivFuncArg2, bool* activeFlag);
    bool ServiceTimeEvents();
    bool ServiceIntervalEvents();
    bool IsDue(const OdeEvent& event) const;
    bool AnyEventDue();
    void RunEventSection(const OdeEvent& event);
    void ClearCrossingFlags();
    bool StepTowardsTarget();
    void AppendMessage(const char* format, ...);
};
