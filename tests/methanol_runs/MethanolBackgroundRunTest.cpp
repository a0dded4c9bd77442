/*
 * Runs the model on a background worker and checks which thread each notification comes from. It
 * also checks that a stop sent from the test's thread mid-run ends without error, and that a
 * continue then finishes at t = 24 on the output times of an uninterrupted run. TickGate registers
 * a tick callback that counts ticks and, on the chosen one, marks itself held, wakes the test and
 * blocks the worker until Release. The test waits on WaitUntilHeld, calls TarnStop, then Release,
 * so the stop is issued while the worker is parked inside the run.
 */
#include "MethanolRunFixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Holds the worker inside its tick callback at a chosen output tick until the
// test lets it go, so that a stop from the test's thread is certain to land in
// the middle of the run.
class TickGate {
public:
    // s_current is set before the callback is registered, so a tick that arrives at once already
    // finds this gate; only one gate may live at a time.
    TickGate(uint32_t index, int holdAtTick) : m_index(index), m_holdAtTick(holdAtTick) {
        s_current = this;
        TarnAddTickCallbackFunction(index, kUserData, &OnTick);
    }
    ~TickGate() {
        TarnRemoveTickCallbackFunction(m_index, kUserData, &OnTick);
        s_current = nullptr;
    }
    TickGate(const TickGate&) = delete;
    TickGate& operator=(const TickGate&) = delete;

    // Gives up after 60 s and returns false, so a worker that never reaches the hold tick fails
    // the test's ASSERT instead of hanging it.
    bool WaitUntilHeld() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held; });
    }

    // Setting the flag under the mutex means a Release that comes before Tick starts waiting is
    // not lost, because the wait's predicate is already true.
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    static constexpr uint32_t kUserData = 0x7300;

    static void OnTick(uint32_t, uint32_t, TarnTickType) { s_current->Tick(); }

    // Every tick is counted whatever its type, so holdAtTick = 50 holds on the 50th callback of
    // any kind.
    void Tick() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (++m_ticks != m_holdAtTick)
            return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
    }

    static inline TickGate* s_current = nullptr;
    uint32_t m_index;
    int m_holdAtTick;
    int m_ticks = 0;
    bool m_held = false;
    bool m_released = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace

TEST_F(MethanolRun, BackgroundRunNotifiesFromTheWorkerAfterStartingOnTheCaller) {
    TarnStart(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished));

    const std::vector<RunRecorder::Entry> entries = recorder->Entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().what, "state " + std::to_string(ExecStarted));
    EXPECT_EQ(entries.front().thread, std::this_thread::get_id());
    for (size_t k = 1; k < entries.size(); ++k)
        EXPECT_NE(entries[k].thread, std::this_thread::get_id()) << entries[k].what;
    EXPECT_EQ(recorder->Ticks(), 241);
    EXPECT_EQ(Count(ExecError), 0);
}

TEST_F(MethanolRun, StopFromAnotherThreadEndsNormallyAndContinueFinishesOnTheSameGrid) {
    std::vector<double> uninterrupted;
    {
        const TickTimes ticks(index);
        TarnStartBlocking(index);
        uninterrupted = ticks.DistinctTimes();
    }
    const double cvbAtEnd = Get("cvb");
    const double ametAtEnd = Get("amet");
    ASSERT_EQ(uninterrupted.size(), 241u);

    // Spans the stopped run and the continue, so its distinct times are those of both parts taken
    // together.
    const TickTimes ticks(index);
    {
        TickGate gate(index, 50);
        TarnStart(index);
        ASSERT_TRUE(gate.WaitUntilHeld());
        TarnStop(index);
        gate.Release();
        ASSERT_TRUE(recorder->WaitForState(ExecFinished, 2));
    }
    EXPECT_EQ(Count(ExecError), 0);
    const double stoppedAt = Get("t");
    EXPECT_GT(stoppedAt, 4.8);
    EXPECT_LT(stoppedAt, 24.0);

    TarnContinue(index);
    ASSERT_TRUE(recorder->WaitForState(ExecFinished, 3));
    EXPECT_EQ(Count(ExecError), 0);
    EXPECT_DOUBLE_EQ(Get("t"), 24.0);

    const std::vector<double> resumed = ticks.DistinctTimes();
    ASSERT_EQ(resumed.size(), uninterrupted.size());
    for (size_t k = 0; k < resumed.size(); ++k)
        EXPECT_NEAR(resumed[k], uninterrupted[k], 1e-9) << "output " << k;
    // A restart of the integrator at the stop changes the path only within the
    // integration tolerance.
    EXPECT_NEAR(Get("cvb"), cvbAtEnd, 1e-3 * cvbAtEnd);
    EXPECT_NEAR(Get("amet"), ametAtEnd, 1e-3 * ametAtEnd);
}
