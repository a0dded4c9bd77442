#include "integrators/Integrator.h"

#include "platform/FlagScope.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr double kDefaultTolerance = 1.0e-4;

template <typename T> void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

void AppendFormattedV(std::string& text, const char* format, va_list args) {
    char buffer[256];
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    if (static_cast<size_t>(length) < sizeof buffer) {
        text.append(buffer, static_cast<size_t>(length));
        return;
    }
    // Wide numbers ("%12.6lf" of 1e300) do not fit the stack buffer.
    const size_t start = text.size();
    text.resize(start + static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data() + start, static_cast<size_t>(length) + 1, format, args);
    text.resize(start + static_cast<size_t>(length));
}

// The flags anyone reads: the check after each evaluation and the debugger's,
// which reports underflow as well. Inexact is raised by nearly every
// evaluation and read by no one; clearing every flag before each evaluation
// (glibc saves and reloads the whole x87 environment to do it) cost more than
// many models' own equations, so the flags are cleared only when one is set.
constexpr int kReadFlags = FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;

void AppendValues(std::string& line, const double* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0)
            line += ", ";
        Integrator::AppendFormatted(line, "%12.6lf", values[i]);
    }
}

} // namespace

Integrator::Integrator() {
    m_settings.SetStopFlag(false);
}

Integrator::~Integrator() = default;

bool Integrator::Initialize(const OdeSystem& system) {
    m_indVar = system.indVar;
    m_numOdeStates = static_cast<uint32_t>(system.states.size());
    m_states = system.states.data();
    m_derivatives = system.derivatives.data();
    m_initConds = system.initConds.data();
    m_numAlgStates = static_cast<uint32_t>(system.algStates.size());
    m_algStates = system.algStates.data();
    m_algResiduals = system.algResiduals.data();
    m_algInitConds = system.algInitConds.data();
    m_derivFunc = system.derivFunc;
    m_numStates = m_numOdeStates + m_numAlgStates;
    m_algJacobianReady = false;
    if (m_numStates == 0)
        return true;

    const uint32_t n = m_numStates;
    m_currentErrors.assign(n, 0.0);
    m_errorControlCount.assign(n, 0);
    m_statistics = {};
    m_relErrorDominates.assign(n, 0);
    m_errorVector.assign(n, 0.0);
    m_maxAbsErrors.assign(n, kDefaultTolerance);
    m_maxRelErrors.assign(n, kDefaultTolerance);
    SetMaxAbsoluteErrors(system.absoluteTolerances);
    SetMaxRelativeErrors(system.relativeTolerances);
    for (auto& work : m_work)
        work.assign(n, 0.0);
    for (auto& work : m_jacWork)
        work.assign(n, 0.0);
    m_nonRepeatableReported.assign(n, 0);
    m_algVarScale.assign(n, 0.0);
    m_algResScale.assign(n, 0.0);
    m_algSolverPivots.assign(n, 0);
    if (m_numAlgStates == 0)
        return true;

    const uint32_t a = m_numAlgStates;
    m_algJacobianStorage.assign(static_cast<size_t>(a) * a, 0.0);
    m_algJacobianInvStorage.assign(static_cast<size_t>(a) * a, 0.0);
    m_algJacobian.assign(a, nullptr);
    m_algJacobianInv.assign(a, nullptr);
    for (uint32_t j = 0; j < a; ++j) {
        m_algJacobian[j] = m_algJacobianStorage.data() + static_cast<size_t>(j) * a;
        m_algJacobianInv[j] = m_algJacobianInvStorage.data() + static_cast<size_t>(j) * a;
    }
    for (auto* v : {&m_algX, &m_algF, &m_algXNew, &m_algFNew, &m_algStep, &m_algResDiff})
        v->assign(a, 0.0);
    for (auto& work : m_algScratch)
        work.assign(a, 0.0);
    return true;
}

void Integrator::Finalize() {
    for (auto* v : {&m_currentErrors, &m_errorVector, &m_maxAbsErrors, &m_maxRelErrors,
                    &m_algVarScale, &m_algResScale, &m_algJacobianStorage, &m_algJacobianInvStorage,
                    &m_algX, &m_algF, &m_algXNew, &m_algFNew, &m_algStep, &m_algResDiff})
        Release(*v);
    for (auto& work : m_work)
        Release(work);
    for (auto& work : m_jacWork)
        Release(work);
    for (auto& work : m_algScratch)
        Release(work);
    Release(m_errorControlCount);
    Release(m_relErrorDominates);
    Release(m_nonRepeatableReported);
    Release(m_algSolverPivots);
    Release(m_algJacobian);
    Release(m_algJacobianInv);
    m_algJacobianReady = false;
}

void Integrator::CalculateDerivatives() {
    if (!m_derivFunc)
        return;
    // A run being suspended or ended is honoured here, before the model runs.
    Thread::CheckCurrentThread();
    if (m_initializationInProgress) {
        m_derivFunc(m_derivFuncArg1, m_derivFuncArg2);
        return;
    }
    ++m_statistics.evaluations;
    if (std::fetestexcept(kReadFlags) != 0)
        std::feclearexcept(kReadFlags);
    try {
        m_derivFunc(m_derivFuncArg1, m_derivFuncArg2);
    } catch (const char*) {
        throw;
    } catch (const Thread::Cancelled&) {
        throw;
    } catch (...) {
        throw "unknown exception";
    }
    // Inexact and underflow are normal in model arithmetic; the rest are faults.
    if (std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID) != 0)
        throw "floating point error";
}

void Integrator::UpdateMaxErrorVector(bool includeAlgebraic) {
    auto update = [this](uint32_t i, double value) {
        const double v = std::fabs(value * m_maxRelErrors[i]);
        if (v > m_maxAbsErrors[i]) {
            m_errorVector[i] = v;
            m_relErrorDominates[i] = 1;
        } else {
            m_errorVector[i] = m_maxAbsErrors[i];
        }
    };
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        update(i, m_states[i]);
    if (!includeAlgebraic)
        return;
    for (uint32_t k = 0; k < m_numAlgStates; ++k)
        update(m_numOdeStates + k, m_algStates[k]);
}

void Integrator::CopyInitCondsToStates() {
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_states[i] = m_initConds[i];
    for (uint32_t k = 0; k < m_numAlgStates; ++k)
        m_algStates[k] = m_algInitConds[k];
}

void Integrator::CopyStatesToInitConds() {
    for (uint32_t i = 0; i < m_numOdeStates; ++i)
        m_initConds[i] = m_states[i];
    for (uint32_t k = 0; k < m_numAlgStates; ++k)
        m_algInitConds[k] = m_algStates[k];
}

// Values past the states are ignored; states past the values keep theirs.
void Integrator::SetMaxAbsoluteErrors(std::span<const double> values) {
    std::copy_n(values.begin(), std::min(values.size(), m_maxAbsErrors.size()),
                m_maxAbsErrors.begin());
}

void Integrator::SetMaxRelativeErrors(std::span<const double> values) {
    std::copy_n(values.begin(), std::min(values.size(), m_maxRelErrors.size()),
                m_maxRelErrors.begin());
}

// An index past the states (a host request naming a non-state) is ignored
// rather than written beyond the array.
void Integrator::SetMaxAbsoluteError(uint32_t index, double value) {
    if (index < m_maxAbsErrors.size())
        m_maxAbsErrors[index] = value;
}

void Integrator::SetMaxRelativeError(uint32_t index, double value) {
    if (index < m_maxRelErrors.size())
        m_maxRelErrors[index] = value;
}

void Integrator::SolveAlgebraicStates() {
    if (m_numAlgStates == 0)
        return;
    const bool ok = CalculateAlgebraicStates();
    m_settings.SetStopFlag(m_settings.GetStopFlag() || !ok);
}

// A model that throws here ends the run, but the run may be continued: the
// flag must not stay set for every evaluation of the continued run.
void Integrator::EvaluateFirstInStep() {
    ++m_statistics.steps;
    FlagScope first(&m_firstEvalInStep);
    CalculateDerivatives();
}

void Integrator::TraceStep(const char* caption) {
    if (!m_writeNormalData)
        return;
    WriteMessage(caption);
    WriteStates();
    WriteDerivatives();
}

void Integrator::AppendFormatted(std::string& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormattedV(text, format, args);
    va_end(args);
}

void Integrator::WriteFormatted(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    AppendFormattedV(text, format, args);
    va_end(args);
    WriteMessage(text.c_str());
}

// The buffer is emptied only between communication intervals, and a method
// held at its minimum step writes a line per step for as long as the interval
// lasts: past the limit the interval's further lines are dropped, once said.
void Integrator::WriteMessage(const char* text) {
    if (m_messages.size() >= kMessageBufferLimit)
        return;
    if (text != nullptr)
        m_messages += text;
    m_messages += '\n';
    if (m_messages.size() >= kMessageBufferLimit)
        m_messages += "Message buffer full: further messages of this interval are dropped.\n";
}

void Integrator::WriteStates() {
    WriteFormatted("Ind Var: %12.6lf", *m_indVar);
    auto writeBlock = [this](const char* caption, const double* states, const double* derivs,
                             uint32_t count) {
        WriteMessage(caption);
        std::string line = "  States: ";
        AppendValues(line, states, count);
        WriteMessage(line.c_str());
        line = "  Derivs: ";
        AppendValues(line, derivs, count);
        WriteMessage(line.c_str());
    };
    if (m_numOdeStates != 0)
        writeBlock("ODE States: ", m_states, m_derivatives, m_numOdeStates);
    if (m_numAlgStates != 0)
        writeBlock("DAE States: ", m_algStates, m_algResiduals, m_numAlgStates);
}

// Derivatives are written with the states; the methods still call this after
// WriteStates so that a subclass may add to the trace.
void Integrator::WriteDerivatives() {}

void Integrator::WriteCurrentErrors() {
    if (m_numStates == 0)
        return;
    WriteMessage("Current Errors: ");
    std::string line;
    AppendValues(line, m_currentErrors.data(), m_numStates);
    WriteMessage(line.c_str());
}

// The matrix is square: only the count is used, for rows and columns alike.
void Integrator::WriteMatrix(double** columns, uint32_t /*rows*/, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        std::string line;
        for (uint32_t j = 0; j < count; ++j)
            AppendFormatted(line, "%12.6lf ", columns[j][i]);
        WriteMessage(line.c_str());
    }
}

IntegratorStatistics Integrator::Statistics() const {
    IntegratorStatistics statistics = m_statistics;
    statistics.limitingCounts.assign(m_errorControlCount.begin(), m_errorControlCount.end());
    return statistics;
}
