#include "integrators/OdepackIntegrator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace {

using OdepackRhs = void (*)(int32_t* neq, double* t, double* y, double* ydot, double* rpar,
                            int32_t* ipar);

// The method flags whose Jacobian handling needs no user routine.
constexpr std::array<int32_t, 6> kValidMethodFlags{210, 212, 213, 220, 222, 223};

// ISTATE after a call that took the library's maximum number of steps, and
// the message number of the text it writes then.
constexpr int32_t kTooMuchWork = -1;
constexpr int32_t kTooMuchWorkMessage = 201;

// ISTATE for a call that continues with changed inputs; with the structure
// found from the right-hand side it makes the library find it again.
constexpr int32_t kChangedInputs = 3;

// How far a state must have grown past what it was when the library found the
// Jacobian's structure before the structure is probed again.
constexpr double kStructureGrowth = 1e3;

// The library keeps the sparse matrix's integer arrays from IWK(2*LWM - 1)
// on, LWM being 21 (index 40 from 0); the structure's IAN and JAN are
// addressed from there.
constexpr size_t kSparseWorkBase = 40;

// The text of a Fortran character argument: at most `length` characters, cut
// at a NUL the caller may have appended, trailing blanks of the fixed-length
// variable removed.
std::string_view FortranText(const char* msg, size_t length) {
    if (msg == nullptr)
        return {};
    std::string_view text(msg, length);
    text = text.substr(0, text.find('\0'));
    const size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

void WriteToTrace(const std::string& text) {
    if (OdepackIntegrator::m_instance != nullptr)
        OdepackIntegrator::m_instance->WriteMessage(text.c_str());
}

} // namespace

extern "C" {

// DLSODES of the Fortran library. This variant takes a separate integer work
// array IWK after LIW and passes rpar/ipar through to the right-hand side.
void dlsodes_(OdepackRhs f, int32_t* neq, double* y, double* t, double* tout, int32_t* itol,
              double* rtol, double* atol, int32_t* itask, int32_t* istate, int32_t* iopt,
              double* rwork, int32_t* lrw, int32_t* iwork, int32_t* liw, int32_t* iwk, void* jac,
              int32_t* mf, double* rpar, int32_t* ipar);

static void derivFunc(int32_t* neq, double* t, double* y, double* ydot, double*, int32_t*) {
    OdepackIntegrator::CallDerivFunc(neq, t, y, ydot);
}
}

OdepackIntegrator* OdepackIntegrator::m_instance = nullptr;

OdepackIntegrator::OdepackIntegrator() {
    m_algorithm = AlgOdepack;
    m_order = 0;
    m_instance = this;
}

OdepackIntegrator::~OdepackIntegrator() {
    // Another adapter may be the current one by now; leave its pointer alone.
    if (m_instance == this)
        m_instance = nullptr;
}

bool OdepackIntegrator::Initialize(const OdeSystem& system) {
    if (!Integrator::Initialize(system))
        return false;
    m_neq = static_cast<int32_t>(m_numOdeStates);
    m_liw = m_neq + 30;
    m_lrw = 3 * m_neq * m_neq + 32 * m_neq + 30;
    m_rwork.assign(m_lrw, 0.0);
    m_iwork.assign(m_liw, 0);
    m_iwk.assign(2 * static_cast<size_t>(m_lrw), 0);
    m_savedStates.assign(m_numOdeStates, 0.0);
    m_structureScales.assign(m_numOdeStates, 0.0);
    return true;
}

void OdepackIntegrator::Finalize() {
    std::vector<double>().swap(m_rwork);
    std::vector<int32_t>().swap(m_iwork);
    std::vector<int32_t>().swap(m_iwk);
    std::vector<double>().swap(m_savedStates);
    std::vector<double>().swap(m_structureScales);
    Integrator::Finalize();
}

void OdepackIntegrator::Step() {
    bool restart = DetectChange();
    // The library keeps its history in shared storage: if another adapter
    // has called it since, that history is not ours.
    if (m_instance != this) {
        m_instance = this;
        restart = true;
    }
    if (m_checkMethodFlag)
        CheckMethodFlag();

    SolveAlgebraicStates();
    EvaluateFirstInStep();
    TraceStep("Start of step.");

    m_stepSizeChosen = false;
    const double tout = *m_indVar + m_stepSize;
    // The library rejects an empty system; there is nothing for it to do.
    *m_indVar = m_neq != 0 ? Advance(tout, restart) : tout;
}

// Returns the time the states now belong to: tout, or where the library
// stopped short of it.
double OdepackIntegrator::Advance(double tout, bool restart) {
    const double h = m_stepSize;
    const double start = *m_indVar;
    if (restart)
        m_istate = 1;
    SetStopTime(tout);
    RefreshStructure();
    if (m_istate == 1)
        ++m_restartCount;

    // The library gets its own copy of t, as the callbacks write the model's.
    double t = start;
    double rpar = 0.0;
    int32_t ipar = 0;
    dlsodes_(derivFunc, &m_neq, m_states, &t, &tout, &m_itol, m_maxRelErrors.data(),
             m_maxAbsErrors.data(), &m_itask, &m_istate, &m_iopt, m_rwork.data(), &m_lrw,
             m_iwork.data(), &m_liw, m_iwk.data(), nullptr, &m_mf, &rpar, &ipar);

    RaisePendingException();
    double reached = tout;
    if (m_istate == kTooMuchWork && t > start && t - start >= m_settings.GetMinStepSize()) {
        // The per-call step limit is no failure if time moved on: the states are the library's
        // solution at t, from where the next call continues.
        m_istate = 2;
        reached = t;
    } else if (m_istate < 0) {
        // A failed call leaves a status the library will not continue from;
        // the states are those of the last point it reached.
        m_settings.SetStopFlag(true);
        WriteOdepackErrorDescription(m_istate);
        m_restartRequested = true;
        reached = t;
    }
    // What the library produced is its own work, not a change to restart on.
    std::copy(m_states, m_states + m_numOdeStates, m_savedStates.begin());
    // The library's next step becomes the driver's proposal, as with CVODE.
    // Proposing the step just taken instead would let one short step (to an
    // event, or to the end of a run) shorten every later one, down to a hair.
    // After a failed call it is the step that failed: carried on, it shrinks
    // call after call until a step no longer moves t, and the run stands
    // still; the step just taken is proposed then.
    const double next = m_rwork[11];
    if (next != h) {
        m_stepSizeChosen = true;
        if (m_istate > 0 && next > 0.0 && std::isfinite(next))
            m_stepSize = next;
    }
    return reached;
}

// With a stop time the library integrates up to it at most (ITASK 4, TCRIT
// in RWORK(1)) instead of past tout. A stop time behind the point the
// library has already reached (one scheduled since) needs a fresh start.
void OdepackIntegrator::SetStopTime(double tout) {
    if (m_stopTime == std::numeric_limits<double>::max()) {
        m_itask = 1;
        return;
    }
    // An event within the driver's time tolerance before tout is tout.
    const double tcrit = std::max(m_stopTime, tout);
    if (m_istate != 1 && tcrit < m_rwork[12])
        m_istate = 1;
    m_itask = 4;
    m_rwork[0] = tcrit;
}

// The library finds the Jacobian's structure from the right-hand side once,
// at the point where it starts. An entry that vanishes there only because
// some states are (nearly) zero, such as that of a product of two states,
// stays missing, and the method then crawls. Once a state has grown well
// past what it was then, the structure is probed again at the current
// point; entries found missing make the library find it anew.
void OdepackIntegrator::RefreshStructure() {
    if (!FindsStructureFromRhs())
        return;
    if (m_istate != 1) {
        if (!StatesOutgrewStructure())
            return;
        if (StructureMissesEntries())
            m_istate = kChangedInputs;
    }
    for (int32_t j = 0; j < m_neq; ++j)
        m_structureScales[j] = std::max(std::fabs(m_states[j]), m_maxAbsErrors[j]);
}

// Method flags 2x1 and 2x2: a Jacobian (the library's own difference
// quotients) with a structure found from calls of the right-hand side.
bool OdepackIntegrator::FindsStructureFromRhs() const {
    const int32_t miter = m_mf % 10;
    return m_mf / 100 == 2 && (miter == 1 || miter == 2);
}

bool OdepackIntegrator::StatesOutgrewStructure() const {
    for (int32_t j = 0; j < m_neq; ++j) {
        if (std::fabs(m_states[j]) > kStructureGrowth * m_structureScales[j])
            return true;
    }
    return false;
}

// The library's own probe at the current point (each state moved by its
// error weight, an entry wherever a slope changes), held against the
// structure in use.
bool OdepackIntegrator::StructureMissesEntries() {
    const int32_t ipian = m_iwork[22];
    const int32_t ipjan = m_iwork[23];
    const int32_t nnz = m_iwork[18];
    // No structure yet, or not where the library says it keeps it.
    const size_t end = kSparseWorkBase + std::max(ipian + m_neq, ipjan + nnz);
    if (ipian <= 0 || ipjan <= 0 || nnz <= 0 || end > m_iwk.size())
        return false;
    const int32_t* ian = m_iwk.data() + kSparseWorkBase + ipian - 1;
    const int32_t* jan = m_iwk.data() + kSparseWorkBase + ipjan - 1;
    // The base class's work vectors are free in this method.
    double* base = m_work[0].data();
    double* moved = m_work[1].data();
    double t = *m_indVar;
    EvaluateRightHandSide(&t, m_neq, base);
    bool missing = false;
    for (int32_t j = 0; j < m_neq && !missing; ++j) {
        const double yj = m_states[j];
        const double dy = std::copysign(m_maxRelErrors[j] * std::fabs(yj) + m_maxAbsErrors[j], yj);
        if (!(dy != 0.0))
            continue;
        m_states[j] = yj + dy;
        EvaluateRightHandSide(&t, m_neq, moved);
        m_states[j] = yj;
        const int32_t* rows = jan + ian[j] - 1;
        const int32_t* rowsEnd = jan + ian[j + 1] - 1;
        for (int32_t i = 0; i < m_neq && !missing; ++i)
            missing = i != j && moved[i] != base[i] && std::find(rows, rowsEnd, i + 1) == rowsEnd;
    }
    RaisePendingException();
    return missing;
}

void OdepackIntegrator::RaisePendingException() {
    if (!m_pendingException)
        return;
    m_restartRequested = true;
    std::rethrow_exception(std::exchange(m_pendingException, nullptr));
}

bool OdepackIntegrator::DetectChange() {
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

void OdepackIntegrator::CheckMethodFlag() {
    const int32_t flag = m_settings.GetOdepackMethodFlag();
    if (std::find(kValidMethodFlags.begin(), kValidMethodFlags.end(), flag) !=
        kValidMethodFlags.end()) {
        m_mf = flag;
    } else {
        WriteMessage("Error: Invalid value of OMFITG supplied to ODEPACK.  Using default value of "
                     "222.");
        m_mf = 222;
    }
    m_checkMethodFlag = false;
}

void OdepackIntegrator::CallDerivFunc(int32_t* neq, double* t, double*, double* ydot) {
    if (m_instance == nullptr)
        return;
    m_instance->EvaluateRightHandSide(t, *neq, ydot);
}

// The library evaluates at the model's own state vector, which is the array
// it integrates, so only the time has to be set.
void OdepackIntegrator::EvaluateRightHandSide(const double* t, int32_t count, double* ydot) {
    if (!m_pendingException) {
        try {
            *m_indVar = *t;
            // The library's error control judges the step; a failed algebraic
            // solve inside its evaluations does not stop the run.
            if (m_numAlgStates != 0)
                CalculateAlgebraicStates();
            CalculateDerivatives();
            std::copy(m_derivatives, m_derivatives + count, ydot);
            return;
        } catch (...) {
            m_pendingException = std::current_exception();
        }
    }
    // With the model failed, zero slopes let the library finish its call at
    // once; the exception is raised again when it has returned.
    std::fill(ydot, ydot + count, 0.0);
}

void OdepackIntegrator::WriteOdepackErrorDescription(int32_t istate) {
    switch (istate) {
    case -1:
        WriteMessage("ERROR: Exceeded max allowed number of integration steps in DLSODES.");
        break;
    case -2:
        WriteMessage("ERROR: Requested accuracy exceeds machine precision.  Reduce error "
                     "tolerances.");
        break;
    case -3:
        WriteMessage("ERROR: Illegal input to DLSODES detected.");
        break;
    case -4:
        WriteMessage("ERROR: Repeated error test failures on a single step (possible singularity, "
                     "or invalid input to LSODES.");
        break;
    case -5:
        WriteMessage("ERROR: Repeated convergence test failures on a single step (possible "
                     "inaccuracy in Jacobian computation.");
        break;
    case -6:
        WriteMessage("ERROR: Pure relative error control was requested on a variable which now "
                     "has a value of zero.");
        break;
    case -7:
        WriteMessage("ERROR: Fatal error in sparse solver.");
        break;
    default:
        WriteMessage("ERROR: Unrecognized error code returned by LSODES.");
        break;
    }
}

// The message routines live here so that linking the adapter brings them in
// for the library it calls.
extern "C" {

// The counts and values that accompany the text are not reported. Reaching
// the step limit of a call is not reported either: the adapter continues
// from where the library got to.
void xerrwd_(const char* msg, const int32_t* nmes, const int32_t* nerr, const int32_t*,
             const int32_t*, const int32_t*, const int32_t*, const int32_t*, const double*,
             const double*, size_t msgLength) {
    if (nerr != nullptr && *nerr == kTooMuchWorkMessage)
        return;
    size_t length = msgLength;
    if (nmes != nullptr)
        length = std::min(length, static_cast<size_t>(std::max(*nmes, 0)));
    WriteToTrace(std::string(FortranText(msg, length)));
}

void rprintf_(const char* msg, size_t msgLength) {
    WriteToTrace(std::string(FortranText(msg, msgLength)));
}

// The text is filled in here rather than handed to printf as a format, so a
// stray conversion in it cannot read arguments that are not there.
void rprintfd2_(const char* msg, const double* d1, const double* d2, size_t msgLength) {
    const std::string_view text = FortranText(msg, msgLength);
    const double* values[] = {d1, d2};
    size_t used = 0;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "%g") == 0 && used < 2 && values[used] != nullptr) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", *values[used++]);
            line += number;
            ++i;
        } else {
            line += text[i];
        }
    }
    WriteToTrace(line);
}
}
