#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Ends the test process with a failure if the scope is still alive after
// the limit, so that a thread test that hangs fails instead.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds limit = std::chrono::seconds(60))
        : m_watchdog([this, limit] { Watch(limit); }) {}

    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_watchdog.join();
    }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_done; })) {
            std::fputs("deadline exceeded: the test hangs\n", stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_watchdog;
};
