#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

// Ends an input whose runs take too long. A host write can make the model so
// stiff that a multi-value method goes on at its minimum step, as it should,
// for billions of steps; a host's remedy is TarnStop from another thread,
// which the watchdog calls on every instance once an input has run past its
// budget, and again until the input ends. The rest of the input is skipped
// then. A call that still has not returned at libFuzzer's timeout is a
// finding.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();

    // Brackets one input.
    void Arm();
    void Disarm();
    bool Overtime() const { return m_overtime; }

    // Held around calls that add or free instances, so that the watchdog's
    // TarnStop never reads an instance while another thread frees it.
    class LifecycleScope {
    public:
        explicit LifecycleScope(Watchdog& watchdog);
        ~LifecycleScope();
        LifecycleScope(const LifecycleScope&) = delete;
        LifecycleScope& operator=(const LifecycleScope&) = delete;

    private:
        Watchdog& m_watchdog;
    };

private:
    using Clock = std::chrono::steady_clock;

    void Loop();
    void StopEveryInstance();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Clock::time_point> m_deadline;
    bool m_quit = false;
    std::atomic<bool> m_overtime{false};
    std::shared_mutex m_lifecycle;
    std::thread m_thread;
};
