/*
 * Counts execution-state changes and ticks from the library's callbacks in static counters under
 * one mutex, and lets tests block on a condition variable until a count is reached or kWait
 * passes.
 */
#include "stress/StressFixture.h"

std::mutex StressFixture::s_mutex;
std::condition_variable StressFixture::s_changed;
int StressFixture::s_finished = 0;
int StressFixture::s_started = 0;
int StressFixture::s_ticks = 0;

void StressFixture::SetUp() {
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // The counters are static, so each test starts them from zero.
        s_finished = s_started = s_ticks = 0;
    }
    TarnInitialize();
    index = TarnCreate();
    // Tests address the first instance as slot 1.
    ASSERT_EQ(index, 1u);
    Watch(index);
}

void StressFixture::TearDown() {
    TarnFinalize();
}

void StressFixture::Watch(uint32_t instance) {
    TarnAddExecutionStateChangeCallbackFunction(instance, 0, &OnState);
    TarnAddTickCallbackFunction(instance, 0, &OnTick);
}

uint32_t StressFixture::Var(const char* name) {
    const uint32_t var = TarnGetSymbolIndex(name);
    EXPECT_NE(var, 0u) << name;
    return var;
}

bool StressFixture::WaitForFinished(int count) {
    std::unique_lock<std::mutex> lock(s_mutex);
    // The predicate is checked under the lock first, so a count already reached returns true at
    // once; false only after kWait.
    return s_changed.wait_for(lock, kWait, [count] { return s_finished >= count; });
}

bool StressFixture::WaitForTicks(int ticks) {
    std::unique_lock<std::mutex> lock(s_mutex);
    return s_changed.wait_for(lock, kWait, [ticks] { return s_ticks >= ticks; });
}

int StressFixture::Finished() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_finished;
}

int StressFixture::Started() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_started;
}

int StressFixture::Ticks() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_ticks;
}

void StressFixture::OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // A state change adds to at most one counter; other states only wake the waiters.
    s_finished += state == ExecFinished ? 1 : 0;
    s_started += state == ExecStarted ? 1 : 0;
    s_changed.notify_all();
}

void StressFixture::OnTick(uint32_t, uint32_t, TarnTickType) {
    std::lock_guard<std::mutex> lock(s_mutex);
    ++s_ticks;
    s_changed.notify_all();
}
