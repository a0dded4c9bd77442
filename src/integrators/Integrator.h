#pragma once

#include "integrators/IntegrationAlgorithm.h"
#include "integrators/IntegratorSettings.h"
#include "integrators/IntegratorStatistics.h"
#include "integrators/OdeSystem.h"

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

enum JacobianType : int32_t { JacOdeStates = 1, JacAlgebraicStates = 2, JacAllStates = 3 };

// Base of every integration method. Binds to the model's vectors, evaluates
// the model's derivative section with floating-point checks, keeps per-state
// tolerances and the error vector, and collects the trace text.
//
// The data members after the operations are public: the driver, the event
// code and the simulation operators read and write them directly (the step
// size, the evaluation flags, the section arguments).
class Integrator {
public:
    // Bytes of trace text one communication interval may collect: far more
    // than a per-step trace of a long interval writes, little beside a host.
    static constexpr size_t kMessageBufferLimit = 64u << 20;

    Integrator();
    Integrator(const Integrator&) = delete;
    Integrator& operator=(const Integrator&) = delete;
    virtual ~Integrator();

    // Binds to the model's vectors and allocates the work arrays; true on success.
    virtual bool Initialize(const OdeSystem& system);
    virtual void Finalize();
    virtual void Step() = 0;
    virtual void CalculateDerivatives();
    virtual bool CalculateAlgebraicStates();
    virtual bool CalculateJacobian(JacobianType type, double** jac);
    virtual bool CalculateSecondDerivatives(double* dfdt);
    virtual void WriteMessage(const char* text);
    virtual void WriteStates();
    virtual void WriteDerivatives();
    virtual void WriteCurrentErrors();
    virtual void WriteMatrix(double** columns, uint32_t rows, uint32_t count);
    // The counts of the run so far; a library method adds the library's.
    virtual IntegratorStatistics Statistics() const;
    virtual void UpdateMaxErrorVector(bool includeAlgebraic);

    void SetDerivativeFunction(DerivFunc derivFunc) { m_derivFunc = derivFunc; }
    void CopyInitCondsToStates();
    void CopyStatesToInitConds();
    void SetMaxAbsoluteErrors(std::span<const double> values);
    void SetMaxRelativeErrors(std::span<const double> values);
    void SetMaxAbsoluteError(uint32_t index, double value);
    void SetMaxRelativeError(uint32_t index, double value);

    // Shared steps of the single-step methods: solve the algebraic states and
    // fold a failure into the stop flag; make the first evaluation of a step;
    // trace a caption with the states when the per-step trace is on.
    void SolveAlgebraicStates();
    void EvaluateFirstInStep();
    void TraceStep(const char* caption);

    // printf-style formatting into the trace; the text has no size limit.
    void WriteFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void AppendFormatted(std::string& text, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // Shares the driver's cells, so the model's control variables.
    IntegratorSettings m_settings;
    // The model's independent variable.
    double* m_indVar = nullptr;
    // ODE plus algebraic states: the length of every per-state work array.
    uint32_t m_numStates = 0;
    // Length of the three ODE vectors.
    uint32_t m_numOdeStates = 0;
    // The model's ODE states.
    double* m_states = nullptr;
    // Their derivatives, written by the model's derivative section.
    double* m_derivatives = nullptr;
    // Their initial values.
    double* m_initConds = nullptr;
    // Length of the three algebraic vectors.
    uint32_t m_numAlgStates = 0;
    // The model's algebraic states.
    double* m_algStates = nullptr;
    // Their residuals, which the algebraic solver drives to zero.
    double* m_algResiduals = nullptr;
    // Their initial values.
    double* m_algInitConds = nullptr;
    // The model's section entry.
    DerivFunc m_derivFunc;
    // Its first argument: the instance index.
    uint32_t m_derivFuncArg1 = 0;
    // Its second: the section code (500, or the section of an event being serviced).
    uint32_t m_derivFuncArg2 = 0;
    // Multi-value methods: the smallest step change worth a rescale.
    double m_stepChangeTol = 0.1;
    // The step to take; a variable-step method leaves its proposal for the next.
    double m_stepSize = 0.01;
    // Limits of the variable-step methods' own step control.
    double m_minStepSize = 1.0e-10;
    double m_maxStepSize = 1.0e10;
    // Absolute and relative tolerance per state, ODE states first.
    std::vector<double> m_maxAbsErrors;
    std::vector<double> m_maxRelErrors;
    // The runtime evaluates for initial values: no floating-point check.
    bool m_initializationInProgress = true;
    // Copies of the trace switches wnditg (per step) and wxditg (detail).
    bool m_writeNormalData = false;
    bool m_writeExtraData = false;
    // Set while a method makes the first evaluation of a step.
    bool m_firstEvalInStep = false;
    // Set while the driver evaluates after a step.
    bool m_postStepEval = false;
    // The history no longer describes the model; methods that keep one reset it.
    bool m_restartRequested = false;
    // Set once the model has asked whether an evaluation is the first of a
    // step (an operator with memory, a state event). Until then, a first
    // evaluation where the model was last evaluated changes nothing.
    bool m_firstEvalObserved = false;
    // Set by the driver before each step: the next time at which a section
    // may change the right-hand side, or a sync point; the largest double
    // when there is none. A method that steps past its target must not step
    // past this time.
    double m_stopTime = std::numeric_limits<double>::max();
    // Stage and save vectors of the single-step methods.
    std::array<std::vector<double>, 7> m_work;
    // The error estimate of the last step.
    std::vector<double> m_currentErrors;
    // The admissible error per state (UpdateMaxErrorVector).
    std::vector<double> m_errorVector;
    // How often each state limited the step.
    std::vector<int32_t> m_errorControlCount;
    // The counts of Statistics() that the methods keep here: steps (one per
    // Step), evaluations and Jacobians (made through this class), rejected
    // steps and factorisations (counted by the methods that have them).
    IntegratorStatistics m_statistics;
    // Whether the relative tolerance ever set a state's admissible error.
    std::vector<int32_t> m_relErrorDominates;
    // The method wants m_stepSize as the driver's next step.
    bool m_stepSizeChosen = false;
    // The method's algorithm code.
    IntegrationAlgorithm m_algorithm = AlgUserDefined;
    // Its current order, which the driver publishes in cioitg.
    int32_t m_order = 0;
    // Order limit of the multi-value methods (copy of mxoitg).
    int32_t m_maxOrder = 6;
    // Check the numerical Jacobian's repeatability and linearity (copy of cjvitg).
    bool m_computeJacobValidity = true;
    // Work vectors of the numerical Jacobian.
    std::array<std::vector<double>, 3> m_jacWork;
    // Set during the Jacobian's evaluations.
    bool m_inJacobianEval = false;
    // Central differences in the Jacobian (copy of tsmitg).
    bool m_twoSidedJacobian = true;
    // Threshold of the Jacobian's non-linearity measure (copy of tjnitg).
    double m_jacNonlinThresh = 0.2;
    // Per state, whether a non-repeatable Jacobian column was reported.
    std::vector<uint8_t> m_nonRepeatableReported;
    // Jacobian evaluations of the multi-value methods.
    int32_t m_jacobianEvalCount = 0;
    // The algebraic solver's variable and residual scales and its pivots.
    std::vector<double> m_algVarScale;
    std::vector<double> m_algResScale;
    std::vector<int32_t> m_algSolverPivots;
    // The algebraic solver's Jacobian and its inverse, as column pointers:
    // m_algJacobian[j][i] is row i of column j.
    std::vector<double*> m_algJacobian;
    std::vector<double*> m_algJacobianInv;
    // The algebraic solver's point and residuals, its trial point and
    // residuals, its step, and the residual change over the step.
    std::vector<double> m_algX;
    std::vector<double> m_algF;
    std::vector<double> m_algXNew;
    std::vector<double> m_algFNew;
    std::vector<double> m_algStep;
    std::vector<double> m_algResDiff;
    // The trace, flushed to the status callbacks at every interval.
    std::string m_messages;

private:
    // Contiguous storage behind m_algJacobian and m_algJacobianInv.
    std::vector<double> m_algJacobianStorage;
    std::vector<double> m_algJacobianInvStorage;
    // Scratch vectors of the algebraic solver (steepest-descent direction,
    // Broyden differences, condition-estimate work), so it never allocates.
    std::array<std::vector<double>, 3> m_algScratch;
    // True once the algebraic solver holds scales, a Jacobian and its inverse
    // that a later call may reuse.
    bool m_algJacobianReady = false;

    // Locals of one CalculateAlgebraicStates call, shared by its phases.
    struct AlgSolverLocals {
        int32_t k = 0;
        int32_t mu = 0;
        // Best scaled and weighted residuals so far; the largest double at first.
        double sPrev = std::numeric_limits<double>::max();
        double rPrev = std::numeric_limits<double>::max();
        double s0 = 0.0;
        bool newJac = false;
        bool firstJac = false;
    };
    enum class AlgNext { Converged, Failed, Jacobian, Step, Evaluate };

    AlgNext AlgJacobianPhase(AlgSolverLocals& loc);
    bool AlgScaleJacobian(const AlgSolverLocals& loc);
    bool AlgInvertJacobian(const AlgSolverLocals& loc);
    AlgNext AlgStepPhase(AlgSolverLocals& loc);
    AlgNext AlgEvaluatePhase(AlgSolverLocals& loc);
    void AlgBroydenUpdate();
    void AlgUpdateErrorWeights();
    void AlgReturnToBestPoint();

    double& JacobianVariable(uint32_t index);
    double JacobianFunction(uint32_t index) const;
    void CopyJacobianFunctions(uint32_t offset, uint32_t n, double* out) const;
    bool CheckJacobianColumn(uint32_t offset, uint32_t n, uint32_t column);
};
