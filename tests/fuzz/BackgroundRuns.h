#pragma once

#include "tarnsim/TarnSimAPI.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Follows the library's background runs from the harness's own callbacks,
// registered on every instance, so that a sequence never goes on while a
// worker still runs the model: after each host call, a run it started has
// either ended or is ended through the library, which asks the worker to
// end and joins it. Also bounds the output points one host call may
// produce, so that a model whose end test a host write defeated still ends.
class BackgroundRuns {
public:
    static constexpr uint32_t kUserData = 0x5eed;

    explicit BackgroundRuns(std::thread::id hostThread) : m_hostThread(hostThread) {}

    // Registers the harness's tick and execution-state callbacks.
    void Watch(uint32_t index);

    // Brackets a call that may start a background run.
    void BeginStart();
    void EndStart() { --m_starting; }

    // The run in flight has been ended by a call that ends runs.
    void Forget();
    // Waits for the final state of the run just started, if one is in
    // flight. A run that seems not to end is left to Quiesce: if it really
    // hangs, ending it hangs too, and the fuzzer reports a timeout.
    void WaitForEnd();
    // Ends whatever may run in the background.
    void Quiesce();

    // A new host call: a fresh budget of output points.
    void ResetTickBudget() { m_ticks = 0; }

private:
    static void OnTick(uint32_t index, uint32_t userData, TarnTickType type);
    static void OnStateChange(uint32_t index, uint32_t userData, TarnExecutionState oldState,
                              TarnExecutionState newState);

    std::thread::id m_hostThread;
    std::atomic<int> m_starting{0};
    std::atomic<bool> m_startAttempted{false};
    std::atomic<uint32_t> m_ticks{0};
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_inFlight = false;
};
