#include "Watchdog.h"

#include "tarnsim/TarnSimAPI.h"

namespace {

// Well beyond what nearly every input takes under the sanitizers (tens of
// milliseconds), far below libFuzzer's timeout: inputs held this long are
// favoured by the fuzzer for their rare paths, and would otherwise take
// most of its time.
constexpr auto kInputBudget = std::chrono::seconds(3);
constexpr auto kStopInterval = std::chrono::milliseconds(50);
constexpr uint32_t kLastIndex = 99;

// A callback inside a lifecycle call may make another one on the same
// thread; a shared lock is taken only once per thread.
thread_local int t_lifecycleDepth = 0;

} // namespace

Watchdog::Watchdog() : m_thread([this] { Loop(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::Arm() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deadline = Clock::now() + kInputBudget;
        m_overtime = false;
    }
    m_wake.notify_all();
}

void Watchdog::Disarm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deadline.reset();
    m_overtime = false;
}

void Watchdog::Loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
        if (!m_deadline) {
            m_wake.wait(lock);
        } else if (Clock::now() < *m_deadline) {
            m_wake.wait_until(lock, *m_deadline);
        } else {
            m_overtime = true;
            lock.unlock();
            StopEveryInstance();
            lock.lock();
            m_wake.wait_for(lock, kStopInterval);
        }
    }
}

// Skipped while an instance is being added or freed; the next round comes
// soon enough.
void Watchdog::StopEveryInstance() {
    std::unique_lock<std::shared_mutex> lock(m_lifecycle, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    for (uint32_t index = 1; index <= kLastIndex; ++index)
        TarnStop(index);
}

Watchdog::LifecycleScope::LifecycleScope(Watchdog& watchdog) : m_watchdog(watchdog) {
    if (t_lifecycleDepth++ == 0)
        m_watchdog.m_lifecycle.lock_shared();
}

Watchdog::LifecycleScope::~LifecycleScope() {
    if (--t_lifecycleDepth == 0)
        m_watchdog.m_lifecycle.unlock_shared();
}
