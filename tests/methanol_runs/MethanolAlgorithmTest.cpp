#include "MethanolRunFixture.h"

#include <map>
#include <tuple>

namespace {

struct Algorithm {
    int32_t ialg;
    // The explicit fixed-step methods need steps well inside their stability
    // limit: the model's fastest rate is near 5000 per hour.
    int32_t nstp;
    const char* name;
    // Whether blood and liver stay at their background levels at the default
    // tolerances.
    bool holdsSteadyLevels = true;
    // Order limit of the multi-value methods (mxoitg).
    int32_t maxOrder = 6;
};

// Fehlberg's first/second-order pair hardly sees the growth of the model's
// stiff modes near its stability limit (its error estimate nearly vanishes
// there), so at the default tolerances its blood and liver levels wander far
// around the steady state; only the metabolised total stays accurate.
const Algorithm kSupported[] = {
    {1, 10, "AdamsMoulton"},
    {2, 10, "GearStiff"},
    {3, 500, "Euler"},
    {4, 500, "RungeKutta2"},
    {5, 500, "RungeKutta4"},
    {8, 10, "RungeKuttaFehlberg2", false},
    {9, 10, "RungeKuttaFehlberg5"},
    {12, 10, "Rosenbrock"},
    {13, 1000, "AdamsBashforth2"},
    {14, 10, "Odepack"},
    {15, 10, "Cvode"},
};

// Compared with the Gear method. On this stiff model the Adams-Moulton step is
// held by stability, not accuracy, and its stability region shrinks as the
// order grows: an order limit of 3 halves the run's cost at the same accuracy.
const Algorithm kVariableStep[] = {
    {1, 10, "AdamsMoulton", true, 3},
    {8, 10, "RungeKuttaFehlberg2"},
    {9, 10, "RungeKuttaFehlberg5"},
    {12, 10, "Rosenbrock"},
    {14, 10, "Odepack"},
    {15, 10, "Cvode"},
};

void PrintTo(const Algorithm& algorithm, std::ostream* os) {
    *os << algorithm.name;
}

std::string Name(const ::testing::TestParamInfo<Algorithm>& info) {
    return info.param.name;
}

const char* const kKeyOutputs[] = {"cvb", "cl", "amet", "aab", "af",    "al",
                                   "alu", "ar", "avb",  "urb", "z99983"};

// An oral bolus of 100 mg/kg with no background production, so that what the
// body holds and what it eliminated add up to the dose.
constexpr double kOralDose = 100.0;

} // namespace

class EveryAlgorithm : public MethanolRun, public ::testing::WithParamInterface<Algorithm> {
protected:
    void RunToEnd() {
        TarnStartBlocking(index);
        ASSERT_EQ(Count(ExecError), 0);
        ASSERT_EQ(Count(ExecFinished), 1);
        ASSERT_DOUBLE_EQ(Get("t"), 24.0);
    }
};

TEST_P(EveryAlgorithm, CompletesTheDefaultRunAtTheBackgroundSteadyState) {
    UseAlgorithm(GetParam().ialg, GetParam().nstp);
    RunToEnd();

    // Background production balances elimination, so blood and liver stay at
    // their background levels and metabolism runs at its steady rate.
    const double cvl = Get("cvlbg");
    const double rate =
        (Get("vmax") / (Get("km") + cvl) + Get("vmax2") / (Get("km2") + cvl) + Get("kll")) * cvl;
    EXPECT_NEAR(Get("amet"), 24.0 * rate, 1e-3 * 24.0 * rate);
    if (GetParam().holdsSteadyLevels) {
        EXPECT_NEAR(Get("cvb"), Get("cvbg"), 1e-3 * Get("cvbg"));
        EXPECT_NEAR(Get("cl"), cvl * Get("pl"), 1e-3 * cvl * Get("pl"));
    }
}

TEST_P(EveryAlgorithm, CompletesAnOralDoseRunConservingMass) {
    UseAlgorithm(GetParam().ialg, GetParam().nstp);
    Set("cvbbg", 0.0);
    GiveOralDose(kOralDose);
    RunToEnd();

    const double given = kOralDose * Get("bw");
    EXPECT_DOUBLE_EQ(Get("tdose"), given);
    EXPECT_NEAR(Get("tmass"), given, 1e-3 * given);
    // Most of the dose is metabolised within the day.
    EXPECT_GT(Get("amet"), 0.9 * given);
    EXPECT_LT(Get("stom"), 1e-6 * given);
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, EveryAlgorithm, ::testing::ValuesIn(kSupported), Name);

// A step far beyond the stability limit makes the explicit methods diverge;
// the run must end short of its end as soon as the states leave any plausible
// range, saying where, with what method and what to do, and leave the library
// fit for the next run.
class UnstableStep : public MethanolRun, public ::testing::WithParamInterface<Algorithm> {};

TEST_P(UnstableStep, DivergenceEndsTheRunAfterAReadableMessage) {
    UseAlgorithm(GetParam().ialg, GetParam().nstp);
    TarnStartBlocking(index);

    const std::vector<RunRecorder::Entry> entries = recorder->Entries();
    const auto messageAt = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.what.find("status Error: the run diverged at t = ") == 0 &&
               e.what.find("; take a smaller step (more steps per interval, nstp) or a stiff "
                           "method.") != std::string::npos;
    });
    EXPECT_NE(messageAt, entries.end());
    EXPECT_EQ(Count(ExecError), 0);
    EXPECT_EQ(recorder->States().back(), std::to_string(ExecFinished));
    EXPECT_LT(Get("t"), 24.0);

    UseAlgorithm(2);
    TarnStartBlocking(index);
    EXPECT_EQ(Count(ExecFinished), 2);
    EXPECT_DOUBLE_EQ(Get("t"), 24.0);
    EXPECT_NEAR(Get("cvb"), Get("cvbg"), 1e-9 * Get("cvbg"));
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, UnstableStep,
                         ::testing::Values(Algorithm{3, 10, "Euler"},
                                           Algorithm{5, 10, "RungeKutta4"}),
                         Name);

// The variable-step and stiff methods, run at tight tolerances, agree with the
// Gear method on the outputs at the end of the day, without and with a dose.
class TightTolerances : public MethanolRun,
                        public ::testing::WithParamInterface<std::tuple<bool, Algorithm>> {
protected:
    std::map<std::string, double> RunWith(const Algorithm& algorithm) {
        UseAlgorithm(algorithm.ialg, algorithm.nstp);
        SetLong("mxoitg", algorithm.maxOrder);
        SetStateTolerances(1e-10, 1e-14);
        TarnStartBlocking(index);
        EXPECT_EQ(Count(ExecError), 0) << algorithm.name;
        EXPECT_DOUBLE_EQ(Get("t"), 24.0) << algorithm.name;
        std::map<std::string, double> outputs;
        for (const char* name : kKeyOutputs)
            outputs[name] = Get(name);
        return outputs;
    }
};

TEST_P(TightTolerances, AgreesWithGear) {
    const auto& [oralDose, algorithm] = GetParam();
    if (oralDose) {
        Set("cvbbg", 0.0);
        GiveOralDose(kOralDose);
    }
    const std::map<std::string, double> gear = RunWith({2, 10, "GearStiff"});
    const std::map<std::string, double> outputs = RunWith(algorithm);
    for (const char* name : kKeyOutputs) {
        EXPECT_TRUE(RelativelyNear(outputs.at(name), gear.at(name), 1e-6))
            << name << " = " << outputs.at(name) << ", Gear gives " << gear.at(name);
    }
}

INSTANTIATE_TEST_SUITE_P(MethanolRuns, TightTolerances,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kVariableStep)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Algorithm>>& info) {
                             return std::string(std::get<0>(info.param) ? "OralDose"
                                                                        : "Background") +
                                    std::get<1>(info.param).name;
                         });
