#pragma once

#include "integrators/Integrator.h"

#include <cvode/cvode.h>
#include <sundials/sundials_context.h>
#include <sundials/sundials_linearsolver.h>
#include <sundials/sundials_matrix.h>
#include <sundials/sundials_nvector.h>

#include <cstdint>
#include <exception>
#include <vector>

// Algorithm 15: one Step asks CVODE (BDF with Newton iteration) to carry the
// ODE states from t to t + h with its own internal steps. The solver keeps
// its order and step history between calls; it restarts only when
// something outside it changed the states or asked for a restart.
class CvodeIntegrator : public Integrator {
public:
    CvodeIntegrator();
    ~CvodeIntegrator() override;

    bool Initialize(const OdeSystem& system) override;
    void Finalize() override;
    void Step() override;
    // The solver's steps, rejections, Jacobians and factorisations over
    // every start of the run, and the states whose error set its steps.
    IntegratorStatistics Statistics() const override;

    // The solver's right-hand side, called with this adapter as its user
    // data; 0 on success, negative when the model failed (the solver then
    // stops at once).
    int CallDerivFunc(int32_t n, double t, const double* y, double* ydot);
    // The dense solver's Jacobian, by difference quotients; 0 on success.
    int FormDenseJacobian(double t, N_Vector y, N_Vector fy, SUNMatrix jac, N_Vector ftemp);

    SUNContext m_cvContext = nullptr;
    void* m_cvodeMem = nullptr;
    N_Vector m_cvY = nullptr;
    N_Vector m_cvAbsTol = nullptr;
    // Null with the diagonal approximation, which needs neither.
    SUNMatrix m_cvMatrix = nullptr;
    SUNLinearSolver m_cvLinearSolver = nullptr;
    // The dense Jacobian's work: the error weights, and a vector without
    // storage of its own that is pointed at one column after another.
    N_Vector m_cvErrorWeights = nullptr;
    N_Vector m_cvColumn = nullptr;
    std::vector<double> m_savedStates;
    // How often the solver was started (the first start included).
    int32_t m_restartCount = 0;

private:
    bool DetectChange();
    double Advance(double tout, double stop);
    double StopTime(double tout) const;
    bool HasPassed(double stop) const;
    bool StartSolver();
    bool CreateSolver();
    bool RestartSolver();
    void LoadStartPoint();
    bool SetTolerances();
    bool AttachLinearSolver();
    bool AttachDense();
    bool AttachBand(int32_t upper, int32_t lower);
    void FreeSolver();
    IntegratorStatistics SolverCounts() const;
    void KeepSolverCounts();
    void CountLimitingState();

    // The solver's counts from its earlier starts, which a restart clears.
    IntegratorStatistics m_earlierCounts;
    // The solver's step count when a limiting state was last counted.
    int64_t m_stepsCounted = 0;
    // The estimated local errors and error weights of the last step.
    N_Vector m_cvLocalErrors = nullptr;
    N_Vector m_cvWeights = nullptr;

    // The bandwidth settings the linear solver was chosen by.
    int32_t m_upperBandwidth = 0;
    int32_t m_lowerBandwidth = 0;

    // An exception from the model cannot pass through the solver's frames:
    // it waits here until the solver has returned.
    std::exception_ptr m_pendingException;
};

// Receives every diagnostic of the solver, for the adapter that created it.
void cvwritemsg(CvodeIntegrator& integrator, const char* text);
