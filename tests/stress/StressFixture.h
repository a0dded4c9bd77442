#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The methanol library initialised with one instance, whose execution states
// and output points are counted so that a test can wait for a run to reach
// a point or to end, with a deadline rather than a sleep.
class StressFixture : public ::testing::Test {
protected:
    static constexpr auto kWait = std::chrono::seconds(30);

    void SetUp() override;
    void TearDown() override;

    // Watches an instance's execution states and output points.
    static void Watch(uint32_t instance);
    static uint32_t Var(const char* name);

    // Waits until `count` runs have ended (ExecFinished), or until the
    // output points reach `ticks`; false when the wait timed out.
    static bool WaitForFinished(int count);
    static bool WaitForTicks(int ticks);
    static int Finished();
    static int Started();
    static int Ticks();

    uint32_t index = 0;

private:
    static void OnState(uint32_t, uint32_t, TarnExecutionState, TarnExecutionState state);
    static void OnTick(uint32_t, uint32_t, TarnTickType type);

    static std::mutex s_mutex;
    static std::condition_variable s_changed;
    static int s_finished;
    static int s_started;
    static int s_ticks;
};
