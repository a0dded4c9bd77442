/*
 * Integrates a BenchProblem with CVODE directly. Run and RunReference both call Integrate, which
 * creates a BDF integrator with a dense matrix and linear solver, steps it to each output point
 * and frees everything before returning. One SUNDIALS context per object serves all of these. The
 * problem supplies the initial states, the derivatives and a notice of each time reached.
 */
#include "BareCvode.h"

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>

namespace {

// The user data is the BenchProblem set in Integrate, and returning 0 always reports success to
// CVODE.
int RightHandSide(sunrealtype t, N_Vector y, N_Vector ydot, void* problem) {
    static_cast<BenchProblem*>(problem)->Derivatives(t, N_VGetArrayPointer(y),
                                                     N_VGetArrayPointer(ydot));
    return 0;
}

void Record(N_Vector y, BareCvode::Trajectory* trajectory) {
    if (trajectory == nullptr)
        return;
    const double* values = N_VGetArrayPointer(y);
    trajectory->emplace_back(values, values + N_VGetLength(y));
}

} // namespace

BareCvode::BareCvode() {
    SUNContext_Create(nullptr, &m_context);
}

BareCvode::~BareCvode() {
    SUNContext_Free(&m_context);
}

bool BareCvode::Run(BenchProblem& problem, Trajectory* trajectory) {
    const BenchProblem::Settings& s = problem.Get();
    return Integrate(problem, s.relativeTolerance, s.absoluteTolerances, false, trajectory);
}

// Every tolerance is divided by tightening, e.g. rtol 1e-4 over 1e6 gives 1e-10. Lifting the step
// limit keeps CVODE's default cap from stopping the tight run.
bool BareCvode::RunReference(BenchProblem& problem, double tightening, Trajectory& trajectory) {
    const BenchProblem::Settings& s = problem.Get();
    std::vector<double> absolute = s.absoluteTolerances;
    for (double& a : absolute)
        a /= tightening;
    return Integrate(problem, s.relativeTolerance / tightening, absolute, true, &trajectory);
}

bool BareCvode::Integrate(BenchProblem& problem, double relative,
                          const std::vector<double>& absolute, bool unlimited,
                          Trajectory* trajectory) {
    const BenchProblem::Settings& s = problem.Get();
    const auto n = static_cast<sunindextype>(s.size);
    N_Vector y = N_VNew_Serial(n, m_context);
    N_Vector absTol = N_VNew_Serial(n, m_context);
    // Recording the initial point first gives intervals + 1 rows, the row count ScaledError needs
    // to match the reference.
    problem.Start(N_VGetArrayPointer(y));
    std::copy(absolute.begin(), absolute.end(), N_VGetArrayPointer(absTol));
    Record(y, trajectory);
    void* cvode = CVodeCreate(CV_BDF, m_context);
    SUNMatrix matrix = SUNDenseMatrix(n, n, m_context);
    SUNLinearSolver solver = SUNLinSol_Dense(y, matrix, m_context);
    // A failing setup call leaves ok false, so the loop is skipped but cleanup below still runs.
    bool ok = CVodeInit(cvode, &RightHandSide, 0.0, y) == CV_SUCCESS &&
              CVodeSetUserData(cvode, &problem) == CV_SUCCESS &&
              CVodeSVtolerances(cvode, relative, absTol) == CV_SUCCESS &&
              CVodeSetLinearSolver(cvode, solver, matrix) == CV_SUCCESS;
    if (ok && unlimited)
        ok = CVodeSetMaxNumSteps(cvode, -1) == CV_SUCCESS;
    for (int k = 1; ok && k <= s.intervals; ++k) {
        sunrealtype reached = 0.0;
        ok = CVode(cvode, k * s.commInterval, y, &reached, CV_NORMAL) == CV_SUCCESS;
        Record(y, trajectory);
        problem.Reached(reached);
    }
    CVodeFree(&cvode);
    SUNLinSolFree(solver);
    SUNMatDestroy(matrix);
    N_VDestroy(absTol);
    N_VDestroy(y);
    return ok;
}
