/*
 * Tests the CVODE adapter alone: its empty start, its choice of linear solver from the Jacobian
 * bandwidth settings, and restarts. It also covers the proposed step size, reporting of solver and
 * creation failures, keeping two adapters' diagnostics apart, Finalize and the message hook
 * cvwritemsg. Each test binds a ModelRig with BindSettled, then drives driver steps with
 * Advance(h, n). It inspects the adapter's SUNDIALS handles and m_messages directly. With Decay
 * and unit initial states, ten steps of 0.1 reach t = 1, where state i is expected near exp(-(i +
 * 1)).
 */
#include "library_integrators/LibraryModels.h"

#include "integrators/CvodeIntegrator.h"

#include <gtest/gtest.h>
#include <sunmatrix/sunmatrix_band.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

using testsupport::Decay;
using testsupport::ModelRig;
using testsupport::Robertson;

// Expected output for the mixed bandwidth cases below, where the adapter falls back to a dense
// matrix.
const char* const kInconsistentBandwidths =
    "Error: Inconsistent values for UBWITG and LBWITG supplied to CVODE.  Assuming dense "
    "matrix.\n";

TEST(CvodeIntegrator, StartsWithoutASolver) {
    CvodeIntegrator integrator;
    EXPECT_EQ(integrator.m_algorithm, AlgCvode);
    EXPECT_EQ(integrator.m_order, 0);
    EXPECT_EQ(integrator.m_cvodeMem, nullptr);
}

enum class LinearSolver { Dense, Band, Diagonal };

// One bandwidth pair, the linear solver it should select, and whether the inconsistency message
// must appear.
struct BandwidthCase {
    int32_t ubwitg;
    int32_t lbwitg;
    LinearSolver solver;
    bool message;
};

class CvodeBandwidth : public ::testing::TestWithParam<BandwidthCase> {};

TEST_P(CvodeBandwidth, ChoosesTheLinearSolverAndSolves) {
    const BandwidthCase& c = GetParam();
    CvodeIntegrator integrator;
    ModelRig model(5, 0, Decay);
    model.y0 = {1.0, 1.0, 1.0, 1.0, 1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    // Set after binding but before the first Advance, so the solver created on that first step
    // sees these values.
    integrator.m_settings.SetJacUpperBandwidth(c.ubwitg);
    integrator.m_settings.SetJacLowerBandwidth(c.lbwitg);
    model.Advance(0.1, 10);

    ASSERT_NE(integrator.m_cvodeMem, nullptr);
    switch (c.solver) {
    case LinearSolver::Dense:
        ASSERT_NE(integrator.m_cvMatrix, nullptr);
        EXPECT_EQ(SUNMatGetID(integrator.m_cvMatrix), SUNMATRIX_DENSE);
        break;
    case LinearSolver::Band:
        ASSERT_NE(integrator.m_cvMatrix, nullptr);
        ASSERT_EQ(SUNMatGetID(integrator.m_cvMatrix), SUNMATRIX_BAND);
        EXPECT_EQ(SUNBandMatrix_UpperBandwidth(integrator.m_cvMatrix), c.ubwitg);
        EXPECT_EQ(SUNBandMatrix_LowerBandwidth(integrator.m_cvMatrix), c.lbwitg);
        break;
    // Diagonal selection creates neither a SUNMatrix nor a SUNLinearSolver object, so both handles
    // stay null.
    case LinearSolver::Diagonal:
        EXPECT_EQ(integrator.m_cvMatrix, nullptr);
        EXPECT_EQ(integrator.m_cvLinearSolver, nullptr);
        break;
    }
    EXPECT_EQ(integrator.m_messages, c.message ? kInconsistentBandwidths : "");
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    for (size_t i = 0; i < model.y.size(); ++i)
        EXPECT_NEAR(model.y[i], std::exp(-static_cast<double>(i + 1)), 1e-3) << "state " << i;
}

// (-1,-1) gives dense, (0,0) diagonal and (2,3) a band matrix of exactly those widths. The mixed
// pairs (-1,3) and (0,2) fall back to dense and must write kInconsistentBandwidths.
INSTANTIATE_TEST_SUITE_P(Bandwidths, CvodeBandwidth,
                         ::testing::Values(BandwidthCase{-1, -1, LinearSolver::Dense, false},
                                           BandwidthCase{0, 0, LinearSolver::Diagonal, false},
                                           BandwidthCase{2, 3, LinearSolver::Band, false},
                                           BandwidthCase{-1, 3, LinearSolver::Dense, true},
                                           BandwidthCase{0, 2, LinearSolver::Dense, true}));

// A restart keeps the linear solver, unless its settings changed since.
TEST(CvodeIntegrator, RestartsWithTheLinearSolverTheSettingsChoose) {
    CvodeIntegrator integrator;
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    model.Advance(0.1, 2);
    // Records the dense solver handle, so the first restart can be checked to reuse the same
    // object rather than create another.
    const SUNLinearSolver dense = integrator.m_cvLinearSolver;
    integrator.m_restartRequested = true;
    model.Advance(0.1, 2);
    EXPECT_EQ(integrator.m_cvLinearSolver, dense);

    integrator.m_settings.SetJacUpperBandwidth(0);
    integrator.m_settings.SetJacLowerBandwidth(0);
    integrator.m_restartRequested = true;
    model.Advance(0.1, 6);
    EXPECT_EQ(integrator.m_cvLinearSolver, nullptr);
    // The count is three: the first start plus the two requested restarts.
    EXPECT_EQ(integrator.m_restartCount, 3);
    EXPECT_NEAR(model.y[1], std::exp(-2.0), 1e-3);
}

TEST(CvodeIntegrator, ProposesTheSolversNextStep) {
    CvodeIntegrator integrator;
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    model.Advance(0.1, 3);
    // After three steps the adapter reports that m_stepSize now holds the solver's own proposal,
    // which differs from the driver's 0.1.
    EXPECT_TRUE(integrator.m_stepSizeChosen);
    EXPECT_NE(integrator.m_stepSize, 0.1);
    EXPECT_GT(integrator.m_stepSize, 0.0);
}

TEST(CvodeIntegrator, ReportsASolverFailureAndStops) {
    CvodeIntegrator integrator;
    // A NaN derivative makes the solver fail on its first call, from t = 0.
    ModelRig model(1, 0, [](ModelRig& m) { m.dy[0] = std::numeric_limits<double>::quiet_NaN(); });
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    model.Advance(0.1, 1);

    EXPECT_TRUE(integrator.m_settings.GetStopFlag());
    EXPECT_NE(integrator.m_messages.find("At t = 0"), std::string::npos) << integrator.m_messages;
    // The failure also asks for a restart, so the next step does not continue the failed solver
    // state.
    EXPECT_TRUE(integrator.m_restartRequested);
    // Not the step that failed, which would shrink from call to call.
    EXPECT_EQ(integrator.m_stepSize, 0.1);
}

// A tolerance the solver rejects: no solver, no evaluation, no time passes.
TEST(CvodeIntegrator, ReportsASolverItCannotCreate) {
    CvodeIntegrator integrator;
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    // A negative absolute tolerance on state 1 makes solver creation fail before any step is
    // attempted.
    integrator.SetMaxAbsoluteError(1, -1e-6);
    model.Advance(0.1, 1);

    EXPECT_TRUE(integrator.m_settings.GetStopFlag());
    EXPECT_EQ(integrator.m_cvodeMem, nullptr);
    EXPECT_EQ(integrator.m_cvY, nullptr);
    EXPECT_EQ(integrator.m_cvAbsTol, nullptr);
    const std::string& text = integrator.m_messages;
    EXPECT_NE(text.find("abstol has negative component(s) (illegal)."), std::string::npos) << text;
    // cvwritemsg adds a blank line after each message, so the final verdict ends in two newlines.
    const std::string verdict = "ERROR: CVodeMalloc failed in CVODE.\n\n";
    // Guards the substr below: without it, size() minus verdict.size() would wrap to a huge
    // position and substr would throw std::out_of_range.
    ASSERT_GE(text.size(), verdict.size());
    EXPECT_EQ(text.substr(text.size() - verdict.size()), verdict);
    EXPECT_EQ(model.t, 0.0);
    EXPECT_EQ(model.y[0], 1.0);
    EXPECT_EQ(model.evaluations, 0);
}

TEST(CvodeIntegrator, KeepsTwoAdaptersTakingTurnsApart) {
    CvodeIntegrator first;
    ModelRig firstModel(1, 0, Decay);
    firstModel.y0 = {1.0};
    ASSERT_TRUE(firstModel.BindSettled(first));
    CvodeIntegrator second;
    ModelRig secondModel(2, 0, Decay);
    secondModel.y0 = {3.0, 1.0};
    ASSERT_TRUE(secondModel.BindSettled(second));

    // Alternating single steps: each adapter must keep its own solver memory, which the final
    // restart counts of 1 confirm.
    for (int i = 0; i < 10; ++i) {
        firstModel.Advance(0.1, 1);
        secondModel.Advance(0.1, 1);
    }
    EXPECT_NEAR(firstModel.y[0], std::exp(-1.0), 1e-3);
    EXPECT_NEAR(secondModel.y[0], 3.0 * std::exp(-1.0), 1e-3);
    EXPECT_NEAR(secondModel.y[1], std::exp(-2.0), 1e-3);
    EXPECT_EQ(first.m_restartCount, 1);
    EXPECT_EQ(second.m_restartCount, 1);
}

// Each solver reports to the adapter that created it, whichever stepped last.
TEST(CvodeIntegrator, ReportsEachSolversDiagnosticsToItsOwnAdapter) {
    CvodeIntegrator failing;
    ModelRig failingModel(1, 0, [](ModelRig& m) { m.dy[0] = std::nan(""); });
    failingModel.y0 = {1.0};
    ASSERT_TRUE(failingModel.BindSettled(failing));
    CvodeIntegrator healthy;
    ModelRig healthyModel(1, 0, Decay);
    healthyModel.y0 = {1.0};
    ASSERT_TRUE(healthyModel.BindSettled(healthy));

    healthyModel.Advance(0.1, 1);
    failingModel.Advance(0.1, 1);
    // The healthy adapter steps both before and after the failing one. Its messages stay empty
    // only if the failing solver's report reaches the failing adapter.
    healthyModel.Advance(0.1, 1);
    EXPECT_TRUE(failing.m_settings.GetStopFlag());
    EXPECT_NE(failing.m_messages, "");
    EXPECT_FALSE(healthy.m_settings.GetStopFlag());
    EXPECT_EQ(healthy.m_messages, "");
}

TEST(CvodeIntegrator, FinalizeReleasesTheSolver) {
    CvodeIntegrator integrator;
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    model.Advance(0.1, 1);
    ASSERT_NE(integrator.m_cvodeMem, nullptr);
    // Finalize must drop the solver memory, state vector and context handles, and clear
    // m_savedStates.
    integrator.Finalize();
    EXPECT_EQ(integrator.m_cvodeMem, nullptr);
    EXPECT_EQ(integrator.m_cvY, nullptr);
    EXPECT_EQ(integrator.m_cvContext, nullptr);
    EXPECT_TRUE(integrator.m_savedStates.empty());
}

TEST(CvodeMessageHook, WritesEachDiagnosticAsALine) {
    CvodeIntegrator integrator;
    // Each call appends its text followed by "\n\n", in call order.
    cvwritemsg(integrator, "first");
    cvwritemsg(integrator, "second");
    EXPECT_EQ(integrator.m_messages, "first\n\nsecond\n\n");
}

} // namespace
