#include "integrators/CvodeIntegrator.h"

#include <cvode/cvode_diag.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

// The solver hands every callback the adapter it was given as user data.
CvodeIntegrator& Adapter(void* userData) {
    return *static_cast<CvodeIntegrator*>(userData);
}

int derivFunc(sunrealtype t, N_Vector y, N_Vector ydot, void* userData) {
    return Adapter(userData).CallDerivFunc(static_cast<int32_t>(N_VGetLength(y)), t,
                                           N_VGetArrayPointer(y), N_VGetArrayPointer(ydot));
}

int DenseJacobian(sunrealtype t, N_Vector y, N_Vector fy, SUNMatrix jac, void* userData,
                  N_Vector tmp1, N_Vector, N_Vector) {
    return Adapter(userData).FormDenseJacobian(t, y, fy, jac, tmp1);
}

// Reaching the step limit of a call is not reported: the adapter continues
// from where the solver got to.
void ErrorHandler(int errorCode, const char*, const char*, char* msg, void* userData) {
    if (errorCode != CV_TOO_MUCH_WORK)
        cvwritemsg(Adapter(userData), msg);
}

} // namespace

void cvwritemsg(CvodeIntegrator& integrator, const char* text) {
    if (text == nullptr)
        return;
    std::string line = text;
    line += '\n';
    integrator.WriteMessage(line.c_str());
}

CvodeIntegrator::CvodeIntegrator() {
    m_algorithm = AlgCvode;
    m_order = 0;
}

CvodeIntegrator::~CvodeIntegrator() {
    FreeSolver();
    SUNContext_Free(&m_cvContext);
}

bool CvodeIntegrator::Initialize(const OdeSystem& system) {
    if (!Integrator::Initialize(system))
        return false;
    m_savedStates.assign(m_numOdeStates, 0.0);
    if (m_cvContext == nullptr && SUNContext_Create(nullptr, &m_cvContext) != 0)
        return false;
    return true;
}

void CvodeIntegrator::Finalize() {
    FreeSolver();
    SUNContext_Free(&m_cvContext);
    std::vector<double>().swap(m_savedStates);
    Integrator::Finalize();
}

void CvodeIntegrator::Step() {
    const double tout = *m_indVar + m_stepSize;
    const double stop = StopTime(tout);
    const bool restart = DetectChange() || HasPassed(stop) || m_cvodeMem == nullptr;
    // An empty system gives the solver nothing to do; it is never created.
    const bool integrate = m_numOdeStates != 0;
    if (integrate && restart && !StartSolver())
        return;

    SolveAlgebraicStates();
    // Without a restart the step starts where the previous one ended, and the
    // driver evaluated the model there after it. The solver does not use this
    // evaluation; only a model that tells a step's first evaluation apart, or
    // the trace, needs it again.
    if (restart || m_firstEvalObserved || m_writeNormalData) {
        EvaluateFirstInStep();
        TraceStep("Start of step.");
    }

    m_stepSizeChosen = false;
    *m_indVar = integrate ? Advance(tout, stop) : tout;
}

// Returns the time the states now belong to: tout, or where the solver
// stopped short of it.
double CvodeIntegrator::Advance(double tout, double stop) {
    const double h = m_stepSize;
    const double start = *m_indVar;
    CVodeSetStopTime(m_cvodeMem, stop);
    sunrealtype tret = start;
    const int result = CVode(m_cvodeMem, tout, m_cvY, &tret, CV_NORMAL);

    if (m_pendingException) {
        m_restartRequested = true;
        std::rethrow_exception(std::exchange(m_pendingException, nullptr));
    }
    double reached = tout;
    bool healthy = result >= 0;
    if (result == CV_TOO_MUCH_WORK && tret > start && tret - start >= m_settings.GetMinStepSize()) {
        // The per-call step limit is no failure if time moved on: the states are the solver's
        // solution at tret, from where the next call continues.
        reached = tret;
        healthy = true;
    } else if (result < 0) {
        // The solver has reported why; a failed solver is not continued from.
        // The states are those of the last point it reached.
        if (result == CV_TOO_MUCH_WORK)
            WriteMessage("ERROR: Exceeded max allowed number of integration steps in CVODE.");
        m_settings.SetStopFlag(true);
        m_restartRequested = true;
        reached = tret;
    }
    // After a failure the solver's current step is the one that failed:
    // carried on, it would shrink call after call until a step no longer
    // moves t. The step just taken is proposed then.
    sunrealtype next = h;
    CVodeGetCurrentStep(m_cvodeMem, &next);
    if (next != h) {
        m_stepSizeChosen = true;
        if (healthy)
            m_stepSize = next;
    }
    const double* y = N_VGetArrayPointer(m_cvY);
    std::copy(y, y + m_numOdeStates, m_states);
    // What the solver produced is its own work, not a change to restart on.
    std::copy(y, y + m_numOdeStates, m_savedStates.begin());
    return reached;
}

// The solver integrates up to the stop time at most instead of past tout;
// without one the stop time is infinite, which changes nothing.
double CvodeIntegrator::StopTime(double tout) const {
    if (m_stopTime == std::numeric_limits<double>::max())
        return std::numeric_limits<double>::infinity();
    // An event within the driver's time tolerance before tout is tout.
    return std::max(m_stopTime, tout);
}

// A stop time behind the point the solver has already reached (one
// scheduled since) needs a fresh solver.
bool CvodeIntegrator::HasPassed(double stop) const {
    sunrealtype reached = 0.0;
    return m_cvodeMem != nullptr && CVodeGetCurrentTime(m_cvodeMem, &reached) == CV_SUCCESS &&
           stop < reached;
}

bool CvodeIntegrator::DetectChange() {
    bool changed = false;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        // Written so that a NaN on either side counts as a change.
        if (!(m_states[i] == m_savedStates[i])) {
            m_savedStates[i] = m_states[i];
            changed = true;
        }
    }
    if (m_restartRequested) {
        m_restartRequested = false;
        changed = true;
    }
    return changed;
}

// The solver is created once; later starts re-initialise it from the
// current point, keeping its vectors and linear solver, so that a run
// allocates nothing after its first step. A changed choice of linear solver
// needs a new one.
bool CvodeIntegrator::StartSolver() {
    const bool sameLinearSolver = m_settings.GetJacUpperBandwidth() == m_upperBandwidth &&
                                  m_settings.GetJacLowerBandwidth() == m_lowerBandwidth;
    const bool ok = (m_cvodeMem != nullptr && sameLinearSolver) ? RestartSolver() : CreateSolver();
    if (!ok) {
        WriteMessage("ERROR: CVodeMalloc failed in CVODE.\n");
        m_settings.SetStopFlag(true);
        FreeSolver();
        return false;
    }
    ++m_restartCount;
    return true;
}

bool CvodeIntegrator::CreateSolver() {
    FreeSolver();
    const auto n = static_cast<sunindextype>(m_numOdeStates);
    m_cvY = N_VNew_Serial(n, m_cvContext);
    m_cvAbsTol = N_VNew_Serial(n, m_cvContext);
    if (m_cvY == nullptr || m_cvAbsTol == nullptr)
        return false;
    LoadStartPoint();
    m_cvodeMem = CVodeCreate(CV_BDF, m_cvContext);
    return m_cvodeMem != nullptr &&
           CVodeSetErrHandlerFn(m_cvodeMem, ErrorHandler, this) == CV_SUCCESS &&
           CVodeSetUserData(m_cvodeMem, this) == CV_SUCCESS &&
           CVodeInit(m_cvodeMem, derivFunc, *m_indVar, m_cvY) == CV_SUCCESS && SetTolerances() &&
           AttachLinearSolver();
}

bool CvodeIntegrator::RestartSolver() {
    LoadStartPoint();
    return CVodeReInit(m_cvodeMem, *m_indVar, m_cvY) == CV_SUCCESS && SetTolerances();
}

// The tolerances are read afresh at every start.
void CvodeIntegrator::LoadStartPoint() {
    std::copy(m_states, m_states + m_numOdeStates, N_VGetArrayPointer(m_cvY));
    std::copy(m_maxAbsErrors.begin(), m_maxAbsErrors.begin() + m_numOdeStates,
              N_VGetArrayPointer(m_cvAbsTol));
}

// One relative tolerance for the whole system (the first state's), absolute
// tolerances per state.
bool CvodeIntegrator::SetTolerances() {
    return CVodeSVtolerances(m_cvodeMem, m_maxRelErrors[0], m_cvAbsTol) == CV_SUCCESS;
}

bool CvodeIntegrator::AttachLinearSolver() {
    const int32_t upper = m_settings.GetJacUpperBandwidth();
    const int32_t lower = m_settings.GetJacLowerBandwidth();
    m_upperBandwidth = upper;
    m_lowerBandwidth = lower;
    if (upper < 0 && lower < 0)
        return AttachDense();
    if (upper == 0 && lower == 0)
        return CVDiag(m_cvodeMem) == CVDIAG_SUCCESS;
    if (upper > 0 && lower > 0)
        return AttachBand(upper, lower);
    WriteMessage("Error: Inconsistent values for UBWITG and LBWITG supplied to CVODE.  Assuming "
                 "dense matrix.");
    return AttachDense();
}

bool CvodeIntegrator::AttachDense() {
    const auto n = static_cast<sunindextype>(m_numOdeStates);
    m_cvMatrix = SUNDenseMatrix(n, n, m_cvContext);
    m_cvErrorWeights = N_VNew_Serial(n, m_cvContext);
    m_cvColumn = N_VNewEmpty_Serial(n, m_cvContext);
    if (m_cvMatrix == nullptr || m_cvErrorWeights == nullptr || m_cvColumn == nullptr)
        return false;
    m_cvLinearSolver = SUNLinSol_Dense(m_cvY, m_cvMatrix, m_cvContext);
    return m_cvLinearSolver != nullptr &&
           CVodeSetLinearSolver(m_cvodeMem, m_cvLinearSolver, m_cvMatrix) == CV_SUCCESS &&
           CVodeSetJacFn(m_cvodeMem, DenseJacobian) == CV_SUCCESS;
}

// The library's own dense difference quotients allocate a vector on every
// call. These are the same quotients, with the same increments and the same
// arithmetic, on vectors made with the solver.
int CvodeIntegrator::FormDenseJacobian(double t, N_Vector y, N_Vector fy, SUNMatrix jac,
                                       N_Vector ftemp) {
    constexpr double kMinIncrementFactor = 1000.0;
    constexpr double kRoundoff = std::numeric_limits<double>::epsilon();
    const sunindextype n = SUNDenseMatrix_Columns(jac);
    sunrealtype h = 0.0;
    CVodeGetCurrentStep(m_cvodeMem, &h);
    CVodeGetErrWeights(m_cvodeMem, m_cvErrorWeights);
    const double* weights = N_VGetArrayPointer(m_cvErrorWeights);
    double* yData = N_VGetArrayPointer(y);
    const double srur = std::sqrt(kRoundoff);
    const double fnorm = N_VWrmsNorm(fy, m_cvErrorWeights);
    const double minIncrement = fnorm != 0.0 ? kMinIncrementFactor * std::fabs(h) * kRoundoff *
                                                   static_cast<double>(n) * fnorm
                                             : 1.0;
    for (sunindextype j = 0; j < n; ++j) {
        N_VSetArrayPointer(SUNDenseMatrix_Column(jac, j), m_cvColumn);
        const double saved = yData[j];
        const double relative = srur * std::fabs(saved);
        const double absolute = minIncrement / weights[j];
        const double increment = relative > absolute ? relative : absolute;
        yData[j] += increment;
        const int result =
            CallDerivFunc(static_cast<int32_t>(n), t, yData, N_VGetArrayPointer(ftemp));
        if (result != 0)
            return result;
        yData[j] = saved;
        const double inverse = 1.0 / increment;
        N_VLinearSum(inverse, ftemp, -inverse, fy, m_cvColumn);
    }
    return 0;
}

bool CvodeIntegrator::AttachBand(int32_t upper, int32_t lower) {
    const auto n = static_cast<sunindextype>(m_numOdeStates);
    m_cvMatrix = SUNBandMatrix(n, upper, lower, m_cvContext);
    if (m_cvMatrix == nullptr)
        return false;
    m_cvLinearSolver = SUNLinSol_Band(m_cvY, m_cvMatrix, m_cvContext);
    return m_cvLinearSolver != nullptr &&
           CVodeSetLinearSolver(m_cvodeMem, m_cvLinearSolver, m_cvMatrix) == CV_SUCCESS;
}

void CvodeIntegrator::FreeSolver() {
    if (m_cvodeMem != nullptr)
        CVodeFree(&m_cvodeMem);
    if (m_cvLinearSolver != nullptr)
        SUNLinSolFree(m_cvLinearSolver);
    if (m_cvMatrix != nullptr)
        SUNMatDestroy(m_cvMatrix);
    if (m_cvY != nullptr)
        N_VDestroy(m_cvY);
    if (m_cvAbsTol != nullptr)
        N_VDestroy(m_cvAbsTol);
    if (m_cvErrorWeights != nullptr)
        N_VDestroy(m_cvErrorWeights);
    // Made without storage: destroying it leaves the matrix's columns alone.
    if (m_cvColumn != nullptr)
        N_VDestroy(m_cvColumn);
    m_cvodeMem = nullptr;
    m_cvLinearSolver = nullptr;
    m_cvMatrix = nullptr;
    m_cvY = nullptr;
    m_cvAbsTol = nullptr;
    m_cvErrorWeights = nullptr;
    m_cvColumn = nullptr;
}

int CvodeIntegrator::CallDerivFunc(int32_t n, double t, const double* y, double* ydot) {
    if (m_pendingException)
        return -1;
    try {
        std::copy(y, y + n, m_states);
        *m_indVar = t;
        // The solver's error control judges the step; a failed algebraic
        // solve inside its evaluations does not stop the run.
        if (m_numAlgStates != 0)
            CalculateAlgebraicStates();
        CalculateDerivatives();
        std::copy(m_derivatives, m_derivatives + n, ydot);
        return 0;
    } catch (...) {
        m_pendingException = std::current_exception();
        return -1;
    }
}
