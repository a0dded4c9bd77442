#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

// Ends an input whose runs take too long. A host write can make the model so
// stiff that a multi-value method goes on at its minimum step, as it should,
// for billions of steps; a host's remedy is TarnStop from another thread,
// which the watchdog calls on every instance once an input has used its
// budget of processor time, and again until the input ends. The rest of the
// input is skipped then. A call that still has not returned at libFuzzer's
// timeout is a finding.
//
// A fault that keeps a run going (a step that shrank to nothing) is ended
// the same way, so each stop is reported with where the runs were held, and
// the input is written for review to the folder that
// TARNSIM_FUZZ_OVERTIME_DIR names, when it is set.
class Watchdog {
public:
    Watchdog();
    ~Watchdog();

    // Brackets one input.
    void Arm(const uint8_t* data, size_t size);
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
    bool BudgetUsed();
    void StopEveryInstance();
    std::string Describe() const;
    void Report() const;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Clock::time_point> m_deadline;
    double m_cpuAtArm = 0.0;
    std::vector<uint8_t> m_input;
    bool m_quit = false;
    bool m_reported = false;
    std::atomic<bool> m_overtime{false};
    std::shared_mutex m_lifecycle;
    std::thread m_thread;
};
