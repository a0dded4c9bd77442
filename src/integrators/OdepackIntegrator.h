#pragma once

#include "integrators/Integrator.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// Algorithm 14: one Step asks DLSODES (ODEPACK) to carry the ODE states from
// t to t + h in place, with its own internal steps. The library keeps its
// step history between calls; it starts afresh (ISTATE 1) only when something
// outside it changed the states or asked for a restart.
class OdepackIntegrator : public Integrator {
public:
    OdepackIntegrator();
    ~OdepackIntegrator() override;

    bool Initialize(const OdeSystem& system) override;
    void Finalize() override;
    void Step() override;
    // The library's steps, Jacobians and factorisations over every start of
    // the run (it does not count rejected steps), and the states whose
    // error set its steps.
    IntegratorStatistics Statistics() const override;

    // The library's right-hand side, reached through m_instance.
    static void CallDerivFunc(int32_t* neq, double* t, double* y, double* ydot);
    void WriteOdepackErrorDescription(int32_t istate);

    bool m_checkMethodFlag = true;
    int32_t m_itol = 4;
    // 1: to tout, stepping past it and interpolating back; 4 while a stop
    // time lies ahead, which the library then does not step past.
    int32_t m_itask = 1;
    int32_t m_istate = 1;
    int32_t m_iopt = 0;
    int32_t m_mf = 222;
    std::vector<double> m_rwork;
    int32_t m_lrw = 0;
    std::vector<int32_t> m_iwork;
    int32_t m_liw = 0;
    // The integer work array of this DLSODES variant, 2 * LRW entries.
    std::vector<int32_t> m_iwk;
    int32_t m_neq = 0;
    std::vector<double> m_savedStates;
    // Per state, its size (at least its absolute tolerance) when the
    // Jacobian's structure was last found or probed.
    std::vector<double> m_structureScales;
    // How often the library was started afresh (the first start included).
    int32_t m_restartCount = 0;

    // The adapter whose Step is calling the library; its callbacks and
    // message routine find the integrator here.
    static OdepackIntegrator* m_instance;

private:
    bool DetectChange();
    double Advance(double tout, bool restart);
    void SetStopTime(double tout);
    void RefreshStructure();
    bool FindsStructureFromRhs() const;
    bool StatesOutgrewStructure() const;
    bool StructureMissesEntries();
    void RaisePendingException();
    IntegratorStatistics LibraryCounts() const;
    void KeepLibraryCounts();
    void CountLimitingState();
    void CheckMethodFlag();
    void EvaluateRightHandSide(const double* t, int32_t count, double* ydot);

    // The library's counts from its earlier starts, which a start clears.
    IntegratorStatistics m_earlierCounts;
    // The library's step count when a limiting state was last counted.
    int64_t m_stepsCounted = 0;

    // An exception from the model cannot pass through the Fortran frames: it
    // waits here until the library has returned.
    std::exception_ptr m_pendingException;
};

// The message routines the ODEPACK sources call, supplied here so that the
// library's diagnostics reach the trace of the current OdepackIntegrator
// instead of a terminal. Fortran passes every argument by address and each
// character argument's length as a trailing hidden value; the text is not
// terminated, so only that many characters are read.
extern "C" {

void xerrwd_(const char* msg, const int32_t* nmes, const int32_t* nerr, const int32_t* level,
             const int32_t* ni, const int32_t* i1, const int32_t* i2, const int32_t* nr,
             const double* r1, const double* r2, size_t msgLength);

void rprintf_(const char* msg, size_t msgLength);

// The text carries up to two "%g" fields, filled with d1 and d2.
void rprintfd2_(const char* msg, const double* d1, const double* d2, size_t msgLength);
}
