// A value written while a run goes on (from a callback of the run, by
// another host thread while the run waits in one, or in place while the
// debugger holds the run) changes the right-hand side at that output point: every method must
// follow the closed form across it, which a method still carrying its history from before the write
// does not.
#include "solver/SwitchModel.h"
#include "support/Deadline.h"
#include "support/TestModelHost.h"
#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using switchmodel::storage;

struct Method {
    const char* name;
    int32_t ialg;
    double allowedError;
};

constexpr double kTolerance = 1e-9;
constexpr double kWriteAt = 1.0;
constexpr double kEnd = 3.0;
constexpr double kTimeTolerance = 1e-12;
constexpr double kInterval = 0.1;

// As for the switches inside the run: a hundred times the tolerance, and
// AB2's global error at its fixed step.
const Method kMethods[] = {
    {"GearStiff", 2, 100 * kTolerance},   {"RungeKuttaFehlberg5", 9, 100 * kTolerance},
    {"Rosenbrock", 12, 100 * kTolerance}, {"AdamsBashforth2", 13, 2e-4},
    {"Odepack", 14, 100 * kTolerance},    {"Cvode", 15, 100 * kTolerance},
};

// The debugger's edits go straight into the model's storage, as a debugger
// attached to the model edits it, which no value setter notices: the run
// must take anything as changed once it is let go, by a continue or a step.
enum class Writer { TickCallback, WatchCallback, HostThread, DebuggerContinue, DebuggerStep };

struct WriterCase {
    const char* name;
    Writer writer;
};

const WriterCase kWriters[] = {
    {"TickCallback", Writer::TickCallback},
    {"WatchCallback", Writer::WatchCallback},
    {"HostThread", Writer::HostThread},
    {"DebuggerEditThenContinue", Writer::DebuggerContinue},
    {"DebuggerEditThenStep", Writer::DebuggerStep},
};

void PrintTo(const Method& m, std::ostream* os) {
    *os << m.name;
}
void PrintTo(const WriterCase& c, std::ostream* os) {
    *os << c.name;
}

// y' = k - 0.2 y from 0, k from 1 to 0 at kWriteAt.
double ClosedForm(double t) {
    const double rate = switchmodel::kDecay;
    const auto from = [rate](double y, double k, double dt) {
        return k / rate + (y - k / rate) * std::exp(-rate * dt);
    };
    if (t <= kWriteAt)
        return from(0.0, 1.0, t);
    return from(from(0.0, 1.0, kWriteAt), 0.0, t - kWriteAt);
}

struct Output {
    double t;
    double y;
};

// What the callbacks share with the test; one run at a time.
struct Shared {
    uint32_t index = 0;
    Writer writer = Writer::TickCallback;
    std::vector<Output> outputs;
    bool written = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool writeWanted = false;
    int pauses = 0;
    bool finished = false;
};

Shared* s_shared = nullptr;

bool AtWritePoint() {
    return !s_shared->written && std::fabs(storage.t - kWriteAt) < kTimeTolerance;
}

bool UnderDebugger() {
    return s_shared->writer == Writer::DebuggerContinue || s_shared->writer == Writer::DebuggerStep;
}

void WriteK() {
    TarnSetDouble(s_shared->index, switchmodel::K, 0.0);
    s_shared->written = true;
}

// The run waits at the write point until the host thread has written.
void HandOverToHostThread() {
    std::unique_lock<std::mutex> lock(s_shared->mutex);
    s_shared->writeWanted = true;
    s_shared->changed.notify_all();
    s_shared->changed.wait(lock, [] { return s_shared->written; });
}

void OnTick(uint32_t, uint32_t, TarnTickType type) {
    if (type != TickOutput)
        return;
    s_shared->outputs.push_back({storage.t, storage.y});
    // The debugger pauses after the next interval, the one that ends at the
    // write point.
    if (UnderDebugger() && std::fabs(storage.t - (kWriteAt - kInterval)) < kTimeTolerance)
        TarnDebugBreak(s_shared->index);
    if (!AtWritePoint())
        return;
    if (s_shared->writer == Writer::TickCallback)
        WriteK();
    else if (s_shared->writer == Writer::HostThread)
        HandOverToHostThread();
}

void OnWatch(uint32_t, uint32_t, uint32_t) {
    if (AtWritePoint())
        WriteK();
}

void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    std::lock_guard<std::mutex> lock(s_shared->mutex);
    s_shared->pauses += state == ExecDebugPaused ? 1 : 0;
    s_shared->finished = s_shared->finished || state == ExecFinished || state == ExecDebugFinished;
    s_shared->changed.notify_all();
}

class WriteDuringRunTest : public ::testing::TestWithParam<std::tuple<Method, WriterCase>> {
protected:
    void SetUp() override {
        testsupport::SelectModel(switchmodel::Register);
        TarnInitialize();
        shared.index = TarnCreate();
        ASSERT_EQ(shared.index, 1u);
        storage.control.ialg = std::get<0>(GetParam()).ialg;
        storage.control.cint = kInterval;
        storage.control.nstp = 10;
        storage.tstop = kEnd;
        TarnSetRelativeError(shared.index, switchmodel::Y, kTolerance);
        TarnSetAbsoluteError(shared.index, switchmodel::Y, kTolerance);
        shared.writer = std::get<1>(GetParam()).writer;
        s_shared = &shared;
        TarnAddTickCallbackFunction(shared.index, 0, &OnTick);
        if (shared.writer == Writer::WatchCallback)
            TarnAddSymbolWatchCallback(shared.index, 0, switchmodel::Y, &OnWatch);
    }

    void TearDown() override {
        s_shared = nullptr;
        TarnFinalize();
        switchmodel::setup = switchmodel::Setup{};
    }

    // The run goes on in the background; this thread writes when it is asked to.
    void RunWithHostThread() {
        TarnAddExecutionStateChangeCallbackFunction(shared.index, 0, &OnState);
        TarnStart(shared.index);
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [this] { return shared.writeWanted || shared.finished; });
        if (shared.writeWanted) {
            WriteK();
            shared.changed.notify_all();
        }
        shared.changed.wait(lock, [this] { return shared.finished; });
    }

    // Paused at the write point, the host edits k in place and lets the run
    // go; a step pauses once more, at the next interval's end.
    void RunUnderDebugger() {
        TarnAddExecutionStateChangeCallbackFunction(shared.index, 0, &OnState);
        TarnDebugStart(shared.index);
        std::unique_lock<std::mutex> lock(shared.mutex);
        shared.changed.wait(lock, [this] { return shared.pauses == 1 || shared.finished; });
        ASSERT_EQ(shared.pauses, 1);
        ASSERT_NEAR(storage.t, kWriteAt, kTimeTolerance);
        storage.k = 0.0;
        shared.written = true;
        if (shared.writer == Writer::DebuggerStep) {
            TarnDebugStep(shared.index);
            shared.changed.wait(lock, [this] { return shared.pauses == 2 || shared.finished; });
            ASSERT_EQ(shared.pauses, 2);
        }
        lock.unlock();
        TarnDebugContinue(shared.index);
        lock.lock();
        shared.changed.wait(lock, [this] { return shared.finished; });
    }

    testsupport::Deadline deadline;
    Shared shared;
};

TEST_P(WriteDuringRunTest, FollowsTheClosedFormAcrossTheWrite) {
    const Method& method = std::get<0>(GetParam());
    if (shared.writer == Writer::HostThread)
        RunWithHostThread();
    else if (UnderDebugger())
        RunUnderDebugger();
    else
        TarnStartBlocking(shared.index);

    ASSERT_TRUE(shared.written);
    ASSERT_GT(shared.outputs.size(), 30u);
    EXPECT_NEAR(shared.outputs.back().t, kEnd, kTimeTolerance);
    for (const Output& o : shared.outputs)
        EXPECT_NEAR(o.y, ClosedForm(o.t), method.allowedError) << "t = " << o.t;
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Method, WriterCase>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(MethodsAndWriters, WriteDuringRunTest,
                         ::testing::Combine(::testing::ValuesIn(kMethods),
                                            ::testing::ValuesIn(kWriters)),
                         Name);

} // namespace
