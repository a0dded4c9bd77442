// Behaviour both library adapters share: accuracy, keeping the library's
// history between steps, restarting it after outside changes, and getting
// failures of the model out past the library's frames.
#include "library_integrators/LibraryModels.h"

#include "integrators/CvodeIntegrator.h"
#include "integrators/OdepackIntegrator.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

namespace {

using testsupport::Decay;
using testsupport::ModelRig;
using testsupport::Robertson;

struct AdapterCase {
    const char* name;
    std::unique_ptr<Integrator> (*make)();
    int32_t (*restarts)(const Integrator&);
};

const AdapterCase kAdapters[] = {
    {"Odepack", [] { return std::unique_ptr<Integrator>(new OdepackIntegrator); },
     [](const Integrator& i) { return static_cast<const OdepackIntegrator&>(i).m_restartCount; }},
    {"Cvode", [] { return std::unique_ptr<Integrator>(new CvodeIntegrator); },
     [](const Integrator& i) { return static_cast<const CvodeIntegrator&>(i).m_restartCount; }},
};

void PrintTo(const AdapterCase& c, std::ostream* os) {
    *os << c.name;
}

void SetTolerances(Integrator& integrator, double rel, double abs) {
    for (uint32_t i = 0; i < integrator.m_numStates; ++i) {
        integrator.SetMaxRelativeError(i, rel);
        integrator.SetMaxAbsoluteError(i, abs);
    }
}

class LibraryAdapterTest : public ::testing::TestWithParam<AdapterCase> {
protected:
    std::unique_ptr<Integrator> m_integrator = GetParam().make();
    int32_t Restarts() const { return GetParam().restarts(*m_integrator); }
};

TEST_P(LibraryAdapterTest, SolvesDecayToTolerance) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    SetTolerances(*m_integrator, 1e-8, 1e-10);
    model.Advance(0.1, 10);

    EXPECT_NEAR(model.t, 1.0, 1e-12);
    EXPECT_NEAR(model.y[0], std::exp(-1.0), 1e-6);
    EXPECT_NEAR(model.y[1], 2.0 * std::exp(-2.0), 1e-6);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
    EXPECT_EQ(m_integrator->m_messages, "");
}

TEST_P(LibraryAdapterTest, SolvesStiffRobertsonToTolerance) {
    ModelRig model(3, 0, Robertson);
    model.y0 = {1.0, 0.0, 0.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    SetTolerances(*m_integrator, 1e-6, 1e-12);
    model.Advance(0.4, 100);

    // Reference solution at t = 40.
    EXPECT_NEAR(model.t, 40.0, 1e-9);
    EXPECT_NEAR(model.y[0], 0.7158270687, 1e-4 * 0.7158);
    EXPECT_NEAR(model.y[1], 9.185534765e-6, 1e-3 * 9.19e-6);
    EXPECT_NEAR(model.y[2], 0.2841637457, 1e-4 * 0.2842);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
    // Stiff at this tolerance: only an implicit method with kept history
    // gets there with few evaluations per driver step.
    EXPECT_LT(model.evaluations, 100 * 12);
}

TEST_P(LibraryAdapterTest, KeepsTheLibraryRunningWhenNothingChangesBetweenSteps) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.1, 20);
    EXPECT_EQ(Restarts(), 1);
}

TEST_P(LibraryAdapterTest, RestartsFromAStateChangedBetweenSteps) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    SetTolerances(*m_integrator, 1e-8, 1e-10);
    model.Advance(0.1, 5);
    // What a discrete section does to a state.
    model.y[0] *= 3.0;
    model.Advance(0.1, 5);

    EXPECT_EQ(Restarts(), 2);
    EXPECT_NEAR(model.y[0], 3.0 * std::exp(-1.0), 1e-6);
    EXPECT_NEAR(model.y[1], 2.0 * std::exp(-2.0), 1e-6);
}

TEST_P(LibraryAdapterTest, RestartsWhenTheDriverAsksForIt) {
    ModelRig model(1, 0, Decay);
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.1, 3);
    m_integrator->m_restartRequested = true;
    model.Advance(0.1, 3);

    EXPECT_EQ(Restarts(), 2);
    EXPECT_FALSE(m_integrator->m_restartRequested);
}

TEST_P(LibraryAdapterTest, StepsWithoutAllocatingOnceStarted) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.1, 1);
    testsupport::AllocationCounter counter;
    model.Advance(0.1, 10);
    EXPECT_EQ(counter.Count(), 0u);
}

// What the driver does after a discrete section: the states changed, or a
// restart asked for.
TEST_P(LibraryAdapterTest, RestartsWithoutAllocating) {
    ModelRig model(2, 0, Decay);
    model.y0 = {1.0, 2.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.1, 1);
    testsupport::AllocationCounter counter;
    model.y[0] *= 3.0;
    model.Advance(0.1, 2);
    m_integrator->m_restartRequested = true;
    model.Advance(0.1, 2);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(Restarts(), 3);
}

// A stop requested while the library works (the host's stop, or the model's
// end of run) must survive the step.
TEST_P(LibraryAdapterTest, KeepsAStopRaisedDuringTheLibraryCall) {
    ModelRig model(1, 0, [](ModelRig& m) {
        Decay(m);
        if (m.evaluations == 3)
            m.integrator->m_settings.SetStopFlag(true);
    });
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.1, 1);
    EXPECT_TRUE(m_integrator->m_settings.GetStopFlag());
}

TEST_P(LibraryAdapterTest, RaisesAModelFailureFromInsideTheLibraryAfterItReturns) {
    ModelRig model(1, 0, [](ModelRig& m) {
        if (m.evaluations == 4)
            throw "model failed";
        Decay(m);
    });
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    std::string caught;
    try {
        model.Advance(0.1, 1);
    } catch (const char* text) {
        caught = text;
    }
    EXPECT_EQ(caught, "model failed");

    // The library is not continued from a call that was abandoned.
    model.Advance(0.1, 1);
    EXPECT_EQ(Restarts(), 2);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
}

// The libraries stop a call after a number of internal steps; the driver has
// a stop and limits of its own, so that is progress to go on from, not a
// failure.
TEST_P(LibraryAdapterTest, GoesOnFromWhereTheLibrarysStepLimitPerCallStoppedIt) {
    // y'' = -y over some thirty periods in one driver step.
    ModelRig model(2, 0, [](ModelRig& m) {
        m.dy[0] = m.y[1];
        m.dy[1] = -m.y[0];
    });
    model.y0 = {1.0, 0.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    SetTolerances(*m_integrator, 1e-8, 1e-10);
    constexpr double kEnd = 200.0;
    int calls = 0;
    while (model.t < kEnd && calls < 100) {
        // As the driver does: what is left of its step, from where the last one ended.
        m_integrator->m_stepSize = kEnd - model.t;
        m_integrator->Step();
        ++calls;
        ASSERT_FALSE(m_integrator->m_settings.GetStopFlag()) << m_integrator->m_messages;
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(model.t, kEnd);
    EXPECT_NEAR(model.y[0], std::cos(kEnd), 1e-4);
    EXPECT_NEAR(model.y[1], -std::sin(kEnd), 1e-4);
    EXPECT_EQ(m_integrator->m_messages, "");
}

// A failed call leaves the states where the library last got to; the time
// must be that point's, not the target's.
TEST_P(LibraryAdapterTest, LeavesTheTimeOfTheStatesAfterAFailure) {
    // Past t = 0.05 no step passes: the library creeps up to it until its
    // step limit, makes no progress on the next call, and fails.
    ModelRig model(1, 0, [](ModelRig& m) {
        m.dy[0] = m.t <= 0.05 ? -m.y[0] : std::numeric_limits<double>::infinity();
    });
    model.y0 = {1.0};
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    SetTolerances(*m_integrator, 1e-8, 1e-10);
    for (int call = 0; call < 5 && !m_integrator->m_settings.GetStopFlag(); ++call) {
        m_integrator->m_stepSize = 0.1 - model.t;
        m_integrator->Step();
    }

    ASSERT_TRUE(m_integrator->m_settings.GetStopFlag());
    EXPECT_NE(m_integrator->m_messages.find("ERROR: Exceeded max allowed number of integration "
                                            "steps in"),
              std::string::npos)
        << m_integrator->m_messages;
    EXPECT_NEAR(model.t, 0.05, 1e-12);
    EXPECT_NEAR(model.y[0], std::exp(-model.t), 1e-7);
}

TEST_P(LibraryAdapterTest, AdvancesTimeOfAModelWithoutOdeStates) {
    ModelRig model(0, 0, Decay);
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    model.Advance(0.25, 4);

    EXPECT_DOUBLE_EQ(model.t, 1.0);
    EXPECT_EQ(model.evaluations, 4);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
    EXPECT_EQ(m_integrator->m_messages, "");
}

// y' = 1 - z with the algebraic state z held at y + t, so y = 2 - t - e^-t,
// but only if z is solved at the state and time where the derivatives are
// taken.
TEST_P(LibraryAdapterTest, SolvesAlgebraicStatesAtThePointOfEachEvaluation) {
    ModelRig model(1, 1, [](ModelRig& m) {
        m.r[0] = m.z[0] - (m.y[0] + m.t);
        m.dy[0] = 1.0 - m.z[0];
    });
    model.y0 = {1.0};
    model.z0[0] = 1.0;
    ASSERT_TRUE(model.BindSettled(*m_integrator));
    // The ODE state only: the algebraic solver keeps its own tolerance.
    m_integrator->SetMaxRelativeError(0, 1e-6);
    m_integrator->SetMaxAbsoluteError(0, 1e-8);
    model.Advance(0.1, 10);

    EXPECT_NEAR(model.y[0], 1.0 - std::exp(-1.0), 1e-4);
    EXPECT_FALSE(m_integrator->m_settings.GetStopFlag());
}

INSTANTIATE_TEST_SUITE_P(Adapters, LibraryAdapterTest, ::testing::ValuesIn(kAdapters),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
