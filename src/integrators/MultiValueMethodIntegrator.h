#pragma once

#include "integrators/Integrator.h"

#include <array>
#include <cstdint>
#include <vector>

// Variable-step, variable-order multi-value methods sharing one Nordsieck
// history: backward differentiation with a Newton corrector (Gear) and
// Adams-Moulton with a fixed-point corrector. The subclasses only choose
// which coefficient tables apply.
class MultiValueMethodIntegrator : public Integrator {
public:
    static constexpr int32_t kHistorySize = 8;

    // Coefficient tables; the first index is the method (0 Adams, 1 Gear).
    static const double ERTST[2][10];
    static const double ACOEF[62];
    static const int32_t AQPT[2][7];
    static const double ADCOEF[2][10];
    static const double BNDT[10];
    static const double QFAC[10];
    static const double PRMN[2];

    MultiValueMethodIntegrator();

    bool Initialize(const OdeSystem& system) override;
    void Finalize() override;
    void Step() override;

    void ClearWorkAreas();
    void ChangeBasis();
    void UpdateNordsieckVector();
    void CalculateInverseTransitionMatrix(int32_t& info);
    void CalculateJacobianGeneralMatrix(int32_t& info);

    int32_t m_stepsToOrderCheck = -2;
    double m_lastStepSize = 1.0;
    int32_t m_luCount = 0;
    std::array<double*, kHistorySize> m_nordsieck{};
    std::vector<double> m_accumCorrection;
    std::array<double*, kHistorySize> m_nordsieckWork{};
    std::vector<double*> m_jacobian;
    // LU factors of the Newton iteration matrix, held by columns.
    std::vector<double*> m_iterationMatrix;
    std::vector<int32_t> m_iterationPivots;
    std::vector<double*> m_algBlock;
    std::vector<int32_t> m_algPivots;
    std::vector<double> m_algWork;
    std::vector<double> m_scaledCorrections;
    std::vector<int32_t> m_correctorResets;
    std::vector<double> m_savedAccumCorrection;

private:
    enum class Phase { NewAttempt, Factors, Accept, MinimumStep, Resize, Done };
    enum class Outcome { Converged, NotConverged, Stopped };

    // What one call of Step carries between its phases.
    struct StepState {
        double startTime = 0.0;
        // Positive: error-test failures; negative: corrector failures after
        // a fresh Jacobian.
        int32_t fails = 0;
        bool stepSizeReduced = false;
        // The step-size factor chosen for the next attempt or step.
        double factor = 1.0;
        bool restart = false;
        bool accepted = false;
        // The state named when the step is given up.
        int32_t failedState = 0;
        // The largest |correction| / admissible error, kept as a fraction.
        double errorNum = 0.0;
        double errorDen = 1.0;
    };

    int32_t Method() const { return m_algorithm == AlgGearStiff ? 1 : 0; }
    bool IsGear() const { return m_algorithm == AlgGearStiff; }
    int32_t MaxOrder() const;
    double Ell(int32_t k) const;
    double ErrorConstant(int32_t q) const { return ERTST[Method()][q]; }
    bool StopRequested() const { return m_settings.GetStopFlag(); }
    uint32_t Order() const { return static_cast<uint32_t>(m_order); }

    bool DetectRestart();
    bool CapOrder();
    void Restart();
    void RefreshJacobian();
    bool BeginAttempt();
    bool KeepsIterationMatrix();
    Phase Attempt(StepState& s, bool rescale);
    Outcome Correct(StepState& s);
    void TraceCorrectorIteration(const StepState& s, int32_t iteration, int32_t offender);
    Phase HandleCorrectorFailure(StepState& s);
    Phase ErrorTest(StepState& s);
    void TraceErrorTest(int32_t state, double ratio);
    Phase ChooseOrderAndFactor(StepState& s);
    double LowerOrderFactor() const;
    double SameOrderFactor(const StepState& s) const;
    double HigherOrderFactor(const StepState& s) const;
    void Accept(StepState& s);
    Phase MinimumStep(StepState& s);
    Phase Resize(StepState& s);

    std::vector<double> m_nordsieckStorage;
    std::vector<double> m_nordsieckWorkStorage;
    std::vector<double> m_jacobianStorage;
    std::vector<double> m_iterationMatrixStorage;
    std::vector<double> m_algBlockStorage;

    // What the iteration matrix was last factored with, for the variant that
    // keeps its factors (the reuse setting); m_scaleRatio is the current
    // l0 * h over the factored one.
    double m_factoredScale = 0.0;
    int32_t m_factoredJacobian = -1;
    int32_t m_stepsSinceFactoring = 0;
    double m_scaleRatio = 1.0;
};
