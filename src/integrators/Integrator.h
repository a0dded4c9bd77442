#pragma once

#include "integrators/IntegrationAlgorithm.h"
#include "integrators/IntegratorSettings.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

enum JacobianType : int32_t { JacOdeStates = 1, JacAlgebraicStates = 2, JacAllStates = 3 };

// Base of every integration method. Binds to the model's vectors, evaluates
// the model's derivative section with floating-point checks, keeps per-state
// tolerances and the error vector, and collects the trace text.
//
// Members are public: the driver, the event code and the simulation
// operators read and write them directly (the step size, the evaluation
// flags, the section arguments).
class Integrator {
public:
    using DerivFunc = void (*)(uint32_t, uint32_t);

    // Bytes of trace text one communication interval may collect: far more
    // than a per-step trace of a long interval writes, little beside a host.
    static constexpr size_t kMessageBufferLimit = 64u << 20;

    Integrator();
    Integrator(const Integrator&) = delete;
    Integrator& operator=(const Integrator&) = delete;
    virtual ~Integrator();

    virtual bool Initialize(double* indVar, uint32_t numOdeStates, double* states,
                            double* derivatives, double* initConds, uint32_t numAlgStates,
                            double* algStates, double* algResiduals, double* algInitConds,
                            DerivFunc derivFunc);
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
    virtual void WriteStatistics();
    virtual void UpdateMaxErrorVector(bool includeAlgebraic);

    void SetDerivativeFunction(DerivFunc derivFunc) { m_derivFunc = derivFunc; }
    void CopyInitCondsToStates();
    void CopyStatesToInitConds();
    void SetMaxAbsoluteErrors(const double* values);
    void SetMaxRelativeErrors(const double* values);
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

    IntegratorSettings m_settings;
    double* m_indVar = nullptr;
    uint32_t m_numStates = 0;
    uint32_t m_numOdeStates = 0;
    double* m_states = nullptr;
    double* m_derivatives = nullptr;
    double* m_initConds = nullptr;
    uint32_t m_numAlgStates = 0;
    double* m_algStates = nullptr;
    double* m_algResiduals = nullptr;
    double* m_algInitConds = nullptr;
    DerivFunc m_derivFunc = nullptr;
    uint32_t m_derivFuncArg1 = 0;
    uint32_t m_derivFuncArg2 = 0;
    double m_stepChangeTol = 0.1;
    double m_stepSize = 0.01;
    double m_minStepSize = 1.0e-10;
    double m_maxStepSize = 1.0e10;
    std::vector<double> m_maxAbsErrors;
    std::vector<double> m_maxRelErrors;
    bool m_initializationInProgress = true;
    bool m_writeNormalData = false;
    bool m_writeExtraData = false;
    bool m_firstEvalInStep = false;
    bool m_postStepEval = false;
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
    std::array<std::vector<double>, 7> m_work;
    std::vector<double> m_currentErrors;
    std::vector<double> m_errorVector;
    std::vector<int32_t> m_errorControlCount;
    std::vector<int32_t> m_relErrorDominates;
    bool m_stepSizeChosen = false;
    IntegrationAlgorithm m_algorithm = AlgUserDefined;
    int32_t m_order = 0;
    int32_t m_maxOrder = 6;
    bool m_computeJacobValidity = true;
    std::array<std::vector<double>, 3> m_jacWork;
    bool m_inJacobianEval = false;
    bool m_twoSidedJacobian = true;
    double m_jacNonlinThresh = 0.2;
    std::vector<uint8_t> m_nonRepeatableReported;
    int32_t m_jacobianEvalCount = 0;
    std::vector<double> m_algVarScale;
    std::vector<double> m_algResScale;
    std::vector<int32_t> m_algSolverPivots;
    // Square matrices of the algebraic solver, stored as column pointers into
    // contiguous storage: m_algJacobian[j][i] is row i of column j.
    std::vector<double> m_algJacobianStorage;
    std::vector<double*> m_algJacobian;
    std::vector<double> m_algJacobianInvStorage;
    std::vector<double*> m_algJacobianInv;
    std::vector<double> m_algX;
    std::vector<double> m_algF;
    std::vector<double> m_algXNew;
    std::vector<double> m_algFNew;
    std::vector<double> m_algStep;
    std::vector<double> m_algResDiff;
    // Scratch vectors of the algebraic solver (steepest-descent direction,
    // Broyden differences, condition-estimate work), so it never allocates.
    std::array<std::vector<double>, 3> m_algScratch;
    // True once the algebraic solver holds scales, a Jacobian and its inverse
    // that a later call may reuse.
    bool m_algJacobianReady = false;
    std::string m_messages;

private:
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
