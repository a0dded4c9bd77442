/*
 * Advances a system of ODE states, with any algebraic states eliminated, one step at a time by a
 * variable-order, variable-step multi-value method in Nordsieck form: Adams with plain iteration,
 * or Gear with Newton iteration on M = I - l0 h J. Step runs a phase machine. Attempt predicts the
 * work copy of the history (ChangeBasis, then the Pascal update), Correct iterates on it, and
 * ErrorTest judges the summed corrections. ChooseOrderAndFactor and Resize then set the next order
 * and step size, and Accept commits the work copy to m_nordsieck. The countdown
 * m_stepsToOrderCheck, the kept factors of M and the saved corrections carry state from one step
 * to the next. Initialize must run before Step; Finalize frees everything.
 */
#include "integrators/MultiValueMethodIntegrator.h"

#include "integrators/Linpack.h"

#include <algorithm>
#include <cmath>

namespace {

// Smallest positive normal double, used as the floor and threshold for error norms in the
// step-factor estimates.
constexpr double kTiny = 2.2250738585072014e-308;
// Largest finite double; HigherOrderFactor returns it when the change in corrections is
// negligible.
constexpr double kHuge = 1.7976931348623157e308;
// Corrector passes per attempt before Correct reports NotConverged.
constexpr int32_t kMaxCorrectorIterations = 3;
// ErrorTest sends the step to MinimumStep when s.fails has reached this count and the test fails
// again.
constexpr int32_t kMaxErrorTestFailures = 6;
// Cap on the step-size factor applied in Resize.
constexpr double kMaxGrowth = 10000.0;
// When the variant that keeps the iteration matrix's factors forms them anew.
constexpr int32_t kMaxStepsWithKeptFactors = 20;
// Largest |l0 h / (l0 h at factoring) - 1| for which the factors are reused.
constexpr double kMaxScaleChangeWithKeptFactors = 0.1;
// Highest order the tables of each method hold (Adams, Gear).
constexpr int32_t kTableMaxOrder[2] = {7, 6};

// Swapping with an empty vector releases the capacity, which clear() would keep.
template <typename T> void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Lays out `count` vectors of `size` doubles in zeroed contiguous storage.
template <typename Pointers>
void AllocateVectors(std::vector<double>& storage, Pointers& pointers, uint32_t count,
                     uint32_t size) {
    // assign replaces the storage, so every pointer is recomputed below; pointers must have at
    // least count slots.
    storage.assign(static_cast<size_t>(count) * size, 0.0);
    for (uint32_t j = 0; j < count; ++j)
        pointers[j] = storage.data() + static_cast<size_t>(j) * size;
}

} // namespace

// clang-format off
const double MultiValueMethodIntegrator::ERTST[2][10] = {
    {1.7976931348623157e308, 2.0, 12.0, 24.0, 37.89, 53.33, 70.08, 87.97, 0, 0},
    {1.7976931348623157e308, 2.0, 4.5, 7.33, 10.42, 13.7, 17.5, 21.3, 0, 0}};

// Negated corrector vectors, one run of q + 1 entries per method and order,
// located through AQPT. The Adams order-5 entry for l1 is stored as found;
// l1 itself is never read.
const double MultiValueMethodIntegrator::ACOEF[62] = {
    // Adams, orders 1 to 7
    -1.0, -1.0,
    -0.5, -1.0, -0.5,
    -0.416666666666667, -1.0, -0.75, -0.166666666666667,
    -0.375, -1.0, -0.916666666666667, -0.333333333333333, -0.041666666666667,
    -0.348611111111111, -1.016666666666667, -1.041666666666667, -0.486111111111111,
    -0.104166666666667, -0.008333333333333,
    -0.329861111111111, -1.0, -1.141666666666667, -0.625, -0.17708333333333, -0.025,
    -0.001388888888889,
    -0.315591931216931, -1.0, -1.225, -0.751851851851852, -0.255208333333333,
    -0.04861111111111, -0.004861111111111, -0.0001984126984127,
    // Gear, orders 1 to 6
    -1.0, -1.0,
    -0.666666666666667, -1.0, -0.333333333333333,
    -0.545454545454545, -1.0, -0.545454545454545, -0.090909090909091,
    -0.48, -1.0, -0.7, -0.2, -0.02,
    -0.437956204379562, -1.0, -0.821167883211679, -0.31021897810219, -0.054744525547445,
    -0.003649635036496,
    -0.408163265306122, -1.0, -0.920634920634921, -0.416666666666667, -0.09920634920635,
    -0.01190476190476, -0.0005668934240363};

// Start of each order's run in ACOEF, indexed [method][order - 1]; run q has q + 1 entries, so
// Gear order 2 reads entries 37 to 39, giving l0 = 0.666..., l1 = 1, l2 = 0.333.... The Gear row's
// seventh entry is zero-filled.
const int32_t MultiValueMethodIntegrator::AQPT[2][7] = {
    {0, 2, 5, 9, 14, 20, 27},
    {35, 37, 40, 44, 49, 55}};

// The Adams entry for order 4 is 0.04147 as found, not 1/24.
const double MultiValueMethodIntegrator::ADCOEF[2][10] = {
    {1.0, 0.5, 0.16667, 0.04147, 0.008333, 0.001389, 0.0001984, 2.48e-05, 0, 0},
    {1.0, 0.5, 0.11111, 0.02272, 0.004, 0.0006083, 8.098e-05, 0, 0, 0}};

// Convergence bound per order, index order - 1: Correct accepts an iterate when every |correction|
// is at most this times its admissible error.
const double MultiValueMethodIntegrator::BNDT[10] = {
    0.33, 0.25, 0.2, 0.17, 0.14, 0.13, 0.11, 0.1, 0.09, 0.08};

// QFAC[k] is (k + 1)!, so LowerOrderFactor's QFAC[q - 1] is q!.
const double MultiValueMethodIntegrator::QFAC[10] = {
    1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800};

// Smallest step-size gain, per method, worth acting on: Resize leaves h alone for factors in [1,
// PRMN), and a successful step changes order only above it.
const double MultiValueMethodIntegrator::PRMN[2] = {1.1, 1.3};
// clang-format on

MultiValueMethodIntegrator::MultiValueMethodIntegrator() {
    // Order 1 is where every restart begins; MaxOrder clamps m_maxOrder to the method's tables.
    m_algorithm = AlgUserDefined;
    m_order = 1;
    m_maxOrder = 6;
}

bool MultiValueMethodIntegrator::Initialize(const OdeSystem& system) {
    if (!Integrator::Initialize(system))
        return false;
    // The history vectors span the n ODE states only, while the Jacobian and iteration matrix are
    // sized for all states and the algebraic block for m, which is empty when m is zero.
    const uint32_t n = m_numOdeStates;
    const uint32_t all = m_numStates;
    const uint32_t m = m_numAlgStates;
    AllocateVectors(m_nordsieckStorage, m_nordsieck, kHistorySize, n);
    AllocateVectors(m_nordsieckWorkStorage, m_nordsieckWork, kHistorySize, n);
    m_accumCorrection.assign(all, 0.0);
    m_jacobian.assign(all, nullptr);
    AllocateVectors(m_jacobianStorage, m_jacobian, all, all);
    m_iterationMatrix.assign(all, nullptr);
    AllocateVectors(m_iterationMatrixStorage, m_iterationMatrix, all, all);
    m_iterationPivots.assign(all, 0);
    m_algBlock.assign(m, nullptr);
    AllocateVectors(m_algBlockStorage, m_algBlock, m, m);
    m_algPivots.assign(m, 0);
    m_algWork.assign(m, 0.0);
    m_scaledCorrections.assign(all, 0.0);
    m_correctorResets.assign(all, 0);
    m_savedAccumCorrection.assign(all, 0.0);
    // -1 marks that no factors are kept, so the first Gear attempt forms them; a ratio of 1 leaves
    // Correct's corrections unscaled.
    m_factoredJacobian = -1;
    m_scaleRatio = 1.0;
    return true;
}

void MultiValueMethodIntegrator::Finalize() {
    // The pointer arrays are nulled after their storage is freed so that none is left dangling.
    Release(m_nordsieckStorage);
    Release(m_nordsieckWorkStorage);
    m_nordsieck.fill(nullptr);
    m_nordsieckWork.fill(nullptr);
    Release(m_accumCorrection);
    Release(m_jacobian);
    Release(m_jacobianStorage);
    Release(m_iterationMatrix);
    Release(m_iterationMatrixStorage);
    Release(m_iterationPivots);
    Release(m_algBlock);
    Release(m_algBlockStorage);
    Release(m_algPivots);
    Release(m_algWork);
    Release(m_scaledCorrections);
    Release(m_correctorResets);
    Release(m_savedAccumCorrection);
    Integrator::Finalize();
}

void MultiValueMethodIntegrator::ClearWorkAreas() {
    // Values are zeroed in place, so the vector pointers stay valid.
    std::fill(m_nordsieckStorage.begin(), m_nordsieckStorage.end(), 0.0);
    std::fill(m_nordsieckWorkStorage.begin(), m_nordsieckWorkStorage.end(), 0.0);
}

void MultiValueMethodIntegrator::ChangeBasis() {
    const uint32_t n = m_numOdeStates;
    // Vector 0 is copied as is and vector j is scaled by (h / h_last)^j; for example h = 0.2 after
    // 0.1 doubles vector 1 and quadruples vector 2. Restart stores raw derivatives with h_last =
    // 1, so this turns vector 1 into h y'.
    std::copy_n(m_nordsieck[0], n, m_nordsieckWork[0]);
    double s = 1.0;
    for (uint32_t j = 1; j <= Order(); ++j) {
        s = s * m_stepSize / m_lastStepSize;
        for (uint32_t i = 0; i < n; ++i)
            m_nordsieckWork[j][i] = s * m_nordsieck[j][i];
    }
}

// The Pascal-triangle update: advances the Taylor series held in the work copy
// by one step.
void MultiValueMethodIntegrator::UpdateNordsieckVector() {
    // Each pass k adds vector j + 1 into vector j for j from q - 1 down to k; for q = 2 the result
    // is w0 + w1 + w2, w1 + 2 w2 and w2.
    const uint32_t n = m_numOdeStates;
    const uint32_t q = Order();
    for (uint32_t k = 0; k < q; ++k)
        for (uint32_t j = q; j-- > k;)
            for (uint32_t i = 0; i < n; ++i)
                m_nordsieckWork[j][i] += m_nordsieckWork[j + 1][i];
}

// M is held by columns, as the Jacobian is, so that forming it walks both
// alike and its factorisation and solves walk contiguous columns.
void MultiValueMethodIntegrator::CalculateInverseTransitionMatrix(int32_t& info) {
    const uint32_t n = m_numOdeStates;
    // Only the n by n ODE block is formed, and its J is the reduced block left by
    // CalculateJacobianGeneralMatrix; info is nonzero when M is singular.
    const double scale = Ell(0) * m_stepSize;
    for (uint32_t j = 0; j < n; ++j) {
        const double* jacobian = m_jacobian[j];
        double* matrix = m_iterationMatrix[j];
        for (uint32_t i = 0; i < n; ++i)
            matrix[i] = 0.0 - scale * jacobian[i];
        matrix[j] = 1.0 - scale * jacobian[j];
    }
    // M is overwritten by its factors, which Correct's GaussSolveColumns uses together with
    // m_iterationPivots.
    Linpack::GaussFactorColumns(m_iterationMatrix.data(), n, m_iterationPivots.data(), info);
}

// Eliminates the algebraic states: the ODE block becomes F_x - F_a G_a^-1 G_x
// and the algebraic columns hold F_a G_a^-1.
void MultiValueMethodIntegrator::CalculateJacobianGeneralMatrix(int32_t& info) {
    info = 0;
    // jac[j][i] is element (i, j); indices below n are ODE states and the rest algebraic. With m
    // zero the Jacobian is left as computed.
    CalculateJacobian(JacAllStates, m_jacobian.data());
    const uint32_t n = m_numOdeStates;
    const uint32_t m = m_numAlgStates;
    if (m == 0)
        return;
    double** jac = m_jacobian.data();
    // Copies G_a, the rows and columns from n up, into the row-pointer layout that GaussFactor
    // takes.
    for (uint32_t i = 0; i < m; ++i)
        for (uint32_t k = 0; k < m; ++k)
            m_algBlock[i][k] = jac[n + k][n + i];
    // On a singular block info holds its 1-based column and the Jacobian keeps its unreduced
    // entries.
    Linpack::GaussFactor(m_algBlock.data(), m, m, m_algPivots.data(), info);
    if (info != 0) {
        WriteMessage("Singular matrix for algebraic states.");
        return;
    }
    double det[2];
    // Job 1 forms only the inverse, so det is left unset; m_algWork serves as its work array and
    // then as scratch.
    Linpack::GaussInvert(m_algBlock.data(), m, m, m_algPivots.data(), det, m_algWork.data(), 1);
    // Row i of F_a G_a^-1 is built in m_algWork first because every entry reads the whole of row i
    // of F_a, which it then overwrites.
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t k = 0; k < m; ++k) {
            double sum = 0.0;
            for (uint32_t l = 0; l < m; ++l)
                sum += jac[n + l][i] * m_algBlock[l][k];
            m_algWork[k] = sum;
        }
        for (uint32_t k = 0; k < m; ++k)
            jac[n + k][i] = m_algWork[k];
    }
    // Subtracts (F_a G_a^-1)(i, k) times G_x(k, j); rows n and up of every column stay unchanged.
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (uint32_t k = 0; k < m; ++k)
                sum += jac[n + k][i] * jac[j][n + k];
            jac[j][i] -= sum;
        }
}

int32_t MultiValueMethodIntegrator::MaxOrder() const {
    // Example: m_maxOrder 9 under Gear gives 6, and 0 gives 1.
    return std::clamp(m_maxOrder, int32_t{1}, kTableMaxOrder[Method()]);
}

double MultiValueMethodIntegrator::Ell(int32_t k) const {
    // Entry k of the current order's corrector vector with its sign restored; Gear order 2 gives
    // l0 = 0.666....
    return -ACOEF[AQPT[Method()][m_order - 1] + k];
}

void MultiValueMethodIntegrator::Step() {
    StepState s;
    s.startTime = *m_indVar;
    s.restart = DetectRestart();
    bool capped = false;
    if (s.restart)
        Restart();
    else
        capped = CapOrder();
    UpdateMaxErrorVector(true);
    // Without rescaling, the work copy already equals the history Accept committed, so the first
    // attempt skips BeginAttempt; step-size differences below 1e-15 * m_stepChangeTol count as no
    // change.
    const bool rescale =
        s.restart || capped || std::fabs(m_stepSize - m_lastStepSize) > 1e-15 * m_stepChangeTol;
    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");

    // Attempt yields Factors, Accept, MinimumStep, NewAttempt or Done. Factors leads to Accept or
    // Resize, Accept always to Resize, MinimumStep to Resize or Done, and Resize to Done or a
    // fresh attempt, which always rescales.
    Phase phase = Attempt(s, rescale);
    while (phase != Phase::Done) {
        switch (phase) {
        case Phase::NewAttempt:
            phase = Attempt(s, true);
            break;
        case Phase::Factors:
            phase = ChooseOrderAndFactor(s);
            break;
        case Phase::Accept:
            Accept(s);
            phase = Phase::Resize;
            break;
        case Phase::MinimumStep:
            phase = MinimumStep(s);
            break;
        case Phase::Resize:
            phase = Resize(s);
            break;
        case Phase::Done:
            break;
        }
    }
}

// Something outside the method (a discrete section, a state restore, the
// driver) may have moved the states since the last step; the history then no
// longer describes the solution and must be rebuilt.
bool MultiValueMethodIntegrator::DetectRestart() {
    bool changed = false;
    // The comparison is exact, and every differing element is copied. A negative countdown, set by
    // MinimumStep when it gives up, also forces a restart.
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        if (m_nordsieck[0][i] != m_states[i]) {
            m_nordsieck[0][i] = m_states[i];
            changed = true;
        }
    if (m_restartRequested) {
        m_restartRequested = false;
        changed = true;
    }
    return changed || m_stepsToOrderCheck < 0;
}

// The order limit may be lowered between steps; dropping the highest history
// vectors is an order decrease like any other.
bool MultiValueMethodIntegrator::CapOrder() {
    // Returning true makes Step rescale, so the Gear factors are formed again for the new l0.
    if (m_order <= MaxOrder())
        return false;
    m_order = MaxOrder();
    m_stepsToOrderCheck = m_order + 1;
    return true;
}

void MultiValueMethodIntegrator::Restart() {
    // Zeroing first leaves nothing of the old higher-order vectors in the order-1 history.
    ClearWorkAreas();
    UpdateMaxErrorVector(true);
    RefreshJacobian();
    SolveAlgebraicStates();
    CalculateDerivatives();
    std::copy_n(m_states, m_numOdeStates, m_nordsieck[0]);
    std::copy_n(m_derivatives, m_numOdeStates, m_nordsieck[1]);
    // With h_last = 1, ChangeBasis turns the raw derivatives in vector 1 into h y'.
    m_lastStepSize = 1.0;
    m_order = 1;
    // A countdown of 1 makes the first accepted step save its corrections and the next step choose
    // order and step size.
    m_stepsToOrderCheck = 1;
}

void MultiValueMethodIntegrator::RefreshJacobian() {
    int32_t info = 0;
    CalculateJacobianGeneralMatrix(info);
    if (info != 0) {
        WriteMessage("Error calculating Jacobian: stop flag set.");
        m_settings.SetStopFlag(true);
    }
    // Counted even when the elimination fails; any new count stops KeepsIterationMatrix from
    // reusing older factors.
    ++m_jacobianEvalCount;
}

bool MultiValueMethodIntegrator::BeginAttempt() {
    ChangeBasis();
    // Adams iteration needs no M, and Gear skips factoring while the kept factors qualify.
    if (!IsGear() || KeepsIterationMatrix())
        return true;
    int32_t info = 0;
    CalculateInverseTransitionMatrix(info);
    ++m_luCount;
    ++m_statistics.factorisations;
    // Singular factors are never kept.
    m_factoredJacobian = info == 0 ? m_jacobianEvalCount : -1;
    // KeepsIterationMatrix measures later values of l0 h against this one.
    m_factoredScale = Ell(0) * m_stepSize;
    m_stepsSinceFactoring = 0;
    m_scaleRatio = 1.0;
    if (info == 0)
        return true;
    WriteMessage("Zero determinant for stiff algorithm.");
    m_settings.SetStopFlag(true);
    // Returning false ends the step through Attempt's Done.
    return false;
}

// The variant that keeps the factors, as CVODE does: while the Jacobian is
// the one they were formed with, l0 * h has moved by at most 10 % and fewer
// than 20 steps were taken with them. The corrections are then scaled for the
// l0 * h the factors were formed with. (CVODE allows 30 %; with this method's
// three corrector iterations that cost more iterations than it saved.)
bool MultiValueMethodIntegrator::KeepsIterationMatrix() {
    if (!m_settings.GetReuseIterationMatrix() || m_factoredJacobian != m_jacobianEvalCount ||
        m_stepsSinceFactoring >= kMaxStepsWithKeptFactors)
        return false;
    // Example: factors formed at l0 h = 0.1 and now 0.105 give ratio 1.05, which passes, and
    // Correct then scales each correction by 2 / 2.05. A NaN ratio fails the negated test.
    const double ratio = Ell(0) * m_stepSize / m_factoredScale;
    if (!(std::fabs(ratio - 1.0) <= kMaxScaleChangeWithKeptFactors))
        return false;
    m_scaleRatio = ratio;
    return true;
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::Attempt(StepState& s, bool rescale) {
    if (rescale && !BeginAttempt())
        return Phase::Done;
    if (StopRequested())
        return Phase::Done;
    *m_indVar = s.startTime + m_stepSize;
    UpdateNordsieckVector();
    // The correction total restarts at zero for each attempt; ErrorTest and the order choice read
    // it.
    std::fill(m_accumCorrection.begin(), m_accumCorrection.end(), 0.0);
    switch (Correct(s)) {
    case Outcome::Converged:
        return ErrorTest(s);
    case Outcome::NotConverged:
        return HandleCorrectorFailure(s);
    case Outcome::Stopped:
        break;
    }
    return Phase::Done;
}

MultiValueMethodIntegrator::Outcome MultiValueMethodIntegrator::Correct(StepState& s) {
    const uint32_t n = m_numOdeStates;
    const double h = m_stepSize;
    const double ell0 = Ell(0);
    const double bound = BNDT[m_order - 1];
    double* w0 = m_nordsieckWork[0];
    double* w1 = m_nordsieckWork[1];
    double* c = m_currentErrors.data();
    double* a = m_accumCorrection.data();
    const double* e = m_errorVector.data();
    int32_t lastOffender = 0;
    for (int32_t iteration = 0; iteration < kMaxCorrectorIterations; ++iteration) {
        // Each pass evaluates the derivatives at the current iterate w0.
        std::copy_n(w0, n, m_states);
        SolveAlgebraicStates();
        CalculateDerivatives();
        if (StopRequested())
            return Outcome::Stopped;
        // c is the mismatch of w1, which holds h y', against h f(w0); for Gear, solving with M
        // turns it into a Newton correction.
        for (uint32_t i = 0; i < n; ++i)
            c[i] = w1[i] - h * m_derivatives[i];
        if (IsGear()) {
            Linpack::GaussSolveColumns(m_iterationMatrix.data(), n, m_iterationPivots.data(), c, 0);
            if (m_scaleRatio != 1.0)
                Linpack::ScaleVector(static_cast<int>(n), 2.0 / (1.0 + m_scaleRatio), c, 1);
        }
        int32_t offender = -1;
        for (uint32_t i = 0; i < n; ++i) {
            w0[i] -= ell0 * c[i];
            w1[i] -= c[i];
            a[i] += c[i];
            // offender ends as the highest failing index; with none the pass converges, so n = 0
            // converges at once.
            if (std::fabs(c[i]) > e[i] * bound)
                offender = static_cast<int32_t>(i);
        }
        if (m_writeNormalData)
            TraceCorrectorIteration(s, iteration, offender);
        if (offender < 0)
            return Outcome::Converged;
        lastOffender = offender;
    }
    // Only the last pass's offender is counted and reported in s.failedState.
    ++m_correctorResets[lastOffender];
    s.failedState = lastOffender;
    return Outcome::NotConverged;
}

void MultiValueMethodIntegrator::TraceCorrectorIteration(const StepState& s, int32_t iteration,
                                                         int32_t offender) {
    WriteFormatted("Corrector iteration: fail flag %ld, count %ld.", static_cast<long>(s.fails),
                   static_cast<long>(iteration));
    WriteMessage("Current error relative to maximum:");
    // Each correction is divided by its admissible error, so values above BNDT for the order mark
    // states not yet converged.
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_scaledCorrections[i] = m_currentErrors[i] / m_errorVector[i];
    // The one-column matrix is passed as a single column pointer and skipped when there are no
    // states.
    if (!m_scaledCorrections.empty()) {
        double* column = m_scaledCorrections.data();
        WriteMatrix(&column, m_numOdeStates, 1);
    }
    if (offender >= 0)
        WriteFormatted("State number %ld has largest error.", static_cast<long>(offender));
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::HandleCorrectorFailure(StepState& s) {
    ++m_statistics.rejectedSteps;
    // s.fails >= 0 means no corrector failure yet at this stage. The first one under Gear
    // refreshes the Jacobian and keeps h, while a later one, or any under Adams, quarters h.
    if (IsGear() && s.fails >= 0) {
        // The last iterate may lie far off after a divergence; a Jacobian
        // taken there would make the retry converge to a wrong point.
        ChangeBasis();
        UpdateNordsieckVector();
        std::copy_n(m_nordsieckWork[0], m_numOdeStates, m_states);
        RefreshJacobian();
        if (m_writeExtraData) {
            WriteMessage("New Jacobian evaluated - Jacobian matrix:");
            WriteMatrix(m_jacobian.data(), m_numStates, m_numStates);
        }
    } else if (m_stepSize > m_minStepSize) {
        // Example: h = 0.01 with a minimum of 0.004 gives 0.0025, raised to 0.004.
        m_stepSize = std::max(m_stepSize / 4, m_minStepSize);
        s.stepSizeReduced = true;
    } else {
        return Phase::MinimumStep;
    }
    // The order check is put off for q + 1 steps after any failure.
    m_stepsToOrderCheck = m_order + 1;
    // Corrector failures count downwards: 0 or any error-test count gives -1, and -1 gives -2.
    s.fails = std::min(s.fails, 0) - 1;
    return Phase::NewAttempt;
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::ErrorTest(StepState& s) {
    const uint32_t n = m_numOdeStates;
    const double* a = m_accumCorrection.data();
    const double* e = m_errorVector.data();
    // Ratios are compared by cross-multiplication so that a zero admissible
    // error needs no division; a later state wins ties.
    int32_t state = 0;
    double num = 0.0;
    double den = 1.0;
    // Example: with 2 / 4 held, a state with 3 against 5 wins since 3 * 4 >= 2 * 5. State 0 always
    // wins first, and a zero e_i under a nonzero correction wins with an infinite ratio, which
    // then fails the test.
    for (uint32_t i = 0; i < n; ++i) {
        const double v = std::fabs(a[i]);
        if (v * den >= num * e[i]) {
            num = v;
            den = e[i];
            state = static_cast<int32_t>(i);
        }
    }
    s.errorNum = num;
    s.errorDen = den;
    const double ratio = num / den;
    // Counted only when the first attempt at this step passes the corrector.
    if (s.fails == 0 && n != 0)
        ++m_errorControlCount[state];
    if (m_writeNormalData)
        TraceErrorTest(state, ratio);

    if (ratio > ErrorConstant(m_order)) {
        s.failedState = state;
        ++m_statistics.rejectedSteps;
        // A negative count left by corrector failures restarts at 1.
        if (s.fails == kMaxErrorTestFailures)
            return Phase::MinimumStep;
        s.fails = std::max(s.fails, 0) + 1;
        return Phase::Factors;
    }

    s.fails = 0;
    // w0 and w1 were corrected in Correct; vectors 2 to q receive l_k times the total correction
    // here.
    for (int32_t k = 2; k <= m_order; ++k) {
        const double ell = Ell(k);
        double* wk = m_nordsieckWork[k];
        for (uint32_t i = 0; i < n; ++i)
            wk[i] -= ell * a[i];
    }
    s.factor = 1.0;
    // Saved for HigherOrderFactor on the next step, the one that reaches countdown 0.
    if (m_stepsToOrderCheck == 1)
        std::copy(m_accumCorrection.begin(), m_accumCorrection.end(),
                  m_savedAccumCorrection.begin());
    if (m_stepsToOrderCheck != 0)
        return Phase::Accept;
    // Countdown 0: choose order and step now and restart the countdown at q + 1.
    m_stepsToOrderCheck = m_order + 1;
    return Phase::Factors;
}

void MultiValueMethodIntegrator::TraceErrorTest(int32_t state, double ratio) {
    WriteMessage("Corrector converged.");
    WriteMessage("Sum of all derivative differences:");
    if (!m_accumCorrection.empty()) {
        double* column = m_accumCorrection.data();
        WriteMatrix(&column, m_numOdeStates, 1);
    }
    WriteFormatted("State %ld has largest relative error of %lf", static_cast<long>(state), ratio);
    WriteFormatted("Scaled error that must be less than unity is %lf",
                   ratio / ErrorConstant(m_order));
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::ChooseOrderAndFactor(StepState& s) {
    const double lower = LowerOrderFactor();
    const double same = SameOrderFactor(s);
    const double higher = HigherOrderFactor(s);
    // Lower must strictly beat both others, and a tie between same and higher goes to higher;
    // after a success r is at least 1.
    const bool lowerBest = lower > same && lower > higher;
    double r = lowerBest ? lower : (same > higher ? same : higher);
    if (s.fails == 0)
        r = std::max(r, 1.0);
    if (m_writeNormalData) {
        WriteMessage("Step change factors at different orders");
        WriteFormatted("Best factor %lf: factor current order %lf", r, same);
        WriteFormatted("Factor one lower %lf, factor one higher %lf", lower, higher);
    }
    // Example, Gear: lower 0.9, same 1.2 and higher 1.5 raise the order with factor 1.5. After a
    // failure HigherOrderFactor is 0, so only a decrease can happen.
    if ((s.fails > 0 || r > PRMN[Method()]) && r != same) {
        if (lowerBest) {
            --m_order;
            if (s.fails != 0)
                r = std::min(r, 1.0);
        } else {
            ++m_order;
            // The new top vector starts as -ADCOEF times this step's corrections; Accept's loop
            // then copies it, since it runs to the new order.
            const double start = -ADCOEF[Method()][m_order - 1];
            for (uint32_t i = 0; i < m_numOdeStates; ++i)
                m_nordsieckWork[m_order][i] = start * m_accumCorrection[i];
        }
        m_stepsToOrderCheck = m_order + 1;
    }
    s.factor = r;
    // After a failure the attempt is repeated with factor r; a success is accepted first and then
    // resized.
    return s.fails == 0 ? Phase::Accept : Phase::Resize;
}

double MultiValueMethodIntegrator::LowerOrderFactor() const {
    const int32_t q = m_order;
    // Order 1 has no lower order, and 0 loses to any positive factor.
    if (q == 1)
        return 0.0;
    const double* wq = m_nordsieckWork[q];
    const double* e = m_errorVector.data();
    // Starting at kTiny with a strict comparison ignores states whose top vector lies below it.
    double num = kTiny;
    double den = 1.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        const double v = std::fabs(wq[i]);
        if (v * den > num * e[i]) {
            num = v;
            den = e[i];
        }
    }
    num = std::max(num, kTiny);
    // A zero e_i under a nonzero entry makes the ratio infinite and the factor 0.
    return 0.7 * std::pow(QFAC[q - 1] * ErrorConstant(q - 1) * (num / den), -1.0 / q);
}

double MultiValueMethodIntegrator::SameOrderFactor(const StepState& s) const {
    // A negligible or NaN error norm gives kTiny.
    if (!(s.errorNum > kTiny))
        return kTiny;
    const double ratio = s.errorNum / s.errorDen;
    // Example: ratio * ErrorConstant(3) = 1/16 at order 3 gives 0.8 * 16^(1/4) = 1.6.
    return 0.8 * std::pow(1.0 / (ratio * ErrorConstant(m_order)), 1.0 / (m_order + 1));
}

double MultiValueMethodIntegrator::HigherOrderFactor(const StepState& s) const {
    const int32_t q = m_order;
    // A higher order is weighed only after a first-try success with room to rise.
    if (q >= MaxOrder() || s.fails != 0 || m_numOdeStates == 0)
        return 0.0;
    const double* a = m_accumCorrection.data();
    const double* saved = m_savedAccumCorrection.data();
    const double* e = m_errorVector.data();
    double num = 0.0;
    double den = 1.0;
    for (uint32_t i = 0; i < m_numOdeStates; ++i) {
        // Measures how far this step's corrections moved from those saved on the step before.
        const double v = std::fabs(a[i] - saved[i]);
        if (v * den > num * e[i]) {
            num = v;
            den = e[i];
        }
    }
    // A negligible change gives kHuge, which Resize caps at kMaxGrowth and m_maxStepSize.
    if (!(num > kTiny))
        return kHuge;
    return 0.6 * std::pow(1.0 / ((num / den) * ErrorConstant(q + 1)), 1.0 / (q + 2));
}

void MultiValueMethodIntegrator::Accept(StepState& s) {
    // Vectors above the current order keep their older values in the history.
    for (int32_t j = 0; j <= m_order; ++j)
        std::copy_n(m_nordsieckWork[j], m_numOdeStates, m_nordsieck[j]);
    m_lastStepSize = m_stepSize;
    *m_indVar = s.startTime + m_stepSize;
    --m_stepsToOrderCheck;
    // Feeds the 20-step limit in KeepsIterationMatrix.
    ++m_stepsSinceFactoring;
    s.accepted = true;
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::MinimumStep(StepState& s) {
    // Retries at half the step, one order lower where possible, until both order 1 and the minimum
    // step are reached.
    if (m_order != 1 || m_stepSize > m_minStepSize) {
        s.fails = 1;
        s.factor = 0.5;
        if (m_order > 1)
            --m_order;
        m_stepsToOrderCheck = m_order + 1;
        return Phase::Resize;
    }
    // Give up on this step: leave the last iterate in place and start afresh
    // from it on the next step.
    CalculateDerivatives();
    // The negative countdown makes DetectRestart rebuild the history on the next step.
    m_stepsToOrderCheck = -2;
    WriteFormatted("Can't satisfy error criterion for state number %ld",
                   static_cast<long>(s.failedState));
    return Phase::Done;
}

MultiValueMethodIntegrator::Phase MultiValueMethodIntegrator::Resize(StepState& s) {
    double r = s.factor;
    // On a restart, factors below 0.5 are kept as they are.
    if (!s.restart)
        r = std::max(r, 0.5);
    bool changed = false;
    // Example, Adams: r = 1.05 leaves h unchanged, 1.2 multiplies it and 0.5 halves it, each
    // result clipped to m_maxStepSize and m_minStepSize.
    if (r >= PRMN[Method()] || r < 1.0) {
        m_stepSize =
            std::max(m_minStepSize, std::min(m_maxStepSize, std::min(r, kMaxGrowth) * m_stepSize));
        changed = true;
    }
    if (s.accepted) {
        m_stepSizeChosen = changed || s.stepSizeReduced;
        // The accepted solution goes back to the states, and m_stepSizeChosen reports whether h
        // changed during this step.
        std::copy_n(m_nordsieck[0], m_numOdeStates, m_states);
        return Phase::Done;
    }
    // Marks the step as reduced so that the eventual acceptance reports a changed step size.
    s.stepSizeReduced = true;
    m_stepSizeChosen = changed;
    return Phase::NewAttempt;
}
