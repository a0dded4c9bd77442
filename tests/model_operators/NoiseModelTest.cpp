// A small model driven by the Ornstein-Uhlenbeck operator, run through the
// host interface; and the message operators' reach.
#include "runtime/TarnSimRuntime.h"
#include "solver/OdeSolver.h"
#include "support/RunRecorder.h"
#include "support/TestControlBlock.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"
#include "tarnsim/TarnSimRuntimeAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

namespace {

// y' = noise, with the noise an Ornstein-Uhlenbeck process of mean 2,
// time constant tau and standard deviation sigma.
enum Var : uint32_t { T = 1, Y, DY, Y0, Noise, X, TLast, Tau, Sigma, Tstop, Control };

// The fields follow the order of Var and kVariables, so each enum value is that variable's symbol
// index.
struct Storage {
    double t, y, dy, y0, noise, x, tLast, tau, sigma, tstop;
    testsupport::TestControlBlock control;
} storage;

std::vector<double> samples;

const testsupport::TestVariable kVariables[] = {
    {"t", 0, &storage.t},         {"y", 2, &storage.y},         {"dy", 3, &storage.dy},
    {"y0", 4, &storage.y0},       {"noise", 5, &storage.noise}, {"x", 5, &storage.x},
    {"tlast", 5, &storage.tLast}, {"tau", 5, &storage.tau},     {"sigma", 5, &storage.sigma},
    {"tstop", 5, &storage.tstop},
};
// Checks that the table has one entry for each Var before Control.
static_assert(std::size(kVariables) == Control - 1);

uint32_t Initialize(uint32_t instance) {
    return testsupport::BindVariables(instance, kVariables, &storage.control);
}

// Runs to storage.tstop and resets x to 0 at the initial point.
void Simulation(uint32_t instance) {
    testsupport::RunSimulation(instance, storage.control, storage.t, storage.tstop,
                               [](uint32_t) { storage.x = 0.0; });
}

// zzou moves x with time constant tau, mean 2 and standard deviation sigma, writing the output
// into noise and the time of its last advance into tLast. The state y integrates noise.
void Section(uint32_t instance, uint32_t code) {
    if (code != TarnSectionDerivative)
        return;
    zzou(instance, storage.tau, 2.0, storage.sigma, &storage.x, &storage.noise, &storage.tLast);
    storage.dy = storage.noise;
    storage.y0 = 0.0;
}

// With tstop 10, cint 1 and nstp 1, a default run has ten output intervals.
void Register() {
    storage = Storage{};
    storage.tau = 1.0;
    storage.sigma = 0.5;
    storage.tstop = 10.0;
    storage.control.cint = 1.0;
    storage.control.nstp = 1;
    TarnSimSetSystemInfo(Control + 46, 1, 0, 0, 6, 1, 0, Initialize, Simulation, Section, 0);
    testsupport::RegisterVariables(kVariables);
}

// Records the noise value on output ticks only.
void Sample(uint32_t index, uint32_t, TarnTickType type) {
    if (type == TickOutput)
        samples.push_back(TarnGetDouble(index, Noise));
}

class NoiseModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::SelectModel(Register);
        TarnInitialize();
        index = TarnCreate();
        samples.clear();
    }
    void TearDown() override { TarnFinalize(); }
    uint32_t index = 0;
};

} // namespace

TEST_F(NoiseModelTest, RunsThroughTheHostInterfaceAndIntegratesTheNoise) {
    RunRecorder recorder(index);
    zzunifi(12345);
    TarnStartBlocking(index);
    EXPECT_EQ(recorder.States().back(), std::to_string(ExecFinished));
    EXPECT_EQ(TarnGetDouble(index, T), 10.0);
    // The process moved, and the state integrated it.
    EXPECT_NE(TarnGetDouble(index, X), 0.0);
    EXPECT_TRUE(std::isfinite(TarnGetDouble(index, Y)));
    EXPECT_NE(TarnGetDouble(index, Y), 0.0);
}

// Samples three time constants apart are nearly independent; the process's
// stationary distribution has the given mean and standard deviation.
TEST_F(NoiseModelTest, StationaryDistributionHasItsMeanAndVariance) {
    // Running to 30000 with cint 3 gives about 10000 samples. Dropping the first 10 discards 30
    // time constants of the start from x = 0. The mean may differ from 2 by four standard errors,
    // sigma / sqrt(n), which is about 0.02 for n = 10000. The sample variance, taken with n - 1,
    // may differ by four of its standard errors, sigma² sqrt(2 / n).
    zzunifi(2024);
    TarnSetDouble(index, Tstop, 30000.0);
    TarnSetDouble(index, TarnGetSymbolIndex("cint"), 3.0);
    TarnAddTickCallbackFunction(index, 0, &Sample);
    TarnStartBlocking(index);
    ASSERT_GT(samples.size(), 9000u);
    samples.erase(samples.begin(), samples.begin() + 10); // forget the start at x = 0
    double sum = 0, squares = 0;
    for (double s : samples)
        sum += s;
    const double n = static_cast<double>(samples.size());
    const double mean = sum / n;
    for (double s : samples)
        squares += (s - mean) * (s - mean);
    const double variance = squares / (n - 1);
    const double sigma = 0.5;
    EXPECT_NEAR(mean, 2.0, 4.0 * sigma / std::sqrt(n));
    EXPECT_NEAR(variance, sigma * sigma, 4.0 * sigma * sigma * std::sqrt(2.0 / n));
}

namespace {
// Global because the status callback is a plain function.
std::vector<std::pair<uint32_t, std::string>> received;
void Collect(uint32_t index, uint32_t, const char* text) {
    received.emplace_back(index, text);
}
} // namespace

// Two callbacks with different user data on index and one on other. The message to index reaches
// both of index's callbacks, the one to other reaches only other's, and the one to 77, which no
// instance has, reaches none: three in all.
TEST_F(NoiseModelTest, MessageOperatorsReachOnlyTheirInstance) {
    const uint32_t other = TarnCreate();
    TarnAddStatusCallback(index, 1, &Collect);
    TarnAddStatusCallback(index, 2, &Collect);
    TarnAddStatusCallback(other, 3, &Collect);
    received.clear();
    wem(index, "abc");
    disstr(other, "def");
    wem(77, "lost");
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], std::make_pair(index, std::string("abc")));
    EXPECT_EQ(received[1], std::make_pair(index, std::string("abc")));
    EXPECT_EQ(received[2], std::make_pair(other, std::string("def")));
}

// The process advances at first-of-step evaluations only, and only once for
// two of them at the same time.
TEST_F(NoiseModelTest, AdvancesOnlyAtFirstEvaluationsOfANewTime) {
    // Sets the integrator's first-evaluation flag directly, so the test controls when the process
    // may advance. At t = 1 x moves, a repeat at t = 1 leaves it, t = 2 moves it again, and with
    // the flag off t = 3 leaves it. The noise output is then the mean 2 plus x.
    TarnPreStep(index);
    Integrator* integrator =
        TarnSimRuntime::GetInstance()->GetSystemInstance(index)->solver->m_integrator.get();
    ASSERT_NE(integrator, nullptr);
    integrator->m_firstEvalInStep = true;
    storage.t = 1.0;
    TarnCalcDeriv(index, 500);
    const double x1 = storage.x;
    EXPECT_NE(x1, 0.0);
    TarnCalcDeriv(index, 500);
    EXPECT_EQ(storage.x, x1);
    storage.t = 2.0;
    TarnCalcDeriv(index, 500);
    const double x2 = storage.x;
    EXPECT_NE(x2, x1);
    integrator->m_firstEvalInStep = false;
    storage.t = 3.0;
    TarnCalcDeriv(index, 500);
    EXPECT_EQ(storage.x, x2);
    EXPECT_EQ(storage.noise, 2.0 + x2);
}
