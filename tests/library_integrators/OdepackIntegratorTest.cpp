#include "library_integrators/LibraryModels.h"

#include "integrators/OdepackIntegrator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

using testsupport::Decay;
using testsupport::ModelRig;
using testsupport::Robertson;

const char* const kInvalidFlagMessage =
    "Error: Invalid value of OMFITG supplied to ODEPACK.  Using default value of 222.\n";

TEST(OdepackIntegrator, StartsWithTheLibrarysFirstCallSettings) {
    OdepackIntegrator integrator;
    EXPECT_EQ(integrator.m_algorithm, AlgOdepack);
    EXPECT_EQ(integrator.m_order, 0);
    EXPECT_EQ(integrator.m_itol, 4);
    EXPECT_EQ(integrator.m_itask, 1);
    EXPECT_EQ(integrator.m_istate, 1);
    EXPECT_EQ(integrator.m_iopt, 0);
    EXPECT_EQ(integrator.m_mf, 222);
    EXPECT_TRUE(integrator.m_checkMethodFlag);
    EXPECT_EQ(OdepackIntegrator::m_instance, &integrator);
}

TEST(OdepackIntegrator, SizesTheWorkArraysFromTheNumberOfStates) {
    OdepackIntegrator integrator;
    ModelRig model(3, 0, Decay);
    model.y0 = {1.0, 1.0, 1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    EXPECT_EQ(integrator.m_neq, 3);
    EXPECT_EQ(integrator.m_liw, 33);
    EXPECT_EQ(integrator.m_lrw, 3 * 9 + 32 * 3 + 30);
    EXPECT_EQ(integrator.m_rwork.size(), 153u);
    EXPECT_EQ(integrator.m_iwork.size(), 33u);
    EXPECT_EQ(integrator.m_iwk.size(), 306u);
    EXPECT_EQ(integrator.m_savedStates, std::vector<double>(3, 0.0));
}

struct MethodFlagCase {
    int32_t omfitg;
    int32_t mf;
    bool message;
};

class OdepackMethodFlag : public ::testing::TestWithParam<MethodFlagCase> {};

TEST_P(OdepackMethodFlag, IsCheckedOnTheFirstStepAndSolvesWithTheFlagUsed) {
    const MethodFlagCase& c = GetParam();
    OdepackIntegrator integrator;
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    integrator.m_settings.SetOdepackMethodFlag(c.omfitg);
    model.Advance(0.1, 10);

    EXPECT_EQ(integrator.m_mf, c.mf);
    EXPECT_FALSE(integrator.m_checkMethodFlag);
    EXPECT_EQ(integrator.m_messages, c.message ? kInvalidFlagMessage : "");
    EXPECT_NEAR(model.y[0], std::exp(-1.0), 1e-3);
    EXPECT_NEAR(model.y[1], 2.0 * std::exp(-2.0), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, OdepackMethodFlag,
    ::testing::Values(MethodFlagCase{210, 210, false}, MethodFlagCase{212, 212, false},
                      MethodFlagCase{213, 213, false}, MethodFlagCase{220, 220, false},
                      MethodFlagCase{222, 222, false}, MethodFlagCase{223, 223, false},
                      MethodFlagCase{221, 222, true}, MethodFlagCase{121, 222, true},
                      MethodFlagCase{0, 222, true}, MethodFlagCase{-222, 222, true}));

TEST(OdepackIntegrator, FixesTheMethodFlagAtTheFirstStep) {
    OdepackIntegrator integrator;
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    integrator.m_settings.SetOdepackMethodFlag(213);
    model.Advance(0.1, 1);
    integrator.m_settings.SetOdepackMethodFlag(221);
    model.Advance(0.1, 1);
    EXPECT_EQ(integrator.m_mf, 213);
    EXPECT_EQ(integrator.m_messages, "");
}

TEST(OdepackIntegrator, ProposesTheLibrarysNextStep) {
    OdepackIntegrator integrator;
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    // Short steps handed to it do not make it propose short steps.
    model.Advance(1e-4, 5);
    EXPECT_TRUE(integrator.m_stepSizeChosen);
    EXPECT_GT(integrator.m_stepSize, 1e-4);
}

TEST(OdepackIntegrator, DescribesEveryFailureStatus) {
    const struct {
        int32_t istate;
        const char* message;
    } cases[] = {
        {-1, "ERROR: Exceeded max allowed number of integration steps in DLSODES.\n"},
        {-2, "ERROR: Requested accuracy exceeds machine precision.  Reduce error tolerances.\n"},
        {-3, "ERROR: Illegal input to DLSODES detected.\n"},
        {-4, "ERROR: Repeated error test failures on a single step (possible singularity, or "
             "invalid input to LSODES.\n"},
        {-5, "ERROR: Repeated convergence test failures on a single step (possible inaccuracy in "
             "Jacobian computation.\n"},
        {-6, "ERROR: Pure relative error control was requested on a variable which now has a "
             "value of zero.\n"},
        {-7, "ERROR: Fatal error in sparse solver.\n"},
        {-8, "ERROR: Unrecognized error code returned by LSODES.\n"},
        {0, "ERROR: Unrecognized error code returned by LSODES.\n"},
    };
    for (const auto& c : cases) {
        OdepackIntegrator integrator;
        integrator.WriteOdepackErrorDescription(c.istate);
        EXPECT_EQ(integrator.m_messages, c.message) << "ISTATE " << c.istate;
    }
}

void NotANumber(ModelRig& m) {
    for (double& d : m.dy)
        d = std::numeric_limits<double>::quiet_NaN();
}

// The library's own diagnostic arrives first, then the adapter's line.
TEST(OdepackIntegrator, ReportsALibraryFailureAndStops) {
    const struct {
        const char* name;
        void (*rhs)(ModelRig&);
        double relTol;
        const char* diagnostic;
        const char* verdict;
    } cases[] = {
        {"NaN slopes", NotANumber, 1e-4, "DLSODES- At T (=R1) and step size H (=R2), the\n",
         "ERROR: Repeated convergence test failures on a single step (possible inaccuracy in "
         "Jacobian computation.\n"},
        {"negative tolerance", Decay, -1e-4, "DLSODES- RTOL(I1) is R1 .lt. 0.0\n",
         "ERROR: Illegal input to DLSODES detected.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OdepackIntegrator integrator;
        ModelRig model(1, 0, c.rhs);
        model.y0 = {1.0};
        ASSERT_TRUE(model.BindSettled(integrator));
        integrator.SetMaxRelativeError(0, c.relTol);
        model.Advance(0.1, 1);

        EXPECT_TRUE(integrator.m_settings.GetStopFlag());
        EXPECT_LT(integrator.m_istate, 0);
        const std::string& text = integrator.m_messages;
        const size_t diagnostic = text.find(c.diagnostic);
        ASSERT_NE(diagnostic, std::string::npos) << text;
        EXPECT_GT(text.size(), std::strlen(c.verdict));
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.verdict)), c.verdict) << text;
        // No step succeeded: the time stays where the library started.
        EXPECT_EQ(model.t, 0.0);
        // Not the step that failed, which would shrink from call to call.
        EXPECT_EQ(integrator.m_stepSize, 0.1);
    }
}

// Robertson's kinetics from (1, 0, 0): there y2 = y3 = 0, so the Jacobian's
// entries 1e4 y3 and 1e4 y2 vanish where the library first looks for its
// structure. Without them the method crawls, millions of evaluations for a
// small part of the run; with them it needs about as many as CVODE with its
// dense Jacobian.
TEST(OdepackIntegrator, FindsTheJacobianEntriesThatVanishAtTheStart) {
    const struct {
        const char* name;
        double firstStep;
        double firstOutput;
        double relTol;
    } runs[] = {{"an output every decade", 0.01, 0.4, 1e-4},
                {"one long driver step", 1e5, 4e10, 1e-4},
                // Growth is measured against the absolute tolerance: the
                // relative one would wait for a state to reach 1.
                {"a looser relative tolerance", 0.01, 0.4, 1e-3}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        OdepackIntegrator integrator;
        ModelRig model(3, 0, [](ModelRig& m) {
            // A deadline for the crawl, in evaluations.
            if (m.evaluations > 100000)
                throw "too many evaluations";
            Robertson(m);
        });
        model.y0 = {1.0, 0.0, 0.0};
        ASSERT_TRUE(model.BindSettled(integrator));
        const double absolute[] = {1e-8, 1e-14, 1e-8};
        for (uint32_t i = 0; i < 3; ++i) {
            integrator.SetMaxRelativeError(i, run.relTol);
            integrator.SetMaxAbsoluteError(i, absolute[i]);
        }
        model.nominalStep = run.firstStep;
        try {
            for (double output = run.firstOutput; output < 5e10; output *= 10) {
                model.SpreadTo(output);
                ASSERT_FALSE(integrator.m_settings.GetStopFlag()) << integrator.m_messages;
            }
        } catch (const char* text) {
            FAIL() << text << " by t = " << model.t;
        }

        EXPECT_LT(model.evaluations, 5000);
        EXPECT_NEAR(model.y[0] + model.y[1] + model.y[2], 1.0, 10 * run.relTol);
        EXPECT_NEAR(model.y[2], 1.0, 10 * run.relTol);
    }
}

// Robertson's first and third reactions with the rate of the fast one
// proportional to a gate y1 that grows from zero at unit rate; y2 starts
// small. Where the library first looks, the entry for y2 in the first row,
// k y1, moves f0 by less than its rounding and is left out; once y1 has
// grown a thousandfold a probe sees it.
constexpr double kGatedRate = 1e4;

void GatedReaction(ModelRig& m) {
    const double fast = kGatedRate * m.y[1] * m.y[2];
    m.dy[0] = -0.04 * m.y[0] + fast;
    m.dy[1] = 1.0;
    m.dy[2] = 0.04 * m.y[0] - fast;
}

struct GrowthCase {
    double gateTolerance; // absolute
    double growth;        // of the gate, in its absolute tolerance
    bool refound;
};

class OdepackStructureGrowth : public ::testing::TestWithParam<GrowthCase> {};

// The library counts the nonzero entries of the structure in use in
// IWORK(19).
TEST_P(OdepackStructureGrowth, IsFoundAgainOnlyPastAThousandfoldGrowth) {
    const GrowthCase& c = GetParam();
    OdepackIntegrator integrator;
    ModelRig model(3, 0, GatedReaction);
    model.y0 = {1.0, 0.0, 1e-9};
    ASSERT_TRUE(model.BindSettled(integrator));
    const double absolute[] = {1e-8, c.gateTolerance, 1e-15};
    for (uint32_t i = 0; i < 3; ++i)
        integrator.SetMaxAbsoluteError(i, absolute[i]);
    const double h = c.growth * c.gateTolerance;
    model.Advance(h, 1);
    ASSERT_NEAR(model.y[1], h, 1e-9 * h);
    const int32_t entries = integrator.m_iwork[18];
    model.Advance(h, 1);
    ASSERT_FALSE(integrator.m_settings.GetStopFlag()) << integrator.m_messages;
    EXPECT_EQ(integrator.m_iwork[18] > entries, c.refound) << entries;
}

INSTANTIATE_TEST_SUITE_P(Boundary, OdepackStructureGrowth,
                         ::testing::Values(GrowthCase{1e-10, 990.0, false},
                                           GrowthCase{1e-10, 1010.0, true},
                                           GrowthCase{1e-9, 990.0, false},
                                           GrowthCase{1e-9, 1010.0, true}));

TEST(OdepackIntegrator, StartsAfreshAfterAFailedCall) {
    OdepackIntegrator integrator;
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(integrator));
    integrator.SetMaxRelativeError(0, -1e-4);
    model.Advance(0.1, 1);
    ASSERT_EQ(integrator.m_istate, -3);

    integrator.SetMaxRelativeError(0, 1e-6);
    integrator.SetMaxAbsoluteError(0, 1e-8);
    integrator.m_settings.SetStopFlag(false);
    model.Advance(0.1, 1);
    EXPECT_EQ(integrator.m_istate, 2);
    EXPECT_FALSE(integrator.m_settings.GetStopFlag());
    EXPECT_NEAR(model.y[0], std::exp(-0.1), 1e-5);
}

// The library's shared storage belongs to one problem at a time: two adapters
// taking turns each restart it and both get their own solution.
TEST(OdepackIntegrator, KeepsTwoAdaptersTakingTurnsApart) {
    OdepackIntegrator first;
    ModelRig firstModel(1, 0, Decay);
    firstModel.y0 = {1.0};
    ASSERT_TRUE(firstModel.BindSettled(first));
    OdepackIntegrator second;
    ModelRig secondModel(2, 0, Decay);
    secondModel.y0 = {3.0, 1.0};
    ASSERT_TRUE(secondModel.BindSettled(second));

    for (int i = 0; i < 10; ++i) {
        firstModel.Advance(0.1, 1);
        secondModel.Advance(0.1, 1);
    }
    EXPECT_NEAR(firstModel.y[0], std::exp(-1.0), 1e-3);
    EXPECT_NEAR(secondModel.y[0], 3.0 * std::exp(-1.0), 1e-3);
    EXPECT_NEAR(secondModel.y[1], std::exp(-2.0), 1e-3);
}

TEST(OdepackIntegrator, DestroyingAnOlderAdapterLeavesTheCurrentOne) {
    auto older = std::make_unique<OdepackIntegrator>();
    OdepackIntegrator newer;
    older.reset();
    EXPECT_EQ(OdepackIntegrator::m_instance, &newer);
}

TEST(OdepackIntegrator, LeavesTheInstancePointerEmptyWhenTheLastAdapterGoes) {
    { OdepackIntegrator integrator; }
    EXPECT_EQ(OdepackIntegrator::m_instance, nullptr);
}

// The message routines read exactly the length Fortran passes: the buffers
// below carry no terminator.
TEST(OdepackMessageRoutines, WriteTheBoundedTextToTheCurrentAdapter) {
    OdepackIntegrator integrator;
    const int32_t zero = 0;
    const double value = 1.5;

    const char padded[12] = {'D', 'L', 'S', 'O', 'D', 'E', 'S', '-', ' ', 'x', ' ', ' '};
    const int32_t full = 12;
    xerrwd_(padded, &full, &zero, &zero, &zero, &zero, &zero, &zero, &value, &value, 12);

    const int32_t shorter = 7;
    xerrwd_(padded, &shorter, &zero, &zero, &zero, &zero, &zero, &zero, &value, &value, 12);

    const char terminated[6] = {'A', 'B', '\0', 'C', 'D', 'E'};
    rprintf_(terminated, 6);

    const char format[22] = {'t', '=', '%', 'g', ',', ' ', 'h', '=', '%', 'g', ' ',
                             '%', 's', ' ', '%', 'g', ' ', ' ', ' ', ' ', ' ', ' '};
    const double t = 2.5;
    const double h = 0.125;
    rprintfd2_(format, &t, &h, 22);

    EXPECT_EQ(integrator.m_messages, "DLSODES- x\nDLSODES\nAB\nt=2.5, h=0.125 %s %g\n");
}

TEST(OdepackMessageRoutines, DoNothingWithoutAnAdapter) {
    ASSERT_EQ(OdepackIntegrator::m_instance, nullptr);
    const char text[4] = {'t', 'e', 'x', 't'};
    const int32_t length = 4;
    const double value = 0.0;
    xerrwd_(text, &length, &length, &length, &length, &length, &length, &length, &value, &value, 4);
    rprintf_(text, 4);
    rprintfd2_(text, &value, &value, 4);
}

} // namespace
