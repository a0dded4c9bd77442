/*
 * Tests the Integrator base class through BareIntegrator, whose Step does nothing, so only base
 * behaviour runs. The areas covered are construction defaults, Initialize sizing and tolerances
 * from an OdeSystem, copying initial conditions both ways, and the tolerance setters. Most tests
 * cover the wrapper around derivative evaluation: it checks floating-point flags and turns model
 * faults into thrown C strings. The rest cover the error-bound update and the trace text gathered
 * in m_messages. Each test builds a ModelRig and binds the integrator to it. Lines splits trace
 * text into lines, and ThrownText catches what an evaluation throws.
 */
#include "support/ModelRig.h"

#include "integrators/Integrator.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testsupport::Growth;
using testsupport::ModelRig;

class BareIntegrator : public Integrator {
public:
    void Step() override {}
};

// Text after the last line break is not returned; it is reported as a failure.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "trace does not end with a line break";
    return lines;
}

// Returns an empty string when nothing is thrown. Exceptions that are not C strings propagate.
std::string ThrownText(Integrator& integrator) {
    try {
        integrator.CalculateDerivatives();
    } catch (const char* text) {
        return text;
    }
    return "";
}

TEST(IntegratorBase, ConstructionState) {
    BareIntegrator integrator;
    EXPECT_EQ(integrator.m_algorithm, AlgUserDefined);
    EXPECT_EQ(integrator.m_order, 0);
    EXPECT_EQ(integrator.m_stepSize, 0.01);
    EXPECT_TRUE(integrator.m_initializationInProgress);
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
}

TEST(IntegratorBase, InitializeWithoutStatesAllocatesNothing) {
    BareIntegrator integrator;
    double t = 2.5;
    // Zero states with only the independent variable bound: WriteCurrentErrors writes nothing, and
    // WriteStates writes only the Ind Var line.
    EXPECT_TRUE(integrator.Initialize(OdeSystem{.indVar = &t}));
    EXPECT_EQ(integrator.m_numStates, 0u);
    EXPECT_TRUE(integrator.m_maxAbsErrors.empty());
    EXPECT_TRUE(integrator.m_work[0].empty());
    EXPECT_TRUE(integrator.m_algVarScale.empty());

    integrator.WriteCurrentErrors();
    EXPECT_EQ(integrator.m_messages, "");
    integrator.WriteStates();
    EXPECT_EQ(integrator.m_messages, "Ind Var:     2.500000\n");
}

TEST(IntegratorBase, InitializeSizesArraysAndSetsTolerances) {
    ModelRig model(2, 1, Growth);
    BareIntegrator integrator;
    ASSERT_TRUE(model.Bind(integrator));
    // Two ODE states plus one algebraic state make 3, and each tolerance defaults to 1e-4.
    EXPECT_EQ(integrator.m_numStates, 3u);
    EXPECT_EQ(integrator.m_maxAbsErrors, std::vector<double>(3, 1.0e-4));
    EXPECT_EQ(integrator.m_maxRelErrors, std::vector<double>(3, 1.0e-4));
    EXPECT_EQ(integrator.m_errorVector, std::vector<double>(3, 0.0));
    for (const auto& work : integrator.m_work)
        EXPECT_EQ(work.size(), 3u);
    ASSERT_EQ(integrator.m_algJacobian.size(), 1u);
    EXPECT_EQ(integrator.m_algX.size(), 1u);

    integrator.Finalize();
    EXPECT_TRUE(integrator.m_maxAbsErrors.empty());
    EXPECT_TRUE(integrator.m_algJacobian.empty());
    EXPECT_TRUE(integrator.m_work[6].empty());
}

// Tolerances bound with the system: values past the states are ignored, states
// past the values keep the default.
TEST(IntegratorBase, InitializeTakesTheBoundTolerances) {
    ModelRig model(2, 1, Growth);
    const std::vector<double> absolute = {0.1, 0.2, 0.3, 0.4};
    const std::vector<double> relative = {0.5};
    OdeSystem system = model.System();
    system.absoluteTolerances = absolute;
    system.relativeTolerances = relative;
    BareIntegrator integrator;
    ASSERT_TRUE(integrator.Initialize(system));
    // With 3 states, the fourth absolute value is dropped. The single relative value covers state
    // 0, and the rest keep 1e-4.
    EXPECT_EQ(integrator.m_maxAbsErrors, (std::vector<double>{0.1, 0.2, 0.3}));
    EXPECT_EQ(integrator.m_maxRelErrors, (std::vector<double>{0.5, 1.0e-4, 1.0e-4}));
}

TEST(IntegratorBase, InitialConditionsCopyBothWays) {
    ModelRig model(2, 1, Growth);
    model.y0 = {1.0, 2.0};
    model.z0 = {3.0};
    BareIntegrator integrator;
    model.Bind(integrator);
    EXPECT_EQ(model.y, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(model.z, (std::vector<double>{3.0}));

    model.y = {4.0, 5.0};
    model.z = {6.0};
    integrator.CopyStatesToInitConds();
    EXPECT_EQ(model.y0, (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(model.z0, (std::vector<double>{6.0}));
}

// Indices start at zero: index 1 sets the second state, while indices 2 and 7 lie past the two
// states and change nothing.
TEST(IntegratorBase, ToleranceSettersIgnoreIndexPastTheStates) {
    ModelRig model(2, 0, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    const double abs[] = {0.1, 0.2};
    integrator.SetMaxAbsoluteErrors(abs);
    integrator.SetMaxRelativeError(1, 0.5);
    integrator.SetMaxRelativeError(2, 0.9);
    integrator.SetMaxAbsoluteError(7, 0.9);
    EXPECT_EQ(integrator.m_maxAbsErrors, (std::vector<double>{0.1, 0.2}));
    EXPECT_EQ(integrator.m_maxRelErrors, (std::vector<double>{1.0e-4, 0.5}));
}

TEST(IntegratorBase, DerivativeEvaluationWithoutSectionDoesNothing) {
    BareIntegrator integrator;
    // With no section bound, even the checked path of evaluation does nothing.
    integrator.m_initializationInProgress = false;
    EXPECT_NO_THROW(integrator.CalculateDerivatives());
}

// The model's division by a state that is zero at run time.
void DividesByState(ModelRig& m) {
    // The rig's default y0 is zero here, so the division raises divide-by-zero.
    m.dy[0] = 1.0 / m.y[0];
}
void DividesByStateExtended(ModelRig& m) {
    // Same fault computed in long double, so it is raised in the x87 unit.
    m.dy[0] = static_cast<double>(1.0L / m.y[0]);
}
void ThrowsText(ModelRig&) {
    throw "model stopped";
}
void ThrowsOther(ModelRig&) {
    throw std::runtime_error("other");
}
void ThrowsCancelled(ModelRig&) {
    throw Thread::Cancelled{};
}

// A floating-point fault in double or long double becomes "floating point error". A thrown C
// string passes through as it is, and any other exception becomes "unknown exception".
TEST(IntegratorBase, DerivativeFaultsBecomeTextExceptions) {
    struct Case {
        void (*rhs)(ModelRig&);
        const char* expected;
    };
    const Case cases[] = {
        {DividesByState, "floating point error"},
        {DividesByStateExtended, "floating point error"},
        {ThrowsText, "model stopped"},
        {ThrowsOther, "unknown exception"},
    };
    for (const auto& c : cases) {
        ModelRig model(1, 0, c.rhs);
        BareIntegrator integrator;
        model.Bind(integrator);
        EXPECT_EQ(ThrownText(integrator), c.expected);
    }
}

// The run ends, but may be continued: its evaluations must not all count as
// the first of a step.
TEST(IntegratorBase, AFaultInTheFirstEvaluationOfAStepLeavesItsFlagClear) {
    ModelRig model(1, 0, ThrowsText);
    BareIntegrator integrator;
    model.Bind(integrator);
    EXPECT_THROW(integrator.EvaluateFirstInStep(), const char*);
    EXPECT_FALSE(integrator.m_firstEvalInStep);
}

// An exponential decayed to nothing underflows: normal model arithmetic.
void Underflows(ModelRig& m) {
    // 1e-300 squared is far below the smallest double, so the result flushes to zero and raises
    // FE_UNDERFLOW.
    volatile double tiny = 1e-300;
    m.dy[0] = tiny * tiny;
}

TEST(IntegratorBase, FloatingPointCheckIgnoresUnderflow) {
    ModelRig model(1, 0, Underflows);
    BareIntegrator integrator;
    model.Bind(integrator);
    EXPECT_NO_THROW(integrator.CalculateDerivatives());
}

// Faults of code that ran before the section, in either floating-point unit:
// double arithmetic uses the SSE unit, long double the x87 unit.
void DivideByZero() {
    volatile double zero = 0.0;
    volatile double inf = 1.0 / zero;
    (void)inf;
}
void OverflowExtended() {
    volatile long double big = LDBL_MAX;
    big = big * 2.0L;
}
void UnderflowExtended() {
    volatile long double tiny = LDBL_MIN;
    tiny = tiny * LDBL_MIN;
}

// The check sees only what the section raised, and so does whoever reads the
// flags after it (the debugger's check reports underflow).
TEST(IntegratorBase, FloatingPointCheckSeesOnlyTheFlagsOfTheSection) {
    // Each function raises its flag before evaluation; the ASSERT confirms that a flag is set.
    for (void (*raise)() : {DivideByZero, OverflowExtended, UnderflowExtended}) {
        ModelRig model(1, 0, Growth);
        BareIntegrator integrator;
        model.Bind(integrator);
        raise();
        ASSERT_NE(std::fetestexcept(FE_ALL_EXCEPT), 0);
        EXPECT_NO_THROW(integrator.CalculateDerivatives());
        // After the evaluation none of the four flags remain set, including the x87 ones raised
        // before it. Growth raises none itself.
        EXPECT_EQ(std::fetestexcept(FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID), 0);
    }
}

TEST(IntegratorBase, NoFloatingPointCheckOrTranslationDuringInitialisation) {
    ModelRig model(1, 0, DividesByState);
    BareIntegrator integrator;
    model.Bind(integrator);
    // During initialisation a fault is neither reported nor translated: the division runs and is
    // counted, and a std::runtime_error escapes unchanged.
    integrator.m_initializationInProgress = true;
    EXPECT_NO_THROW(integrator.CalculateDerivatives());
    EXPECT_EQ(model.evaluations, 1);

    model.equations = ThrowsOther;
    EXPECT_THROW(integrator.CalculateDerivatives(), std::runtime_error);
}

// Cancellation is neither translated nor swallowed, whether or not initialisation is in progress.
TEST(IntegratorBase, CancellationPassesThroughUnchanged) {
    for (bool initialising : {false, true}) {
        ModelRig model(1, 0, ThrowsCancelled);
        BareIntegrator integrator;
        model.Bind(integrator);
        integrator.m_initializationInProgress = initialising;
        EXPECT_THROW(integrator.CalculateDerivatives(), Thread::Cancelled);
    }
}

TEST(IntegratorBase, UpdateMaxErrorVectorTakesTheLargerBound) {
    ModelRig model(2, 1, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    integrator.SetMaxRelativeErrors(std::vector<double>{0.1, 0.1, 0.1});
    integrator.SetMaxAbsoluteErrors(std::vector<double>{0.01, 0.5, 0.01});
    model.y = {-2.0, 1.0};
    model.z = {3.0};
    integrator.m_errorVector[2] = 42.0;

    // Each bound is max(absolute, relative·|x|). State 0 gives max(0.01, 0.1·2) = 0.2 with
    // relative dominating. State 1 gives max(0.5, 0.1) = 0.5. With false, the algebraic entry
    // keeps its 42.
    integrator.UpdateMaxErrorVector(false);
    EXPECT_DOUBLE_EQ(integrator.m_errorVector[0], 0.2);
    EXPECT_EQ(integrator.m_errorVector[1], 0.5);
    EXPECT_EQ(integrator.m_errorVector[2], 42.0);
    EXPECT_EQ(integrator.m_relErrorDominates, (std::vector<int32_t>{1, 0, 0}));

    integrator.UpdateMaxErrorVector(true);
    // With true, the algebraic bound is max(0.01, 0.1·3) = 0.3.
    EXPECT_DOUBLE_EQ(integrator.m_errorVector[2], 0.3);
    EXPECT_EQ(integrator.m_relErrorDominates[2], 1);

    // Once set, a flag stays set when the absolute bound takes over again.
    model.y[0] = 0.0;
    integrator.UpdateMaxErrorVector(false);
    // At y = 0 the bound falls back to 0.01, but the relative flag stays 1.
    EXPECT_EQ(integrator.m_errorVector[0], 0.01);
    EXPECT_EQ(integrator.m_relErrorDominates[0], 1);
}

TEST(IntegratorBase, WriteStatesListsOdeAndAlgebraicBlocks) {
    ModelRig model(2, 1, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    model.t = 0.5;
    model.y = {1.0, -2.25};
    model.dy = {3.0, 1.0e6};
    model.z = {4.0};
    model.r = {-0.125};

    integrator.WriteStates();
    integrator.WriteDerivatives();

    // Each value is printed with six decimals in a field of at least 12, after a space or ", "
    // separator. A wider value such as 1000000.000000 widens its field.
    EXPECT_EQ(Lines(integrator.m_messages),
              (std::vector<std::string>{
                  "Ind Var:     0.500000", "ODE States: ", "  States:     1.000000,    -2.250000",
                  "  Derivs:     3.000000, 1000000.000000",
                  "DAE States: ", "  States:     4.000000", "  Derivs:    -0.125000"}));
}

TEST(IntegratorBase, WideNumbersAreNotCut) {
    ModelRig model(0, 0, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    model.t = 1.0e300;
    integrator.WriteStates();
    const auto lines = Lines(integrator.m_messages);
    ASSERT_EQ(lines.size(), 1u);
    // 1e300 printed with six decimals is 301 digits plus ".000000", so the line is "Ind Var: "
    // plus 308 characters.
    EXPECT_EQ(lines[0].size(), std::string("Ind Var: ").size() + 301 + 7);
}

TEST(IntegratorBase, AFullMessageBufferDropsFurtherLinesOnceSaid) {
    BareIntegrator integrator;
    const std::string line(1023, 'x');
    // Each line costs its 1023 characters plus a newline, so fitting lines are kept in full. The
    // notice is added once, and every later line is dropped until m_messages is cleared.
    const size_t fitting = Integrator::kMessageBufferLimit / (line.size() + 1);
    for (size_t i = 0; i < fitting + 1000; ++i)
        integrator.WriteMessage(line.c_str());
    const std::string notice =
        "Message buffer full: further messages of this interval are dropped.\n";
    EXPECT_EQ(integrator.m_messages.size(), fitting * (line.size() + 1) + notice.size());
    EXPECT_TRUE(integrator.m_messages.ends_with(line + "\n" + notice));

    integrator.m_messages.clear();
    integrator.WriteMessage("after the flush");
    EXPECT_EQ(integrator.m_messages, "after the flush\n");
}

TEST(IntegratorBase, WriteCurrentErrorsAndMatrix) {
    ModelRig model(1, 1, Growth);
    BareIntegrator integrator;
    model.Bind(integrator);
    integrator.m_currentErrors = {0.5, 0.25};
    integrator.WriteCurrentErrors();
    double col0[] = {1.0, 2.0};
    double col1[] = {3.0, 4.0};
    double* columns[] = {col0, col1};
    // Each printed row takes the i-th entry of every column, so the columns {1, 2} and {3, 4}
    // print as rows "1 3" and "2 4".
    integrator.WriteMatrix(columns, 99, 2);

    EXPECT_EQ(
        Lines(integrator.m_messages),
        (std::vector<std::string>{"Current Errors: ", "    0.500000,     0.250000",
                                  "    1.000000     3.000000 ", "    2.000000     4.000000 "}));
}

} // namespace
